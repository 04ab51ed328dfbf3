/*
 * Turns events from unattended work into local notifications, through a notification centre that
 * it shares and keeps alive. The constructor installs a handler that forwards clicks as
 * activationRequested. It then starts an authorization check without awaiting it, and the
 * destructor removes the handler. Each notify method builds a title and body with a static content
 * function and hands them to postWhenAllowed. postWhenAllowed asks again when the stored answer is
 * no, applies the attention cooldown, and posts under a per-kind prefix followed by a fresh UUID.
 */
#include "smartscan/NotificationManager.h"

#include "core/ByteFormatter.h"
#include "core/CleanupService.h"
#include "platform/Notifications.h"

#include <QPointer>
#include <QUuid>

const QString NotificationManager::kReclaimCompletePrefix = QStringLiteral("reclaim-complete-");
const QString NotificationManager::kAutopilotRunPrefix = QStringLiteral("autopilot-run-");
const QString NotificationManager::kAutopilotAttentionPrefix = QStringLiteral("autopilot-attention-");

NotificationManager::NotificationManager(std::shared_ptr<platform::NotificationCenter> center, Clock now,
                                         QObject *parent)
    : QObject(parent)
    , m_center(center ? std::move(center) : std::make_shared<platform::DesktopNotificationCenter>())
    , m_now(now ? std::move(now) : Clock(&QDateTime::currentDateTimeUtc))
{
    // The handler can outlive this object inside a shared centre, so it holds a guarded pointer
    // and drops any click that arrives after destruction.
    QPointer<NotificationManager> self(this);
    m_center->setActivationHandler([self](const QString &token) {
        if (self)
            emit self->activationRequested(token);
    });
    // Not awaited: a post asked for before the answer arrives asks again itself.
    refreshAuthorization();
}

NotificationManager::~NotificationManager()
{
    // Clearing the handler stops a centre that is still shared elsewhere from calling into this
    // destroyed object.
    m_center->setActivationHandler({});
}

QCoro::Task<void> NotificationManager::refreshAuthorization()
{
    QPointer<NotificationManager> self(this);
    // Keeps the centre alive while it answers, whatever happens to this object.
    const std::shared_ptr<platform::NotificationCenter> center = m_center;
    QCoro::Task<bool> asking = center->isAuthorized();
    // This object may be destroyed while the centre answers, so the guard is checked before any
    // member is read. The signal fires only when the answer differs from the stored one, so a
    // repeated no emits nothing.
    const bool granted = co_await asking;
    if (!self || granted == m_authorizationGranted)
        co_return;
    m_authorizationGranted = granted;
    emit authorizationGrantedChanged();
}

