#include "app/AvailableScreen.h"

#include <QGuiApplication>
#include <QScreen>

namespace {
// Without a screen there is nothing to fit: no cap.
constexpr int kUnbounded = 1 << 24;
} // namespace

AvailableScreen::AvailableScreen(QObject *parent)
    : QObject(parent)
    , m_size(kUnbounded, kUnbounded)
{
}

void AvailableScreen::setWindow(QQuickWindow *window)
{
    if (window == m_window)
        return;
    disconnect(m_windowScreen);
    for (const auto &connection : std::as_const(m_windowFrame))
        disconnect(connection);
    m_windowFrame.clear();
    m_window = window;
    if (m_window) {
        m_windowScreen = connect(m_window, &QWindow::screenChanged, this, &AvailableScreen::followScreen);
        // The frame's size is known only once the window manager has framed the window,
        // some time after it is shown: it moves the window then, and may resize it.
        m_windowFrame << connect(m_window, &QWindow::visibleChanged, this, &AvailableScreen::update)
                      << connect(m_window, &QWindow::xChanged, this, &AvailableScreen::update)
                      << connect(m_window, &QWindow::yChanged, this, &AvailableScreen::update)
                      << connect(m_window, &QWindow::widthChanged, this, &AvailableScreen::update)
                      << connect(m_window, &QWindow::heightChanged, this, &AvailableScreen::update);
    }
    emit windowChanged();
    followScreen();
}

void AvailableScreen::followScreen()
{
    disconnect(m_screenSize);
    QScreen *screen = m_window ? m_window->screen() : QGuiApplication::primaryScreen();
    if (screen)
        m_screenSize = connect(screen, &QScreen::availableGeometryChanged, this, &AvailableScreen::update);
    update();
}

void AvailableScreen::update()
{
    QScreen *screen = m_window ? m_window->screen() : QGuiApplication::primaryScreen();
    // In device-independent points; the frame (title bar, borders) takes its part.
    QSize size(kUnbounded, kUnbounded);
    if (screen) {
        const QMargins frame = m_frame ? m_frame() : m_window ? m_window->frameMargins() : QMargins();
        size = screen->availableGeometry().size().shrunkBy(frame);
    }
    if (size == m_size)
        return;
    m_size = size;
    emit sizeChanged();
}

void AvailableScreen::setFrameMarginsForTesting(std::function<QMargins()> frame)
{
    m_frame = std::move(frame);
    update();
}
