/*
 * Gives each test a throwaway home. The constructor points HOME and the XDG folders into a
 * temporary folder, makes a private runtime folder, and routes the user-defaults file to a test
 * path. The destructor removes the whole folder and puts HOME back. The static helpers make files,
 * links, staged leftovers and link swaps, and read contents and snapshots, for tests to arrange
 * and inspect the file system.
 */
#include "TestEnv.h"
#include "TreeSnapshot.h"

#include "platform/FileSystem.h"
#include "platform/Removal.h"
#include "platform/UserDefaults.h"
#include "platform/VolumeStats.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QtTest>

#include <fcntl.h>
#include <unistd.h>

TestEnv::TestEnv()
{
    QVERIFY2(m_dir.isValid(), "temporary folder");
    m_home = m_dir.path() + QStringLiteral("/home");
    QDir().mkpath(m_home);
    // Saved before it is overwritten, so that the destructor can restore it.
    m_oldHome = qgetenv("HOME");
    qputenv("HOME", QFile::encodeName(m_home));
    qputenv("XDG_DATA_HOME", QFile::encodeName(m_home + QStringLiteral("/.local/share")));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_home + QStringLiteral("/.config")));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(m_home + QStringLiteral("/.cache")));
    // The session's runtime folder (local sockets), private as a login makes it.
    QDir().mkpath(runtimeDir());
    // Mode 0700, with owner bits only.
    QFile::setPermissions(runtimeDir(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtimeDir()));
    QStandardPaths::setTestModeEnabled(false); // XDG_* above already isolate us
    platform::UserDefaults::setFilePathForTesting(settingsFile());
    // Cleared here and again in the destructor, so that a query one test installs does not reach
    // the next.
    platform::volume::setQueryForTesting({});
}

TestEnv::~TestEnv()
{
    // By the file system's bytes: names that are not valid UTF-8 would stay behind.
    platform::fs::removeRecursively(QFile::encodeName(m_dir.path()));
    platform::volume::setQueryForTesting({});
    // An empty saved HOME, whether unset or blank, is not restored, and HOME keeps naming the
    // removed folder.
    if (!m_oldHome.isEmpty())
        qputenv("HOME", m_oldHome);
}

QString TestEnv::dataHome() const { return m_home + QStringLiteral("/.local/share"); }
QString TestEnv::runtimeDir() const { return m_dir.path() + QStringLiteral("/run"); }
QString TestEnv::trashFiles() const { return dataHome() + QStringLiteral("/Trash/files"); }
QString TestEnv::settingsFile() const { return m_dir.path() + QStringLiteral("/settings/Halvery.conf"); }

QByteArray TestEnv::contentOf(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QString TestEnv::stageLeftover(const QString &folder, const QString &name, qint64 bytes)
{
    const auto id = platform::fs::identityOf(folder);
    // qFatal ends the whole test run, not just this test.
    if (!id)
        qFatal("no folder to stage in: %s", qPrintable(folder));
    // The staging folder's name comes from the folder's inode number, so it belongs to that
    // folder's identity and not to its path.
    const QString staged = folder + QLatin1Char('/') + QFile::decodeName(platform::fs::stageFolderName(id->inode))
                         + QLatin1Char('/') + name;
    makeFile(staged, bytes, 'l');
    return staged;
}

void TestEnv::makeFile(const QString &path, qint64 bytes, char fill)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY2(f.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(path));
    // Writes in 64 KiB pieces. For example, 150000 bytes are written as 65536, 65536 and 18928.
    // Zero bytes leaves an empty file.
    QByteArray chunk(64 * 1024, fill);
    qint64 left = bytes;
    while (left > 0) {
        const qint64 n = qMin<qint64>(left, chunk.size());
        f.write(chunk.constData(), n);
        left -= n;
    }
}

void TestEnv::writeRaw(const QByteArray &path, const QByteArray &content)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    QVERIFY2(fd >= 0, path.constData());
    QCOMPARE(::write(fd, content.constData(), size_t(content.size())), ssize_t(content.size()));
    ::close(fd);
}

void TestEnv::allocateFile(const QString &path, qint64 bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY2(f.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(path));
    // posix_fallocate returns an error number rather than setting errno, so only zero means the
    // blocks were allocated.
    if (bytes > 0)
        QVERIFY2(::posix_fallocate(f.handle(), 0, bytes) == 0, qPrintable(path));
}

void TestEnv::makeDir(const QString &path) { QDir().mkpath(path); }

bool TestEnv::makeSymlink(const QString &target, const QString &linkPath)
{
    QDir().mkpath(QFileInfo(linkPath).absolutePath());
    return ::symlink(QFile::encodeName(target).constData(), QFile::encodeName(linkPath).constData()) == 0;
}

bool TestEnv::swapForLink(const QString &folder, const QString &aside, const QString &target)
{
    // The rename comes first to free the name for the link. If the rename fails, no link is tried.
    // If the link fails, the folder stays at `aside`.
    return ::rename(QFile::encodeName(folder).constData(), QFile::encodeName(aside).constData()) == 0
        && ::symlink(QFile::encodeName(target).constData(), QFile::encodeName(folder).constData()) == 0;
}

QMap<QString, QByteArray> TestEnv::snapshot(const QString &root) { return ::snapshot(root); }

QString TestEnv::fixtureIn(const QString &folder, const QString &relative)
{
    const QString path = folder + QLatin1Char('/') + relative;
    // The folder is checked before the file, so the message can tell a missing fixtures folder
    // from a missing fixture.
    if (!QFileInfo(folder).isDir())
        qFatal("The test fixtures folder %s is missing: the tests look for tests/fixtures where they were built from.",
               qPrintable(folder));
    if (!QFileInfo::exists(path))
        qFatal("The test fixture %s is missing.", qPrintable(path));
    return path;
}
