#include "platform/FileCopy.h"

#include "platform/DeepPath.h"
#include "platform/FileSystem.h"
#include "platform/Removal.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

namespace platform::fs {

namespace {

namespace deep = platform::deep;

// Closes a descriptor on every way out.
class Fd
{
public:
    explicit Fd(int fd) : m_fd(fd) {}
    ~Fd()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }
    // Closes now and reports the error close() gives (a late write error).
    int close()
    {
        const int fd = m_fd;
        m_fd = -1;
        return fd >= 0 && ::close(fd) != 0 ? errno : 0;
    }

private:
    int m_fd;
};

std::vector<char> &buffer()
{
    thread_local std::vector<char> b(1 << 20);
    return b;
}

// Copies [offset, end) at the same offsets, in the kernel where it can.
int copyRange(int in, int out, off_t offset, off_t end)
{
    bool kernel = true;
    while (offset < end) {
        const size_t want = size_t(std::min<off_t>(end - offset, off_t(1) << 30));
        if (kernel) {
            off_t inOff = offset, outOff = offset;
            const ssize_t n = ::copy_file_range(in, &inOff, out, &outOff, want, 0);
            if (n > 0) {
                offset += n;
                continue;
            }
            if (n == 0)
                return 0; // the file got shorter while it was copied; the checks later see it
            if (errno == EINTR)
                continue;
            if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP && errno != EBADF
                && errno != ETXTBSY)
                return errno;
            kernel = false; // not between these two file systems: read and write instead
        }
        auto &buf = buffer();
        const ssize_t n = ::pread(in, buf.data(), std::min(want, buf.size()), offset);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (n == 0)
            return 0;
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::pwrite(out, buf.data() + done, size_t(n - done), offset + done);
            if (w < 0) {
                if (errno == EINTR)
                    continue;
                return errno;
            }
            done += w;
        }
        offset += n;
    }
    return 0;
}

// Copies the data of a file of `size` bytes, skipping its holes.
int copyData(int in, int out, off_t size)
{
    off_t offset = 0;
    while (offset < size) {
        const off_t data = ::lseek(in, offset, SEEK_DATA);
        if (data < 0) {
            if (errno == ENXIO)
                break; // only a hole remains
            // No hole finding here: copy the rest as it reads.
            return copyRange(in, out, offset, size);
        }
        if (data >= size)
            break;
        off_t hole = ::lseek(in, data, SEEK_HOLE);
        if (hole < 0 || hole > size)
            hole = size;
        if (const int e = copyRange(in, out, data, hole))
            return e;
        offset = hole;
    }
    // The length, with any hole at the end.
    return ::ftruncate(out, size) == 0 ? 0 : errno;
}

// The attributes a copy carries: the user's own, and the POSIX ACLs.
QStringList copyAttributes(int in, int out)
{
    QStringList notKept;
    QByteArray names;
    for (;;) {
        const ssize_t size = ::flistxattr(in, nullptr, 0);
        if (size <= 0)
            return notKept; // none, or a file system without attributes
        names.resize(size);
        const ssize_t got = ::flistxattr(in, names.data(), size_t(size));
        if (got >= 0) {
            names.truncate(got);
            break;
        }
        if (errno != ERANGE)
            return notKept;
    }
    QByteArray value;
    for (qsizetype i = 0; i < names.size();) {
        const char *name = names.constData() + i;
        i += qsizetype(std::strlen(name)) + 1;
        if (!isCopiedAttribute(name))
            continue;
        ssize_t size = ::fgetxattr(in, name, nullptr, 0);
        bool read = false;
        while (size >= 0) {
            value.resize(size);
            const ssize_t got = ::fgetxattr(in, name, value.data(), size_t(size));
            if (got >= 0) {
                value.truncate(got);
                read = true;
                break;
            }
            if (errno != ERANGE)
                break;
            size = ::fgetxattr(in, name, nullptr, 0);
        }
        if (!read) {
            if (errno != ENODATA) // removed meanwhile: nothing to carry
                notKept << QString::fromUtf8(name);
            continue;
        }
        if (::fsetxattr(out, name, value.constData(), size_t(value.size()), 0) != 0)
            notKept << QString::fromUtf8(name);
    }
    return notKept;
}

} // namespace

