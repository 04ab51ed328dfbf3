#include "platform/FileSystem.h"

#include <QFile>

#include <algorithm>
#include <string>
#include <vector>

#include <cerrno>
#include <climits>
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::fs {

namespace {
QByteArray enc(const QString &p) { return QFile::encodeName(p); }

bool lstatOf(const QByteArray &path, struct stat &st) { return ::lstat(path.constData(), &st) == 0; }
bool lstatOf(const QString &path, struct stat &st) { return lstatOf(enc(path), st); }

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

Kind kindOf(const QString &path) { return kindOf(enc(path)); }

Kind kindOf(const QByteArray &path)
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
bool existsNoFollow(const QByteArray &path) { return kindOf(path) != Kind::Missing; }

bool existsFollow(const QString &path)
{
    struct stat st;
    return ::stat(enc(path).constData(), &st) == 0;
}

bool isSymlink(const QString &path) { return kindOf(path) == Kind::Symlink; }
bool isRealDirectory(const QString &path) { return kindOf(path) == Kind::Directory; }

std::optional<Identity> identityOf(const QString &path) { return identityOf(enc(path)); }

std::optional<Identity> identityOf(const QByteArray &path)
{
    struct stat st;
    if (!lstatOf(path, st))
        return std::nullopt;
    return Identity{st.st_dev, st.st_ino};
}

std::optional<QByteArray> readLink(const QByteArray &path)
{
    struct stat st;
    if (!lstatOf(path, st) || !S_ISLNK(st.st_mode))
        return std::nullopt;
    // The size lstat reports may be 0 (some file systems) or out of date: grow until it fits.
    for (qsizetype size = std::max<qsizetype>(qsizetype(st.st_size) + 1, 256); size <= (1 << 20); size *= 4) {
        QByteArray buf(size, Qt::Uninitialized);
        const ssize_t n = ::readlink(path.constData(), buf.data(), size_t(size));
        if (n < 0)
            return std::nullopt;
        if (n < size) {
            buf.truncate(n);
            return buf;
        }
    }
    return std::nullopt;
}

std::optional<dev_t> deviceOf(const QString &path)
{
    struct stat st;
    if (!lstatOf(path, st))
        return std::nullopt;
    return st.st_dev;
}

QString fittedName(const QString &prefix, const QString &name, const QString &suffix)
{
    constexpr qsizetype kMaxNameBytes = NAME_MAX;
    QString middle = name;
    const qsizetype fixed = enc(prefix).size() + enc(suffix).size();
    while (!middle.isEmpty() && fixed + enc(middle).size() > kMaxNameBytes) {
        middle.chop(1);
        if (!middle.isEmpty() && middle.back().isHighSurrogate())
            middle.chop(1);
    }
    return prefix + middle + suffix;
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

bool removeRecursively(const QString &path) { return removeRecursively(enc(path)); }

bool removeRecursively(const QByteArray &p)
{
    struct stat st;
    if (!lstatOf(p, st))
        return false;
    if (!S_ISDIR(st.st_mode))
        return ::unlink(p.constData()) == 0;
    const int fd = ::open(p.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    removeContentsAt(fd, st.st_dev);
    return ::rmdir(p.constData()) == 0;
}

bool renameNoReplace(const QString &from, const QString &to) { return renameNoReplace(enc(from), enc(to)); }

bool renameNoReplace(const QByteArray &f, const QByteArray &t)
{
    if (::renameat2(AT_FDCWD, f.constData(), AT_FDCWD, t.constData(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    // File systems without RENAME_NOREPLACE: a hard link fails when `to` exists.
    struct stat st;
    if (!lstatOf(f, st) || S_ISDIR(st.st_mode)) {
        if (::lstat(t.constData(), &st) == 0)
            return false;
        return ::rename(f.constData(), t.constData()) == 0;
    }
    if (::link(f.constData(), t.constData()) != 0)
        return false;
    return ::unlink(f.constData()) == 0;
}

} // namespace platform::fs
