#include "core/FileWalker.h"

#include "platform/DeepPath.h"
#include "platform/FileSystem.h"
#include "platform/Processors.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <tuple>
#include <unistd.h>
#include <vector>

namespace walker {

bool Entry::statAgain(struct stat &st) const
{
    return ::fstatat(folder, std::string(name).c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

std::string Entry::rawPath() const
{
    std::string p;
    p.reserve(dir.size() + name.size() + 1);
    p.append(dir);
    if (p.empty() || p.back() != '/')
        p.push_back('/');
    p.append(name);
    return p;
}

QString Entry::path() const
{
    const std::string p = rawPath();
    return QFile::decodeName(QByteArray::fromRawData(p.data(), qsizetype(p.size())));
}

bool LinkedFiles::countOnce(const Entry &entry)
{
    if (entry.kind != Kind::File || entry.links <= 1)
        return true;
    std::lock_guard lock(m_mutex);
    return m_seen.insert(Key{entry.device, entry.inode}).second;
}

namespace {

// An open folder from which the folders below it are opened, so that no path given
// to the system grows past what it takes however deep the tree goes. Shared by the
// jobs that open from it; closed when the last of them is done.
class Anchor
{
public:
    Anchor(int fd, std::atomic<int> &live) : m_fd(fd), m_live(live) { m_live.fetch_add(1, std::memory_order_relaxed); }
    ~Anchor()
    {
        ::close(m_fd);
        m_live.fetch_sub(1, std::memory_order_relaxed);
    }
    Anchor(const Anchor &) = delete;
    Anchor &operator=(const Anchor &) = delete;
    int fd() const { return m_fd; }

private:
    int m_fd;
    std::atomic<int> &m_live;
};

// A folder whose subfolders wait to be read: a waiting folder holds its parent and
// its name rather than a copy of its whole path, so a deep tree costs one small
// record per level.
struct Folder
{
    std::shared_ptr<const Folder> parent; // null for the root
    std::string name;                     // for the root, its whole path
};

struct Job
{
    std::shared_ptr<const Folder> parent; // null for the root
    std::string name;                     // for the root, its whole path
    std::shared_ptr<const Anchor> anchor; // the folder it is opened from
    size_t relative;                      // where, in the folder's path, the part below the anchor begins
    int depth;                            // of the folder itself; the root is 0
    int anchorDepth;
    dev_t device; // the folder as it was listed: what is opened must be it
    ino_t inode;
    // The anchor's counterpart in the mirror tree (null without one): the folder's own
    // counterpart is reached from it by the same names.
    std::shared_ptr<const Anchor> mirrorAnchor;
};

// What the subfolders of a folder are opened from.
struct Anchoring
{
    std::shared_ptr<const Anchor> anchor;
    size_t relative = 0;
    int depth = 0;
    std::shared_ptr<const Anchor> mirror;
};

// A worker's current path and the waiting folders it passes through, so that the
// path of a job popped from its own stack is mostly a cut and an append.
struct Trail
{
    std::string path;
    std::vector<std::pair<const Folder *, size_t>> folders; // with the length of the path to each
    std::shared_ptr<const Folder> deepest;                  // keeps the records above alive

    static void append(std::string &path, std::string_view name)
    {
        if (!path.empty() && path.back() != '/')
            path.push_back('/');
        path.append(name);
    }

    // Makes `path` the job's folder's path.
    void enter(const Job &job)
    {
        if (!job.parent) {
            folders.clear();
            deepest.reset();
            path = job.name;
            return;
        }
        while (!folders.empty() && folders.back().first != job.parent.get())
            folders.pop_back();
        if (folders.empty()) { // a job from another worker: spelled out from the root
            std::vector<const Folder *> chain;
            for (const Folder *f = job.parent.get(); f; f = f->parent.get())
                chain.push_back(f);
            path.clear();
            for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
                append(path, (*it)->name);
                folders.emplace_back(*it, path.size());
            }
        } else {
            path.resize(folders.back().second);
        }
        deepest = job.parent;
        append(path, job.name);
    }

    void push(std::shared_ptr<const Folder> folder)
    {
        folders.emplace_back(folder.get(), path.size());
        deepest = std::move(folder);
    }
};

// Where the part below a folder begins in the paths of its children.
size_t childStart(const std::string &path) { return path.size() + (path.empty() || path.back() == '/' ? 0 : 1); }

Kind kindOf(mode_t m)
{
    if (S_ISREG(m))
        return Kind::File;
    if (S_ISDIR(m))
        return Kind::Directory;
    if (S_ISLNK(m))
        return Kind::Symlink;
    return Kind::Other;
}

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY;
// A folder becomes the anchor of the folders below it once the part of its path
// below the current anchor is this long, or this many names deep: opening stays a
// short lookup, and a chain of folders holds one descriptor per this many levels.
constexpr size_t kAnchorBytes = 2048;
constexpr int kAnchorLevels = 64;
// The anchors one walk keeps open at most. Past it (or when the process has no
// descriptor to spare) a folder is opened from an anchor further up, in pieces
// when its path below it is too long for one call: slower, never wrong.
constexpr int kMaxAnchors = 128;

// Shared state of one walk: a queue of folders fed by workers that find more
// folders than they can use alone.
class Walk
{
public:
    Walk(const Options &o, const Visitor &v, dev_t rootDevice, int threads)
        : opts(o), visit(v), rootDev(rootDevice), nthreads(threads)
    {
    }

    void run(Job root)
    {
        queue.push_back(std::move(root));
        if (nthreads == 1) {
            worker(0);
            return;
        }
        std::vector<std::thread> pool;
        pool.reserve(size_t(nthreads));
        for (int i = 0; i < nthreads; ++i)
            pool.emplace_back([this, i] { worker(i); });
        for (auto &t : pool)
            t.join();
    }

    std::atomic<int> anchors{0};

private:
    bool cancelled() const { return opts.cancel && opts.cancel->load(std::memory_order_relaxed); }

    void worker(int index)
    {
        std::vector<Job> local;
        Trail trail;
        for (;;) {
            Job job;
            {
                std::unique_lock lock(mutex);
                cv.wait(lock, [this] { return !queue.empty() || busy == 0; });
                if (queue.empty())
                    return; // nothing queued and nobody busy: the walk is over
                job = std::move(queue.back());
                queue.pop_back();
                ++busy;
            }
            local.push_back(std::move(job));
            while (!local.empty()) {
                Job j = std::move(local.back());
                local.pop_back();
                if (!cancelled())
                    readFolder(j, index, trail, local);
                share(local);
            }
            {
                std::lock_guard lock(mutex);
                --busy;
            }
            cv.notify_all();
        }
    }

    // Hands half of the local stack to idle workers when the shared queue runs dry.
    void share(std::vector<Job> &local)
    {
        if (nthreads == 1 || local.size() < 2)
            return;
        std::unique_lock lock(mutex);
        if (queue.size() >= size_t(nthreads))
            return;
        const size_t give = local.size() / 2;
        for (size_t i = 0; i < give; ++i)
            queue.push_back(std::move(local[i]));
        local.erase(local.begin(), local.begin() + long(give));
        lock.unlock();
        cv.notify_all();
    }

    // Opens the job's folder from its anchor; -1 when it cannot be opened, or when
    // what is at its name now is not the folder that was listed (`replaced`: a folder
    // swapped for a link, a file or another folder, there or on the way).
    static int openFolder(const Job &job, const std::string &path, bool &replaced)
    {
        // The part below the anchor ends the path, so it is already a C string.
        const char *below = job.relative < path.size() ? path.c_str() + job.relative : ".";
        const size_t length = job.relative < path.size() ? path.size() - job.relative : 1;
        const int fd = length < PATH_MAX ? ::openat(job.anchor->fd(), below, kFolderFlags | O_NOFOLLOW | O_CLOEXEC)
                                         : platform::deep::openBelow(job.anchor->fd(), QByteArray(below, qsizetype(length)), kFolderFlags);
        if (fd < 0) {
            // Every name on the way was a folder when it was listed: one that is not a
            // folder now (ENOTDIR), or is a link (ELOOP), was swapped since.
            replaced = errno == ENOTDIR || errno == ELOOP;
            return -1;
        }
        struct stat st;
        if (::fstat(fd, &st) != 0 || st.st_dev != job.device || st.st_ino != job.inode) {
            ::close(fd);
            replaced = true;
            return -1;
        }
        return fd;
    }

    // The job's folder's counterpart in the mirror tree, reached from the mirror anchor
    // by the same names as the folder from its anchor, no link on the way; -1 with
    // `error` set when it cannot be.
    static int openMirror(const Job &job, const std::string &path, int &error)
    {
        if (!job.mirrorAnchor) {
            error = ENOENT;
            return -1;
        }
        const QByteArray below = job.relative < path.size()
                                   ? QByteArray::fromRawData(path.c_str() + job.relative, qsizetype(path.size() - job.relative))
                                   : QByteArray();
        const int fd = platform::deep::openBelow(job.mirrorAnchor->fd(), below, O_PATH | O_DIRECTORY);
        error = fd < 0 ? errno : 0;
        return fd;
    }

    void readFolder(Job &job, int index, Trail &trail, std::vector<Job> &local)
    {
        trail.enter(job);
        const std::string &path = trail.path;
        bool replaced = false;
        const int fd = openFolder(job, path, replaced);
        if (fd < 0) {
            if (!replaced)
                unreadable(path, {}, errno);
            else if (opts.onReplaced)
                opts.onReplaced(path);
            return;
        }
        DIR *d = ::fdopendir(fd);
        if (!d) {
            unreadable(path, {}, errno);
            ::close(fd);
            return;
        }
        int mirrorError = 0;
        const platform::fs::UniqueFd mirror(opts.mirror >= 0 ? openMirror(job, path, mirrorError) : -1);
        const int childDepth = job.depth + 1;
        const bool descend = opts.maxDepth < 0 || childDepth < opts.maxDepth;
        // Set up by the first subfolder met: this folder's record, and what its
        // subfolders are opened from.
        std::shared_ptr<const Folder> self;
        Anchoring below;
        Entry e;
        e.dir = path;
        e.depth = childDepth;
        e.worker = index;
        e.folder = fd;
        e.mirrorFolder = mirror.get();
        e.mirrorError = mirrorError;
        for (;;) {
            errno = 0;
            dirent *de = ::readdir(d);
            if (!de) {
                if (errno != 0)
                    unreadable(path, {}, errno);
                break;
            }
            const char *n = de->d_name;
            if (n[0] == '.') {
                if (n[1] == 0 || (n[1] == '.' && n[2] == 0) || opts.skipHidden)
                    continue;
            }
            struct stat st;
            if (::fstatat(fd, n, &st, AT_SYMLINK_NOFOLLOW) != 0) {
                unreadable(path, n, errno);
                continue;
            }
            e.name = n;
            e.kind = kindOf(st.st_mode);
            e.size = st.st_size;
            e.allocated = e.kind == Kind::File ? qint64(st.st_blocks) * 512 : 0;
            e.mtime = st.st_mtim.tv_sec;
            e.device = st.st_dev;
            e.inode = st.st_ino;
            e.links = st.st_nlink;
            const Visit v = visit(e);
            if (e.kind == Kind::Directory && v == Visit::Continue && descend) {
                if (opts.sameFileSystem && st.st_dev != rootDev)
                    continue;
                if (!self) {
                    self = std::make_shared<const Folder>(Folder{job.parent, std::move(job.name)});
                    trail.push(self);
                    below = anchorBelow(job, path, fd, mirror.get());
                }
                local.push_back(Job{self, std::string(n), below.anchor, below.relative, childDepth, below.depth, st.st_dev,
                                    st.st_ino, below.mirror});
            }
        }
        ::closedir(d);
    }

    // What the subfolders of the job's folder (open as `fd`, its counterpart in the
    // mirror tree as `mirror`) are opened from: the job's own anchor while their paths
    // below it stay short, else the folder itself.
    Anchoring anchorBelow(const Job &job, const std::string &path, int fd, int mirror)
    {
        const bool far = job.depth + 1 - job.anchorDepth > kAnchorLevels || path.size() + 1 - job.relative > kAnchorBytes;
        if (far && anchors.load(std::memory_order_relaxed) < kMaxAnchors) {
            const int own = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
            if (own >= 0) {
                Anchoring a{std::make_shared<const Anchor>(own, anchors), childStart(path), job.depth, nullptr};
                // Without a counterpart here, none of its subfolders has one either.
                const int counterpart = mirror >= 0 ? ::fcntl(mirror, F_DUPFD_CLOEXEC, 0) : -1;
                if (counterpart >= 0)
                    a.mirror = std::make_shared<const Anchor>(counterpart, anchors);
                return a;
            }
        }
        return {job.anchor, job.relative, job.anchorDepth, job.mirrorAnchor};
    }

    void unreadable(std::string_view dir, std::string_view name, int error) const
    {
        if (opts.onUnreadable && error != ENOENT)
            opts.onUnreadable(dir, name, error);
    }

    const Options &opts;
    const Visitor &visit;
    dev_t rootDev;
    int nthreads;
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<Job> queue;
    int busy = 0;
};

int defaultThreads()
{
    return std::clamp(platform::usableProcessorCount(), 1, kMaxThreads);
}

} // namespace

int walk(const QString &root, const Options &options, const Visitor &visit)
{
    return walk(QFile::encodeName(root), options, visit);
}

int walk(const QByteArray &r, const Options &options, const Visitor &visit)
{
    if (options.maxDepth == 0)
        return 0;
    const std::string root(r.constData(), size_t(r.size()));
    struct stat st;
    if (platform::deep::lstat(r, st) != 0 || !S_ISDIR(st.st_mode))
        return 0;
    const int threads = options.threads > 0 ? std::min(options.threads, kMaxThreads) : defaultThreads();
    const int fd = platform::deep::open(r, kFolderFlags | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 || ::fstat(fd, &st) != 0) {
        if (options.onUnreadable && errno != ENOENT)
            options.onUnreadable(root, {}, errno);
        if (fd >= 0)
            ::close(fd);
        return threads;
    }
    Walk w(options, visit, st.st_dev, threads);
    // The root is opened again from itself: its jobs, like every other, are opened
    // from an anchor and checked against what was seen.
    auto anchor = std::make_shared<const Anchor>(fd, w.anchors);
    std::shared_ptr<const Anchor> mirror;
    if (options.mirror >= 0) {
        const int own = ::fcntl(options.mirror, F_DUPFD_CLOEXEC, 0);
        if (own >= 0)
            mirror = std::make_shared<const Anchor>(own, w.anchors);
    }
    w.run(Job{nullptr, root, std::move(anchor), childStart(root), 0, 0, st.st_dev, st.st_ino, std::move(mirror)});
    return threads;
}

qint64 allocatedSize(const QString &path, int threads) { return allocatedSize(path, threads, {}); }

qint64 allocatedSize(const QString &path, int threads, const std::function<bool(std::string_view)> &skipFolder,
                     LinkedFiles *shared)
{
    return allocatedSize(QFile::encodeName(path), threads, skipFolder, shared);
}

qint64 allocatedSize(const QByteArray &path, int threads, const std::function<bool(std::string_view)> &skipFolder,
                     LinkedFiles *shared)
{
    LinkedFiles own;
    LinkedFiles &linked = shared ? *shared : own;
    struct stat st;
    if (platform::deep::lstat(path, st) != 0)
        return 0;
    if (S_ISREG(st.st_mode)) {
        Entry e;
        e.kind = Kind::File;
        e.device = st.st_dev;
        e.inode = st.st_ino;
        e.links = st.st_nlink;
        return linked.countOnce(e) ? qint64(st.st_blocks) * 512 : 0;
    }
    if (!S_ISDIR(st.st_mode))
        return 0;
    PerWorker<qint64> sums;
    Options o;
    o.threads = threads;
    walk(path, o, [&sums, &skipFolder, &linked](const Entry &e) {
        if (skipFolder && e.kind == Kind::Directory && skipFolder(e.name))
            return Visit::SkipChildren;
        if (linked.countOnce(e))
            sums.at(e.worker) += e.allocated;
        return Visit::Continue;
    });
    qint64 total = 0;
    sums.forEach([&total](qint64 bytes) { total += bytes; });
    return total;
}

} // namespace walker
