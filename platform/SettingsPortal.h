#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QVariant>

#include <functional>
#include <limits>
#include <optional>

namespace platform::portal {

// The desktop's settings portal (org.freedesktop.portal.Settings): where a desktop
// publishes its appearance and accessibility preferences to every toolkit.
inline constexpr char kService[] = "org.freedesktop.portal.Desktop";
inline constexpr char kPath[] = "/org/freedesktop/portal/desktop";
inline constexpr char kInterface[] = "org.freedesktop.portal.Settings";
inline constexpr int kReadTimeoutMs = 2000;
// For a value worth having whenever it comes: the bus's own "no time limit".
inline constexpr int kNoTimeout = std::numeric_limits<int>::max();

// Asks the portal for one value without blocking. `answer` runs on `context`'s
// thread with the value, or with nothing when there is no portal, no such setting
// or no answer within `timeoutMs`; it never runs once `context` is gone.
void readSetting(const QDBusConnection &bus, QObject *context, const QString &ns, const QString &key,
                 std::function<void(std::optional<QVariant>)> answer, int timeoutMs = kReadTimeoutMs);

// Calls `slot` of `receiver`, a slot taking (QString ns, QString key, QDBusVariant
// value), for every SettingChanged the portal sends. False when the bus refused.
bool subscribe(const QDBusConnection &bus, QObject *receiver, const char *slot);

// The portal wraps a value in one or two variants depending on its version.
QVariant unwrap(QVariant value);

} // namespace platform::portal
