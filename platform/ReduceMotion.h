#pragma once

#include <QDBusConnection>
#include <QObject>
#include <functional>

namespace platform::accessibility {

// Asks the desktop, once and without blocking, whether the user wants reduced
// motion. `answer` runs on `context`'s thread with the value when the desktop's
// settings portal replies; it never runs when there is no portal or no such setting.
void readReduceMotion(QObject *context, std::function<void(bool)> answer,
                      const QDBusConnection &bus = QDBusConnection::sessionBus());

} // namespace platform::accessibility
