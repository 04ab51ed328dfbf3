#include "platform/ReduceMotion.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QPointer>

#include <optional>

namespace platform::accessibility {

namespace {
// The portal wraps the value in one or two variants depending on its version.
QVariant unwrap(QVariant value)
{
    while (value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>())
        value = value.value<QDBusVariant>().variant();
    return value;
}

using Interpret = std::function<std::optional<bool>(const QVariant &)>;

void readSetting(QObject *context, const QString &ns, const QString &key, Interpret interpret,
                 std::function<void()> orElse, std::function<void(bool)> answer)
{
    auto bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.portal.Desktop"),
                                                       QStringLiteral("/org/freedesktop/portal/desktop"),
                                                       QStringLiteral("org.freedesktop.portal.Settings"),
                                                       QStringLiteral("Read"));
    call << ns << key;
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 2000), context);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, context,
                     [watcher, interpret, orElse, answer](QDBusPendingCallWatcher *) {
                         watcher->deleteLater();
                         QDBusPendingReply<QDBusVariant> reply = *watcher;
                         if (!reply.isError()) {
                             if (const auto value = interpret(unwrap(reply.value().variant()))) {
                                 answer(*value);
                                 return;
                             }
                         }
                         if (orElse)
                             orElse();
                     });
}
} // namespace

void readReduceMotion(QObject *context, std::function<void(bool)> answer)
{
    // GNOME-style desktops publish whether animations are on; KDE a duration factor
    // that is 0 when they are off.
    QPointer<QObject> guard(context);
    auto kde = [guard, answer] {
        if (!guard)
            return;
        readSetting(guard, QStringLiteral("org.kde.kdeglobals.KDE"), QStringLiteral("AnimationDurationFactor"),
                    [](const QVariant &v) -> std::optional<bool> {
                        bool ok = false;
                        const double factor = v.toDouble(&ok);
                        return ok ? std::optional<bool>(factor == 0.0) : std::nullopt;
                    },
                    {}, answer);
    };
    readSetting(context, QStringLiteral("org.gnome.desktop.interface"), QStringLiteral("enable-animations"),
                [](const QVariant &v) -> std::optional<bool> {
                    if (v.typeId() != QMetaType::Bool)
                        return std::nullopt;
                    return !v.toBool();
                },
                kde, answer);
}

} // namespace platform::accessibility
