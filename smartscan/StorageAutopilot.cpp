/*
 * Keeps the home volume's free space above the user's guardrail. A timer calls checkNow, which
 * reads and publishes the free space. It starts runNow only when the autopilot is on, no run is in
 * progress, space is below the guardrail and the cooldown since the stamped last run has passed.
 * runNow deletes the catalogue's safe targets. If space is still short, it asks the maintenance
 * service to thin snapshots for the shortfall. It then records the freed total and run time and
 * may post a notification. Running state and free bytes change only through setters that emit just
 * on a real change, and both feed the status line.
 */
#include "smartscan/StorageAutopilot.h"

#include "core/ByteFormatter.h"
#include "core/CleanupService.h"
#include "core/MaintenanceService.h"
#include "core/SaturatingAdd.h"
#include "core/SettingsStore.h"
#include "platform/Paths.h"
#include "platform/VolumeStats.h"
#include "smartscan/NotificationManager.h"
#include "smartscan/SmartScanService.h"

#include <QPointer>

#include <algorithm>
#include <limits>

// Key given to the last-run stamp, which is loaded in the constructor and stored again after each
// run.
const QString StorageAutopilot::kLastRunKey = QStringLiteral("HalveryAutopilot.lastRunAt");
// Label handed to the cleanup service with every autopilot cleanup.
const QString StorageAutopilot::kCleanupLabel = QStringLiteral("Autopilot");

StorageAutopilot::StorageAutopilot(SettingsStore &settings, NotificationManager &notifications, QObject *parent)
    : StorageAutopilot(settings, notifications, Options{}, parent)
{
}

// Both services are parented to this object. An empty tool path falls back to the service's
// default and an empty clock to current UTC time, so tests can inject either.
StorageAutopilot::StorageAutopilot(SettingsStore &settings, NotificationManager &notifications, Options options,
                                   QObject *parent)
    : QObject(parent)
    , m_settings(settings)
    , m_notifications(notifications)
    , m_cleanup(new CleanupService(this))
    , m_maintenance(new MaintenanceService(options.tmutilPath.isEmpty()
                                               ? QString::fromLatin1(MaintenanceService::kDefaultToolPath)
                                               : options.tmutilPath,
                                           this))
    , m_now(options.now ? std::move(options.now) : Clock(&QDateTime::currentDateTimeUtc))
{
    // The interval only takes effect once startMonitoring starts the timer.
    m_timer.setInterval(options.checkInterval);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        // Not awaited; the check guards itself against this object going away.
        checkNow();
    });
    // Loaded before any check can run, so the cooldown counts from the stored stamp rather than
    // from construction.
    m_lastRunAt = m_stamp.load();
    // An unreadable figure starts as 0 here. That 0 only reaches the status line, because checkNow
    // returns early on an unreadable figure.
    m_currentFreeBytes = readFreeSpace().value_or(0);

    // The status line reads both settings, so a change to either re-emits it.
    connect(&m_settings, &SettingsStore::autopilotEnabledChanged, this, &StorageAutopilot::statusLineChanged);
    connect(&m_settings, &SettingsStore::autopilotMinFreeGBChanged, this, &StorageAutopilot::statusLineChanged);

    // Without this, no check runs until startMonitoring is called.
    if (options.monitorOnCreation)
        startMonitoring();
}

std::optional<qint64> StorageAutopilot::readFreeSpace()
{
    const auto figures = platform::volume::figuresFor(platform::homePath());
    if (!figures)
        return std::nullopt;
    return figures->free;
}

void StorageAutopilot::setRunning(bool running)
{
    if (running == m_isRunning)
        return;
    m_isRunning = running;
    emit isRunningChanged();
    emit statusLineChanged();
}

void StorageAutopilot::setCurrentFreeBytes(qint64 bytes)
{
    if (bytes == m_currentFreeBytes)
        return;
    m_currentFreeBytes = bytes;
    emit currentFreeBytesChanged();
    emit statusLineChanged();
}

// Multiplying by 2^30 would overflow beyond max >> 30, so out-of-range settings clamp instead; 20
// gives 21474836480 bytes.
qint64 StorageAutopilot::guardrailBytes(qint64 gigabytes)
{
    constexpr qint64 max = std::numeric_limits<qint64>::max();
    constexpr qint64 min = std::numeric_limits<qint64>::min();
    if (gigabytes > (max >> 30))
        return max;
    if (gigabytes < (min >> 30))
        return min;
    return gigabytes * (qint64(1) << 30);
}

std::optional<qint64> StorageAutopilot::thinRequest(qint64 guardrail, qint64 freeBytes)
{
    qint64 deficit = 0;
    // Subtraction can only overflow when the operands have opposite signs, so the guardrail's sign
    // picks the clamp direction.
    if (__builtin_sub_overflow(guardrail, freeBytes, &deficit))
        deficit = guardrail > 0 ? std::numeric_limits<qint64>::max() : std::numeric_limits<qint64>::min();
    // Free space at or above the guardrail means no shortfall and no request.
    if (deficit < 1)
        return std::nullopt;
    // Small shortfalls are raised to the 5 GiB minimum. A 20 GiB guardrail with 18 GiB free asks
    // for 5 GiB; with 10 GiB free it asks for 10 GiB.
    return std::max(deficit, kMinimumThinRequest);
}

QList<CleanupTarget> StorageAutopilot::safeTargets()
{
    QList<CleanupTarget> safe;
    // Targets are collected profile by profile in catalogue order before repeated locations are
    // collapsed.
    for (CleanupProfile profile : allCleanupProfiles()) {
        for (const CleanupTarget &target : targets(profile)) {
            if (target.safety == SafetyLevel::safe)
                safe.append(target);
        }
    }
    return uniqueByLocation(safe);
}

