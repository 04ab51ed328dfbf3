#include "platform/VolumeStats.h"

#include <QFile>
#include <QMutex>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <libudev.h>
#include <limits>
#include <linux/ioctl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace platform::volume {

namespace {
Query &override()
{
    static Query q;
    return q;
}

QMutex g_readingLock;
Reading g_reading;

qint64 clampedProduct(unsigned long long blocks, unsigned long long size)
{
    constexpr auto max = static_cast<unsigned long long>(std::numeric_limits<qint64>::max());
    if (size != 0 && blocks > max / size)
        return std::numeric_limits<qint64>::max();
    return static_cast<qint64>(blocks * size);
}

// The UUID as lower-case hexadecimal digits alone, so that the kernel's bytes and the
// device database's text compare; empty when it names nothing (all zeros).
QString normalizedUuid(const QString &text)
{
    QString digits;
    for (const QChar c : text) {
        if (c.isLetterOrNumber())
            digits += c.toLower();
    }
    for (const QChar c : std::as_const(digits)) {
        if (c != QLatin1Char('0'))
            return digits;
    }
    return {};
}

// The answer of FS_IOC_GETFSUUID (Linux 6.8 and later, for any file system that keeps
// a UUID): its length, then up to 16 bytes.
struct KernelUuid
{
    unsigned char length;
    unsigned char bytes[16];
};
constexpr unsigned long kGetFileSystemUuid = _IOR(0x15, 0, KernelUuid);

QString uuidFromKernel(const QByteArray &folder)
{
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return {};
    KernelUuid answer{};
    const bool ok = ::ioctl(fd, kGetFileSystemUuid, &answer) == 0 && answer.length <= sizeof answer.bytes;
    ::close(fd);
    if (!ok)
        return {};
    return normalizedUuid(QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(answer.bytes), answer.length).toHex()));
}

// What udev's probe of the block device found (ID_FS_UUID), where udev runs.
QString uuidFromDeviceDatabase(dev_t device)
{
    if (major(device) == 0) // no block device of its own (Btrfs, memory and network file systems)
        return {};
    udev *context = ::udev_new();
    if (!context)
        return {};
    QString uuid;
    if (udev_device *d = ::udev_device_new_from_devnum(context, 'b', device)) {
        uuid = normalizedUuid(QString::fromUtf8(::udev_device_get_property_value(d, "ID_FS_UUID")));
        ::udev_device_unref(d);
    }
    ::udev_unref(context);
    return uuid;
}

std::optional<FileSystemReading> readingOf(const QString &path, int *error)
{
    Reading faked;
    {
        QMutexLocker lock(&g_readingLock);
        faked = g_reading;
    }
    if (faked) {
        if (auto r = faked(path))
            return r;
    }
    const QByteArray p = QFile::encodeName(path);
    struct statfs sf;
    struct stat st;
    if (::statfs(p.constData(), &sf) != 0 || ::stat(p.constData(), &st) != 0) {
        if (error)
            *error = errno;
        return std::nullopt;
    }
    FileSystemReading r;
    unsigned int words[2] = {0, 0};
    static_assert(sizeof(words) == sizeof(sf.f_fsid));
    std::memcpy(words, &sf.f_fsid, sizeof(words));
    r.type = QString::number(qulonglong(sf.f_type), 16);
    r.kernelId = words[0] == 0 && words[1] == 0
                   ? QStringLiteral("dev:") + QString::number(qulonglong(st.st_dev), 16)
                   : QString::number(words[0], 16) + QLatin1Char(':') + QString::number(words[1], 16);
    r.uuid = S_ISDIR(st.st_mode) ? uuidFromKernel(p) : QString();
    if (r.uuid.isEmpty())
        r.uuid = uuidFromDeviceDatabase(st.st_dev);
    return r;
}

QString kernelForm(const FileSystemReading &r) { return r.type + QLatin1Char(':') + r.kernelId; }
const QString kUuidTag = QStringLiteral(":uuid:");

} // namespace

std::optional<VolumeFigures> figuresFor(const QString &path)
{
    if (override())
        return override()(path);
    struct statvfs st;
    if (::statvfs(QFile::encodeName(path).constData(), &st) != 0)
        return std::nullopt;
    return VolumeFigures{clampedProduct(st.f_blocks, st.f_frsize), clampedProduct(st.f_bavail, st.f_frsize)};
}

std::optional<QString> fileSystemIdentity(const QString &path, int *error)
{
    const auto r = readingOf(path, error);
    if (!r)
        return std::nullopt;
    return r->uuid.isEmpty() ? kernelForm(*r) : r->type + kUuidTag + r->uuid;
}

bool isFileSystem(const QString &path, const QString &identity, int *error)
{
    const auto r = readingOf(path, error);
    if (!r || identity.isEmpty())
        return false;
    // Named by its UUID: only that UUID answers, whatever device it is on now.
    if (identity.contains(kUuidTag))
        return !r->uuid.isEmpty() && identity == r->type + kUuidTag + r->uuid;
    // Noted before UUIDs were read: the statfs id, as then.
    return identity == kernelForm(*r);
}

void setQueryForTesting(Query query) { override() = std::move(query); }

void setReadingForTesting(Reading reading)
{
    QMutexLocker lock(&g_readingLock);
    g_reading = std::move(reading);
}

} // namespace platform::volume
