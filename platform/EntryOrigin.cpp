#include "platform/EntryOrigin.h"

#include <cstring>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace platform::fs {

std::optional<EntryStatus> entryStatus(const QByteArray &path)
{
    struct statx sx;
    if (::statx(AT_FDCWD, path.constData(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0)
        return std::nullopt;
    EntryStatus status;
    status.identity = Identity{makedev(sx.stx_dev_major, sx.stx_dev_minor), sx.stx_ino};
    status.kind = kindOfMode(sx.stx_mode);
    status.own = sx.stx_uid == ::geteuid();
    if (sx.stx_mask & STATX_BTIME)
        status.bornNs = qint64(sx.stx_btime.tv_sec) * 1000000000 + sx.stx_btime.tv_nsec;
    return status;
}

std::optional<quint32> generationOf(const QByteArray &path, Identity expected)
{
    // Only a file or a folder is opened: a device's open may act, a pipe's or a
    // socket's tells nothing. The ioctl needs a real descriptor, not an O_PATH one; a
    // file another program holds a lease on is not waited for.
    struct stat st;
    if (::lstat(path.constData(), &st) != 0 || Identity{st.st_dev, st.st_ino} != expected
        || !(S_ISDIR(st.st_mode) || S_ISREG(st.st_mode)))
        return std::nullopt;
    const int flags = O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC | (S_ISDIR(st.st_mode) ? O_DIRECTORY : 0);
    const UniqueFd fd(::open(path.constData(), flags));
    if (!fd.valid() || ::fstat(fd.get(), &st) != 0 || Identity{st.st_dev, st.st_ino} != expected)
        return std::nullopt;
    // Declared as a long, written as an int by every file system that answers.
    long answer = 0;
    if (::ioctl(fd.get(), FS_IOC_GETVERSION, &answer) != 0)
        return std::nullopt;
    quint32 generation = 0;
    std::memcpy(&generation, &answer, sizeof generation);
    return generation;
}

} // namespace platform::fs
