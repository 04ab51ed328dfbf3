#include "moves/TreeMirror.h"

#include "core/FileWalker.h"
#include "moves/FileOperations.h"
#include "platform/DeepPath.h"
#include "platform/FileSystem.h"
#include "platform/Removal.h"

#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace TreeMirror {

namespace {

using Kind = platform::fs::Kind;
using platform::fs::UniqueFd;
namespace deep = platform::deep;

QByteArray enc(const QString &p) { return QFile::encodeName(p); }
QString shown(const QByteArray &raw) { return QFile::decodeName(raw); }
QString errnoText(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

qint64 nanos(const struct timespec &t) { return qint64(t.tv_sec) * 1000000000 + t.tv_nsec; }

QByteArray bytes(std::string_view v) { return QByteArray(v.data(), qsizetype(v.size())); }

// How much of a folder's path under `root` is the root and the slash after it.
qsizetype prefixLength(const QByteArray &root) { return root.endsWith('/') ? root.size() : root.size() + 1; }

// The folder holding a walked entry, below the walk's root (empty for the root's own entries).
std::string_view belowOf(const walker::Entry &e, qsizetype prefix)
{
    return e.dir.size() > size_t(prefix) ? e.dir.substr(size_t(prefix)) : std::string_view();
}

// An entry's path below the root, from the folder holding it and its name.
QByteArray relativeOf(std::string_view below, std::string_view name)
{
    return below.empty() ? bytes(name) : bytes(below) + '/' + bytes(name);
}

// The status of the entry `name` of the open folder `dir` (or AT_FDCWD); false (errno
// set) when it cannot be read, or when there is no folder (-1) to read it from.
bool statAt(int dir, const char *name, struct stat &st)
{
    if (dir == -1) {
        errno = ENOENT;
        return false;
    }
    return ::fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) == 0;
}

Kind kindAt(int dir, const char *name)
{
    struct stat st;
    if (!statAt(dir, name, st))
        return Kind::Missing;
    return S_ISDIR(st.st_mode) ? Kind::Directory : S_ISLNK(st.st_mode) ? Kind::Symlink : Kind::File;
}

std::optional<QByteArray> readLinkAt(int dir, const char *name)
{
    return dir == -1 ? std::nullopt : platform::fs::readLinkAt(dir, name);
}

// A tree's top folder, opened once as it is found at the path given: everything below
// it is reached from it, by names, never through a link (see deep::openBelow).
UniqueFd openTop(const QByteArray &path)
{
    return UniqueFd(deep::open(path, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

// A tree's top item, reached from the folder holding it, which is opened once as the
// path given leads to it; the item itself is then only ever named in that folder.
class TopItem
{
public:
    explicit TopItem(QByteArray path)
    {
        while (path.size() > 1 && path.endsWith('/'))
            path.chop(1);
        const qsizetype slash = path.lastIndexOf('/');
        m_name = path.mid(slash + 1);
        m_folderPath = slash > 0 ? path.left(slash) : slash == 0 ? QByteArray("/") : QByteArray(".");
        m_folder = UniqueFd(deep::open(m_folderPath, O_PATH | O_DIRECTORY | O_CLOEXEC));
        m_error = m_folder.valid() ? 0 : errno;
    }
    // False, errno set, when its folder could not be opened.
    bool ready() const
    {
        errno = m_error;
        return m_error == 0;
    }
    int folder() const { return m_folder.valid() ? m_folder.get() : -1; }
    const char *name() const { return m_name.constData(); }
    EntryAt entry() const
    {
        return EntryAt{folder(), name(), std::string_view(m_folderPath.constData(), size_t(m_folderPath.size())), {}};
    }

private:
    QByteArray m_folderPath, m_name;
    UniqueFd m_folder;
    int m_error = 0;
};

// Why the entry at `rel` could not be reached. A path too long for the system is not
// given whole (it may run to thousands of characters): its first and last names, and
// how deep the entry lies.
QString failureAt(const QByteArray &rel, int error)
{
    if (error != ENAMETOOLONG)
        return errnoText(error) + QStringLiteral(": ") + shown(rel);
    const QList<QByteArray> names = rel.split('/');
    const QString where = names.size() <= 5
                            ? shown(rel)
                            : shown(names.mid(0, 3).join('/')) + QStringLiteral("/…/") + shown(names.mid(names.size() - 2).join('/'));
    return where + QStringLiteral(" is nested too deeply (%1 levels down): its path is longer than the system allows")
                       .arg(names.size());
}

Result failed(const QString &error)
{
    Result r;
    r.ok = false;
    r.error = error;
    return r;
}

QPair<quint64, quint64> keyOf(const struct stat &st) { return {quint64(st.st_dev), quint64(st.st_ino)}; }

// Walks the tree at `root` with the tree whose top is open as `mirror` in step (see
// walker::Options::mirror), one thread unless `threads` says otherwise.
void walkMirrored(const QByteArray &root, int mirror, const walker::Visitor &visit, int threads = 1,
                  const std::atomic<bool> *cancel = nullptr,
                  std::function<void(std::string_view, std::string_view, int)> onUnreadable = {},
                  std::function<void(std::string_view)> onReplaced = {})
{
    walker::Options o;
    o.threads = threads;
    o.mirror = mirror;
    o.cancel = cancel;
    o.onUnreadable = std::move(onUnreadable);
    o.onReplaced = std::move(onReplaced);
    walker::walk(root, o, visit);
}

enum class Mode { Copy, Sync };

// The work on one tree: shared by the walker's threads. Every entry of the copy is
// reached from the open folder at the same place in it, every entry of the source from
// the open folder the walk lists it in: a folder of either swapped for a link, or
// moved, leads nowhere.
class Job
{
public:
    Job(FileOperations &ops, Mode mode, QByteArray sourceRoot, QByteArray copyRoot, qint64 changedSince,
        CopiedEntries *made)
        : m_ops(ops), m_mode(mode), m_source(std::move(sourceRoot)), m_copy(std::move(copyRoot)), m_since(changedSince),
          m_made(made), m_prefix(prefixLength(m_source))
    {
    }

    std::atomic<bool> cancel{false};

    void fail(const QString &error)
    {
        QMutexLocker lock(&m_mutex);
        if (m_result.ok) {
            m_result.ok = false;
            m_result.error = error;
        }
        cancel.store(true);
    }

    // One entry made again; `st` tells whether its source changed since the round's
    // start, or whether the copy alone was wrong.
    void countChange(const struct stat &st)
    {
        QMutexLocker lock(&m_mutex);
        ++m_result.changed;
        if (platform::fs::mayBeAtOrAfter(st.st_ctim, m_since))
            ++m_result.sourceChanged;
        // Copied again for a stamp that may hide a later change: a pass before the clock
        // is past what it may hide would copy it again for nothing.
        if (nanos(st.st_ctim) < m_since)
            m_result.unclearUntil = std::max(m_result.unclearUntil, nanos(st.st_ctim) + platform::fs::kCoarsestStampNs);
    }

    // The source changed in a way a pass settles only by looking again: an entry it no
    // longer has was taken out of the copy, or an entry was another kind when it was
    // read than when it was listed (nothing was copied of it).
    void countSourceChange()
    {
        QMutexLocker lock(&m_mutex);
        ++m_result.changed;
        ++m_result.sourceChanged;
    }

    void notKept(const QByteArray &rel, const QStringList &names)
    {
        if (names.isEmpty())
            return;
        QMutexLocker lock(&m_mutex);
        for (const QString &n : names)
            m_result.notKept << shown(rel) + QStringLiteral(": ") + n;
    }

    Result result()
    {
        QMutexLocker lock(&m_mutex);
        return m_result;
    }

    // Brings the entry `dst` of the copy in line with the source entry `src`; `rel` is
    // where it lies, for messages.
    void apply(const EntryAt &src, const EntryAt &dst, const std::function<QByteArray()> &rel, dev_t rootDevice)
    {
        struct stat st;
        if (!statAt(src.dir, src.name, st)) {
            if (errno != ENOENT) // gone from the source since it was listed: nothing to keep
                fail(failureAt(rel(), errno));
            return;
        }
        const Kind dstKind = m_mode == Mode::Copy ? Kind::Missing : kindAt(dst.dir, dst.name);
        if (S_ISDIR(st.st_mode)) {
            if (st.st_dev != rootDevice) {
                fail(shown(rel()) + QStringLiteral(" is another mounted file system"));
                return;
            }
            if (dstKind == Kind::Directory)
                return;
            if (dstKind != Kind::Missing)
                m_ops.removeTreeAt(dst);
            // Writable for its owner until sealed, so catching up can still write into it.
            const FileOpResult r = m_ops.makeDirectoryAt(dst, (st.st_mode & 07777) | 0700);
            if (!r)
                fail(opFailure(r, rel));
            else
                made(dst, st);
            return;
        }
        if (S_ISREG(st.st_mode)) {
            if (m_mode == Mode::Sync && dstKind == Kind::File) {
                struct stat dt;
                if (statAt(dst.dir, dst.name, dt) && dt.st_size == st.st_size
                    && !platform::fs::mayBeAtOrAfter(st.st_ctim, m_since))
                    return;
            }
            if (dstKind != Kind::Missing)
                m_ops.removeTreeAt(dst);
            const FileOpResult r = m_ops.copyFileAt(src, dst);
            if (!r) {
                // Gone since it was looked at, or another kind of entry now (a program
                // rewrote it): a change, which the next pass takes as it finds it.
                if (r.notRegular)
                    changedWhileRead();
                else if (kindAt(src.dir, src.name) != Kind::Missing)
                    fail(opFailure(r, rel));
                return;
            }
            notKept(rel(), r.notKept);
            made(dst, st);
            return;
        }
        if (S_ISLNK(st.st_mode)) {
            const auto target = m_ops.readLinkAt(src);
            if (!target) {
                // Another kind of entry now (a program saved a file in its place by a
                // rename), or gone since it was looked at: a change, as for a file.
                if (errno == EINVAL)
                    changedWhileRead();
                else if (kindAt(src.dir, src.name) != Kind::Missing)
                    fail(QStringLiteral("Couldn't read the link ") + shown(rel()));
                return;
            }
            if (dstKind == Kind::Symlink && readLinkAt(dst.dir, dst.name) == target)
                return;
            if (dstKind != Kind::Missing)
                m_ops.removeTreeAt(dst);
            const FileOpResult r = m_ops.makeSymlinkAt(*target, dst);
            if (!r)
                fail(opFailure(r, rel));
            else
                made(dst, st);
            return;
        }
        fail(shown(rel()) + QStringLiteral(" is a special file (a device, socket or pipe) that can't be copied"));
    }

    // A failed operation's own description, unless the copy's path was too long.
    static QString opFailure(const FileOpResult &r, const std::function<QByteArray()> &rel)
    {
        return r.errorNumber == ENAMETOOLONG ? failureAt(rel(), ENAMETOOLONG) : r.error;
    }

    // Walks the source, the copy (open as `copy`) in step with it.
    void walkTree(int copy, dev_t rootDevice)
    {
        // A folder that is something else by the time it is read is left to the next
        // pass, which finds what is there then (a copy is always followed by one).
        auto onReplaced = [this](std::string_view) { changedWhileRead(); };
        // Nothing may be left out in silence: a folder or entry that cannot be read ends the work.
        auto onUnreadable = [this](std::string_view dir, std::string_view name, int error) {
            QByteArray where = bytes(dir.size() > size_t(m_prefix) ? dir.substr(size_t(m_prefix)) : std::string_view());
            if (!name.empty())
                where = where.isEmpty() ? bytes(name) : where + '/' + bytes(name);
            fail(error == ENAMETOOLONG ? failureAt(where, error)
                                       : QStringLiteral("Couldn't read ") + shown(where) + QStringLiteral(": ") + errnoText(error));
        };
        const std::string_view sourceTop(m_source.constData(), size_t(m_source.size()));
        const std::string_view copyTop(m_copy.constData(), size_t(m_copy.size()));
        walkMirrored(
            m_source, copy,
            [&](const walker::Entry &e) {
                if (cancel.load(std::memory_order_relaxed))
                    return walker::Visit::SkipChildren;
                const std::string_view below = belowOf(e, m_prefix);
                const auto rel = [&] { return relativeOf(below, e.name); };
                if (e.mirrorFolder < 0) {
                    // Its folder in the copy was not made, or is a link now: nothing goes there.
                    fail(failureAt(relativeOf(below, {}), e.mirrorError));
                    return walker::Visit::SkipChildren;
                }
                const EntryAt src{e.folder, e.name.data(), sourceTop, below};
                const EntryAt dst{e.mirrorFolder, e.name.data(), copyTop, below};
                apply(src, dst, rel, rootDevice);
                return cancel.load(std::memory_order_relaxed) ? walker::Visit::SkipChildren : walker::Visit::Continue;
            },
            4, &cancel, onUnreadable, onReplaced);
    }

    // Removes from the copy (open as `copy`), deepest first, what the source (open as
    // `source`) no longer has among the entries this operation made and left as they
    // were; anything else stays.
    void prune(int source, int copy)
    {
        if (!m_made)
            return;
        struct Gone
        {
            QByteArray rel;
            struct stat st;
        };
        std::vector<Gone> gone;
        const qsizetype prefix = prefixLength(m_copy);
        walkMirrored(m_copy, source, [&](const walker::Entry &e) {
            struct stat s, d;
            // Not there, or past a link now: the source lacks it.
            const bool sourceLacks = e.mirrorFolder < 0
                                       ? e.mirrorError == ENOENT || e.mirrorError == ENOTDIR || e.mirrorError == ELOOP
                                       : !statAt(e.mirrorFolder, e.name.data(), s) && (errno == ENOENT || errno == ENOTDIR);
            if (sourceLacks && e.statAgain(d) && m_made->holds(d))
                gone.push_back({relativeOf(belowOf(e, prefix), e.name), d});
            return walker::Visit::Continue;
        });
        for (auto it = gone.rbegin(); it != gone.rend() && !cancel.load(); ++it) {
            QByteArray name;
            const UniqueFd folder = deep::openHolderBelow(copy, it->rel, name);
            if (!folder.valid())
                continue; // gone with the folder above it
            const qsizetype slash = it->rel.lastIndexOf('/');
            const EntryAt at{folder.get(), name.constData(), std::string_view(m_copy.constData(), size_t(m_copy.size())),
                             slash < 0 ? std::string_view() : std::string_view(it->rel.constData(), size_t(slash))};
            // A file or link goes only as it was made (it is checked again right before it
            // goes); a folder only once nothing but folders is left in it.
            const qint64 before = S_ISDIR(it->st.st_mode) ? 0 : nanos(it->st.st_ctim) + 1;
            const platform::fs::Removal removal =
                m_ops.removeTreeUnchangedAt(at, platform::fs::Identity{it->st.st_dev, it->st.st_ino}, before);
            if (removal.gone) {
                m_made->forget(it->st);
                countSourceChange();
            } else if (!removal.keptChanged && kindAt(folder.get(), name.constData()) != Kind::Missing) {
                fail(QStringLiteral("Couldn't remove ") + shown(it->rel) + QStringLiteral(" from the copy"));
            }
        }
    }

private:
    // An entry was another kind when it was read than when it was listed. A copy
    // leaves it to the catch-up that follows it; a catch-up's pass goes round again.
    void changedWhileRead()
    {
        if (m_mode == Mode::Sync)
            countSourceChange();
    }

    // The entry `dst` was made from the source entry `st`.
    void made(const EntryAt &dst, const struct stat &st)
    {
        if (m_made)
            m_made->note(dst.dir, dst.name);
        if (m_mode == Mode::Sync)
            countChange(st);
    }

    FileOperations &m_ops;
    Mode m_mode;
    QByteArray m_source;
    QByteArray m_copy;
    qint64 m_since;
    CopiedEntries *m_made;
    qsizetype m_prefix; // of the source's folders' paths
    QMutex m_mutex;
    Result m_result;
};

} // namespace

void CopiedEntries::note(int dir, const char *name)
{
    struct stat st;
    if (!statAt(dir, name, st))
        return;
    QMutexLocker lock(&m_mutex);
    m_entries.insert(keyOf(st), S_ISDIR(st.st_mode) ? -1 : nanos(st.st_ctim));
}

bool CopiedEntries::holds(const struct stat &st) const
{
    QMutexLocker lock(&m_mutex);
    const auto it = m_entries.constFind(keyOf(st));
    if (it == m_entries.cend())
        return false;
    return S_ISDIR(st.st_mode) ? *it == -1 : *it == nanos(st.st_ctim);
}

void CopiedEntries::forget(const struct stat &st)
{
    QMutexLocker lock(&m_mutex);
    m_entries.remove(keyOf(st));
}

void walkRelative(const QByteArray &root,
                  const std::function<walker::Visit(const walker::Entry &, const QByteArray &)> &visit)
{
    walkRelative(root, -1, visit);
}

void walkRelative(const QByteArray &root, int mirror,
                  const std::function<walker::Visit(const walker::Entry &, const QByteArray &)> &visit)
{
    const qsizetype prefix = prefixLength(root);
    walkMirrored(root, mirror, [&](const walker::Entry &e) { return visit(e, relativeOf(belowOf(e, prefix), e.name)); });
}

UniqueFd openTop(const QString &path) { return openTop(enc(path)); }

namespace {

// Whether the entries `a` (status `as`) and `b` (status `bs`) hold the same: the same
// kind, a file of the same length, a link with the same target.
bool sameEntry(int aDir, const char *aName, const struct stat &as, int bDir, const char *bName, const struct stat &bs)
{
    return (as.st_mode & S_IFMT) == (bs.st_mode & S_IFMT) && (!S_ISREG(as.st_mode) || as.st_size == bs.st_size)
        && (!S_ISLNK(as.st_mode) || readLinkAt(aDir, aName) == readLinkAt(bDir, bName));
}

} // namespace

QStringList differences(const QString &source, const QString &copy, int limit)
{
    const QByteArray src = enc(source), dst = enc(copy);
    QStringList out;
    {
        const TopItem a(src), b(dst);
        struct stat s, d;
        if (!a.ready() || !statAt(a.folder(), a.name(), s))
            return out;
        if (!b.ready() || !statAt(b.folder(), b.name(), d) || !sameEntry(a.folder(), a.name(), s, b.folder(), b.name(), d))
            out << QString();
        if (!out.isEmpty() || !S_ISDIR(s.st_mode))
            return out;
    }
    const UniqueFd copyTop = openTop(dst);
    const qsizetype prefix = prefixLength(src);
    walkMirrored(src, copyTop.get(), [&](const walker::Entry &e) {
        if (out.size() >= limit)
            return walker::Visit::SkipChildren;
        struct stat s, d;
        if (!e.statAgain(s))
            return walker::Visit::Continue;
        if (!statAt(e.mirrorFolder, e.name.data(), d)
            || !sameEntry(e.folder, e.name.data(), s, e.mirrorFolder, e.name.data(), d))
            out << shown(relativeOf(belowOf(e, prefix), e.name));
        return walker::Visit::Continue;
    });
    return out;
}

CopiedTest copiedBefore(qint64 sinceNs)
{
    if (sinceNs <= 0)
        return [](int, const char *) { return true; };
    return [settledAtNs = sinceNs](int dir, const char *name) {
        struct statx sx;
        if (::statx(dir, name, AT_SYMLINK_NOFOLLOW, STATX_TYPE | STATX_CTIME | STATX_BTIME, &sx) != 0)
            return false;
        // The seal gives folders new status times: their birth tells instead.
        if (!S_ISDIR(sx.stx_mode))
            return nanos({sx.stx_ctime.tv_sec, sx.stx_ctime.tv_nsec}) < settledAtNs;
        return !(sx.stx_mask & STATX_BTIME) || nanos({sx.stx_btime.tv_sec, sx.stx_btime.tv_nsec}) < settledAtNs;
    };
}

CopiedTest copiedBy(std::shared_ptr<const CopiedEntries> made)
{
    return [made](int dir, const char *name) {
        struct stat st;
        return made && statAt(dir, name, st) && made->holds(st);
    };
}

QStringList namesDiffer(const QString &drive, const QString &home, const CopiedTest &copied, int limit)
{
    const QByteArray d = enc(drive), h = enc(home);
    QStringList out;
    if (deep::kindOf(d) != Kind::Directory || deep::kindOf(h) != Kind::Directory)
        return out;
    // One side walked: its entries the other side lacks (or holds as another kind).
    auto lacking = [&out, limit](const QByteArray &walked, const QByteArray &other, const CopiedTest &counts) {
        const UniqueFd otherTop = openTop(other);
        const qsizetype prefix = prefixLength(walked);
        walkMirrored(walked, otherTop.get(), [&](const walker::Entry &e) {
            if (out.size() >= limit)
                return walker::Visit::SkipChildren;
            struct stat a, b;
            if (!e.statAgain(a))
                return walker::Visit::Continue;
            if (statAt(e.mirrorFolder, e.name.data(), b) && (a.st_mode & S_IFMT) == (b.st_mode & S_IFMT))
                return walker::Visit::Continue;
            const QString rel = shown(relativeOf(belowOf(e, prefix), e.name));
            if ((!counts || counts(e.folder, e.name.data())) && !out.contains(rel))
                out << rel;
            return walker::Visit::SkipChildren;
        });
    };
    lacking(d, h, {});
    lacking(h, d, copied);
    return out;
}

bool changedSince(const QString &path, qint64 sinceNs, const QString &copy)
{
    const QByteArray root = enc(path), copyRoot = enc(copy);
    struct stat st;
    if (deep::lstat(root, st) != 0)
        return true;
    if (!S_ISDIR(st.st_mode)) {
        struct stat twin;
        const bool there = !copyRoot.isEmpty() && deep::lstat(copyRoot, twin) == 0;
        return platform::fs::changedSince(st, sinceNs, there ? &twin : nullptr);
    }
    // Unless the copy at the same place holds all of it (see the declaration).
    const UniqueFd copyTop = copyRoot.isEmpty() ? UniqueFd() : openTop(copyRoot);
    std::atomic<bool> anyChanged{false};
    walkMirrored(
        root, copyTop.get(),
        [&anyChanged, &copyTop, sinceNs](const walker::Entry &e) {
            if (e.kind == walker::Kind::Directory)
                return walker::Visit::Continue;
            struct stat s, twin;
            if (!e.statAgain(s)) {
                if (errno != ENOENT) // gone since it was listed: nothing of it is lost
                    anyChanged.store(true);
            } else {
                const bool there = copyTop.valid() && statAt(e.mirrorFolder, e.name.data(), twin);
                if (platform::fs::changedSince(s, sinceNs, there ? &twin : nullptr))
                    anyChanged.store(true);
            }
            return walker::Visit::Continue;
        },
        0, &anyChanged, [&anyChanged](std::string_view, std::string_view, int) { anyChanged.store(true); },
        [&anyChanged](std::string_view) { anyChanged.store(true); });
    return anyChanged.load();
}

qint64 spaceNeeded(const QString &path)
{
    const QByteArray root = enc(path);
    struct stat st;
    if (deep::lstat(root, st) != 0)
        return 0;
    qint64 total = qint64(st.st_blocks) * 512;
    if (!S_ISDIR(st.st_mode))
        return total;
    walker::PerWorker<qint64> sums;
    walker::Options o;
    o.sameFileSystem = true;
    walker::walk(root, o, [&sums](const walker::Entry &e) {
        // Entry::allocated counts files only; folders and links take blocks too.
        if (e.kind == walker::Kind::File) {
            sums.at(e.worker) += e.allocated;
        } else {
            struct stat s;
            if (e.statAgain(s))
                sums.at(e.worker) += qint64(s.st_blocks) * 512;
        }
        return walker::Visit::Continue;
    });
    sums.forEach([&total](qint64 bytes) { total += bytes; });
    return total;
}

qint64 changeClockNow() { return platform::fs::changeClockNow(); }

qint64 changeClockAfterNow()
{
    // The coarse clock may lag the stamps already given by more than a tick: once it has
    // passed the latest of them, it is later than all of them.
    platform::fs::waitPastChangeClock(platform::fs::latestStampNow());
    return changeClockNow();
}

Result copyItem(FileOperations &ops, const QString &from, const QString &to, CopiedEntries *made)
{
    const QByteArray src = enc(from), dst = enc(to);
    const TopItem source(src), copy(dst);
    struct stat st;
    if (!source.ready() || !statAt(source.folder(), source.name(), st))
        return failed(errnoText(errno));
    if (!copy.ready())
        return failed(errnoText(errno));
    Result out;
    if (S_ISREG(st.st_mode)) {
        const FileOpResult r = ops.copyFileAt(source.entry(), copy.entry());
        out.ok = r.ok;
        out.error = r.error;
        out.createdRoot = r.ok;
        for (const QString &n : r.notKept)
            out.notKept << QFileInfo(from).fileName() + QStringLiteral(": ") + n;
        return out;
    }
    if (S_ISLNK(st.st_mode)) {
        const auto target = readLinkAt(source.folder(), source.name());
        const FileOpResult r = target ? ops.makeSymlinkAt(*target, copy.entry())
                                      : FileOpResult::failure(QStringLiteral("Couldn't read the link"));
        out.ok = r.ok;
        out.error = r.error;
        out.createdRoot = r.ok;
        return out;
    }
    if (!S_ISDIR(st.st_mode))
        return failed(QStringLiteral("A special file (a device, socket or pipe) can't be copied"));
    const FileOpResult root = ops.makeDirectoryAt(copy.entry(), (st.st_mode & 07777) | 0700);
    if (!root)
        return failed(root.error);
    // The copy's top, just made: everything is made below this very folder.
    const UniqueFd copyTop(::openat(copy.folder(), copy.name(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!copyTop.valid()) {
        out = failed(errnoText(errno));
        out.createdRoot = true;
        return out;
    }
    if (made)
        made->note(copy.folder(), copy.name());
    Job job(ops, Mode::Copy, src, dst, 0, made);
    job.walkTree(copyTop.get(), st.st_dev);
    out = job.result();
    out.createdRoot = true;
    return out;
}

Result syncRound(FileOperations &ops, const QString &source, const QString &copy, qint64 changedSinceNs,
                 CopiedEntries *made)
{
    const QByteArray src = enc(source), dst = enc(copy);
    const TopItem from(src);
    struct stat st;
    if (!from.ready() || !statAt(from.folder(), from.name(), st))
        return failed(errnoText(errno));
    Job job(ops, Mode::Sync, src, dst, changedSinceNs, made);
    if (!S_ISDIR(st.st_mode)) {
        const TopItem to(dst);
        if (!to.ready())
            return failed(errnoText(errno));
        job.apply(from.entry(), to.entry(), [&src] { return src.mid(src.lastIndexOf('/') + 1); }, st.st_dev);
        return job.result();
    }
    // The top folder is never made again: gone means its drive went away.
    const UniqueFd sourceTop = openTop(src), copyTop = openTop(dst);
    if (!copyTop.valid())
        return failed(QStringLiteral("The copy is no longer a folder"));
    if (!sourceTop.valid())
        return failed(errnoText(errno));
    job.prune(sourceTop.get(), copyTop.get());
    job.walkTree(copyTop.get(), st.st_dev);
    return job.result();
}

Result settle(FileOperations &ops, const QString &source, const QString &copy, qint64 changedSinceNs,
              CopiedEntries *made, int maxRounds)
{
    qint64 since = changedSinceNs;
    int changed = 0;
    QStringList notKept;
    Result last;
    for (int round = 0; round < maxRounds; ++round) {
        const qint64 started = changeClockNow();
        last = syncRound(ops, source, copy, since, made);
        changed += last.changed;
        notKept += last.notKept;
        if (!last.ok || last.changed == 0) {
            last.changed = changed;
            last.settledAt = started;
            last.notKept = notKept;
            return last;
        }
        // Let the clock move on, so that what this round copied and nobody touched
        // since is not taken for a fresh change in the next one.
        platform::fs::waitPastChangeClock(std::max(started, last.unclearUntil));
        since = started;
    }
    Result r;
    r.ok = false;
    r.settledAt = since; // a later pass may go on from the last round's start
    r.changed = changed;
    r.notKept = notKept;
    // Either the source never stopped changing, or copies of files that did not change
    // kept coming out wrong.
    r.unsettled = last.sourceChanged > 0;
    r.copyDiffers = !r.unsettled;
    r.error = r.unsettled ? QStringLiteral("files kept changing while they were being copied")
                          : QStringLiteral("copies kept coming out different from their originals");
    return r;
}

Result seal(FileOperations &ops, const QString &source, const QString &copy)
{
    const QByteArray src = enc(source), dst = enc(copy);
    Result out;
    if (deep::kindOf(src) != Kind::Directory)
        return out; // a single file got its metadata with its content
    const UniqueFd copyTop = openTop(dst);
    if (!copyTop.valid())
        return failed(QStringLiteral("The copy is no longer a folder"));
    auto sealOne = [&ops, &out](const EntryAt &from, const EntryAt &to, const QString &name) {
        const FileOpResult r = ops.copyFolderMetadataAt(from, to);
        for (const QString &n : r.notKept)
            out.notKept << name + QStringLiteral(": ") + n;
        // The folder and all in it are there: what it could not be given is named.
        if (!r)
            out.notKept << name + QStringLiteral(": permission bits and times (") + r.error + QLatin1Char(')');
    };
    // Each folder once everything is in it: nothing more is made in any of them, so a
    // folder's times set before its subfolders are sealed stay as they are.
    const qsizetype prefix = prefixLength(src);
    const std::string_view sourceTop(src.constData(), size_t(src.size())), copyTopPath(dst.constData(), size_t(dst.size()));
    walkMirrored(src, copyTop.get(), [&](const walker::Entry &e) {
        if (e.kind != walker::Kind::Directory)
            return walker::Visit::Continue;
        if (kindAt(e.mirrorFolder, e.name.data()) != Kind::Directory)
            return walker::Visit::SkipChildren; // not in the copy: nothing to seal
        const std::string_view below = belowOf(e, prefix);
        sealOne(EntryAt{e.folder, e.name.data(), sourceTop, below}, EntryAt{e.mirrorFolder, e.name.data(), copyTopPath, below},
                shown(relativeOf(below, e.name)));
        return walker::Visit::Continue;
    });
    const TopItem from(src), to(dst);
    if (from.ready() && to.ready())
        sealOne(from.entry(), to.entry(), QFileInfo(source).fileName());
    return out;
}

namespace {

// A regular file's length and change time: another one after a copy means it was
// written to meanwhile. None for anything else.
std::optional<std::pair<qint64, qint64>> fileState(int dir, const char *name)
{
    struct stat st;
    if (!statAt(dir, name, st) || !S_ISREG(st.st_mode))
        return std::nullopt;
    return std::pair<qint64, qint64>(qint64(st.st_size), nanos(st.st_ctim));
}

std::optional<qint64> regularFileSize(int dir, const char *name)
{
    const auto state = fileState(dir, name);
    return state ? std::optional(state->first) : std::nullopt;
}

// The folder of the copy (top open as `copy`, spelled `copyPath`) that holds the last
// name of `rel`, the folders on the way made one level at a time as they are in the
// source (top open as `source`) where missing. Invalid when one cannot be made or is
// not a folder (a link) now.
UniqueFd makeParents(FileOperations &ops, int source, int copy, const QByteArray &copyPath, const QByteArray &rel,
                     CopiedEntries *made)
{
    UniqueFd at(::openat(copy, ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
    UniqueFd from(::openat(source, ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
    const std::string_view top(copyPath.constData(), size_t(copyPath.size()));
    qsizetype start = 0;
    for (qsizetype slash = rel.indexOf('/'); slash >= 0 && at.valid(); slash = rel.indexOf('/', start)) {
        const QByteArray name = rel.mid(start, slash - start);
        const std::string_view below(rel.constData(), size_t(start > 0 ? start - 1 : 0));
        UniqueFd next(::openat(at.get(), name.constData(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!next.valid() && errno == ENOENT) {
            struct stat st;
            const mode_t mode = statAt(from.get(), name.constData(), st) ? (st.st_mode & 07777) | 0700 : 0700;
            if (!ops.makeDirectoryAt(EntryAt{at.get(), name.constData(), top, below}, mode))
                return {};
            if (made)
                made->note(at.get(), name.constData());
            next = UniqueFd(::openat(at.get(), name.constData(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        }
        at = std::move(next);
        if (from.valid())
            from = UniqueFd(::openat(from.get(), name.constData(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        start = slash + 1;
    }
    return at;
}

} // namespace

VerificationReport verify(FileOperations &ops, const QString &source, const QString &copy, qint64 copyStartedAtNs,
                          CopiedEntries *made)
{
    VerificationReport report;
    QList<QByteArray> differences;
    const QByteArray src = enc(source), dst = enc(copy);
    const TopItem sourcePath(src), copyPath(dst);
    const bool single = sourcePath.ready() && regularFileSize(sourcePath.folder(), sourcePath.name()).has_value();
    UniqueFd sourceTop, copyTop;
    if (single) {
        // A single file is compared too: nothing unverified may be deleted later.
        report.checkedFiles = 1;
        if (!copyPath.ready()
            || regularFileSize(sourcePath.folder(), sourcePath.name()) != regularFileSize(copyPath.folder(), copyPath.name()))
            differences << QByteArray();
    } else {
        sourceTop = openTop(src);
        copyTop = openTop(dst);
        const qsizetype copyPrefix = prefixLength(dst), sourcePrefix = prefixLength(src);
        walkMirrored(dst, sourceTop.get(), [&](const walker::Entry &e) {
            if (e.kind != walker::Kind::File)
                return walker::Visit::Continue;
            const auto sourceSize = regularFileSize(e.mirrorFolder, e.name.data());
            if (!sourceSize)
                return walker::Visit::Continue;
            ++report.checkedFiles;
            if (*sourceSize != e.size)
                differences << relativeOf(belowOf(e, copyPrefix), e.name);
            return walker::Visit::Continue;
        });
        walkMirrored(src, copyTop.get(), [&](const walker::Entry &e) {
            if (e.kind != walker::Kind::File || kindAt(e.mirrorFolder, e.name.data()) != Kind::Missing)
                return walker::Visit::Continue;
            struct statx sx;
            if (::statx(e.folder, e.name.data(), AT_SYMLINK_NOFOLLOW, STATX_BTIME | STATX_MTIME, &sx) != 0)
                return walker::Visit::Continue;
            // Made or changed since the copy began: the catch-up takes care of it.
            const bool made = (sx.stx_mask & STATX_BTIME)
                           && nanos({sx.stx_btime.tv_sec, sx.stx_btime.tv_nsec}) >= copyStartedAtNs;
            if (!made && nanos({sx.stx_mtime.tv_sec, sx.stx_mtime.tv_nsec}) < copyStartedAtNs) {
                ++report.checkedFiles; // checked, and found missing
                differences << relativeOf(belowOf(e, sourcePrefix), e.name);
            }
            return walker::Visit::Continue;
        });
    }

    const std::string_view sourceSpelled(src.constData(), size_t(src.size())), copySpelled(dst.constData(), size_t(dst.size()));
    for (const QByteArray &rel : differences) {
        QByteArray name;
        UniqueFd from, to;
        EntryAt fromAt, toAt;
        const std::string_view below(rel.constData(), size_t(std::max<qsizetype>(rel.lastIndexOf('/'), 0)));
        if (rel.isEmpty()) {
            fromAt = sourcePath.entry();
            toAt = copyPath.entry();
        } else {
            from = deep::openHolderBelow(sourceTop.get(), rel, name);
            fromAt = EntryAt{from.valid() ? from.get() : -1, name.constData(), sourceSpelled, below};
        }
        const auto before = fileState(fromAt.dir, fromAt.name);
        if (!before)
            continue; // no longer a file in the source: nothing to repair
        if (!rel.isEmpty()) {
            to = makeParents(ops, sourceTop.get(), copyTop.get(), dst, rel, made);
            toAt = EntryAt{to.valid() ? to.get() : -1, name.constData(), copySpelled, below};
        }
        bool copied = false;
        if (rel.isEmpty() || to.valid()) {
            if (kindAt(toAt.dir, toAt.name) != Kind::Missing)
                ops.removeTreeAt(toAt);
            const FileOpResult r = ops.copyFileAt(fromAt, toAt);
            if (r.notRegular)
                continue; // another kind of entry now: the catch-up takes it as it finds it
            copied = r.ok;
        }
        if (copied && made)
            made->note(toAt.dir, toAt.name);
        // A file written to while it was copied again is left to the catch-up passes,
        // which copy it once more; a copy of a file that stood still must be whole.
        const bool ok = copied
                     && (regularFileSize(fromAt.dir, fromAt.name) == regularFileSize(toAt.dir, toAt.name)
                         || fileState(fromAt.dir, fromAt.name) != before);
        if (ok)
            ++report.repairedFiles;
        else
            report.mismatches << (rel.isEmpty() ? QFileInfo(source).fileName() : QFile::decodeName(rel));
    }
    report.ok = report.mismatches.isEmpty();
    return report;
}

} // namespace TreeMirror
