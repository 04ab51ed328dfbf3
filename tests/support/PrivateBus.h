#pragma once

#include <QDBusConnection>
#include <QString>
#include <QTemporaryDir>

#include "ServerProcess.h"

// A session bus of the test's own: a dbus-daemon listening in a temporary folder,
// stopped when the object goes. Nothing a test does reaches the user's bus.
//
//     PrivateBus bus;
//     QVERIFY(bus.isRunning());
//     QDBusConnection c = bus.connect("client");
//     bus.exportAsSessionBus(); // for code (or programs) that use the session bus
class PrivateBus
{
public:
    PrivateBus();
    ~PrivateBus();
    PrivateBus(const PrivateBus &) = delete;
    PrivateBus &operator=(const PrivateBus &) = delete;

    bool isRunning() const { return !m_address.isEmpty(); }
    QString address() const { return m_address; }
    // A new connection to the bus under `name` (one name, one connection).
    QDBusConnection connect(const QString &name);
    // Points DBUS_SESSION_BUS_ADDRESS at this bus (programs started later use it).
    void exportAsSessionBus() const;
    // Whether some connection owns `service` now.
    bool hasOwner(const QString &service);

    // An address where no bus listens: for code that must cope without one.
    static QByteArray nowhere() { return "unix:path=/nonexistent/halvery-no-bus"; }

private:
    QTemporaryDir m_dir;
    ServerProcess m_daemon;
    QString m_address;
    QStringList m_connections;
};
