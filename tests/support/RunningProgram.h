#pragma once

#include <QFile>
#include <QProcess>
#include <QString>
#include <QTest>

// A program running in the background for as long as the object lives: `script` run
// by /bin/sh in `workingFolder`, where the shell replaces itself (exec) with the program
// whose files or folders a test wants held.
class RunningProgram
{
public:
    RunningProgram(const QString &workingFolder, const QString &script)
    {
        m_process.setWorkingDirectory(workingFolder);
        m_process.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script});
    }
    ~RunningProgram()
    {
        m_process.kill();
        m_process.waitForFinished();
    }
    RunningProgram(const RunningProgram &) = delete;
    RunningProgram &operator=(const RunningProgram &) = delete;

    // True once the shell has become the program whose file name ends in `name`.
    bool becomes(const QString &name = QStringLiteral("sleep"))
    {
        return m_process.waitForStarted() && QTest::qWaitFor([this, &name] {
                   return QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(pid())).endsWith(name);
               });
    }
    qint64 pid() const { return m_process.processId(); }

private:
    QProcess m_process;
};
