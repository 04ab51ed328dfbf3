#pragma once

#include <QList>
#include <QMargins>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QQuickWindow>
#include <QtQml/qqmlregistration.h>

#include <functional>

// The room a window's content has on the screen it is on: that screen's available
// size (without panels and docks) less the window's frame, in points. Follows the window from
// screen to screen and the screen's changes. A window whose minimum size is capped
// by it always fits.
//
//     AvailableScreen { id: room; window: mainWindow }
//     minimumWidth: Math.min(980, room.width)
class AvailableScreen : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickWindow *window READ window WRITE setWindow NOTIFY windowChanged)
    Q_PROPERTY(int width READ width NOTIFY sizeChanged)
    Q_PROPERTY(int height READ height NOTIFY sizeChanged)
public:
    explicit AvailableScreen(QObject *parent = nullptr);

    QQuickWindow *window() const { return m_window; }
    void setWindow(QQuickWindow *window);
    int width() const { return m_size.width(); }
    int height() const { return m_size.height(); }

    // Tests: the window's frame as a window manager reports it, which it learns only
    // after the window is shown (none: the window's own answer).
    void setFrameMarginsForTesting(std::function<QMargins()> frame);

signals:
    void windowChanged();
    void sizeChanged();

private:
    void followScreen();
    void update();

    QPointer<QQuickWindow> m_window;
    QMetaObject::Connection m_windowScreen;
    QList<QMetaObject::Connection> m_windowFrame;
    QMetaObject::Connection m_screenSize;
    QSize m_size;
    std::function<QMargins()> m_frame;
};
