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

// Keeps one running copy of the program, so that two copies never write the same
// history file, and lets a later launch bring the running copy forward.
//
// On a session bus the first copy owns the application's name there
// (org.freedesktop.Application); that needs no disk, so a full disk or a read-only
// home never stops the start. Only where there is no bus does the first copy claim
// the data folder with a lock file and listen on a local socket; a lock that cannot
// be written (full disk, read-only folder) does not stop the start either: only a
// lock held by a live process means another copy runs. The socket lives in the
// user's private runtime folder, and both ends check that the other runs as the same
// user, so a launch's activation token never reaches another user's process.
class SingleInstance : public QObject
{
    Q_OBJECT
public:
    // `bus` not connected: the lock file and the local socket.
    explicit SingleInstance(const QString &dataFolder,
                            const QDBusConnection &bus = QDBusConnection::sessionBus(),
                            QObject *parent = nullptr);
    ~SingleInstance() override;

    // True when this process is to run: it holds the name or the lock, or nothing
    // could be claimed for a reason other than another copy running.
    bool claim();
    // Asks the running copy to come forward, passing the launcher's activation
    // token on. False when no copy answered in time.
    bool activateRunning(const QString &token, int timeoutMs = 2000);

    // How this copy guards against others.
    enum class Guard { none, busName, lockFile };
    Guard guard() const { return m_guard; }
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
    bool claimLock();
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
