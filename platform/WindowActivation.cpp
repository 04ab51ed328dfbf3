#include "platform/WindowActivation.h"

#include <QGuiApplication>
#include <QWindow>

namespace platform {

void bringForward(QWindow *window, const QString &token)
{
    if (!window)
        return;
    // Qt's Wayland integration spends the token in the environment on the next
    // activation request. X11 window managers judge by the request alone.
    if (!token.isEmpty() && QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
        qputenv("XDG_ACTIVATION_TOKEN", token.toUtf8());
    // A minimised window comes back in the state it had (maximised stays maximised).
    if (window->windowStates() & Qt::WindowMinimized)
        window->setWindowStates(window->windowStates() & ~Qt::WindowMinimized);
    if (!window->isVisible())
        window->show();
    window->raise();
    window->requestActivate();
}

} // namespace platform
