#include "moves/TreeMirror.h"

#include "core/FileWalker.h"
#include "moves/FileOperations.h"
#include "platform/FileSystem.h"

#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QThread>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace TreeMirror {

namespace {

QByteArray enc(const QString &p) { return QFile::encodeName(p); }

qint64 nanos(const struct timespec &t) { return qint64(t.tv_sec) * 1000000000 + t.tv_nsec; }

std::optional<QByteArray> linkTarget(const QString &path)
{
    QByteArray buf(4096, Qt::Uninitialized);
    const ssize_t n = ::readlink(enc(path).constData(), buf.data(), size_t(buf.size()));
    if (n < 0 || n >= buf.size())
        return std::nullopt;
    buf.truncate(n);
    return buf;
}

bool vanished(const QString &path)
{
    struct stat st;
    return ::lstat(enc(path).constData(), &st) != 0 && errno == ENOENT;
}

enum class Mode { Copy, Sync };

// The work on one tree: shared by the walker's threads.
class Job
{
public:
    Job(FileOperations &ops, Mode mode, QString sourceRoot, QString copyRoot, qint64 changedSince)
        : m_ops(ops), m_mode(mode), m_source(std::move(sourceRoot)), m_copy(std::move(copyRoot)), m_since(changedSince)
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

    void countChange()
    {
        QMutexLocker lock(&m_mutex);
        ++m_result.changed;
    }

    Result result()
    {
        QMutexLocker lock(&m_mutex);
        return m_result;
    }

