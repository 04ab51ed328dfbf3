#include "platform/SettingsPortal.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>

namespace platform::portal {

QVariant unwrap(QVariant value)
{
    while (value.userType() == qMetaTypeId<QDBusVariant>())
        value = value.value<QDBusVariant>().variant();
    return value;
}

void readSetting(const QDBusConnection &bus, QObject *context, const QString &ns, const QString &key,
                 std::function<void(std::optional<QVariant>)> answer, int timeoutMs)
{
    if (!bus.isConnected()) {
        answer(std::nullopt);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(kService), QString::fromLatin1(kPath),
                                                       QString::fromLatin1(kInterface), QStringLiteral("Read"));
    call << ns << key;
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, timeoutMs), context);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, context, [answer](QDBusPendingCallWatcher *w) {
        w->deleteLater();
        QDBusPendingReply<QDBusVariant> reply = *w;
        if (reply.isError())
            answer(std::nullopt);
        else
            answer(unwrap(reply.value().variant()));
    });
}

bool subscribe(const QDBusConnection &bus, QObject *receiver, const char *slot)
{
    // Qt 6.4 matches the slot's parameters to the signal by type name, and knows the
    // name QDBusVariant only once something has registered it: until then the
    // subscription fails without a word and no match rule reaches the bus.
    qRegisterMetaType<QDBusVariant>();
    return QDBusConnection(bus).connect(QString::fromLatin1(kService), QString::fromLatin1(kPath),
                                        QString::fromLatin1(kInterface), QStringLiteral("SettingChanged"), receiver,
                                        slot);
}

} // namespace platform::portal
