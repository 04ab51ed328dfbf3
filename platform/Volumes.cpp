/*
 * Lists the mounted file systems and reports changes to that list. mounted() reads the kernel's
 * mount table (or a test fixture), and parse() turns each line into a MountedVolume, adding what
 * the sysfs tree says about the disk beneath it: its block device, the whole disk behind
 * partitions and mapped devices, and whether that disk is removable or on an external bus. A
 * second pass marks as internal every volume on a disk that holds the root or home folder.
 * mountedAt() and folderLiesOnVolume() build on mounted(). VolumeMonitor emits mountsChanged when
 * the table changes. Test overrides live in one static shared by mountInfoPath() and sysfsRoot().
 */
#include "platform/Volumes.h"

#include "platform/FileSystem.h"
#include "platform/Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QSet>
#include <QSocketNotifier>

#include <fcntl.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace platform {

namespace {

// Fixture paths set by tests; an empty field means the real source is used.
struct Sources
{
    QString mountInfo;
    QString sysfs;
};

// A function-local static, built on first use and shared by both path getters.
Sources &overrides()
{
    static Sources s;
    return s;
}

// mountinfo escapes blanks, tabs, new lines and backslashes as \ooo.
QString unescape(const QByteArray &field)
{
    QByteArray out;
    out.reserve(field.size());
    for (qsizetype i = 0; i < field.size(); ++i) {
        // A backslash needs three characters after it to be an escape; "\040" becomes a blank
        // (octal 40 = 32). A shorter tail, or digits that are not octal such as "\089", is copied
        // as it is.
        if (field[i] == '\\' && i + 3 < field.size()) {
            const QByteArray oct = field.mid(i + 1, 3);
            bool ok = false;
            const int v = oct.toInt(&ok, 8);
            if (ok && oct.size() == 3) {
                out.append(char(v));
                i += 3;
                continue;
            }
        }
        out.append(field[i]);
    }
    // Decoding comes after unescaping, so a multi-byte file name split across escapes is decoded
    // whole.
    return QFile::decodeName(out);
}

QByteArray readSmallFile(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    // Trimmed because sysfs attribute files end in a new line, which would otherwise spoil
    // comparisons such as "8:17" or "1".
    return f.read(4096).trimmed();
}

// The block device's name under class/block: found by its major:minor, or, for file
// systems that report an anonymous device (Btrfs), by the mount source.
QString blockDeviceName(const QString &sysfs, dev_t device, const QString &source)
{
    const QString classBlock = sysfs + QStringLiteral("/class/block");
    // A real device number: each class/block entry's dev file is compared with "major:minor"
    // (device 8:17 looks for "8:17"). Gives empty when nothing matches or the folder cannot be
    // listed.
    if (major(device) != 0) {
        const QByteArray want = QByteArray::number(major(device)) + ':' + QByteArray::number(minor(device));
        const auto names = fs::listNames(classBlock, false);
        if (names) {
            for (const QString &n : *names) {
                if (readSmallFile(classBlock + QLatin1Char('/') + n + QStringLiteral("/dev")) == want)
                    return n;
            }
        }
        return {};
    }
    // Anonymous device: only a /dev/ source can name a block device. Links such as a /dev/mapper
    // name are resolved to the kernel's name first, and the source is used as given when it cannot
    // be resolved.
    if (!source.startsWith(QLatin1String("/dev/")))
        return {};
    QString resolved = QFileInfo(source).canonicalFilePath();
    if (resolved.isEmpty())
        resolved = source;
    const QString name = QFileInfo(resolved).fileName();
    if (!name.isEmpty() && fs::existsFollow(classBlock + QLatin1Char('/') + name))
        return name;
    return {};
}

// The sysfs folder of the whole disk under a block device: a partition's parent,
// and for a mapped device (encryption, RAID) the disk under its first slave.
QString diskFolder(const QString &sysfs, const QString &name, int depth = 0)
{
    // Resolving the class/block link leads into the devices tree, where a partition's folder sits
    // inside its disk's folder.
    QString path = QFileInfo(sysfs + QStringLiteral("/class/block/") + name).canonicalFilePath();
    if (path.isEmpty())
        return {};
    if (fs::existsFollow(path + QStringLiteral("/partition")))
        path = QFileInfo(path).absolutePath();
    // The depth limit stops recursion after four levels of stacked devices. Slaves are sorted so
    // the same one is chosen each time. When the slave leads nowhere, the mapped device's own
    // folder is the answer.
    if (depth < 4) {
        const auto slaves = fs::listNames(path + QStringLiteral("/slaves"), true);
        if (slaves && !slaves->isEmpty()) {
            QStringList sorted = *slaves;
            sorted.sort();
            const QString under = diskFolder(sysfs, sorted.first(), depth + 1);
            if (!under.isEmpty())
                return under;
        }
    }
    return path;
}

// Any path component naming a USB, MMC, FireWire or Thunderbolt bus, or "fw" followed by a digit,
// counts as external. A path through ".../usb2/2-1/..." gives true.
bool onExternalBus(const QString &diskPath)
{
    const auto parts = diskPath.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (const QString &p : parts) {
        if (p.startsWith(QLatin1String("usb")) || p.startsWith(QLatin1String("mmc"))
            || p.startsWith(QLatin1String("firewire")) || p.startsWith(QLatin1String("thunderbolt")))
            return true;
        if (p.size() > 2 && p.startsWith(QLatin1String("fw")) && p.at(2).isDigit())
            return true;
    }
    return false;
}

// Matches whole comma-separated items only, so "errors=remount-ro" does not count as "ro".
bool hasOption(const QByteArray &options, const char *option)
{
    const auto list = options.split(',');
    for (const QByteArray &o : list) {
        if (o == option)
            return true;
    }
    return false;
}

} // namespace

