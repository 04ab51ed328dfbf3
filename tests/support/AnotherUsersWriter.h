#pragma once

#include "FileHolder.h"
#include "HostileFiles.h"
#include "TestEnv.h"

#include <QFile>
#include <memory>
#include <sys/stat.h>

// The world of a program of another user's, with root standing for that user (the
// test then acts as hostile::kOtherUser): everything under `root` is the test user's,
// `rootsFile` (unless empty) is made a file of root's, and a program of root's appends
// to `writing` (unless empty) on request. `ready()` says whether it all worked.
class AnotherUsersWriter
{
public:
    AnotherUsersWriter(const QString &root, const QString &rootsFile, const QString &writing)
    {
        m_ready = hostile::giveToOtherUser(root);
        if (m_ready && !rootsFile.isEmpty()) {
            TestEnv::makeFile(rootsFile, 300, 'l');
            m_ready = ::chmod(QFile::encodeName(rootsFile).constData(), 0644) == 0;
        }
        if (m_ready && !writing.isEmpty()) {
            m_writer = std::make_unique<FileHolder>(QStringList{QStringLiteral("--write"), writing});
            m_ready = m_writer->ready();
        }
    }

    bool ready() const { return m_ready; }
    // The program of root's; null when nothing writes.
    FileHolder *writer() const { return m_writer.get(); }

private:
    std::unique_ptr<FileHolder> m_writer;
    bool m_ready = false;
};
