#include "moves/TreeMirror.h"

#include "core/FileWalker.h"
#include "moves/FileOperations.h"
#include "platform/DeepPath.h"
#include "platform/FileSystem.h"
#include "platform/Removal.h"

#include <QFile>
#include <QMutex>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace TreeMirror {

namespace {

using Kind = platform::fs::Kind;
namespace deep = platform::deep;

QByteArray enc(const QString &p) { return QFile::encodeName(p); }
QString shown(const QByteArray &raw) { return QFile::decodeName(raw); }
QString errnoText(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

qint64 nanos(const struct timespec &t) { return qint64(t.tv_sec) * 1000000000 + t.tv_nsec; }

QByteArray join(const QByteArray &root, const QByteArray &rel)
{
    return rel.isEmpty() ? root : root + '/' + rel;
}

QByteArray fromView(std::string_view v) { return QByteArray(v.data(), qsizetype(v.size())); }

bool vanished(const QByteArray &path)
{
    struct stat st;
    return deep::lstat(path, st) != 0 && errno == ENOENT;
}

// The entry's path below `prefix` (which ends in '/').
QByteArray relativeOf(const walker::Entry &e, const QByteArray &prefix)
{
    const std::string full = e.rawPath();
    return QByteArray(full.data() + prefix.size(), qsizetype(full.size()) - prefix.size());
}

QByteArray prefixOf(const QByteArray &root) { return root.endsWith('/') ? root : root + '/'; }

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

enum class Mode { Copy, Sync };

// The work on one tree: shared by the walker's threads.
class Job
{
public:
    Job(FileOperations &ops, Mode mode, QByteArray sourceRoot, QByteArray copyRoot, qint64 changedSince,
        CopiedEntries *made)
        : m_ops(ops), m_mode(mode), m_source(std::move(sourceRoot)), m_copy(std::move(copyRoot)), m_since(changedSince),
          m_made(made)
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
        if (nanos(st.st_ctim) >= m_since)
            ++m_result.sourceChanged;
    }

    // One entry the source no longer has taken out of the copy: the source changed.
    void countRemoval()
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

    // Brings one entry of the copy in line with the source entry at `src`.
    void apply(const QByteArray &src, const QByteArray &dst, const QByteArray &rel, dev_t rootDevice)
    {
        struct stat st;
        if (deep::lstat(src, st) != 0) {
            if (errno != ENOENT) // gone from the source since it was listed: nothing to keep
                fail(failureAt(rel, errno));
            return;
        }
        const Kind dstKind = m_mode == Mode::Copy ? Kind::Missing : deep::kindOf(dst);
        if (S_ISDIR(st.st_mode)) {
            if (st.st_dev != rootDevice) {
                fail(shown(rel) + QStringLiteral(" is another mounted file system"));
                return;
            }
            if (dstKind == Kind::Directory)
                return;
            if (dstKind != Kind::Missing)
                m_ops.removeTree(dst);
            // Writable for its owner until sealed, so catching up can still write into it.
            const FileOpResult r = m_ops.makeDirectory(dst, (st.st_mode & 07777) | 0700);
            if (!r)
                fail(opFailure(r, rel));
            else
                made(dst, st);
            return;
        }
        if (S_ISREG(st.st_mode)) {
            if (m_mode == Mode::Sync && dstKind == Kind::File) {
                struct stat dt;
                if (deep::lstat(dst, dt) == 0 && dt.st_size == st.st_size && nanos(st.st_ctim) < m_since)
                    return;
            }
            if (dstKind != Kind::Missing)
                m_ops.removeTree(dst);
            const FileOpResult r = m_ops.copyFile(src, dst);
            if (!r) {
                if (!vanished(src))
                    fail(opFailure(r, rel));
                return;
            }
            notKept(rel, r.notKept);
            made(dst, st);
            return;
        }
        if (S_ISLNK(st.st_mode)) {
            const auto target = deep::readLink(src);
            if (!target) {
                if (!vanished(src))
                    fail(QStringLiteral("Couldn't read the link ") + shown(rel));
                return;
            }
            if (dstKind == Kind::Symlink && deep::readLink(dst) == target)
                return;
            if (dstKind != Kind::Missing)
                m_ops.removeTree(dst);
            const FileOpResult r = m_ops.makeSymlink(*target, dst);
            if (!r)
                fail(opFailure(r, rel));
            else
                made(dst, st);
            return;
        }
        fail(shown(rel) + QStringLiteral(" is a special file (a device, socket or pipe) that can't be copied"));
    }

    // A failed operation's own description, unless the copy's path was too long.
    static QString opFailure(const FileOpResult &r, const QByteArray &rel)
    {
        return r.errorNumber == ENAMETOOLONG ? failureAt(rel, ENAMETOOLONG) : r.error;
    }

    void walkTree(dev_t rootDevice)
    {
        walker::Options options;
        options.threads = 4;
        options.cancel = &cancel;
        const QByteArray prefix = prefixOf(m_source);
        // Nothing may be left out in silence: a folder or entry that cannot be read ends the work.
        options.onUnreadable = [this, &prefix](std::string_view dir, std::string_view name, int error) {
            QByteArray where = fromView(dir);
            if (!name.empty())
                where += '/' + fromView(name);
            const QByteArray rel = where.startsWith(prefix) ? where.mid(prefix.size()) : where;
            fail(error == ENAMETOOLONG ? failureAt(rel, error)
                                       : QStringLiteral("Couldn't read ") + shown(rel) + QStringLiteral(": ") + errnoText(error));
        };
        walker::walk(shown(m_source), options, [&](const walker::Entry &e) {
            if (cancel.load(std::memory_order_relaxed))
                return walker::Visit::SkipChildren;
            const QByteArray rel = relativeOf(e, prefix);
            apply(m_source + '/' + rel, m_copy + '/' + rel, rel, rootDevice);
            return cancel.load(std::memory_order_relaxed) ? walker::Visit::SkipChildren : walker::Visit::Continue;
        });
    }

    // Removes from the copy, deepest first, what the source no longer has among the
    // entries this operation made and left as they were; anything else stays.
    void prune()
    {
        if (!m_made)
            return;
        struct Gone
        {
            QByteArray rel;
            struct stat st;
        };
        std::vector<Gone> gone;
        walkRelative(m_copy, [&](const walker::Entry &, const QByteArray &rel) {
            struct stat s, d;
            const bool sourceLacks =
                deep::lstat(join(m_source, rel), s) != 0 && (errno == ENOENT || errno == ENOTDIR);
            if (sourceLacks && deep::lstat(join(m_copy, rel), d) == 0 && m_made->holds(d))
                gone.push_back({rel, d});
            return walker::Visit::Continue;
        });
        for (auto it = gone.rbegin(); it != gone.rend() && !cancel.load(); ++it) {
            const QByteArray path = join(m_copy, it->rel);
            // A file or link goes only as it was made (it is checked again right before it
            // goes); a folder only once nothing but folders is left in it.
            const qint64 before = S_ISDIR(it->st.st_mode) ? 0 : nanos(it->st.st_ctim) + 1;
            const platform::fs::Removal removal =
                m_ops.removeTreeUnchanged(path, platform::fs::Identity{it->st.st_dev, it->st.st_ino}, before);
            if (removal.gone) {
                m_made->forget(it->st);
                countRemoval();
            } else if (!removal.keptChanged && !vanished(path)) {
                fail(QStringLiteral("Couldn't remove ") + shown(it->rel) + QStringLiteral(" from the copy"));
            }
        }
    }

private:
    // The entry at `dst` was made from the source entry `st`.
    void made(const QByteArray &dst, const struct stat &st)
    {
        if (m_made)
            m_made->note(dst);
        if (m_mode == Mode::Sync)
            countChange(st);
    }

    FileOperations &m_ops;
    Mode m_mode;
    QByteArray m_source;
    QByteArray m_copy;
    qint64 m_since;
    CopiedEntries *m_made;
    QMutex m_mutex;
    Result m_result;
};

} // namespace

