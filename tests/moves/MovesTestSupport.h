#pragma once

// Shared by the tests of moves/: a file-operations seam that fails on demand, and
// fake external drives (temporary folders listed in a fixture mount table).

#include "TestEnv.h"
#include "TreeSnapshot.h"

#include "core/CleanupHistoryEntry.h"
#include "core/CleanupHistoryStore.h"
#include "moves/CopyOnDrive.h"
#include "moves/FileOperations.h"
#include "moves/FolderMover.h"
#include "moves/MoveJournal.h"
#include "platform/FileSystem.h"
#include "platform/Removal.h"
#include "platform/ProgramsUsing.h"
#include "platform/VolumeStats.h"
#include "platform/Volumes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QMutex>
#include <QtTest>
#include <QCoro/QCoroTask>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

class FakeFileOperations : public FileOperations
{
public:
    enum class Op { makeDirectory, makePath, copyFile, makeSymlink, rename, removeFile, removeTree, moveToTrash, writeFile,
                    syncFileSystem, exchange, copyFolderMetadata };

    // Fails calls of `op` whose paths contain `fragment` (any path when empty; the whole
    // path when `exact`): only the `nth` such call (1-based), or every one when nth is 0.
    void fail(Op op, int nth = 0, const QString &error = QStringLiteral("Injected failure"), const QString &fragment = {},
              bool exact = false)
    {
        QMutexLocker lock(&m_mutex);
        m_rules << Rule{op, nth, error, fragment, exact, 0};
    }

    int calls(Op op) const
    {
        QMutexLocker lock(&m_mutex);
        return m_calls.value(op);
    }

    // Runs after each successful copyFile (on a worker thread).
    std::function<void(const QString &from, const QString &to)> afterCopyFile;
    std::optional<qint64> freeBytes; // none: ask the real volume
    std::function<void()> onFreeSpace;                  // runs when free space is asked
    QStringList freeSpaceAsked;                         // the paths free space was asked for
    std::function<void(const QString &)> beforeSymlink; // runs before a link is made at the path
    std::function<void(MoveStage)> onStage;             // runs when a move or bring-back reaches a stage
    std::function<void(const QString &)> onSync;        // runs after a file system was flushed (on a worker thread)
    bool failBookmarks = false;
    std::optional<bool> ownedByOther; // none: ask the disk

