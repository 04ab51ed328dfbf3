#include "platform/FileSystem.h"

#include <QFile>

#include <string>
#include <vector>

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::fs {

namespace {
QByteArray enc(const QString &p) { return QFile::encodeName(p); }

bool lstatOf(const QString &path, struct stat &st) { return ::lstat(enc(path).constData(), &st) == 0; }

// Removes every entry of the open directory `dirfd`, staying on `device`.
// Returns true when the directory ended up empty.
bool removeContentsAt(int dirfd, dev_t device)
{
    DIR *d = ::fdopendir(dirfd);
    if (!d) {
        ::close(dirfd);
        return false;
    }
    bool allGone = true;
    // Collect names first: unlinking while reading a directory stream can skip entries.
    std::vector<std::string> names;
    while (dirent *e = ::readdir(d)) {
        const char *n = e->d_name;
        if (n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0)))
            continue;
        names.emplace_back(n);
    }
    const int fd = ::dirfd(d);
    for (const auto &name : names) {
        struct stat st;
        if (::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT)
                allGone = false;
            continue;
        }
        if (S_ISDIR(st.st_mode)) {
            if (st.st_dev != device) { // a mount point: never cross into it
                allGone = false;
                continue;
            }
            const int child = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (child < 0) {
                allGone = false;
                continue;
            }
            removeContentsAt(child, device);
            if (::unlinkat(fd, name.c_str(), AT_REMOVEDIR) != 0)
                allGone = false;
        } else if (::unlinkat(fd, name.c_str(), 0) != 0) {
            allGone = false;
        }
    }
    ::closedir(d);
    return allGone;
}
} // namespace

Kind kindOf(const QString &path)
{
    struct stat st;
    if (!lstatOf(path, st))
        return Kind::Missing;
    if (S_ISLNK(st.st_mode))
        return Kind::Symlink;
    if (S_ISDIR(st.st_mode))
        return Kind::Directory;
    if (S_ISREG(st.st_mode))
        return Kind::File;
    return Kind::Other;
}

bool existsNoFollow(const QString &path) { return kindOf(path) != Kind::Missing; }

bool existsFollow(const QString &path)
{
    struct stat st;
    return ::stat(enc(path).constData(), &st) == 0;
}

bool isSymlink(const QString &path) { return kindOf(path) == Kind::Symlink; }
bool isRealDirectory(const QString &path) { return kindOf(path) == Kind::Directory; }

std::optional<Identity> identityOf(const QString &path)
{
    struct stat st;
    if (!lstatOf(path, st))
        return std::nullopt;
    return Identity{st.st_dev, st.st_ino};
}

std::optional<dev_t> deviceOf(const QString &path)
{
    struct stat st;
    if (!lstatOf(path, st))
        return std::nullopt;
    return st.st_dev;
}

std::optional<QStringList> listNames(const QString &dir, bool visibleOnly)
{
    DIR *d = ::opendir(enc(dir).constData());
    if (!d)
        return std::nullopt;
    QStringList names;
    while (dirent *e = ::readdir(d)) {
        const char *n = e->d_name;
        if (n[0] == '.' && (visibleOnly || n[1] == 0 || (n[1] == '.' && n[2] == 0)))
            continue;
        names << QFile::decodeName(n);
    }
    ::closedir(d);
    return names;
}

bool removeRecursively(const QString &path)
{
    struct stat st;
    if (!lstatOf(path, st))
        return false;
    const QByteArray p = enc(path);
    if (!S_ISDIR(st.st_mode))
        return ::unlink(p.constData()) == 0;
    const int fd = ::open(p.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    removeContentsAt(fd, st.st_dev);
    return ::rmdir(p.constData()) == 0;
}

bool renameNoReplace(const QString &from, const QString &to)
{
    return renameNoReplaceAt(AT_FDCWD, enc(from).constData(), AT_FDCWD, enc(to).constData());
}

bool renameNoReplaceAt(int fromDir, const char *from, int toDir, const char *to)
{
    if (::renameat2(fromDir, from, toDir, to, RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    // File systems without RENAME_NOREPLACE: a hard link fails when `to` exists.
    struct stat st;
    if (::fstatat(fromDir, from, &st, AT_SYMLINK_NOFOLLOW) != 0 || S_ISDIR(st.st_mode)) {
        if (::fstatat(toDir, to, &st, AT_SYMLINK_NOFOLLOW) == 0) {
            errno = EEXIST;
            return false;
        }
        return ::renameat(fromDir, from, toDir, to) == 0;
    }
    if (::linkat(fromDir, from, toDir, to, 0) != 0)
        return false;
    return ::unlinkat(fromDir, from, 0) == 0;
}

} // namespace platform::fs
