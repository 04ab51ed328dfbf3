#include "core/FileWalker.h"

#include "platform/Processors.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace walker {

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

struct Job
{
    std::string path;
    int depth; // depth of the folder itself; the root is 0
};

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

private:
    bool cancelled() const { return opts.cancel && opts.cancel->load(std::memory_order_relaxed); }

    void worker(int index)
    {
        std::vector<Job> local;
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
                    readFolder(j, index, local);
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

    void readFolder(const Job &job, int index, std::vector<Job> &local)
    {
        const int fd = ::open(job.path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) {
            unreadable(job.path, {}, errno);
            return;
        }
        DIR *d = ::fdopendir(fd);
        if (!d) {
            unreadable(job.path, {}, errno);
            ::close(fd);
            return;
        }
        const int childDepth = job.depth + 1;
        const bool descend = opts.maxDepth < 0 || childDepth < opts.maxDepth;
        Entry e;
        e.dir = job.path;
        e.depth = childDepth;
        e.worker = index;
        for (;;) {
            errno = 0;
            dirent *de = ::readdir(d);
            if (!de) {
                if (errno != 0)
                    unreadable(job.path, {}, errno);
                break;
            }
            const char *n = de->d_name;
            if (n[0] == '.') {
                if (n[1] == 0 || (n[1] == '.' && n[2] == 0) || opts.skipHidden)
                    continue;
            }
            struct stat st;
            if (::fstatat(fd, n, &st, AT_SYMLINK_NOFOLLOW) != 0) {
                unreadable(job.path, n, errno);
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
                std::string child;
                child.reserve(job.path.size() + std::char_traits<char>::length(n) + 1);
                child.append(job.path);
                if (child.back() != '/')
                    child.push_back('/');
                child.append(n);
                local.push_back(Job{std::move(child), childDepth});
            }
        }
        ::closedir(d);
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
    struct stat st;
    if (::lstat(r.constData(), &st) != 0 || !S_ISDIR(st.st_mode))
        return 0;
    if (options.maxDepth == 0)
        return 0;
    const int threads = options.threads > 0 ? std::min(options.threads, kMaxThreads) : defaultThreads();
    Walk w(options, visit, st.st_dev, threads);
    w.run(Job{std::string(r.constData(), size_t(r.size())), 0});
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
    if (::lstat(path.constData(), &st) != 0)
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