void CopiedEntries::note(const QByteArray &path)
{
    struct stat st;
    if (deep::lstat(path, st) != 0)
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
    walker::Options one;
    one.threads = 1;
    const QByteArray prefix = prefixOf(root);
    walker::walk(shown(root), one, [&](const walker::Entry &e) { return visit(e, relativeOf(e, prefix)); });
}

QStringList differences(const QString &source, const QString &copy, int limit)
{
    const QByteArray src = enc(source), dst = enc(copy);
    QStringList out;
    auto compare = [&](const QByteArray &rel) {
        struct stat s, d;
        const QByteArray from = join(src, rel), to = join(dst, rel);
        if (deep::lstat(from, s) != 0)
            return;
        const bool same = deep::lstat(to, d) == 0 && (s.st_mode & S_IFMT) == (d.st_mode & S_IFMT)
                       && (!S_ISREG(s.st_mode) || s.st_size == d.st_size)
                       && (!S_ISLNK(s.st_mode) || deep::readLink(from) == deep::readLink(to));
        if (!same && out.size() < limit)
            out << shown(rel);
    };
    compare({});
    if (!out.isEmpty() || deep::kindOf(src) != Kind::Directory)
        return out;
    walkRelative(src, [&](const walker::Entry &, const QByteArray &rel) {
        if (out.size() >= limit)
            return walker::Visit::SkipChildren;
        compare(rel);
        return walker::Visit::Continue;
    });
    return out;
}

