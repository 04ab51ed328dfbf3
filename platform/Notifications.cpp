#include "platform/Notifications.h"
#include "platform/InlineText.h"

#include "platform/Paths.h"

#include <QCoro/QCoroSignal>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QHash>
#include <QObject>
#include <QVariantMap>

namespace platform {

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");

} // namespace

// Follows the server's signals about the notifications this centre posted: the
// activation token that comes with a click, the click itself, the closing.
class DesktopNotificationCenter::Listener : public QObject
{
    Q_OBJECT
public:
    explicit Listener(QDBusConnection bus)
        : m_bus(std::move(bus))
    {
        if (!m_bus.isConnected())
            return;
        m_bus.connect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), this,
                      SLOT(actionInvoked(uint, QString)));
        m_bus.connect(kService, kPath, kInterface, QStringLiteral("ActivationToken"), this,
                      SLOT(activationToken(uint, QString)));
        m_bus.connect(kService, kPath, kInterface, QStringLiteral("NotificationClosed"), this,
                      SLOT(notificationClosed(uint, uint)));
    }

    // A notification the server accepted under `id`.
    void posted(uint id) { m_tokens.insert(id, QString()); }

    ActivationHandler handler;

public slots:
    void activationToken(uint id, const QString &token)
    {
        if (m_tokens.contains(id))
            m_tokens.insert(id, token);
    }
    void actionInvoked(uint id, const QString &action)
    {
        // Servers share one bus object among all programs: only ours count.
        if (!m_tokens.contains(id) || action != QLatin1String(kDefaultAction))
            return;
        const QString token = m_tokens.value(id);
        if (handler)
            handler(token);
    }
    void notificationClosed(uint id, uint) { m_tokens.remove(id); }

private:
    QDBusConnection m_bus;
    QHash<uint, QString> m_tokens; // posted and still open, with the token of a click
};

DesktopNotificationCenter::DesktopNotificationCenter(const QDBusConnection &bus)
    : m_bus(bus)
    , m_listener(std::make_unique<Listener>(bus))
{
}

DesktopNotificationCenter::~DesktopNotificationCenter() = default;

void DesktopNotificationCenter::setActivationHandler(ActivationHandler handler)
{
    m_listener->handler = std::move(handler);
}

QCoro::Task<bool> DesktopNotificationCenter::isAuthorized()
{
    if (!m_bus.isConnected())
        co_return false;
    // Any answer from a server counts; an error (no such service, time-out) does not.
    const QDBusMessage query = QDBusMessage::createMethodCall(kService, kPath, kInterface,
                                                              QStringLiteral("GetServerInformation"));
    QDBusPendingCallWatcher watcher(m_bus.asyncCall(query, kQueryTimeoutMs));
    if (!watcher.isFinished())
        co_await qCoro(&watcher, &QDBusPendingCallWatcher::finished);
    co_return !watcher.isError() && watcher.reply().type() == QDBusMessage::ReplyMessage;
}

void DesktopNotificationCenter::post(const Notification &notification)
{
    if (!m_bus.isConnected())
        return;
    const QString application = QString::fromLatin1(kApplicationIdentifier);
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
    QVariantMap hints;
    // The freedesktop sound theme's name for a new message: the server's usual sound.
    hints.insert(QStringLiteral("sound-name"), QStringLiteral("message-new-instant"));
    // Lets the server group the notification under the program and use its settings.
    hints.insert(QStringLiteral("desktop-entry"), application);
    hints.insert(QStringLiteral("x-halvery-identifier"), notification.identifier);
    call << QStringLiteral("Halvery")                                            // app_name
         << uint(0)                                                              // replaces_id: never replace
         << application                                                          // app_icon: the installed icon
         << inlineText(notification.title)                                       // summary
         << inlineText(notification.body)                                        // body
         << QStringList{QString::fromLatin1(kDefaultAction), QStringLiteral("Open Halvery")} // actions
         << hints                                                                // hints
         << int(-1);                                                             // expire_timeout: server's
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), m_listener.get());
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, m_listener.get(),
                     [listener = m_listener.get()](QDBusPendingCallWatcher *w) {
                         w->deleteLater();
                         const QDBusPendingReply<uint> reply = *w;
                         if (!reply.isError())
                             listener->posted(reply.value());
                     });
}

} // namespace platform

#include "Notifications.moc"
