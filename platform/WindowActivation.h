#pragma once

#include <QString>

class QWindow;

namespace platform {

// Brings `window` forward and gives it the focus: shown again when hidden or
// minimised, raised, activated. `token` is the activation token of the request
// (from a launcher, a second launch or a notification); Wayland compositors refuse
// the focus to a window that cannot show one.
void bringForward(QWindow *window, const QString &token);

} // namespace platform