CopiedTest copiedBefore(qint64 sinceNs)
{
    if (sinceNs <= 0)
        return [](const QByteArray &) { return true; };
    return [settledAtNs = sinceNs](const QByteArray &path) {
        struct statx sx;
        if (deep::statx(path, STATX_TYPE | STATX_CTIME | STATX_BTIME, sx) != 0)
            return false;
        // The seal gives folders new status times: their birth tells instead.
        if (!S_ISDIR(sx.stx_mode))
            return nanos({sx.stx_ctime.tv_sec, sx.stx_ctime.tv_nsec}) < settledAtNs;
        return !(sx.stx_mask & STATX_BTIME) || nanos({sx.stx_btime.tv_sec, sx.stx_btime.tv_nsec}) < settledAtNs;
    };
}

CopiedTest copiedBy(std::shared_ptr<const CopiedEntries> made)
{
    return [made](const QByteArray &path) {
        struct stat st;
        return made && deep::lstat(path, st) == 0 && made->holds(st);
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
        walkRelative(walked, [&](const walker::Entry &, const QByteArray &rel) {
            if (out.size() >= limit)
                return walker::Visit::SkipChildren;
            struct stat a, b;
            if (rel.isEmpty() || deep::lstat(join(walked, rel), a) != 0)
                return walker::Visit::Continue;
            if (deep::lstat(join(other, rel), b) == 0 && (a.st_mode & S_IFMT) == (b.st_mode & S_IFMT))
                return walker::Visit::Continue;
            if ((!counts || counts(join(walked, rel))) && !out.contains(shown(rel)))
                out << shown(rel);
            return walker::Visit::SkipChildren;
        });
    };
    lacking(d, h, {});
    lacking(h, d, copied);
    return out;
}

