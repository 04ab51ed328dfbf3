#pragma once

#include "ServerProcess.h"

#include <QByteArray>
#include <QString>

struct xcb_connection_t;

// An X server of the test's own (Xvfb, on a display number it picks itself),
// stopped when the object goes: for a program that must run on X11 itself.
//
//     VirtualDisplay display;
//     QVERIFY(display.isRunning());
//     environment.insert("DISPLAY", display.name());
class VirtualDisplay
{
public:
    VirtualDisplay();
    VirtualDisplay(const VirtualDisplay &) = delete;
    VirtualDisplay &operator=(const VirtualDisplay &) = delete;

    bool isRunning() const { return !m_name.isEmpty(); }
    // ":N"
    QString name() const { return m_name; }

private:
    ServerProcess m_server;
    QString m_name;
};

// X11's own system tray on a display: a tray manager that owns the tray selection
// of screen 0 and counts the icons that ask to dock in it. Made while a program
// runs, it announces itself as a tray that has just started.
class FakeXEmbedTray
{
public:
    explicit FakeXEmbedTray(const QString &display);
    ~FakeXEmbedTray();
    FakeXEmbedTray(const FakeXEmbedTray &) = delete;
    FakeXEmbedTray &operator=(const FakeXEmbedTray &) = delete;

    bool isRunning() const { return m_window != 0; }
    // The dock requests received so far (reads what the server has sent).
    int dockRequests();

private:
    xcb_connection_t *m_connection = nullptr;
    quint32 m_window = 0;
    quint32 m_opcode = 0;
    int m_requests = 0;
};

// A user at the display: finds a program's top-level window by its title, gives it the
// keyboard focus and presses keys there, and looks at what it shows.
class DisplayUser
{
public:
    explicit DisplayUser(const QString &display);
    ~DisplayUser();
    DisplayUser(const DisplayUser &) = delete;
    DisplayUser &operator=(const DisplayUser &) = delete;

    // The viewable top-level window with the title `title`; 0 when there is none.
    quint32 viewableWindow(const QString &title);
    // Focuses `window` and presses and releases the key that types `keysym` there.
    // False when no key types it or the window is gone.
    bool pressKey(quint32 window, quint32 keysym);
    // What `window` shows now, pixel by pixel; empty when it cannot be read.
    QByteArray picture(quint32 window);

private:
    xcb_connection_t *m_connection = nullptr;
};