QString MountedVolume::name() const
{
    // The root has no last component (fileName would be empty), so "/" stands for itself.
    if (mountPoint == QLatin1String("/"))
        return mountPoint;
    return QFileInfo(mountPoint).fileName();
}

std::optional<QString> MountedVolume::formatDescription() const
{
    return volumes::formatDescription(fileSystemType);
}

namespace volumes {

std::optional<QString> formatDescription(const QString &type)
{
    static const QHash<QString, QString> names = {
        {QStringLiteral("ext2"), QStringLiteral("ext2")},
        {QStringLiteral("ext3"), QStringLiteral("ext3")},
        {QStringLiteral("ext4"), QStringLiteral("ext4")},
        {QStringLiteral("btrfs"), QStringLiteral("Btrfs")},
        {QStringLiteral("xfs"), QStringLiteral("XFS")},
        {QStringLiteral("f2fs"), QStringLiteral("F2FS")},
        {QStringLiteral("vfat"), QStringLiteral("MS-DOS (FAT32)")},
        {QStringLiteral("msdos"), QStringLiteral("MS-DOS (FAT)")},
        {QStringLiteral("exfat"), QStringLiteral("ExFAT")},
        {QStringLiteral("ntfs"), QStringLiteral("NTFS")},
        {QStringLiteral("ntfs3"), QStringLiteral("NTFS")},
        {QStringLiteral("hfsplus"), QStringLiteral("Mac OS Extended")},
        {QStringLiteral("hfs"), QStringLiteral("Mac OS Standard")},
        {QStringLiteral("apfs"), QStringLiteral("APFS")},
    };
    if (type.isEmpty())
        return std::nullopt;
    // A type missing from the table is returned unchanged, so only an empty type gives none.
    return names.value(type, type);
}

QList<MountedVolume> parse(const QByteArray &mountInfo, const QString &sysfs, const QStringList &systemPaths)
{
    QList<MountedVolume> out;
    QStringList disks; // the sysfs folder of each volume's disk, empty for none
    QSet<dev_t> seenDevices;
    const auto lines = mountInfo.split('\n');
    for (const QByteArray &line : lines) {
        const auto f = line.split(' ');
        // id parent major:minor root mountpoint options [optional...] - type source superoptions
        const qsizetype dash = f.indexOf(QByteArray("-"));
        // Six fixed fields come before any optional ones, so the "-" separator sits at index 6 or
        // later, and the type and source must follow it. Blank or short lines are skipped.
        if (dash < 6 || dash + 2 >= f.size())
            continue;
        const auto mm = f[2].split(':');
        if (mm.size() != 2)
            continue;
        bool okMajor = false, okMinor = false;
        const uint maj = mm[0].toUInt(&okMajor), min = mm[1].toUInt(&okMinor);
        if (!okMajor || !okMinor)
            continue;
        MountedVolume v;
        v.device = makedev(maj, min);
        v.root = unescape(f[3]);
        v.mountPoint = unescape(f[4]);
        v.fileSystemType = unescape(f[dash + 1]);
        v.source = unescape(f[dash + 2]);
        const QByteArray superOptions = dash + 3 < f.size() ? f[dash + 3] : QByteArray();
        // Read-only when either the mount's own options or the file system's super options hold
        // "ro".
        v.isReadOnly = hasOption(f[5], "ro") || hasOption(superOptions, "ro");
        v.blockDevice = blockDeviceName(sysfs, v.device, v.source);

        const bool pseudo = v.blockDevice.isEmpty();
        const bool loop = v.blockDevice.startsWith(QLatin1String("loop"));
        // A bind mount shows a sub-folder as its root; Btrfs shows its subvolume there.
        const bool bind = v.root != QLatin1String("/") && v.fileSystemType != QLatin1String("btrfs");
        // Only the first mount of a device is browsable. If /dev/sda1 is mounted at /mnt and again
        // at /media, the second one is marked as a duplicate.
        const bool duplicate = !pseudo && seenDevices.contains(v.device);
        if (!pseudo)
            seenDevices.insert(v.device);
        v.isBrowsable = !pseudo && !loop && !bind && !duplicate;

        QString disk;
        if (!pseudo) {
            disk = diskFolder(sysfs, v.blockDevice);
            // Removable only when the disk's sysfs "removable" file reads exactly "1".
            v.isRemovable = !disk.isEmpty() && readSmallFile(disk + QStringLiteral("/removable")) == "1";
            // Pseudo file systems keep the struct's default and stay internal.
            v.isInternal = !(v.isRemovable || onExternalBus(disk));
        }
        out.append(v);
        // disks stays parallel to out, one entry per volume at the same index, so the pass below
        // can find each volume's disk.
        disks.append(disk);
    }

    // A machine that starts from an SD card or eMMC has its system on an MMC bus: the
    // disk that holds the system or the home folder is never an external drive.
    QSet<QString> systemDisks;
    for (const QString &path : systemPaths) {
        qsizetype holder = -1;
        for (qsizetype i = 0; i < out.size(); ++i) {
            const QString &mount = out[i].mountPoint;
            const bool holds = isSameOrInside(path, mount);
            // The longest mount point holding the path wins; of equal ones the last mounted.
            if (holds && (holder < 0 || mount.size() >= out[holder].mountPoint.size()))
                holder = i;
        }
        if (holder < 0)
            continue;
        out[holder].isInternal = true;
        if (!disks[holder].isEmpty())
            systemDisks.insert(disks[holder]);
    }
    // Every volume on a system disk becomes internal, even when the disk sits on USB or MMC.
    for (qsizetype i = 0; i < out.size(); ++i) {
        if (systemDisks.contains(disks[i]))
            out[i].isInternal = true;
    }
    return out;
}

QString mountInfoPath()
{
    const QString o = overrides().mountInfo;
    return o.isEmpty() ? QStringLiteral("/proc/self/mountinfo") : o;
}

QString sysfsRoot()
{
    const QString o = overrides().sysfs;
    return o.isEmpty() ? QStringLiteral("/sys") : o;
}

void setSourcesForTesting(const QString &mountInfo, const QString &sysfs)
{
    overrides() = Sources{mountInfo, sysfs};
}

QList<MountedVolume> mounted()
{
    QFile f(mountInfoPath());
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QStringList systemPaths{QStringLiteral("/")};
    // The home folder is added only when its real path can be found.
    if (const QString home = fs::realFolderPath(homePath()); !home.isEmpty())
        systemPaths << home;
    // /proc files report no size: read to the end.
    return parse(f.readAll(), sysfsRoot(), systemPaths);
}

std::optional<MountedVolume> mountedAt(const QString &mountPoint)
{
    // Cleaned so that "/mnt/x/" matches the table's "/mnt/x".
    const QString want = QDir::cleanPath(mountPoint);
    const auto all = mounted();
    // The last mount at a path hides the earlier ones.
    for (auto it = all.crbegin(); it != all.crend(); ++it) {
        if (it->mountPoint == want)
            return it->isBrowsable ? std::optional<MountedVolume>(*it) : std::nullopt;
    }
    return std::nullopt;
}

bool folderLiesOnVolume(const QString &folder, const QString &mountPoint)
{
    const QString mount = QDir::cleanPath(mountPoint);
    if (!mountedAt(mount))
        return false;
    const QString resolved = QFileInfo(folder).canonicalFilePath();
    const QString resolvedMount = QFileInfo(mount).canonicalFilePath();
    if (resolved.isEmpty() || resolvedMount.isEmpty())
        return false;
    // The trailing slash keeps "/mnt/usb2" from counting as inside "/mnt/usb". The root already
    // ends with one.
    const QString prefix = resolvedMount.endsWith(QLatin1Char('/')) ? resolvedMount : resolvedMount + QLatin1Char('/');
    if (resolved != resolvedMount && !resolved.startsWith(prefix))
        return false;
    // Equal devices rule out a folder that lies on another file system mounted beneath the mount
    // point.
    const auto folderDevice = fs::deviceOf(resolved);
    const auto mountDevice = fs::deviceOf(resolvedMount);
    return folderDevice && mountDevice && *folderDevice == *mountDevice;
}

} // namespace volumes

