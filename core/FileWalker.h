#pragma once

#include <QString>
#include <array>
#include <atomic>
#include <functional>
#include <mutex>
#include <string_view>
#include <unordered_set>
#include <sys/types.h>

struct stat;

// The one tree walker behind every size measurement and every search of the disk.
// It reads folders with openat/fstatat, never follows a symbolic link, and spreads
// the folders of a large tree over several threads. It takes a tree of any depth:
// its memory grows by a small record per level, and a folder whose path has grown
// past what the system takes is opened from an open folder above it.
namespace walker {

enum class Kind { File, Directory, Symlink, Other };

struct Entry
{
    std::string_view dir;  // the parent folder's path, as bytes
    std::string_view name; // the entry's name
    int depth = 1;         // 1 for the root's children
    int worker = 0;        // index of the thread making the call, 0..threads-1
    Kind kind = Kind::Other;
    qint64 allocated = 0;  // st_blocks * 512 (regular files; 0 otherwise)
    qint64 size = 0;       // logical size (st_size)
    qint64 mtime = 0;      // content modification time, seconds since 1970
    dev_t device = 0;
    ino_t inode = 0;
    nlink_t links = 1;
    // The parent folder, open for as long as the visit lasts: a visitor that looks
    // closer at the entry does so relative to it (its whole path may be longer than
    // the system takes).
    int folder = -1;
    // With Options::mirror: the folder at the same place in the mirror tree, open for
    // as long as the visit lasts, or -1 when it could not be reached (then
    // `mirrorError` says why: ENOENT when it is not there, ENOTDIR or ELOOP when it, or
    // a folder on the way, is not a folder: a file, or a link).
    int mirrorFolder = -1;
    int mirrorError = 0;

    QString path() const; // dir + "/" + name, decoded
    // The entry's status as it is now (lstat), looked at from its open folder: its
    // whole path may be longer than the system takes. False with errno set.
    bool statAgain(struct stat &st) const;
    // dir + "/" + name as the file system's bytes: the only form that names every
    // file (a name that is not valid UTF-8 does not survive decoding).
    std::string rawPath() const;
};

enum class Visit { Continue, SkipChildren };

// A walk never uses more threads than this; Entry::worker is below it.
inline constexpr int kMaxThreads = 8;

// One value per walking thread, padded apart so the threads never share a cache
// line: a visitor adds to `at(entry.worker)`, the caller folds them after the walk.
template <typename T>
class PerWorker
{
public:
    T &at(int worker) { return m_slots[size_t(worker)].value; }
    template <typename F>
    void forEach(F &&f)
    {
        for (auto &slot : m_slots)
            f(slot.value);
    }

private:
    struct alignas(64) Slot
    {
        T value{};
    };
    std::array<Slot, kMaxThreads> m_slots{};
};

// The files with several names (hard links) that a walk has met, so that each
// counts once however many of its names the walk finds. Safe from several threads;
// a file with one name never takes the lock.
class LinkedFiles
{
public:
    // True when the entry's bytes are to be counted: anything but a regular file
    // with several names, and such a file the first time its (device, inode) is met.
    bool countOnce(const Entry &entry);

private:
    struct Key
    {
        dev_t device;
        ino_t inode;
        bool operator==(const Key &) const = default;
    };
    struct KeyHash
    {
        size_t operator()(const Key &k) const noexcept { return std::hash<ino_t>()(k.inode) ^ (size_t(k.device) << 1); }
    };
    std::mutex m_mutex;
    std::unordered_set<Key, KeyHash> m_seen;
};

struct Options
{
    bool skipHidden = false;     // skip names that begin with a dot (and all below them)
    bool sameFileSystem = false; // never enter a folder on another device than the root
    int maxDepth = -1;           // deepest depth visited; -1 = no limit
    int threads = 0;             // 0 = as many as the process may use; never more than kMaxThreads
    const std::atomic<bool> *cancel = nullptr; // stops the walk soon after it turns true
    // Called (from the walking thread) for a folder that cannot be opened or read to its
    // end, and for an entry that cannot be examined, with the errno; `name` is empty for
    // a folder. An entry that vanished meanwhile (ENOENT) is not reported. Without it,
    // what cannot be read is passed over in silence.
    std::function<void(std::string_view dir, std::string_view name, int error)> onUnreadable;
    // Called (from the walking thread) with the path of a folder that was listed but is
    // something else when the walk comes to read it: a link, a file, another folder (a
    // program that rewrites its folders does this). The walk passes it over, as it does
    // an entry gone meanwhile; a caller that must not miss a change takes it as one.
    std::function<void(std::string_view folder)> onReplaced;
    // An open folder: the top of a second tree walked in step with the first. Each
    // folder of the walk reaches its counterpart in it (same names below the top) from
    // an open folder there, never through a link and never above `mirror`, and hands it
    // to the visitor as Entry::mirrorFolder. What the visitor makes in a counterpart
    // folder is there for the walk when it goes down into it. The caller keeps it open.
    int mirror = -1;
};

// Calls `visit` for every entry below `root` (not for `root` itself). The visitor
// is called from several threads at once unless threads == 1; returning
// SkipChildren for a folder keeps the walk out of it. Folders that cannot be read
// are passed over. Returns the number of threads used.
using Visitor = std::function<Visit(const Entry &)>;
int walk(const QString &root, const Options &options, const Visitor &visit);
int walk(const QByteArray &rawRoot, const Options &options, const Visitor &visit);

// Allocated size of one item: a regular file counts its own blocks, a folder the
// blocks of every regular file below it (a file with several names below it counts
// once), a link or anything else counts 0.
qint64 allocatedSize(const QString &path, int threads = 0);
// The same, never entering a folder below `path` whose name `skipFolder` picks
// (the folder and all below it count 0). `linked`, when given, is shared by several
// measurements whose total must count a file with several names once.
qint64 allocatedSize(const QString &path, int threads, const std::function<bool(std::string_view)> &skipFolder,
                     LinkedFiles *linked = nullptr);
// The same for a path given as the file system's bytes.
qint64 allocatedSize(const QByteArray &rawPath, int threads, const std::function<bool(std::string_view)> &skipFolder,
                     LinkedFiles *linked = nullptr);

} // namespace walker
