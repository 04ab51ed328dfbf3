#include "platform/FileSystem.h"

#include <QFile>

#include <string>
#include <vector>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <utility>

namespace platform::fs {

namespace {
QByteArray enc(const QString &p) { return QFile::encodeName(p); }

bool lstatOf(const QByteArray &path, struct stat &st) { return ::lstat(path.constData(), &st) == 0; }
bool lstatOf(const QString &path, struct stat &st) { return lstatOf(enc(path), st); }

// Unlinks the non-folder `name` in `dirfd`, whose status is `st`, and adds it to `r`.
bool unlinkEntry(int dirfd, const char *name, const struct stat &st, Removal &r)
{
    if (::unlinkat(dirfd, name, 0) != 0)
        return errno == ENOENT;
    r.anyRemoved = true;
    // A file with other names elsewhere keeps its blocks until its last link goes.
    if (S_ISREG(st.st_mode) && st.st_nlink == 1)
        r.freedBytes += qint64(st.st_blocks) * 512;
    return true;
}

// Removes every entry of the open directory `dirfd` (which it closes), staying on
// `device`, and adds what went to `r`. Returns true when the directory ended up empty.
bool removeContentsAt(int dirfd, dev_t device, Removal &r)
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
            removeContentsAt(child, device, r);
            if (::unlinkat(fd, name.c_str(), AT_REMOVEDIR) == 0)
                r.anyRemoved = true;
            else
                allGone = false;
        } else if (!unlinkEntry(fd, name.c_str(), st, r)) {
            allGone = false;
        }
    }
    ::closedir(d);
    return allGone;
}

// Splits an absolute path into its components; nullopt for a relative path or one
// with "." or ".." in it.
std::optional<std::vector<std::string>> components(const QByteArray &path)
{
    if (!path.startsWith('/'))
        return std::nullopt;
    std::vector<std::string> parts;
    for (const QByteArray &part : path.split('/')) {
        if (part.isEmpty())
            continue;
        if (part == "." || part == "..")
            return std::nullopt;
        parts.emplace_back(part.constData(), size_t(part.size()));
    }
    return parts;
}