    FileOpResult makeDirectoryAt(const EntryAt &at, mode_t mode) override
    {
        if (auto e = injected(Op::makeDirectory, text(at.path())))
            return *e;
        return FileOperations::makeDirectoryAt(at, mode);
    }
    FileOpResult makePath(const QString &path) override
    {
        if (auto e = injected(Op::makePath, path))
            return *e;
        return FileOperations::makePath(path);
    }
    FileOpResult copyFileAt(const EntryAt &from, const EntryAt &to) override
    {
        if (auto e = injected(Op::copyFile, text(from.path()) + QLatin1Char('|') + text(to.path())))
            return *e;
        const FileOpResult r = FileOperations::copyFileAt(from, to);
        if (r.ok && afterCopyFile)
            afterCopyFile(text(from.path()), text(to.path()));
        return r;
    }
    FileOpResult copyFolderMetadataAt(const EntryAt &from, const EntryAt &to) override
    {
        if (auto e = injected(Op::copyFolderMetadata, text(from.path()) + QLatin1Char('|') + text(to.path())))
            return *e;
        return FileOperations::copyFolderMetadataAt(from, to);
    }
    FileOpResult makeSymlink(const QByteArray &target, const QByteArray &linkPath) override
    {
        if (auto e = injected(Op::makeSymlink, text(linkPath)))
            return *e;
        if (beforeSymlink)
            beforeSymlink(text(linkPath));
        return FileOperations::makeSymlink(target, linkPath);
    }
    FileOpResult makeSymlinkAt(const QByteArray &target, const EntryAt &at) override
    {
        if (auto e = injected(Op::makeSymlink, text(at.path())))
            return *e;
        if (beforeSymlink)
            beforeSymlink(text(at.path()));
        return FileOperations::makeSymlinkAt(target, at);
    }
    FileOpResult rename(const QByteArray &from, const QByteArray &to) override
    {
        if (auto e = injected(Op::rename, text(from) + QLatin1Char('|') + text(to)))
            return *e;
        return FileOperations::rename(from, to);
    }
    FileOpResult exchange(const QByteArray &a, const QByteArray &b) override
    {
        if (auto e = injected(Op::exchange, text(a) + QLatin1Char('|') + text(b)))
            return *e;
        return FileOperations::exchange(a, b);
    }
    FileOpResult removeFile(const QByteArray &path, std::optional<platform::fs::Identity> expected = std::nullopt) override
    {
        if (auto e = injected(Op::removeFile, text(path)))
            return *e;
        return FileOperations::removeFile(path, expected);
    }
    FileOpResult removeTree(const QByteArray &path, std::optional<platform::fs::Identity> expected = std::nullopt) override
    {
        if (auto e = injected(Op::removeTree, text(path)))
            return *e;
        return FileOperations::removeTree(path, expected);
    }
    FileOpResult removeTreeAt(const EntryAt &at, std::optional<platform::fs::Identity> expected = std::nullopt) override
    {
        if (auto e = injected(Op::removeTree, text(at.path())))
            return *e;
        return FileOperations::removeTreeAt(at, expected);
    }
    platform::fs::Removal removeTreeUnchangedAt(const EntryAt &at, std::optional<platform::fs::Identity> expected,
                                                qint64 changedBeforeNs) override
    {
        if (injected(Op::removeTree, text(at.path())))
            return {};
        return FileOperations::removeTreeUnchangedAt(at, expected, changedBeforeNs);
    }
    platform::fs::Removal removeTreeUnchanged(const QByteArray &path, std::optional<platform::fs::Identity> expected,
                                              qint64 changedBeforeNs, const QByteArray &twin = {},
                                              platform::fs::HeldFiles held = platform::fs::HeldFiles::removed) override
    {
        if (injected(Op::removeTree, text(path)))
            return {};
        return FileOperations::removeTreeUnchanged(path, expected, changedBeforeNs, twin, held);
    }
    platform::trash::Outcome moveToTrash(const QString &path, std::optional<platform::fs::Identity> expected = std::nullopt,
                                         const QString &recordedName = {}) override
    {
        if (auto e = injected(Op::moveToTrash, path))
            return {false, {}, e->error};
        return FileOperations::moveToTrash(path, expected, recordedName);
    }
    FileOpResult writeFile(const QString &path, const QByteArray &data) override
    {
        if (auto e = injected(Op::writeFile, path))
            return *e;
        return FileOperations::writeFile(path, data);
    }
    FileOpResult syncFileSystem(const QString &path) override
    {
        if (auto e = injected(Op::syncFileSystem, path))
            return *e;
        const FileOpResult r = FileOperations::syncFileSystem(path);
        if (onSync)
            onSync(path);
        return r;
    }
    std::optional<qint64> freeSpace(const QString &path) override
    {
        if (onFreeSpace)
            onFreeSpace();
        {
            QMutexLocker lock(&m_mutex);
            freeSpaceAsked << path;
        }
        return freeBytes ? freeBytes : FileOperations::freeSpace(path);
    }

    std::optional<bool> ownedByAnotherUser(const QString &path) override
    {
        return ownedByOther ? ownedByOther : FileOperations::ownedByAnotherUser(path);
    }

    platform::bookmarks::Created createBookmark(const QString &folder) override
    {
        if (failBookmarks)
            return {std::nullopt, QStringLiteral("The volume doesn't support bookmarks")};
        return FileOperations::createBookmark(folder);
    }

    void reached(MoveStage stage) override
    {
        if (onStage)
            onStage(stage);
    }

private:
    struct Rule
    {
        Op op;
        int nth;
        QString error;
        QString fragment;
        bool exact;
        int seen;
    };

    static QString text(const QByteArray &path) { return QFile::decodeName(path); }

    std::optional<FileOpResult> injected(Op op, const QString &paths)
    {
        QMutexLocker lock(&m_mutex);
        ++m_calls[op];
        for (Rule &r : m_rules) {
            if (r.op != op)
                continue;
            if (r.exact ? !paths.split(QLatin1Char('|')).contains(r.fragment)
                        : (!r.fragment.isEmpty() && !paths.contains(r.fragment)))
                continue;
            ++r.seen;
            if (r.nth == 0 || r.seen == r.nth)
                return FileOpResult::failure(r.error);
        }
        return std::nullopt;
    }

