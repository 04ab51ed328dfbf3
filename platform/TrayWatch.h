#pragma once

#include <QDBusConnection>
#include <QDBusServiceWatcher>
#include <QObject>
#include <QTimer>

namespace platform {

// Tells when the desktop's tray may have become available, so that a status item
// asked for before there was a tray is made as soon as there is one: at login the
// program may start before the panel that hosts tray items.
//
// Trays come two ways: a StatusNotifier host registered with the watcher on the
// session bus (seen the moment it registers), and on X11 the older system tray of
// the window system, the owner of its tray selection (looked for every few seconds
// while watching).
class TrayWatch : public QObject
{
    Q_OBJECT
public:
    static constexpr const char *kWatcherService = "org.kde.StatusNotifierWatcher";
    static constexpr int kPollMs = 3000;

    explicit TrayWatch(const QDBusConnection &bus = QDBusConnection::sessionBus(), QObject *parent = nullptr);

    // Whether the toolkit may be asked for a tray now: a StatusNotifier host is
    // registered, or X11's own tray is there. The toolkit (Qt 6.4) keeps its first
    // answer about StatusNotifier hosts for the rest of the run, both when asked
    // whether there is a tray and when a tray icon is made: asked before a host is
    // there, it would never show the item to a host that comes later.
    bool mayHaveTray() const;

    // While on, trayMayHaveAppeared() is emitted whenever a tray may have come.
    void setWatching(bool on);

signals:
    void trayMayHaveAppeared();

private slots:
    // Asks the watcher whether a host is registered; the answer comes later.
    void askWatcher();

private:
    void setHostRegistered(bool registered);

    QDBusConnection m_bus;
    QDBusServiceWatcher m_service;
    QTimer m_poll;
    bool m_hostRegistered = false;
    bool m_watching = false;
};

} // namespace platform
