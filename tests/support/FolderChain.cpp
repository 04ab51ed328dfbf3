/*
 * Makes, reads and removes chains of nested folders through folder descriptors, one level at a
 * time, so their depth is never limited by path length. make builds the chain a Shape describes
 * and adds up, in Made, the files, folders and allocated bytes it produced. openLevel reopens one
 * level by walking the chain's names down from the root. snapshot and remove go depth first while
 * holding one folder open, stepping into a subfolder and climbing back through "..". scratchFolder
 * chooses where a chain is built.
 */
#include "FolderChain.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>
#include <vector>

namespace folderchain {

namespace {

// The flags used for every folder open. O_NOFOLLOW makes the open fail on a link, so a walk never
// leaves the tree through the "up" or "top" links.
constexpr int kFolder = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

qint64 allocatedOf(int fd)
{
    struct stat st;
    // st_blocks counts 512-byte units whatever the filesystem's block size, so 8 blocks give 4096
    // bytes. The result is -1 when fstat fails.
    return ::fstat(fd, &st) == 0 ? qint64(st.st_blocks) * 512 : -1;
}

// Writes `name` in the open folder `dir`; its allocated bytes, or -1.
qint64 writeFile(int dir, const char *name, const QByteArray &content)
{
    // O_EXCL makes the call fail rather than overwrite, so making a chain again over an existing
    // one fails at its first file.
    const int fd = ::openat(dir, name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0)
        return -1;
    // A short write counts as a failure. The allocation is read from the still-open descriptor,
    // before it is closed.
    const bool written = ::write(fd, content.constData(), size_t(content.size())) == content.size();
    const qint64 allocated = written ? allocatedOf(fd) : -1;
    ::close(fd);
    return allocated;
}

// The names in the open folder `dir`, sorted.
QList<QByteArray> namesIn(int dir)
{
    QList<QByteArray> names;
    // The folder is listed through a new descriptor for ".", because closedir also closes the
    // descriptor it was made from; the caller's dir stays open.
    const int listing = ::openat(dir, ".", kFolder);
    DIR *d = listing >= 0 ? ::fdopendir(listing) : nullptr;
    if (!d) {
        if (listing >= 0)
            ::close(listing);
        return names;
    }
    while (const dirent *e = ::readdir(d)) {
        const QByteArray n(e->d_name);
        if (n != "." && n != "..")
            names << n;
    }
    ::closedir(d);
    // Sorting makes the order independent of the order the filesystem lists entries in.
    std::sort(names.begin(), names.end());
    return names;
}

// Moves `fd` from its folder to the one above; false when that cannot be opened.
bool up(int &fd)
{
    // ".." is opened before fd is closed. When that open fails, fd becomes -1 and callers stop
    // walking.
    const int above = ::openat(fd, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::close(fd);
    fd = above;
    return fd >= 0;
}

} // namespace

QString scratchFolder()
{
    const QByteArray memory = "/dev/shm";
    struct statfs fs;
    // /dev/shm is chosen only when it is tmpfs, writable, and has at least 1 GiB (1 << 30 bytes)
    // free for this user; otherwise the result is Qt's temporary folder.
    const bool roomy = ::statfs(memory.constData(), &fs) == 0 && fs.f_type == TMPFS_MAGIC
        && qint64(fs.f_bavail) * qint64(fs.f_bsize) >= (qint64(1) << 30);
    return roomy && QFileInfo(QString::fromLatin1(memory)).isWritable() ? QString::fromLatin1(memory) : QDir::tempPath();
}

Made make(const QByteArray &root, const Shape &shape, const QList<QPair<QByteArray, QByteArray>> &bottom)
{
    Made made;
    int at = ::open(root.constData(), kFolder);
    // With fewer than one level or an empty name, nothing is made and made is returned as it was
    // built.
    if (at < 0 || shape.levels < 1 || shape.name.isEmpty()) {
        if (at >= 0)
            ::close(at);
        return made;
    }
    // fileBytes copies of 'x': the content of every side file, and of each level's own file unless
    // the shape asks for numbered files.
    const QByteArray content(shape.fileBytes, 'x');
    // A folder's own file and the folder beside it, made after the next folder of the
    // chain: listed in the order they were made, or in the opposite, the two folders
    // come apart either way.
    const auto fill = [&](int folder, int level) {
        const qint64 file = writeFile(folder, shape.fileName.constData(),
                                      shape.numbered ? "level " + QByteArray::number(level) + '\n' : content);
        // A failed write adds -1 to allocated and is still counted, so the totals can be relied on
        // only when ok is true.
        made.allocated += file;
        ++made.files;
        if (file < 0)
            return false;
        // Every linkEvery levels, the folder gets "up" pointing two folders higher and "top"
        // pointing at the root path as it was given.
        if (shape.linkEvery > 0 && level % shape.linkEvery == 0
            && (::symlinkat("../..", folder, "up") != 0 || ::symlinkat(root.constData(), folder, "top") != 0))
            return false;
        if (!shape.side)
            return true;
        // The side folder is always named "s" and holds a single file "f".
        const int side = ::mkdirat(folder, "s", 0755) == 0 ? ::openat(folder, "s", kFolder) : -1;
        const qint64 inner = side >= 0 ? writeFile(side, "f", content) : -1;
        if (side >= 0) {
            made.folderAllocated += allocatedOf(side);
            ::close(side);
        }
        made.allocated += inner;
        ++made.folders;
        ++made.files;
        return inner >= 0;
    };
    bool ok = true;
    // For 3 levels: level 0 makes the first folder in the root and fills nothing. Levels 1 and 2
    // each make the next folder, then fill the folder that contains it with that level's number.
    // Filling after the folder is made sets up the ordering the comment above describes. After the
    // loop, the deepest folder is filled as level 3.
    for (int level = 0; ok && level < shape.levels; ++level) {
        const QByteArray name = level == 0 ? shape.firstName() : shape.name;
        ok = ::mkdirat(at, name.constData(), 0755) == 0;
        const int next = ok ? ::openat(at, name.constData(), kFolder) : -1;
        ok = next >= 0 && (level == 0 || fill(at, level));
        // A folder's allocation is read once its contents exist. The root, which is at during
        // level 0, is never counted.
        if (level > 0)
            made.folderAllocated += allocatedOf(at);
        ::close(at);
        at = next;
        // A level's folder is counted only when that level succeeded.
        made.folders += ok ? 1 : 0;
    }
    ok = ok && fill(at, shape.levels);
    // The extra files go into the deepest folder, and the loop stops at the first one that fails.
    for (const auto &[name, bytes] : bottom) {
        if (!ok)
            break;
        const qint64 file = writeFile(at, name.constData(), bytes);
        ok = file >= 0;
        made.allocated += file;
        ++made.files;
    }
    // The deepest folder's allocation, measured after its extra files were written.
    if (at >= 0) {
        made.folderAllocated += allocatedOf(at);
        ::close(at);
    }
    made.ok = ok;
    return made;
}

// Level 0 gives the root itself and level n gives the nth folder of the chain. Any failed step
// gives -1; the caller must close a descriptor it gets back.
int openLevel(const QByteArray &root, const Shape &shape, int level)
{
    int fd = ::open(root.constData(), kFolder);
    for (int i = 0; i < level && fd >= 0; ++i) {
        const int inner = ::openat(fd, (i == 0 ? shape.firstName() : shape.name).constData(), kFolder);
        ::close(fd);
        fd = inner;
    }
    return fd;
}

QMap<QByteArray, QByteArray> snapshot(const QByteArray &root)
{
    QMap<QByteArray, QByteArray> out;
    struct Level
    {
        QByteArray rel; // of the folder, "" for the root
        QList<QByteArray> folders;
    };
    // A root that is a link, or that cannot be opened, gives an empty map.
    int fd = ::open(root.constData(), kFolder);
    if (fd < 0)
        return out;
    // Depth first, one open folder: into each folder met, back up through "..".
    std::vector<Level> stack;
    const auto enter = [&out, &stack](int dir, const QByteArray &rel) {
        Level level{rel, {}};
        for (const QByteArray &n : namesIn(dir)) {
            const QByteArray path = rel.isEmpty() ? n : rel + '/' + n;
            struct stat st;
            if (::fstatat(dir, n.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
                continue;
            // The permission bits are written in octal, so a 0755 folder records "755".
            const QByteArray bits = QByteArray::number(st.st_mode & 07777, 8);
            if (S_ISDIR(st.st_mode)) {
                out.insert(path + '/', bits);
                level.folders << n;
            } else if (S_ISLNK(st.st_mode)) {
                char target[4096];
                // readlinkat does not add a terminator, so the length it returns sets the size of
                // the target text.
                const ssize_t got = ::readlinkat(dir, n.constData(), target, sizeof target);
                out.insert(path, "-> " + QByteArray(target, got < 0 ? 0 : int(got)));
            } else {
                // A file's value is its bits, a space, then its bytes, for example "644 level
                // 3\n".
                QByteArray content = bits + ' ';
                const int file = ::openat(dir, n.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
                char buffer[4096];
                for (ssize_t got; file >= 0 && (got = ::read(file, buffer, sizeof buffer)) > 0;)
                    content.append(buffer, int(got));
                if (file >= 0)
                    ::close(file);
                out.insert(path, content);
            }
        }
        // A level is pushed only after all of its entries are recorded; its queue of folders then
        // drives the loop below.
        stack.push_back(std::move(level));
    };
    enter(fd, {});
    // If climbing fails, fd is -1 and the walk ends, leaving the remaining folders unlisted.
    while (!stack.empty() && fd >= 0) {
        Level &top = stack.back();
        // Each entered level is left through exactly one "..". Popping the root's level climbs to
        // the root's parent, and that descriptor is closed below.
        if (top.folders.isEmpty()) {
            stack.pop_back();
            up(fd);
            continue;
        }
        const QByteArray name = top.folders.takeFirst();
        const QByteArray rel = top.rel.isEmpty() ? name : top.rel + '/' + name;
        const int inner = ::openat(fd, name.constData(), kFolder);
        // A folder that cannot be opened keeps its own entry but loses its contents, and the walk
        // stays in the current folder.
        if (inner < 0)
            continue;
        ::close(fd);
        fd = inner;
        enter(fd, rel);
    }
    if (fd >= 0)
        ::close(fd);
    return out;
}

bool remove(const QByteArray &path)
{
    int fd = ::open(path.constData(), kFolder);
    // A path that does not exist counts as removed; any other failure to open it gives false.
    if (fd < 0)
        return errno == ENOENT;
    // Down into the first folder that is not empty, back up when a folder is emptied,
    // where it is removed with the next listing.
    int depth = 0;
    // Bounded: an entry that cannot be removed must not keep it going down and up.
    for (long steps = 0; fd >= 0 && steps < 10'000'000; ++steps) {
        bool descended = false;
        // The folder is listed again on every step, since entries vanish as they are removed.
        for (const QByteArray &n : namesIn(fd)) {
            struct stat st;
            if (::fstatat(fd, n.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
                continue;
            if (!S_ISDIR(st.st_mode)) {
                ::unlinkat(fd, n.constData(), 0);
                continue;
            }
            // An empty folder is removed at once; only a folder that is not empty is entered.
            if (::unlinkat(fd, n.constData(), AT_REMOVEDIR) == 0)
                continue;
            const int inner = ::openat(fd, n.constData(), kFolder);
            if (inner < 0)
                continue;
            ::close(fd);
            fd = inner;
            ++depth;
            descended = true;
            break;
        }
        if (descended)
            continue;
        // At the top with nothing left to enter, everything that could be removed below the path
        // is gone.
        if (depth == 0)
            break;
        // After climbing, the next listing of the parent finds the emptied folder and removes it
        // through AT_REMOVEDIR.
        up(fd);
        --depth;
    }
    if (fd >= 0)
        ::close(fd);
    // Finally the path itself is removed; if it is already gone, that also counts as success.
    return ::rmdir(path.constData()) == 0 || errno == ENOENT;
}

} // namespace folderchain
