#include "moves/FileOperations.h"

#include "platform/FileSystem.h"
#include "platform/VolumeStats.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {
QByteArray enc(const QString &p) { return QFile::encodeName(p); }

FileOpResult check(int rc) { return rc == 0 ? FileOpResult::success() : FileOpResult::fromErrno(errno); }

bool writeAll(int fd, const char *data, ssize_t n)
{
    while (n > 0) {
        const ssize_t w = ::write(fd, data, size_t(n));
        if (w < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += w;
        n -= w;
    }
    return true;
}
} // namespace

FileOpResult FileOpResult::fromErrno(int error)
{
    FileOpResult r = failure(QString::fromLocal8Bit(std::strerror(error)));
    r.errorNumber = error;
    return r;
}

FileOperations::~FileOperations() = default;

std::shared_ptr<FileOperations> FileOperations::standard()
{
    static const auto ops = std::make_shared<FileOperations>();
    return ops;
}

FileOpResult FileOperations::makeDirectory(const QString &path, mode_t mode)
{
    return check(::mkdir(enc(path).constData(), mode));
}

FileOpResult FileOperations::makePath(const QString &path)
{
    if (platform::fs::isRealDirectory(path))
        return FileOpResult::success();
    if (QDir().mkpath(path) && platform::fs::existsFollow(path))
        return FileOpResult::success();
    FileOpResult failed = FileOpResult::failure(QStringLiteral("Couldn't create the folder ") + path);
    // mkpath keeps no error number: the last step, tried once more, tells why.
    if (::mkdir(enc(path).constData(), 0777) == 0)
        return FileOpResult::success();
    failed.errorNumber = errno;
    return failed;
}

FileOpResult FileOperations::copyFile(const QString &from, const QString &to)
{
    const int in = ::open(enc(from).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (in < 0)
        return FileOpResult::fromErrno(errno);
    struct stat st;
    if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
        const int e = errno;
        ::close(in);
        return S_ISREG(st.st_mode) ? FileOpResult::fromErrno(e) : FileOpResult::failure(QStringLiteral("Not a regular file"));
    }
    const QByteArray target = enc(to);
    const int out = ::open(target.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (out < 0) {
        const int e = errno;
        ::close(in);
        return FileOpResult::fromErrno(e);
    }
    thread_local std::vector<char> buffer(1 << 20);
    int error = 0;
    for (;;) {
        const ssize_t n = ::read(in, buffer.data(), buffer.size());
        if (n == 0)
            break;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            error = errno;
            break;
        }
        if (!writeAll(out, buffer.data(), n)) {
            error = errno;
            break;
        }
    }
    if (error == 0 && ::fchmod(out, st.st_mode & 07777) != 0)
        error = errno;
    if (error == 0) {
        const struct timespec times[2] = {st.st_atim, st.st_mtim};
        if (::futimens(out, times) != 0)
            error = errno;
    }
    ::close(in);
    if (::close(out) != 0 && error == 0)
        error = errno;
    if (error != 0) {
        ::unlink(target.constData());
        return FileOpResult::fromErrno(error);
    }
    return FileOpResult::success();
}

FileOpResult FileOperations::makeSymlink(const QString &target, const QString &linkPath)
{
    return check(::symlink(enc(target).constData(), enc(linkPath).constData()));
}

FileOpResult FileOperations::rename(const QString &from, const QString &to)
{
    if (platform::fs::renameNoReplace(from, to))
        return FileOpResult::success();
    return FileOpResult::fromErrno(errno);
}

FileOpResult FileOperations::removeFile(const QString &path)
{
    return check(::unlink(enc(path).constData()));
}

FileOpResult FileOperations::removeTree(const QString &path)
{
    if (platform::fs::removeRecursively(path))
        return FileOpResult::success();
    return FileOpResult::failure(QStringLiteral("Couldn't remove everything in ") + path);
}

platform::trash::Outcome FileOperations::moveToTrash(const QString &path)
{
    return platform::trash::moveToTrash(path);
}

FileOpResult FileOperations::writeFile(const QString &path, const QByteArray &data)
{
    // Never through a link: one planted at `path` on a drive could lead to any file.
    const int fd = ::open(enc(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0)
        return FileOpResult::fromErrno(errno);
    const bool written = writeAll(fd, data.constData(), data.size());
    const int e = errno;
    if (::close(fd) != 0 && written)
        return FileOpResult::fromErrno(errno);
    return written ? FileOpResult::success() : FileOpResult::fromErrno(e);
}

FileOpResult FileOperations::syncFileSystem(const QString &path)
{
    const int fd = ::open(enc(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return FileOpResult::fromErrno(errno);
    const int rc = ::syncfs(fd);
    const int e = errno;
    ::close(fd);
    return rc == 0 ? FileOpResult::success() : FileOpResult::fromErrno(e);
}

std::optional<qint64> FileOperations::freeSpace(const QString &path)
{
    const auto figures = platform::volume::figuresFor(path);
    if (!figures)
        return std::nullopt;
    return figures->free;
}

platform::bookmarks::Created FileOperations::createBookmark(const QString &folder)
{
    return platform::bookmarks::create(folder);
}

platform::bookmarks::Resolution FileOperations::resolveBookmark(const QByteArray &bookmark)
{
    return platform::bookmarks::resolveChecked(bookmark);
}
