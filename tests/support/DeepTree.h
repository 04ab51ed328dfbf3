#pragma once

// Trees deeper than a path may be long (PATH_MAX): made, read and removed through
// folder descriptors alone, one level at a time, since no path reaches their depths.
// Never more than two descriptors open at once.

#include <QByteArray>
#include <QList>
#include <QMap>

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace deeptree {

inline QList<QByteArray> namesIn(int dir)
{
    QList<QByteArray> names;
    const int listing = ::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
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
    std::sort(names.begin(), names.end());
    return names;
}

// Makes `levels` folders named `name`, each inside the last, below the folder `top`:
// in each one a file "f.txt" holding the level's number and, every `linkEvery` levels,
// a link "up" to "../.." and a link "top" to `top` itself; the deepest one also holds
// "bottom.txt". True when all of it was made.
inline bool makeChain(const QByteArray &top, int levels, const QByteArray &name = "d", int linkEvery = 1000)
{
    int fd = ::open(top.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    bool ok = fd >= 0;
    for (int level = 1; ok && level <= levels; ++level) {
        ok = ::mkdirat(fd, name.constData(), 0755) == 0;
        const int inner = ok ? ::openat(fd, name.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
        ::close(fd);
        fd = inner;
        ok = ok && fd >= 0;
        if (!ok)
            break;
        const int file = ::openat(fd, "f.txt", O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        const QByteArray text = "level " + QByteArray::number(level) + '\n';
        ok = file >= 0 && ::write(file, text.constData(), size_t(text.size())) == text.size();
        if (file >= 0)
            ::close(file);
        if (ok && level % linkEvery == 0)
            ok = ::symlinkat("../..", fd, "up") == 0 && ::symlinkat(top.constData(), fd, "top") == 0;
    }
    // The deepest level holds one file of its own name.
    const int bottom = ok ? ::openat(fd, "bottom.txt", O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600) : -1;
    ok = bottom >= 0 && ::write(bottom, "bottom\n", 7) == 7;
    if (bottom >= 0)
        ::close(bottom);
    if (fd >= 0)
        ::close(fd);
    return ok;
}

// Every entry below the folder `root` with what it holds, keyed by its path relative
// to `root`: a folder as "<path>/" with its permission bits, a link as "-> <target>",
// a file as its permission bits and content. Empty when `root` cannot be opened.
inline QMap<QByteArray, QByteArray> snapshot(const QByteArray &root)
{
    QMap<QByteArray, QByteArray> out;
    struct Level
    {
        QByteArray rel; // of the folder, "" for the root
        QList<QByteArray> folders;
    };
    int fd = ::open(root.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return out;
    std::vector<Level> stack;
    auto enter = [&out, &stack](int dir, const QByteArray &rel) {
        Level level{rel, {}};
        for (const QByteArray &n : namesIn(dir)) {
            const QByteArray path = rel.isEmpty() ? n : rel + '/' + n;
            struct stat st;
            if (::fstatat(dir, n.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
                continue;
            const QByteArray bits = QByteArray::number(st.st_mode & 07777, 8);
            if (S_ISDIR(st.st_mode)) {
                out.insert(path + '/', bits);
                level.folders << n;
            } else if (S_ISLNK(st.st_mode)) {
                char target[4096];
                const ssize_t got = ::readlinkat(dir, n.constData(), target, sizeof target);
                out.insert(path, "-> " + QByteArray(target, got < 0 ? 0 : int(got)));
            } else {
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
        stack.push_back(std::move(level));
    };
    enter(fd, {});
    while (!stack.empty()) {
        Level &top = stack.back();
        if (top.folders.isEmpty()) {
            stack.pop_back();
            const int up = ::openat(fd, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            ::close(fd);
            fd = up;
            if (fd < 0)
                break;
            continue;
        }
        const QByteArray name = top.folders.takeFirst();
        const QByteArray rel = top.rel.isEmpty() ? name : top.rel + '/' + name;
        const int inner = ::openat(fd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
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

// Removes everything below the folder `root`, and `root` itself. True when it is gone.
inline bool remove(const QByteArray &root)
{
    int fd = ::open(root.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT;
    int depth = 0;
    // Bounded: an entry that cannot be removed must not keep it going down and up.
    for (long steps = 0; fd >= 0 && steps < 10000000; ++steps) {
        bool descended = false;
        for (const QByteArray &n : namesIn(fd)) {
            struct stat st;
            if (::fstatat(fd, n.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
                continue;
            if (!S_ISDIR(st.st_mode)) {
                ::unlinkat(fd, n.constData(), 0);
                continue;
            }
            if (::unlinkat(fd, n.constData(), AT_REMOVEDIR) == 0)
                continue;
            const int inner = ::openat(fd, n.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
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
        if (depth == 0)
            break;
        // Emptied: back up a level, where it is removed with the next listing.
        const int up = ::openat(fd, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(fd);
        fd = up;
        --depth;
    }
    if (fd >= 0)
        ::close(fd);
    return ::rmdir(root.constData()) == 0 || errno == ENOENT;
}

} // namespace deeptree
