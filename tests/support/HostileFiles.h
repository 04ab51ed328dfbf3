#pragma once

// What another user, or a careless umask, leaves where the program keeps its own
// files, and how a test looks at what the program made of it.

#include "TestEnv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>
#include <QtTest>

#include <algorithm>
#include <cstdlib>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace hostile {

// The user id of "nobody": another user, for tests that run as root (as the CI does).
inline constexpr uid_t kOtherUser = 65534;

inline bool isRoot() { return ::geteuid() == 0; }

// Sets the process's umask for as long as it lives.
class Umask
{
public:
    explicit Umask(mode_t mask) : m_old(::umask(mask)) {}
    ~Umask() { ::umask(m_old); }
    Umask(const Umask &) = delete;
    Umask &operator=(const Umask &) = delete;

private:
    mode_t m_old;
};

// Permission bits of what is at `path` (not following a link); -1 when nothing is.
inline int modeOf(const QString &path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

inline uid_t ownerOf(const QString &path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_uid : uid_t(-1);
}

inline QByteArray contentOf(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The names `name` was set aside under in `folder`.
inline QStringList asideNames(const QString &folder, const QString &name)
{
    return QDir(folder).entryList({name + QStringLiteral(".unreadable-*")},
                                  QDir::AllEntries | QDir::System | QDir::Hidden);
}

// For as long as it lives, this process (every thread of it) is user and group
// kOtherUser with no supplementary groups: permission bits and the rules kept for a
// file's owner apply to it, and root's capabilities are set aside until it ends. A
// program started before stays root's: another user's. Root only (see ok()).
class ActingAsOtherUser
{
public:
    ActingAsOtherUser()
    {
        const int count = ::getgroups(0, nullptr);
        m_groups.resize(size_t(std::max(count, 0)));
        // Real and effective ids alike (the program reads both); the saved ones stay
        // root's, which is how it comes back.
        m_ok = isRoot() && count >= 0 && ::getgroups(count, m_groups.data()) == count && ::setgroups(0, nullptr) == 0
            && ::setresgid(kOtherUser, kOtherUser, 0) == 0 && ::setresuid(kOtherUser, kOtherUser, 0) == 0;
    }
    ~ActingAsOtherUser()
    {
        if (::setresuid(0, 0, 0) != 0)
            std::abort(); // a test that goes on as another user proves nothing
        ::setresgid(0, 0, 0);
        ::setgroups(m_groups.size(), m_groups.data());
    }
    ActingAsOtherUser(const ActingAsOtherUser &) = delete;
    ActingAsOtherUser &operator=(const ActingAsOtherUser &) = delete;

    bool ok() const { return m_ok; }

private:
    std::vector<gid_t> m_groups;
    bool m_ok = false;
};

// For as long as it lives, any user may give a file of another's a second name (the
// kernel's fs.protected_hardlinks off, as some systems leave it); the setting it had
// comes back after. Root only (see ok()): the setting is the whole system's, so hold it
// only around the step that needs it.
class HardLinksUnprotected
{
public:
    HardLinksUnprotected()
    {
        QFile setting(QString::fromLatin1(kPath));
        if (!setting.open(QIODevice::ReadOnly))
            return;
        m_old = setting.readAll().trimmed();
        setting.close();
        m_ok = !m_old.isEmpty() && write("0");
    }
    ~HardLinksUnprotected()
    {
        if (m_ok && !write(m_old))
            std::abort(); // the machine's protection left off would outlive the test
    }
    HardLinksUnprotected(const HardLinksUnprotected &) = delete;
    HardLinksUnprotected &operator=(const HardLinksUnprotected &) = delete;

    bool ok() const { return m_ok; }

private:
    static constexpr const char *kPath = "/proc/sys/fs/protected_hardlinks";
    static bool write(const QByteArray &value)
    {
        QFile setting(QString::fromLatin1(kPath));
        return setting.open(QIODevice::WriteOnly) && setting.write(value + '\n') == value.size() + 1 && setting.flush();
    }

    QByteArray m_old;
    bool m_ok = false;
};

// Gives everything at and under `path` (not following links) to kOtherUser.
inline bool giveToOtherUser(const QString &path)
{
    const QByteArray p = QFile::encodeName(path);
    if (::lchown(p.constData(), kOtherUser, kOtherUser) != 0)
        return false;
    struct stat st;
    if (::lstat(p.constData(), &st) != 0 || !S_ISDIR(st.st_mode))
        return true;
    const QStringList names = QDir(path).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot);
    return std::all_of(names.begin(), names.end(),
                       [&path](const QString &n) { return giveToOtherUser(path + QLatin1Char('/') + n); });
}

// What is planted at a private file's name.
enum class Plant {
    linkToFile,  // a link to `victim`, which holds content of its own
    fifo,        // would block a reader forever
    folder,      // not a file at all
    otherUsers,  // a regular file with `content`, owned by another user (root only)
};

// Plants `what` at `path`; `content` goes into the file (or the victim). Use
// PLANT_OR_SKIP, which skips the row that needs root when the test runs without it.
inline void plant(Plant what, const QString &path, const QByteArray &content, const QString &victim)
{
    const QByteArray p = QFile::encodeName(path);
    QDir().mkpath(QFileInfo(path).absolutePath());
    switch (what) {
    case Plant::linkToFile:
        TestEnv::writeRaw(QFile::encodeName(victim), content);
        QVERIFY(TestEnv::makeSymlink(victim, path));
        break;
    case Plant::fifo:
        QVERIFY(::mkfifo(p.constData(), 0666) == 0);
        break;
    case Plant::folder:
        QVERIFY(QDir().mkpath(path));
        break;
    case Plant::otherUsers:
        TestEnv::writeRaw(p, content);
        QVERIFY(::lchown(p.constData(), kOtherUser, kOtherUser) == 0);
        break;
    }
}

// The rows every "something hostile at the name" table shares.
inline void addPlantRows()
{
    QTest::addColumn<int>("plant");
    QTest::newRow("link to another file") << int(Plant::linkToFile);
    QTest::newRow("FIFO") << int(Plant::fifo);
    QTest::newRow("folder") << int(Plant::folder);
    QTest::newRow("another user's file") << int(Plant::otherUsers);
}

// What the planted thing looks like afterwards, wherever it was set aside to.
inline bool isPlanted(Plant what, const QString &path)
{
    struct stat st;
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return false;
    switch (what) {
    case Plant::linkToFile:
        return S_ISLNK(st.st_mode);
    case Plant::fifo:
        return S_ISFIFO(st.st_mode);
    case Plant::folder:
        return S_ISDIR(st.st_mode);
    case Plant::otherUsers:
        return S_ISREG(st.st_mode) && st.st_uid == kOtherUser;
    }
    return false;
}

} // namespace hostile

// hostile::plant in a test function: skips the row that needs root without it, and
// stops the test when planting failed.
#define PLANT_OR_SKIP(what, path, content, victim)                                                     \
    do {                                                                                               \
        if ((what) == hostile::Plant::otherUsers && !hostile::isRoot())                                \
            QSKIP("giving a file to another user needs root");                                         \
        hostile::plant((what), (path), (content), (victim));                                           \
        if (QTest::currentTestFailed())                                                                \
            return;                                                                                    \
    } while (false)