QString NotificationManager::newIdentifier(const QString &prefix)
{
    // Each call gives a fresh UUID, upper-cased and without braces, so two posts of the same kind
    // never share an identifier.
    return prefix + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

QCoro::Task<void> NotificationManager::postWhenAllowed(QString prefix, Content content, Cooldown cooldown)
{
    // Only a stored no triggers the re-check, and a stored yes posts at once. If the re-check
    // still says no, the post is dropped, not queued.
    if (!m_authorizationGranted) {
        QPointer<NotificationManager> self(this);
        QCoro::Task<void> asking = refreshAuthorization();
        co_await asking;
        if (!self || !m_authorizationGranted)
            co_return;
    }
    // Only the attention notice is rate-limited. The stamp is set only when a post goes ahead, so
    // a dropped post does not start the cooldown. Example: if the last post was at 08:00, a call
    // at 13:59 is about 21,540,000 ms later, under 21,600,000, so it is skipped; a call at 14:00
    // posts.
    if (cooldown == Cooldown::attention) {
        const QDateTime now = m_now();
        // A stamp in the future (the clock went back) also waits: the gap is negative.
        if (m_autopilotNudgeFiredAt && m_autopilotNudgeFiredAt->msecsTo(now) < kAttentionCooldownSeconds * 1000)
            co_return;
        m_autopilotNudgeFiredAt = now;
    }
    post(prefix, content);
}

void NotificationManager::post(const QString &prefix, const Content &content)
{
    // The identifier is made here, when the post is sent, not when the content was built.
    m_center->post(platform::Notification{newIdentifier(prefix), content.title, content.body});
}

NotificationManager::Content NotificationManager::reclaimCompleteContent(qint64 bytes, ReclaimSteps how, int itemsLeft)
{
    const QString size = formatBytes(bytes);
    Content content;
    // Trashed is tested before deleted, so any trashed item makes the text say the space waits on
    // emptying the Trash. With neither flag set, for example thinned alone, the snapshot wording
    // is used.
    if (how.testFlag(ReclaimStep::trashed)) {
        content = {QStringLiteral("Moved ") + size + QStringLiteral(" to the Trash"),
                   QStringLiteral("Scheduled cleanup moved regenerable files to the Trash. Empty the Trash to free the "
                                  "space.")};
    } else if (how.testFlag(ReclaimStep::deleted)) {
        content = {QStringLiteral("Reclaimed ") + size,
                   QStringLiteral("Scheduled cleanup deleted regenerable files. Disk space restored.")};
    } else {
        content = {QStringLiteral("Reclaimed ") + size, QStringLiteral("Local snapshots thinned. Disk space restored.")};
    }
    // The left-behind count is appended by the same cleanup-service helper that the Smart Scan
    // toasts use.
    content.body = CleanupService::withItemsLeft(content.body, itemsLeft);
    return content;
}

NotificationManager::Content NotificationManager::autopilotReclaimedContent(qint64 bytes, qint64 guardrailGB,
                                                                            qint64 freeBytes, ReclaimSteps how,
                                                                            int itemsLeft)
{
    QString what;
    const bool deleted = how.testFlag(ReclaimStep::deleted);
    const bool thinned = how.testFlag(ReclaimStep::thinned);
    // Four wordings cover the combinations of deleted and thinned. Trashed is not tested here, so
    // trashed alone gets the generic sentence.
    if (deleted && thinned)
        what = QStringLiteral("Safe caches were cleaned and local snapshots thinned");
    else if (deleted)
        what = QStringLiteral("Safe caches were cleaned");
    else if (thinned)
        what = QStringLiteral("Local snapshots were thinned");
    else
        what = QStringLiteral("Autopilot ran its safe cleanup");
    // guardrailGB is printed as a plain number followed by GB, while both byte counts go through
    // formatBytes. Example: a guardrail of 20 gives "Free space dropped below your 20 GB
    // guardrail."
    return {QStringLiteral("Autopilot reclaimed ") + formatBytes(bytes),
            CleanupService::withItemsLeft(QStringLiteral("Free space dropped below your ") + QString::number(guardrailGB)
                                              + QStringLiteral(" GB guardrail. ") + what + QStringLiteral(" — ")
                                              + formatBytes(freeBytes) + QStringLiteral(" free now."),
                                          itemsLeft)};
}

NotificationManager::Content NotificationManager::autopilotAttentionContent(qint64 guardrailGB, qint64 freeBytes)
{
    // This text has no items-left count, because nothing was removed.
    return {QStringLiteral("Disk below your ") + QString::number(guardrailGB) + QStringLiteral(" GB guardrail"),
            QStringLiteral("Autopilot found nothing more that's safe to clean automatically (") + formatBytes(freeBytes)
                + QStringLiteral(" free). Open Halvery to review what's taking space.")};
}

void NotificationManager::notifyReclaimComplete(qint64 bytes, ReclaimSteps how, int itemsLeft)
{
    // The returned task is not awaited: a post that must wait for an authorization answer finishes
    // later on its own.
    postWhenAllowed(kReclaimCompletePrefix, reclaimCompleteContent(bytes, how, itemsLeft), Cooldown::none);
}

void NotificationManager::notifyAutopilotReclaimed(qint64 bytes, qint64 guardrailGB, qint64 freeBytes,
                                                   ReclaimSteps how, int itemsLeft)
{
    postWhenAllowed(kAutopilotRunPrefix, autopilotReclaimedContent(bytes, guardrailGB, freeBytes, how, itemsLeft),
                    Cooldown::none);
}

void NotificationManager::notifyAutopilotNeedsAttention(qint64 guardrailGB, qint64 freeBytes)
{
    // Only this kind passes the attention cooldown. The other two post whenever authorization
    // allows.
    postWhenAllowed(kAutopilotAttentionPrefix, autopilotAttentionContent(guardrailGB, freeBytes),
                    Cooldown::attention);
}
