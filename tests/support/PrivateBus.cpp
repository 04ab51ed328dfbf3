#include "PrivateBus.h"

#include <QDBusConnectionInterface>
#include <QFile>
#include <QtTest>

PrivateBus::PrivateBus()
{
    // The session configuration with our own socket; the daemon prints its address.
    const QString socket = m_dir.filePath(QStringLiteral("bus"));
    m_daemon.setProgram(QStringLiteral("dbus-daemon"));
    m_daemon.setArguments({QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1"),
                           QStringLiteral("--address=unix:path=") + socket});
    m_daemon.setProcessChannelMode(QProcess::SeparateChannels);
    m_daemon.start();
    if (!m_daemon.waitForStarted(5000)) {
        qWarning("PrivateBus: dbus-daemon did not start (is the dbus package installed?)");
        return;
    }
    QDeadlineTimer deadline(10000);
    while (!m_daemon.canReadLine() && !deadline.hasExpired())
        m_daemon.waitForReadyRead(100);
    m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
}

PrivateBus::~PrivateBus()
{
    for (const QString &name : std::as_const(m_connections))
        QDBusConnection::disconnectFromBus(name);
    m_daemon.terminate();
    if (!m_daemon.waitForFinished(5000))
        m_daemon.kill();
    m_daemon.waitForFinished(1000);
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
