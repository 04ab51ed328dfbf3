/*
 * Starts a server and waits up to twenty seconds for the first line it prints, which callers take
 * as its sign of being ready. The destructor asks it to stop and kills it after five seconds.
 */
#include "ServerProcess.h"

#include <QDeadlineTimer>

ServerProcess::ServerProcess(const QString &program, const QStringList &arguments)
{
    m_process.setProgram(program);
    m_process.setArguments(arguments);
    m_process.setProcessChannelMode(QProcess::SeparateChannels);
    m_process.start();
    if (!m_process.waitForStarted(5000)) {
        qWarning("%s did not start (is it installed?)", qPrintable(program));
        return;
    }
    QDeadlineTimer deadline(20000);
    // The loop also ends when the process exits, so a server that dies before printing leaves
    // firstLine empty.
    while (!m_process.canReadLine() && !deadline.hasExpired() && m_process.state() == QProcess::Running)
        m_process.waitForReadyRead(100);
    m_firstLine = QString::fromUtf8(m_process.readLine()).trimmed();
}

ServerProcess::~ServerProcess()
{
    m_process.terminate();
    if (!m_process.waitForFinished(5000))
        m_process.kill();
    m_process.waitForFinished(1000);
}
