#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

// A server a test starts for itself (a bus daemon, an X server) that prints one
// line once it is ready; stopped when the object goes.
class ServerProcess
{
public:
    ServerProcess(const QString &program, const QStringList &arguments);
    ~ServerProcess();
    ServerProcess(const ServerProcess &) = delete;
    ServerProcess &operator=(const ServerProcess &) = delete;

    // What it printed first, trimmed; "" when it did not start or print in time.
    QString firstLine() const { return m_firstLine; }

private:
    QProcess m_process;
    QString m_firstLine;
};
