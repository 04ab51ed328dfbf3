/*
 * Decides when the scheduled cleanup is due and runs it through a CleanupService of its own. The
 * timer and one deferred call made by start both reach checkAndRun. That check reads the enabled
 * flag and the frequency from the settings and compares the last-run moment with the injected
 * clock. When the cleanup is due, runScheduledCleanup cleans every row of the stored persona. It
 * then records the freed bytes and the new last-run moment, both in memory and in the persisted
 * stamp, and may post a notification.
 */
#include "smartscan/AutoCleanupScheduler.h"

#include "core/CleanupCatalogue.h"
#include "core/CleanupService.h"
#include "smartscan/NotificationManager.h"

#include <QPointer>

const QString AutoCleanupScheduler::kLastRunKey = QStringLiteral("HalveryAutoCleanup.lastRunAt");

AutoCleanupScheduler::AutoCleanupScheduler(SettingsStore &settings, NotificationManager &notifications,
                                           QObject *parent)
    : AutoCleanupScheduler(settings, notifications, Options{}, parent)
{
}

AutoCleanupScheduler::AutoCleanupScheduler(SettingsStore &settings, NotificationManager &notifications,
                                           Options options, QObject *parent)
    : QObject(parent)
    , m_settings(settings)
    , m_notifications(notifications)
    , m_cleanup(new CleanupService(this))
    , m_now(options.now ? std::move(options.now) : Clock(&QDateTime::currentDateTimeUtc))
{
    m_timer.setInterval(options.checkInterval);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        // Not awaited; the check guards itself against this object going away.
        checkAndRun();
    });
    // Loading the stored moment here lets the first check honour a run from an earlier session.
    m_lastRunAt = m_stamp.load();
    if (options.startOnCreation)
        start();
}

qint64 AutoCleanupScheduler::intervalSeconds(AutoFrequency frequency)
{
    switch (frequency) {
    case AutoFrequency::daily:
        return 86400;
    case AutoFrequency::weekly:
        return 604800;
    case AutoFrequency::biweekly:
        return 1209600;
    case AutoFrequency::monthly:
        // 30 days of 86400 seconds each.
        return 2592000;
    }
    // Reached only for a value outside the four named frequencies; such a value is treated as
    // weekly.
    return 604800;
}

void AutoCleanupScheduler::setRunning(bool running)
{
    if (running == m_isRunning)
        return;
    m_isRunning = running;
    emit isRunningChanged();
}

void AutoCleanupScheduler::start()
{
    m_timer.stop();
    m_timer.start();
    // The first check waits until the main thread is free.
    QTimer::singleShot(0, this, [this] { checkAndRun(); });
}

QCoro::Task<void> AutoCleanupScheduler::checkAndRun()
{
    if (!m_settings.autoCleanupEnabled())
        co_return;
    const qint64 interval = intervalSeconds(m_settings.autoCleanupFrequency());
    // Example: weekly, with the last run 6 days ago, gives 518400 s, which is less than 604800, so
    // nothing runs.
    if (!LastRunStamp::hasElapsed(m_lastRunAt, m_now(), interval))
        co_return;
    QCoro::Task<void> running = runScheduledCleanup();
    co_await running;
}

QCoro::Task<void> AutoCleanupScheduler::runScheduledCleanup()
{
    // A due check that arrives while a cleanup is running returns here, so two cleanups do not
    // overlap.
    if (m_isRunning)
        co_return;
    QPointer<AutoCleanupScheduler> self(this);
    setRunning(true);
    const std::optional<CleanupProfile> profile = cleanupProfileFromString(m_settings.autoCleanupProfile());
    if (!profile) {
        // A stored name that names no persona: nothing is cleaned and nothing stamped.
        setRunning(false);
        co_return;
    }
    const bool deleteImmediately = SettingsStore::storedDeleteImmediately();
    // Every row of the persona, whatever its safety, as the Profiles screen cleans it.
    const QList<CleanupTarget> rows = targets(*profile);
    QCoro::Task<CleanOutcome> cleaning = m_cleanup->cleanWithOutcome(rows, displayName(*profile), deleteImmediately);
    const CleanOutcome outcome = co_await cleaning;
    const qint64 freed = outcome.removedBytes;
    // If the scheduler was destroyed during the clean, nothing is stamped or notified, so the
    // stored moment stays at the earlier run.
    if (!self)
        co_return;

    if (freed != m_lastFreedBytes) {
        m_lastFreedBytes = freed;
        emit lastFreedBytesChanged();
    }
    // The stamp is taken after the clean, so the next interval counts from when the clean
    // finished.
    const QDateTime now = m_now();
    m_lastRunAt = now;
    m_stamp.store(now);
    emit lastRunAtChanged();

    // A clean that freed nothing still counts as a run, but it posts no notification.
    if (freed >= 1 && m_settings.notificationsEnabled()) {
        m_notifications.notifyReclaimComplete(freed,
                                              deleteImmediately ? NotificationManager::ReclaimStep::deleted
                                                                : NotificationManager::ReclaimStep::trashed,
                                              outcome.itemsLeft);
    }
    setRunning(false);
}
