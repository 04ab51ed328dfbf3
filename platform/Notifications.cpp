#include "platform/Notifications.h"

#include <QCoro/QCoroSignal>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QVariantMap>

namespace platform {

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");

} // namespace

QCoro::Task<bool> DesktopNotificationCenter::isAuthorized()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        co_return false;
    // Any answer from a server counts; an error (no such service, time-out) does not.
    const QDBusMessage query = QDBusMessage::createMethodCall(kService, kPath, kInterface,
                                                              QStringLiteral("GetServerInformation"));
    QDBusPendingCallWatcher watcher(bus.asyncCall(query, kQueryTimeoutMs));
    if (!watcher.isFinished())
        co_await qCoro(&watcher, &QDBusPendingCallWatcher::finished);
    co_return !watcher.isError() && watcher.reply().type() == QDBusMessage::ReplyMessage;
}

void DesktopNotificationCenter::post(const Notification &notification)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
    QVariantMap hints;
    // The freedesktop sound theme's name for a new message: the server's usual sound.
    hints.insert(QStringLiteral("sound-name"), QStringLiteral("message-new-instant"));
    hints.insert(QStringLiteral("x-halvery-identifier"), notification.identifier);
    call << QStringLiteral("Halvery")          // app_name
         << uint(0)                            // replaces_id: never replace an earlier one
         << QString()                          // app_icon
         << notification.title                 // summary
         << notification.body                  // body
         << QStringList()                      // actions
         << hints                              // hints
         << int(-1);                           // expire_timeout: the server's default
    bus.call(call, QDBus::NoBlock);
}

} // namespace platform