    mutable QMutex m_mutex;
    QList<Rule> m_rules;
    QMap<Op, int> m_calls;
};

// While it lives (and `hidden` holds), the program's look into /proc finds no process
// at all, as if each had hidden its entries: the tests run as root, which reads even
// those of a program that made itself non-dumpable. Only the kernel's own check of a
// file held open for writing still sees them.
// With `shown`, the programs of those pids alone are found, as if every other had
// hidden itself.
class ProcessesHidden
{
public:
    ProcessesHidden(const TestEnv &env, bool hidden = true, const QList<qint64> &shown = {})
    {
        if (!hidden)
            return;
        const QString proc = env.root() + QStringLiteral("/no-proc");
        TestEnv::makeDir(proc);
        for (const qint64 pid : shown)
            QFile::link(QStringLiteral("/proc/%1").arg(pid), proc + QStringLiteral("/%1").arg(pid));
        platform::processes::setProcRootForTesting(proc);
    }
    ~ProcessesHidden() { platform::processes::setProcRootForTesting({}); }
    ProcessesHidden(const ProcessesHidden &) = delete;
    ProcessesHidden &operator=(const ProcessesHidden &) = delete;
};

// What a message says after the hidden name an original was set aside under.
inline const QString kHiddenFolder =
    QStringLiteral(", a hidden folder (file managers show it only when asked to show hidden files)");

// Whether an outright deletion of `original` (a tree whose files were `before`) took
// some of its files before it stopped and what was left went to `kept`.
inline bool partlyDeleted(const QMap<QString, QByteArray> &before, const QString &kept)
{
    const QMap<QString, QByteArray> left = TestEnv::snapshot(kept);
    for (auto it = before.cbegin(); it != before.cend(); ++it) {
        if (!left.contains(it.key()))
            return true;
    }
    return false;
}

// What an outright deletion of a tree whose files were `before` took, as a start tells
// it: the topmost entries gone from `kept`, by their paths under `under`, sorted.
inline QStringList deletedNames(const QMap<QString, QByteArray> &before, const QString &kept, const QString &under)
{
    const QMap<QString, QByteArray> left = TestEnv::snapshot(kept);
    QStringList gone;
    for (auto it = before.cbegin(); it != before.cend(); ++it) {
        QString name = it.key();
        if (name.endsWith(QLatin1Char('/')))
            name.chop(1);
        const QString parent = QFileInfo(name).path();
        const bool parentGone = parent != QLatin1String(".") && !left.contains(parent + QLatin1Char('/'));
        if (!left.contains(it.key()) && !parentGone)
            gone << under + QLatin1Char('/') + name;
    }
    gone.sort();
    return gone;
}

// `fate`, what a move tells of an original kept whole in the Trash, as it reads when an
// outright deletion took some of its files first: named when `deleted` names them.
inline QString partlyDeletedFate(QString fate, const QStringList &deleted = {})
{
    const QString went = deleted.isEmpty()
                           ? QStringLiteral("Some files of the original, which the copy on the external drive has too, "
                                            "were deleted")
                           : QStringLiteral("Halvery deleted ") + MoveProgress::joinedWithAnd(deleted)
                                 + QStringLiteral(", which the copy on the external drive has too");
    return fate.replace(QStringLiteral("but it went to the Trash instead"), QStringLiteral("but part of it went to the Trash instead"))
        .replace(QStringLiteral("The original in the Trash "), went + QStringLiteral(". The rest of the original, in the Trash, "))
        .replace(QStringLiteral("compared the two. The original is "), QStringLiteral("compared the two. The rest of the original is "));
}

// Runs one move to its end and gives every event it sent.
inline QList<MoveProgress> moveEvents(const FolderMover &mover, const QString &source, const QString &folder,
                                      bool deleteOriginal = false)
{
    QList<MoveProgress> events;
    QCoro::waitFor(mover.move(source, folder, deleteOriginal, [&events](const MoveProgress &p) { events << p; }));
    return events;
}

// Temporary folders made to look like mounted external drives.
class FakeDrives
{
public:
    explicit FakeDrives(const TestEnv &env) : m_root(env.root()), m_table(env.root() + QStringLiteral("/mountinfo"))
    {
        write();
        platform::volumes::setSourcesForTesting(m_table, TestEnv::fixture(QStringLiteral("sysfs")));
    }
    ~FakeDrives() { platform::volumes::setSourcesForTesting({}, {}); }

