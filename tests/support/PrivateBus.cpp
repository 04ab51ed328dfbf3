#include "PrivateBus.h"

#include <QDBusConnectionInterface>
#include <QFile>
#include <QtTest>

namespace {
QStringList daemonArguments(const QTemporaryDir &dir)
{
    // The session configuration with our own socket; the daemon prints its address.
    return {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1"),
            QStringLiteral("--address=unix:path=") + dir.filePath(QStringLiteral("bus"))};
}
} // namespace

PrivateBus::PrivateBus()
    : m_daemon(QStringLiteral("dbus-daemon"), daemonArguments(m_dir))
    , m_address(m_daemon.firstLine())
{
}

PrivateBus::~PrivateBus()
{
    for (const QString &name : std::as_const(m_connections))
        QDBusConnection::disconnectFromBus(name);
}

QDBusConnection PrivateBus::connect(const QString &name)
{
    m_connections << name;
    return QDBusConnection::connectToBus(m_address, name);
}

void PrivateBus::exportAsSessionBus() const
{
    qputenv("DBUS_SESSION_BUS_ADDRESS", m_address.toUtf8());
}

bool PrivateBus::hasOwner(const QString &service)
{
    // One probe per bus: a connection's name is shared by the whole process.
    QDBusConnection probe = connect(QStringLiteral("halvery-test-probe ") + m_address);
    return probe.interface() && probe.interface()->isServiceRegistered(service).value();
}