QString StorageAutopilot::statusLine() const
{
    if (!m_settings.autopilotEnabled())
        return QStringLiteral("Off");
    // Running takes precedence over the free-space figure, which is only as fresh as the last
    // check or run.
    if (m_isRunning)
        return QStringLiteral("Running a guardrail cleanup…");
    const QString free = formatBytes(m_currentFreeBytes);
    if (m_currentFreeBytes >= guardrailBytes(m_settings.autopilotMinFreeGB())) {
        return QStringLiteral("Monitoring — ") + free + QStringLiteral(" free, guardrail ")
               + QString::number(m_settings.autopilotMinFreeGB()) + QStringLiteral(" GB");
    }
    return QStringLiteral("Below guardrail (") + free + QStringLiteral(" free) — next run when the cooldown ends");
}

void StorageAutopilot::startMonitoring()
{
    // Stopping first makes a repeated call restart the interval from now.
    m_timer.stop();
    m_timer.start();
    // The first check waits until the main thread is free.
    QTimer::singleShot(0, this, [this] { checkNow(); });
}

void StorageAutopilot::startRunNow()
{
    // A press during a run is dropped here rather than queued.
    if (!m_isRunning)
        runNow();
}

QCoro::Task<void> StorageAutopilot::checkNow()
{
    // An unreadable figure says nothing about the disk: it must not pass for an
    // empty one and set off a deletion, so this check is skipped.
    const std::optional<qint64> free = readFreeSpace();
    if (!free)
        co_return;
    // Published before the enabled test, so the figure stays current even while the autopilot is
    // off.
    setCurrentFreeBytes(*free);
    if (!m_settings.autopilotEnabled() || m_isRunning)
        co_return;
    if (*free >= guardrailBytes(m_settings.autopilotMinFreeGB()))
        co_return;
    // The cooldown is 21600 seconds, six hours, measured with the injectable clock.
    if (!LastRunStamp::hasElapsed(m_lastRunAt, m_now(), kRunCooldownSeconds))
        co_return;
    QCoro::Task<void> running = runNow();
    co_await running;
}

QCoro::Task<void> StorageAutopilot::runNow()
{
    if (m_isRunning)
        co_return;
    // Each step after an await checks this pointer, since the object may be destroyed while
    // cleaning or thinning runs.
    QPointer<StorageAutopilot> self(this);
    // Set before the first await, so a check or press arriving mid-run returns at its own guard.
    setRunning(true);

    // The autopilot always deletes: space moved to the Trash would still be taken.
    const QList<CleanupTarget> targets = safeTargets();
    QCoro::Task<CleanOutcome> cleaning = m_cleanup->cleanWithOutcome(targets, kCleanupLabel, true);
    const CleanOutcome outcome = co_await cleaning;
    // Negative removed bytes are clamped to 0 so they cannot lower the freed total.
    const qint64 cleaned = std::max<qint64>(outcome.removedBytes, 0);
    if (!self)
        co_return;

    qint64 released = 0;
    // Thinning is skipped when the post-cleaning figure cannot be read or already meets the
    // guardrail.
    if (const std::optional<qint64> afterCleaning = readFreeSpace()) {
        const auto request = thinRequest(guardrailBytes(m_settings.autopilotMinFreeGB()), *afterCleaning);
        if (request) {
            QCoro::Task<void> thinning = m_maintenance->reclaimPurgeable(*request);
            co_await thinning;
            if (!self)
                co_return;
            released = std::max<qint64>(m_maintenance->lastReclaimedBytes(), 0);
        }
    }
    // Tells the notification whether snapshot thinning contributed any bytes.
    const bool thinned = released >= 1;

    const std::optional<qint64> after = readFreeSpace();
    if (after)
        setCurrentFreeBytes(*after);
    // What the run itself freed: the bytes its cleanup deleted (as its history entry
    // records them) and what the snapshot tool released around its own run. The change
    // in free space over the whole run is not used: other programs move it too.
    const qint64 freed = saturatingAdd(cleaned, released);
    if (freed != m_lastFreedBytes) {
        m_lastFreedBytes = freed;
        emit lastFreedBytesChanged();
    }

    // Stamped even when nothing was freed, so a fruitless run still waits out the full cooldown.
    const QDateTime now = m_now();
    m_lastRunAt = now;
    m_stamp.store(now);
    emit lastRunAtChanged();

    if (m_settings.notificationsEnabled())
        postOutcome(cleaned, thinned, after, outcome.itemsLeft);
    // Cleared last, so checks and presses keep skipping until the notification is posted.
    setRunning(false);
}

void StorageAutopilot::postOutcome(qint64 cleaned, bool thinned, std::optional<qint64> freeAfter, int itemsLeft)
{
    const qint64 guardrailGB = m_settings.autopilotMinFreeGB();
    // Success is judged on the run's combined total. With nothing freed, an attention notice goes
    // out only when the after figure is readable and still below the guardrail.
    if (m_lastFreedBytes >= 1) {
        NotificationManager::ReclaimSteps how;
        how.setFlag(NotificationManager::ReclaimStep::deleted, cleaned >= 1);
        how.setFlag(NotificationManager::ReclaimStep::thinned, thinned);
        // An unreadable after figure falls back to the last published free bytes.
        m_notifications.notifyAutopilotReclaimed(m_lastFreedBytes, guardrailGB, freeAfter.value_or(m_currentFreeBytes),
                                                 how, itemsLeft);
    } else if (freeAfter && *freeAfter < guardrailBytes(guardrailGB)) {
        m_notifications.notifyAutopilotNeedsAttention(guardrailGB, *freeAfter);
    }
}