bool changedSince(const QString &path, qint64 sinceNs, const QString &copy)
{
    const QByteArray copyRoot = enc(copy);
    // Changed since, unless the copy at `rel` holds all of it (see the declaration).
    auto changed = [&copyRoot, sinceNs](const struct stat &st, const QByteArray &rel) {
        if (copyRoot.isEmpty())
            return platform::fs::changedSince(st, sinceNs);
        // Its copy's path may be longer than a path may be: reached through its folder.
        const deep::Path twin(join(copyRoot, rel));
        return platform::fs::changedSince(st, sinceNs, twin.reachable());
    };
    struct stat st;
    if (deep::lstat(enc(path), st) != 0)
        return true;
    if (!S_ISDIR(st.st_mode))
        return changed(st, {});
    const QByteArray prefix = prefixOf(enc(path));
    std::atomic<bool> anyChanged{false};
    walker::Options options;
    options.cancel = &anyChanged;
    options.onUnreadable = [&anyChanged](std::string_view, std::string_view, int) { anyChanged.store(true); };
    walker::walk(path, options, [&anyChanged, &changed, &prefix](const walker::Entry &e) {
        if (e.kind == walker::Kind::Directory)
            return walker::Visit::Continue;
        struct stat s;
        if (!e.statAgain(s)) {
            if (errno != ENOENT) // gone since it was listed: nothing of it is lost
                anyChanged.store(true);
        } else if (changed(s, relativeOf(e, prefix))) {
            anyChanged.store(true);
        }
        return walker::Visit::Continue;
    });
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
    walker::walk(path, o, [&sums](const walker::Entry &e) {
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

qint64 changeClockNow()
{
    // File change times are stamped from the coarse clock: reading the same clock
    // means a change made after this call never carries an earlier stamp.
    struct timespec t;
    ::clock_gettime(CLOCK_REALTIME_COARSE, &t);
    return nanos(t);
}

namespace {
// Waits until the change clock has moved past `instant`.
void waitPast(qint64 instant)
{
    while (changeClockNow() <= instant)
        QThread::msleep(1);
}
} // namespace

qint64 changeClockAfterNow()
{
    // A change made before the call is stamped no later than the precise time now:
    // stamps may be finer than the coarse clock (kernels hand out fine-grained
    // stamps to files whose times were just read), and the coarse clock may lag the
    // precise one by more than a tick. Once the coarse clock has passed the precise
    // time of the call, it is later than all of them.
    struct timespec t;
    ::clock_gettime(CLOCK_REALTIME, &t);
    waitPast(nanos(t));
    return changeClockNow();
}

Result copyItem(FileOperations &ops, const QString &from, const QString &to, CopiedEntries *made)
{
    const QByteArray src = enc(from), dst = enc(to);
    struct stat st;
    if (deep::lstat(src, st) != 0)
        return failed(errnoText(errno));
    Result out;
    if (S_ISREG(st.st_mode)) {
        const FileOpResult r = ops.copyFile(src, dst);
        out.ok = r.ok;
        out.error = r.error;
        out.createdRoot = r.ok;
        for (const QString &n : r.notKept)
            out.notKept << QFile::decodeName(src.mid(src.lastIndexOf('/') + 1)) + QStringLiteral(": ") + n;
        return out;
    }
    if (S_ISLNK(st.st_mode)) {
        const auto target = deep::readLink(src);
        const FileOpResult r = target ? ops.makeSymlink(*target, dst)
                                      : FileOpResult::failure(QStringLiteral("Couldn't read the link"));
        out.ok = r.ok;
        out.error = r.error;
        out.createdRoot = r.ok;
        return out;
    }
    if (!S_ISDIR(st.st_mode))
        return failed(QStringLiteral("A special file (a device, socket or pipe) can't be copied"));
    const FileOpResult root = ops.makeDirectory(dst, (st.st_mode & 07777) | 0700);
    if (!root)
        return failed(root.error);
    Job job(ops, Mode::Copy, src, dst, 0, made);
    job.walkTree(st.st_dev);
    out = job.result();
    out.createdRoot = true;
    return out;
}

Result syncRound(FileOperations &ops, const QString &source, const QString &copy, qint64 changedSinceNs,
                 CopiedEntries *made)
{
    const QByteArray src = enc(source), dst = enc(copy);
    struct stat st;
    if (deep::lstat(src, st) != 0)
        return failed(errnoText(errno));
    Job job(ops, Mode::Sync, src, dst, changedSinceNs, made);
    if (!S_ISDIR(st.st_mode)) {
        job.apply(src, dst, src.mid(src.lastIndexOf('/') + 1), st.st_dev);
        return job.result();
    }
    // The top folder is never made again: gone means its drive went away.
    if (deep::kindOf(dst) != Kind::Directory)
        return failed(QStringLiteral("The copy is no longer a folder"));
    job.prune();
    job.walkTree(st.st_dev);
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
        waitPast(started);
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
    if (deep::kindOf(dst) != Kind::Directory)
        return failed(QStringLiteral("The copy is no longer a folder"));
    struct Folder
    {
        QByteArray rel;
        int depth;
    };
    std::vector<Folder> folders;
    walkRelative(src, [&](const walker::Entry &e, const QByteArray &rel) {
        if (e.kind == walker::Kind::Directory)
            folders.push_back({rel, e.depth});
        return walker::Visit::Continue;
    });
    // Deepest first: setting a folder's times must follow every change inside it.
    std::stable_sort(folders.begin(), folders.end(), [](const Folder &a, const Folder &b) { return a.depth > b.depth; });
    folders.push_back({{}, 0});
    for (const Folder &f : folders) {
        const QByteArray to = join(dst, f.rel);
        if (deep::kindOf(to) != Kind::Directory)
            continue; // not in the copy: nothing to seal
        const FileOpResult r = ops.copyFolderMetadata(join(src, f.rel), to);
        const QString name = f.rel.isEmpty() ? QFile::decodeName(src.mid(src.lastIndexOf('/') + 1)) : shown(f.rel);
        for (const QString &n : r.notKept)
            out.notKept << name + QStringLiteral(": ") + n;
        // The folder and all in it are there: what it could not be given is named.
        if (!r)
            out.notKept << name + QStringLiteral(": permission bits and times (") + r.error + QLatin1Char(')');
    }
    return out;
}

} // namespace TreeMirror
