#pragma once

#include "platform/FileSystem.h"

#include <QDBusConnection>
#include <QLocalServer>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

namespace platform {
class DesktopApplication;
}

// Keeps one running copy of the program per user, so that two copies never write
// the same history, journal or settings, and lets a later launch in the same session
// bring the running copy forward.
//
// The running copy holds a lock on a file in the data folder for as long as it runs.
// Every copy of the user's meets there, whatever session started it: two logins have
// two session buses, and a copy started without a bus has none. A lock file that is
// there already is locked without writing anything, so a full disk does not stop the
// start; where none can be had at all (a first start on a full or read-only disk), the
// session's own guard below is all there is, since refusing to start would lock the
// user out when space is needed most.
//
// A later launch in the same session finds the running copy and asks it to come
// forward: on a session bus by the application's name (org.freedesktop.Application),
// which needs no disk; where there is no bus by a local socket in the user's private
// runtime folder, both ends checking that the other runs as the same user, so a
// launch's activation token never reaches another user's process.
class SingleInstance : public QObject
{
    Q_OBJECT
public:
    // `bus` not connected: the lock file and the local socket.
    explicit SingleInstance(const QString &dataFolder,
                            const QDBusConnection &bus = QDBusConnection::sessionBus(),
                            QObject *parent = nullptr);
    ~SingleInstance() override;

    // True when this process is to run: it holds the lock (and, on a bus, the name),
    // or no lock could be had for a reason other than another copy running. False
    // when another copy holds either; nothing of this copy's claim is kept then.
    bool claim();
    // Asks the running copy to come forward, passing the launcher's activation
    // token on. False when no copy answered in time.
    bool activateRunning(const QString &token, int timeoutMs = 2000);

    // How a later launch in this session finds this copy: by the bus name, or (with
    // no bus) at the local socket beside the lock.
    enum class Guard { none, busName, lockFile };
    Guard guard() const { return m_guard; }
    // Whether this copy holds the data folder's lock.
    bool holdsLock() const { return m_lock.valid(); }
    // The local socket's path; empty when no private folder could hold it.
    QString serverName();

    // Tests: decides whether the process at the other end of a local connection is
    // this user's (by default, its credentials as the kernel reports them).
    using PeerCheck = std::function<bool(qintptr descriptor)>;
    void setPeerCheckForTesting(PeerCheck check) { m_peerIsUser = std::move(check); }

signals:
    // Another launch asked this process to show itself; `token` lets it take the
    // focus ("" when the launch had none).
    void activationRequested(const QString &token);

private:
    void listen();
    void readRequest(class QLocalSocket *socket);

    QDBusConnection m_bus;
    std::unique_ptr<platform::DesktopApplication> m_application;
    QString m_dataFolder;
    platform::fs::UniqueFd m_lock;
    QLocalServer m_server;
    QString m_serverName;
    PeerCheck m_peerIsUser;
    Guard m_guard = Guard::none;
    bool m_claimed = false;
};
