#pragma once

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QFlags>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace platform {
class NotificationCenter;
struct Notification;
}

// Posts the three local notifications about unattended work. It never asks for
// permission: it learns at start-up whether posting is allowed, and asks again when
// a post comes while it was not (a notification server may start after the
// program); a post that is still not allowed is dropped. Main thread only.
class NotificationManager : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool authorizationGranted READ authorizationGranted NOTIFY authorizationGrantedChanged)
public:
    using Clock = std::function<QDateTime()>;

    // What freed the space, so that a text never claims more than happened.
    enum class ReclaimStep {
        deleted = 0x1,  // items were deleted outright
        trashed = 0x2,  // items were moved to the Trash (space not free until it is emptied)
        thinned = 0x4,  // local snapshots were thinned
    };
    Q_DECLARE_FLAGS(ReclaimSteps, ReclaimStep)

    static constexpr qint64 kAttentionCooldownSeconds = 21600;
    static const QString kReclaimCompletePrefix;
    static const QString kAutopilotRunPrefix;
    static const QString kAutopilotAttentionPrefix;

    // `center` null: the desktop's notification server. `now` empty: the system clock.
    explicit NotificationManager(std::shared_ptr<platform::NotificationCenter> center = nullptr, Clock now = {},
                                 QObject *parent = nullptr);
    ~NotificationManager() override;

    bool authorizationGranted() const { return m_authorizationGranted; }
    std::optional<QDateTime> autopilotNudgeFiredAt() const { return m_autopilotNudgeFiredAt; }

    // Asks the notification centre whether posting is allowed: at creation, and
    // before a post while the answer was no.
    QCoro::Task<void> refreshAuthorization();

    // After a scheduled cleanup that freed `bytes` by deleting or trashing them,
    // leaving `itemsLeft` items it could not remove.
    void notifyReclaimComplete(qint64 bytes, ReclaimSteps how, int itemsLeft = 0);
    // After an autopilot run that freed `bytes`; `freeBytes` is the free space now.
    void notifyAutopilotReclaimed(qint64 bytes, qint64 guardrailGB, qint64 freeBytes, ReclaimSteps how,
                                  int itemsLeft = 0);
    // When the autopilot found nothing more to clean and free space is still short.
    // Posted at most once per cooldown.
    void notifyAutopilotNeedsAttention(qint64 guardrailGB, qint64 freeBytes);

    // The texts, for each case; items left behind are counted at the end of the body.
    struct Content
    {
        QString title;
        QString body;
        bool operator==(const Content &) const = default;
    };
    static Content reclaimCompleteContent(qint64 bytes, ReclaimSteps how, int itemsLeft = 0);
    static Content autopilotReclaimedContent(qint64 bytes, qint64 guardrailGB, qint64 freeBytes, ReclaimSteps how,
                                             int itemsLeft = 0);
    static Content autopilotAttentionContent(qint64 guardrailGB, qint64 freeBytes);
    // The prefix followed by a new upper-case UUID.
    static QString newIdentifier(const QString &prefix);

signals:
    void authorizationGrantedChanged();
    // The user clicked one of the notifications: the window should come forward.
    void activationRequested(const QString &token);

private:
    enum class Cooldown { none, attention };
    // Posts at once when allowed, else after asking again.
    QCoro::Task<void> postWhenAllowed(QString prefix, Content content, Cooldown cooldown);
    void post(const QString &prefix, const Content &content);

    std::shared_ptr<platform::NotificationCenter> m_center;
    Clock m_now;
    bool m_authorizationGranted = false;
    std::optional<QDateTime> m_autopilotNudgeFiredAt;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(NotificationManager::ReclaimSteps)