VolumeMonitor::VolumeMonitor(QObject *parent)
    : QObject(parent), m_path(volumes::mountInfoPath())
{
    // If the table cannot be opened, no notifier is made and nothing is watched. The function
    // returns either way, so a /proc path never gets a file watcher.
    if (m_path.startsWith(QLatin1String("/proc/"))) {
        // The kernel flags a changed mount table as a priority event on an open handle.
        m_fd = ::open(QFile::encodeName(m_path).constData(), O_RDONLY | O_CLOEXEC);
        if (m_fd >= 0) {
            m_notifier = new QSocketNotifier(m_fd, QSocketNotifier::Exception, this);
            connect(m_notifier, &QSocketNotifier::activated, this, &VolumeMonitor::onKernelEvent);
        }
        return;
    }
    m_watcher = new QFileSystemWatcher(this);
    m_watcher->addPath(m_path);
    connect(m_watcher, &QFileSystemWatcher::fileChanged, this, &VolumeMonitor::onFileChanged);
}

VolumeMonitor::~VolumeMonitor()
{
    // The notifier is deleted before its descriptor is closed, so it never watches a closed
    // descriptor.
    delete m_notifier;
    if (m_fd >= 0)
        ::close(m_fd);
}

void VolumeMonitor::onKernelEvent()
{
    // Reading the table to its end acknowledges the event.
    char buffer[4096];
    ::lseek(m_fd, 0, SEEK_SET);
    while (::read(m_fd, buffer, sizeof buffer) > 0) {
    }
    emit mountsChanged();
}

void VolumeMonitor::onFileChanged(const QString &path)
{
    // A file replaced by a rename drops out of the watch list: watch it again.
    if (!m_watcher->files().contains(path) && QFileInfo::exists(path))
        m_watcher->addPath(path);
    emit mountsChanged();
}

} // namespace platform