bool isCopiedAttribute(const char *name)
{
    return std::strncmp(name, "user.", 5) == 0 || std::strcmp(name, "system.posix_acl_access") == 0
        || std::strcmp(name, "system.posix_acl_default") == 0;
}

CopyOutcome copyRegularFileAt(int fromDir, const char *fromName, int toDir, const char *toName)
{
    CopyOutcome result;
    // Whatever the name holds by now, without waiting: only a regular file is read.
    UniqueFd in = openToReadAt(fromDir, fromName);
    // A file another program holds a lease on opens once that program lets go of it,
    // which the first try asked of it: waited for as a blocking open would (the kernel
    // gives it 45 seconds by default), a pipe never is.
    constexpr int kLeaseBreakMs = 45000, kTryEveryMs = 10;
    for (int waited = 0; !in.valid() && errno == EWOULDBLOCK && waited < kLeaseBreakMs; waited += kTryEveryMs) {
        const struct timespec pause{0, kTryEveryMs * 1000000L};
        ::nanosleep(&pause, nullptr);
        in = openToReadAt(fromDir, fromName);
    }
    if (!in.valid()) {
        result.error = errno;
        result.notRegular = errno == ELOOP || errno == ENXIO;
        return result;
    }
    struct stat st;
    if (::fstat(in.get(), &st) != 0) {
        result.error = errno;
        return result;
    }
    if (!S_ISREG(st.st_mode)) {
        result.notRegular = true;
        result.error = EINVAL;
        return result;
    }
    // Its data is read as any file's (a FUSE file system is handed the flag).
    const int flags = ::fcntl(in.get(), F_GETFL);
    if (flags < 0 || ::fcntl(in.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) {
        result.error = errno;
        return result;
    }
    // The copy is made in, and on failure removed from, the one folder given: a folder
    // swapped for a link meanwhile cannot send the removal elsewhere.
    Fd out(::openat(toDir, toName, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    struct stat made;
    if (!out.valid() || ::fstat(out.get(), &made) != 0) {
        result.error = errno;
        return result;
    }
    int error = copyData(in.get(), out.get(), st.st_size);
    if (error == 0 && ::fchmod(out.get(), st.st_mode & 07777) != 0)
        error = errno;
    if (error == 0)
        result.notKept = copyAttributes(in.get(), out.get());
    if (error == 0) {
        // Last: every write above moves the modification time.
        const struct timespec times[2] = {st.st_atim, st.st_mtim};
        if (::futimens(out.get(), times) != 0)
            error = errno;
    }
    if (const int closing = out.close(); error == 0)
        error = closing;
    if (error != 0) {
        // Only the copy made here goes: the name may hold another file by now.
        const QByteArray name(toName);
        beforeAct(name);
        removeChecked(toDir, name, Identity{made.st_dev, made.st_ino});
        result.error = error;
        result.notKept.clear();
    }
    return result;
}

CopyOutcome copyFolderMetadataAt(int fromDir, const char *fromName, int toDir, const char *toName)
{
    CopyOutcome result;
    Fd in(::openat(fromDir, fromName, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    Fd out(::openat(toDir, toName, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st;
    if (!in.valid() || !out.valid() || ::fstat(in.get(), &st) != 0) {
        result.error = errno;
        return result;
    }
    if (::fchmod(out.get(), st.st_mode & 07777) != 0) {
        result.error = errno;
        return result;
    }
    result.notKept = copyAttributes(in.get(), out.get());
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    if (::futimens(out.get(), times) != 0)
        result.error = errno;
    return result;
}

int exchange(const QByteArray &a, const QByteArray &b)
{
    return deep::rename(a, b, RENAME_EXCHANGE) == 0 ? 0 : errno;
}

int syncFileSystem(const QByteArray &path)
{
    Fd fd(::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.valid())
        return errno;
    return ::syncfs(fd.get()) == 0 ? 0 : errno;
}

} // namespace platform::fs
