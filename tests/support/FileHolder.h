#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTest>

#ifndef HALVERY_FILE_HOLDER
#error "HALVERY_FILE_HOLDER names the file_holder fixture (tests/CMakeLists.txt)"
#endif

// The file_holder fixture running for as long as the object lives: a program of the
// user's holding what `arguments` say (see tests/fixtures/holder/file_holder.cpp).
class FileHolder
{
public:
    explicit FileHolder(const QStringList &arguments)
    {
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral(HALVERY_FILE_HOLDER), arguments);
    }
    ~FileHolder()
    {
        m_process.kill();
        m_process.waitForFinished();
    }
    FileHolder(const FileHolder &) = delete;
    FileHolder &operator=(const FileHolder &) = delete;

    // True once it holds what it was told to.
    bool ready() { return answered("ready"); }
    // Appends `line` and a line break to the file it holds open for writing.
    bool write(const QByteArray &line)
    {
        m_process.write(line + '\n');
        return answered("ok");
    }
    qint64 pid() const { return m_process.processId(); }

private:
    bool answered(const QByteArray &word)
    {
        if (!m_process.waitForStarted())
            return false;
        return QTest::qWaitFor([this, &word] {
            m_process.waitForReadyRead(10);
            if (!m_process.canReadLine())
                return false;
            return m_process.readLine().trimmed() == word;
        }, 10000);
    }

    QProcess m_process;
};