    // Brings one entry of the copy in line with the source entry at `src`.
    void apply(const QString &src, const QString &dst, const QString &rel, dev_t rootDevice)
    {
        struct stat st;
        if (::lstat(enc(src).constData(), &st) != 0) {
            if (errno != ENOENT) // gone from the source since it was listed: nothing to keep
                fail(QString::fromLocal8Bit(std::strerror(errno)) + QStringLiteral(": ") + rel);
            return;
        }
        const auto dstKind = m_mode == Mode::Copy ? platform::fs::Kind::Missing : platform::fs::kindOf(dst);
        if (S_ISDIR(st.st_mode)) {
            if (st.st_dev != rootDevice) {
                fail(rel + QStringLiteral(" is another mounted file system"));
                return;
            }
            // The walker passes over folders it cannot read; here that must stop the work.
            const int fd = ::open(enc(src).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (fd < 0) {
                if (errno != ENOENT)
                    fail(QStringLiteral("Couldn't read ") + rel + QStringLiteral(": ")
                         + QString::fromLocal8Bit(std::strerror(errno)));
                return;
            }
            ::close(fd);
            if (dstKind == platform::fs::Kind::Directory)
                return;
            if (dstKind != platform::fs::Kind::Missing)
                m_ops.removeTree(dst);
            // The copy keeps the folder's permissions, but stays writable for its owner.
            const FileOpResult r = m_ops.makeDirectory(dst, (st.st_mode & 07777) | 0700);
            if (!r)
                fail(r.error);
            else if (m_mode == Mode::Sync)
                countChange();
            return;
        }
        if (S_ISREG(st.st_mode)) {
            if (m_mode == Mode::Sync && dstKind == platform::fs::Kind::File) {
                struct stat dt;
                if (::lstat(enc(dst).constData(), &dt) == 0 && dt.st_size == st.st_size && nanos(st.st_ctim) < m_since)
                    return;
            }
            if (dstKind != platform::fs::Kind::Missing)
                m_ops.removeTree(dst);
            const FileOpResult r = m_ops.copyFile(src, dst);
            if (!r) {
                if (!vanished(src))
                    fail(r.error);
                return;
            }
            if (m_mode == Mode::Sync)
                countChange();
            return;
        }
        if (S_ISLNK(st.st_mode)) {
            const auto target = linkTarget(src);
            if (!target) {
                if (!vanished(src))
                    fail(QStringLiteral("Couldn't read the link ") + rel);
                return;
            }
            if (dstKind == platform::fs::Kind::Symlink && linkTarget(dst) == target)
                return;
            if (dstKind != platform::fs::Kind::Missing)
                m_ops.removeTree(dst);
            const FileOpResult r = m_ops.makeSymlink(QFile::decodeName(*target), dst);
            if (!r)
                fail(r.error);
            else if (m_mode == Mode::Sync)
                countChange();
            return;
        }
        fail(rel + QStringLiteral(" is a special file (a device, socket or pipe) that can't be copied"));
    }

    void walkTree(dev_t rootDevice)
    {
        walker::Options options;
        options.threads = 4;
        options.cancel = &cancel;
        const QString prefix = m_source.endsWith(QLatin1Char('/')) ? m_source : m_source + QLatin1Char('/');
        walker::walk(m_source, options, [&](const walker::Entry &e) {
            if (cancel.load(std::memory_order_relaxed))
                return walker::Visit::SkipChildren;
            const QString src = e.path();
            const QString rel = src.mid(prefix.size());
            apply(src, m_copy + QLatin1Char('/') + rel, rel, rootDevice);
            return cancel.load(std::memory_order_relaxed) ? walker::Visit::SkipChildren : walker::Visit::Continue;
        });
    }

    FileOperations &m_ops;
    Mode m_mode;
    QString m_source;
    QString m_copy;
    qint64 m_since;
    QMutex m_mutex;
    Result m_result;
};

} // namespace

QStringList differences(const QString &source, const QString &copy, int limit)
{
    QStringList out;
    auto compare = [&](const QString &src, const QString &dst, const QString &rel) {
        struct stat s, d;
        if (::lstat(enc(src).constData(), &s) != 0)
            return;
        const bool same = ::lstat(enc(dst).constData(), &d) == 0 && (s.st_mode & S_IFMT) == (d.st_mode & S_IFMT)
                       && (!S_ISREG(s.st_mode) || s.st_size == d.st_size)
                       && (!S_ISLNK(s.st_mode) || linkTarget(src) == linkTarget(dst));
        if (!same && out.size() < limit)
            out << rel;
    };
    compare(source, copy, QString());
    if (!out.isEmpty() || !platform::fs::isRealDirectory(source))
        return out;
    walker::Options one;
    one.threads = 1;
    const QString prefix = source + QLatin1Char('/');
    walker::walk(source, one, [&](const walker::Entry &e) {
        if (out.size() >= limit)
            return walker::Visit::SkipChildren;
        const QString src = e.path();
        const QString rel = src.mid(prefix.size());
        compare(src, copy + QLatin1Char('/') + rel, rel);
        return walker::Visit::Continue;
    });
    return out;
}

qint64 changeClockNow()
{
    // File change times are stamped from the coarse clock: reading the same clock
    // means a change made after this call never carries an earlier stamp.
    struct timespec t;
    ::clock_gettime(CLOCK_REALTIME_COARSE, &t);
    return nanos(t);
}

Result copyItem(FileOperations &ops, const QString &from, const QString &to)
{
    struct stat st;
    if (::lstat(enc(from).constData(), &st) != 0)
        return {false, QString::fromLocal8Bit(std::strerror(errno))};
    Result out;
    if (S_ISREG(st.st_mode)) {
        const FileOpResult r = ops.copyFile(from, to);
        out.ok = r.ok;
        out.error = r.error;
        out.createdRoot = r.ok;
        return out;
    }
    if (S_ISLNK(st.st_mode)) {
        const auto target = linkTarget(from);
        const FileOpResult r = target ? ops.makeSymlink(QFile::decodeName(*target), to)
                                      : FileOpResult::failure(QStringLiteral("Couldn't read the link"));
        out.ok = r.ok;
        out.error = r.error;
        out.createdRoot = r.ok;
        return out;
    }
    if (!S_ISDIR(st.st_mode))
        return {false, QStringLiteral("A special file (a device, socket or pipe) can't be copied")};
    const FileOpResult root = ops.makeDirectory(to, (st.st_mode & 07777) | 0700);
    if (!root)
        return {false, root.error};
    Job job(ops, Mode::Copy, from, to, 0);
    job.walkTree(st.st_dev);
    out = job.result();
    out.createdRoot = true;
    return out;
}

Result syncRound(FileOperations &ops, const QString &source, const QString &copy, qint64 changedSinceNs)
{
    struct stat st;
    if (::lstat(enc(source).constData(), &st) != 0)
        return {false, QString::fromLocal8Bit(std::strerror(errno))};
    Job job(ops, Mode::Sync, source, copy, changedSinceNs);
    if (!S_ISDIR(st.st_mode)) {
        job.apply(source, copy, QFileInfo(source).fileName(), st.st_dev);
        return job.result();
    }
    if (!platform::fs::isRealDirectory(copy))
        return {false, QStringLiteral("The copy is no longer a folder")};
    job.walkTree(st.st_dev);
    return job.result();
}

Result settle(FileOperations &ops, const QString &source, const QString &copy, qint64 changedSinceNs, int maxRounds)
{
    qint64 since = changedSinceNs;
    int changed = 0;
    for (int round = 0; round < maxRounds; ++round) {
        const qint64 started = changeClockNow();
        Result r = syncRound(ops, source, copy, since);
        changed += r.changed;
        if (!r.ok || r.changed == 0) {
            r.changed = changed;
            r.settledAt = started;
            return r;
        }
        // Let the clock move on, so that what this round copied and nobody touched
        // since is not taken for a fresh change in the next one.
        while (changeClockNow() <= started)
            QThread::msleep(1);
        since = started;
    }
    Result r;
    r.ok = false;
    r.unsettled = true;
    r.changed = changed;
    r.error = QStringLiteral("files kept changing while they were being copied");
    return r;
}

} // namespace TreeMirror