// An O_PATH open with O_NOFOLLOW gives the link itself rather than failing.
UniqueFd refuseLink(UniqueFd fd)
{
    struct stat st;
    if (fd.valid() && (::fstat(fd.get(), &st) != 0 || S_ISLNK(st.st_mode)))
        return {};
    return fd;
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

QString realFolderPath(const QString &path)
{
    char *resolved = ::realpath(enc(path).constData(), nullptr);
    if (!resolved)
        return {};
    const QByteArray real(resolved);
    ::free(resolved);
    struct stat st;
    if (::lstat(real.constData(), &st) != 0 || !S_ISDIR(st.st_mode))
        return {};
    return QFile::decodeName(real);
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

std::optional<QList<QByteArray>> listRawNames(const QByteArray &dir, bool visibleOnly)
{
    DIR *d = ::opendir(dir.constData());
    if (!d)
        return std::nullopt;
    QList<QByteArray> names;
    while (dirent *e = ::readdir(d)) {
        const char *n = e->d_name;
        if (n[0] == '.' && (visibleOnly || n[1] == 0 || (n[1] == '.' && n[2] == 0)))
            continue;
        names << QByteArray(n);
    }
    ::closedir(d);
    return names;
}

std::optional<QStringList> listNames(const QString &dir, bool visibleOnly)
{
    const auto raw = listRawNames(enc(dir), visibleOnly);
    if (!raw)
        return std::nullopt;
    QStringList names;
    names.reserve(raw->size());
    for (const QByteArray &n : *raw)
        names << QFile::decodeName(n);
    return names;
}

Removal removeTree(const QString &path) { return removeTree(enc(path)); }

Removal removeTree(const QByteArray &p)
{
    Removal r;
    struct stat st;
    if (!lstatOf(p, st))
        return r;
    if (!S_ISDIR(st.st_mode)) {
        r.gone = unlinkEntry(AT_FDCWD, p.constData(), st, r) && !existsNoFollow(p);
        return r;
    }
    const int fd = ::open(p.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return r;
    removeContentsAt(fd, st.st_dev, r);
    if (::rmdir(p.constData()) == 0) {
        r.anyRemoved = true;
        r.gone = true;
    }
    return r;
}

bool removeRecursively(const QString &path) { return removeTree(path).gone; }
bool removeRecursively(const QByteArray &path) { return removeTree(path).gone; }

Removal removeFolderIfSame(const QString &path, Identity expected)
{
    Removal r;
    const QByteArray p = enc(path);
    const qsizetype slash = p.lastIndexOf('/');
    const QByteArray name = p.mid(slash + 1);
    if (slash < 0 || name.isEmpty() || name == "." || name == "..")
        return r;
    const UniqueFd parent = openNoFollow(QFile::decodeName(slash == 0 ? QByteArray("/") : p.left(slash)),
                                         O_PATH | O_DIRECTORY);
    if (!parent.valid())
        return r;
    const int fd = ::openat(parent.get(), name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return r;
    struct stat st;
    if (::fstat(fd, &st) != 0 || Identity{st.st_dev, st.st_ino} != expected) {
        ::close(fd);
        return r;
    }
    removeContentsAt(fd, st.st_dev, r);
    // The name must still lead to the folder that was emptied before it is removed.
    struct stat now;
    if (::fstatat(parent.get(), name.constData(), &now, AT_SYMLINK_NOFOLLOW) == 0 && Identity{now.st_dev, now.st_ino} == expected
        && ::unlinkat(parent.get(), name.constData(), AT_REMOVEDIR) == 0) {
        r.anyRemoved = true;
        r.gone = true;
    }
    return r;
}

bool renameNoReplace(const QString &from, const QString &to) { return renameNoReplace(enc(from), enc(to)); }

bool renameNoReplace(const QByteArray &from, const QByteArray &to)
{
    return renameNoReplaceAt(AT_FDCWD, from.constData(), AT_FDCWD, to.constData());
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

bool writeAll(int fd, const QByteArray &bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

bool readAll(int fd, QByteArray &bytes)
{
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        bytes.append(buffer, n);
    }
}

UniqueFd::UniqueFd(UniqueFd &&other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}

UniqueFd &UniqueFd::operator=(UniqueFd &&other) noexcept
{
    if (this != &other) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = std::exchange(other.m_fd, -1);
    }
    return *this;
}

UniqueFd::~UniqueFd()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

UniqueFd openNoFollow(const QString &path, int flags)
{
    const QByteArray p = enc(path);
    if (!components(p))
        return {};
    open_how how{};
    how.flags = quint64(flags | O_NOFOLLOW | O_CLOEXEC);
    how.resolve = RESOLVE_NO_SYMLINKS;
    const long fd = ::syscall(SYS_openat2, AT_FDCWD, p.constData(), &how, sizeof how);
    if (fd >= 0)
        return refuseLink(UniqueFd(int(fd)));
    // Kernels before 5.6, and sandboxes that filter the call.
    if (errno == ENOSYS || errno == EPERM)
        return openNoFollowByComponents(p, flags);
    return {};
}

UniqueFd openNoFollowByComponents(const QByteArray &path, int flags)
{
    const auto parts = components(path);
    if (!parts)
        return {};
    if (parts->empty())
        return refuseLink(UniqueFd(::open("/", flags | O_NOFOLLOW | O_CLOEXEC)));
    UniqueFd dir(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    for (size_t i = 0; i + 1 < parts->size() && dir.valid(); ++i)
        dir = UniqueFd(::openat(dir.get(), (*parts)[i].c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!dir.valid())
        return {};
    return refuseLink(UniqueFd(::openat(dir.get(), parts->back().c_str(), flags | O_NOFOLLOW | O_CLOEXEC)));
}

std::optional<Identity> identityNoFollow(const QString &path)
{
    const UniqueFd fd = openNoFollow(path, O_PATH);
    struct stat st;
    if (!fd.valid() || ::fstat(fd.get(), &st) != 0)
        return std::nullopt;
    return Identity{st.st_dev, st.st_ino};
}

std::optional<FileStamp> stampOf(int fd)
{
    struct stat st;
    if (fd < 0 || ::fstat(fd, &st) != 0)
        return std::nullopt;
    return FileStamp{st.st_dev, st.st_ino, qint64(st.st_size), qint64(st.st_ctim.tv_sec), qint64(st.st_ctim.tv_nsec)};
}

bool stampSettled(const FileStamp &stamp)
{
    // Two seconds covers the coarsest change times met on Linux file systems (FAT)
    // as well as the clock tick of the others.
    constexpr qint64 kMarginSeconds = 2;
    timespec now{};
    if (::clock_gettime(CLOCK_REALTIME_COARSE, &now) != 0)
        return false;
    return stamp.changeSeconds + kMarginSeconds < qint64(now.tv_sec);
}

} // namespace platform::fs