    // Makes and mounts a drive; `block` picks the disk under it from the fake sysfs:
    // "8:17", "8:49" (USB), "179:1" (SD card), "8:33" (removable reader), "8:1" (internal).
    QString add(const QString &name, const QString &type = QStringLiteral("ext4"),
                const QString &block = QStringLiteral("8:17"), const QByteArray &options = "rw")
    {
        const QString path = m_root + QStringLiteral("/Volumes/") + name;
        QDir().mkpath(path);
        mount(path, type, block, options);
        return path;
    }

    void mount(const QString &path, const QString &type = QStringLiteral("ext4"),
               const QString &block = QStringLiteral("8:17"), const QByteArray &options = "rw")
    {
        // Escaped as the kernel writes it: a name may hold any of these.
        QByteArray escaped = QFile::encodeName(path);
        escaped.replace('\\', "\\134").replace(' ', "\\040").replace('\t', "\\011").replace('\n', "\\012");
        m_lines[path] = QByteArray::number(40 + m_lines.size()) + " 1 " + block.toUtf8() + " / " + escaped + ' '
                      + options + " - " + type.toUtf8() + " /dev/fake rw\n";
        write();
    }

    // Takes the drive out of the mount table; its folder stays, like an empty mount folder.
    void unmount(const QString &path)
    {
        m_lines.remove(path);
        write();
    }

private:
    void write()
    {
        QFile f(m_table);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        for (const auto &line : std::as_const(m_lines))
            f.write(line);
    }

    QString m_root;
    QString m_table;
    QMap<QString, QByteArray> m_lines;
};

// A drive's mount folder that a test unplugs and plugs in again. Unplugged, the drive's
// folder is renamed to "<mount>.unplugged" and an empty mount folder stays behind, as
// after a real unplug.
struct PluggableDrive
{
    QString mount;

    QString away() const { return mount + QStringLiteral(".unplugged"); }
    void pull() const
    {
        QVERIFY(platform::fs::renameNoReplace(mount, away()));
        QVERIFY(QDir().mkdir(mount));
    }
    // The mount folder left behind must still be empty: nothing was written into it
    // while the drive was away.
    void plugBack() const
    {
        QVERIFY(QDir().rmdir(mount));
        QVERIFY(platform::fs::renameNoReplace(away(), mount));
    }
};

// A journal as some other run left it: one record with these fields. True when it
// was written whole.
inline bool writeJournal(const QJsonObject &record)
{
    if (!QDir().mkpath(QFileInfo(MoveJournal::filePath()).absolutePath()))
        return false;
    QFile f(MoveJournal::filePath());
    const QByteArray bytes = QJsonDocument(QJsonArray{record}).toJson();
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size() && f.flush();
}

// Notes with `item` the drive and the copy at its external path, as a move records
// them (nothing when the copy is not there).
inline void noteDrive(CleanupHistoryEntry::Item &item)
{
    const QString external = item.externalPath.value_or(QString());
    if (external.isEmpty() || !platform::fs::existsNoFollow(external))
        return;
    item.driveIdentity = platform::volume::fileSystemIdentity(QFileInfo(external).absolutePath()).value_or(QString());
    item.externalIdentity = CopyOnDrive::identityTextOf(external);
}

// A history of `count` earlier cleanups, as a home used for a while has.
inline void earlierHistory(int count)
{
    QList<CleanupHistoryEntry> entries;
    for (int i = 0; i < count; ++i) {
        QList<CleanupHistoryEntry::Item> items;
        for (int j = 0; j < 3; ++j)
            items << CleanupHistoryEntry::Item::make(
                QStringLiteral("/home/me/Library/Caches/com.example.app%1/cache-file-%2.db").arg(i).arg(j),
                QStringLiteral("/home/me/.local/share/Trash/files/cache-file-%1-%2.db").arg(i).arg(j), std::nullopt,
                4096);
        entries << CleanupHistoryEntry::make(CleanupHistoryEntry::Kind::profileCleanup,
                                             QStringLiteral("Everyday Mac profile cleanup"), 12288, items);
    }
    CleanupHistoryStore::shared().setEntries(entries);
    QVERIFY(CleanupHistoryStore::shared().save());
}
