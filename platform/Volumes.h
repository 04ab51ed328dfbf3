#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <optional>
#include <sys/types.h>

class QFileSystemWatcher;
class QSocketNotifier;

namespace platform {

// One mounted file system as the kernel lists it in /proc/self/mountinfo, with what
// /sys/class/block says about the disk under it.
struct MountedVolume
{
    QString mountPoint;     // unescaped path
    QString source;         // the mount source, e.g. "/dev/sdb1"
    QString fileSystemType; // the kernel's type name, e.g. "ext4"
    QString root;           // the part of the file system mounted here ("/" unless a bind mount)
    dev_t device = 0;       // major:minor of the mount
    QString blockDevice;    // name under /sys/class/block; empty for pseudo file systems
    bool isInternal = true; // false when the disk is removable or sits on USB, MMC, FireWire or Thunderbolt
    bool isRemovable = false;
    bool isBrowsable = false; // false for pseudo, loop, bind and duplicate mounts
    bool isReadOnly = false;

    // The mount point's last path component ("/" for the root).
    QString name() const;
    // A readable name of the format ("ext4", "Btrfs", "MS-DOS (FAT32)", ...), none when unknown.
    std::optional<QString> formatDescription() const;

    bool operator==(const MountedVolume &) const = default;
};

namespace volumes {

// Readable format name for a kernel file-system type; none for an empty type.
std::optional<QString> formatDescription(const QString &fileSystemType);

// Parses mountinfo text; `sysfsRoot` stands for "/sys" (tests pass a fake tree).
// The volumes holding `systemPaths` (real paths: "/" and the home folder), and every
// other volume on the same disks, are internal whatever bus the disk sits on.
QList<MountedVolume> parse(const QByteArray &mountInfo, const QString &sysfsRoot,
                           const QStringList &systemPaths = {});

// The volumes mounted now, in the kernel's mount order. An unreadable table gives none.
QList<MountedVolume> mounted();

// The browsable volume mounted exactly at `mountPoint`, if there is one now.
std::optional<MountedVolume> mountedAt(const QString &mountPoint);

// True when `folder` (resolved through links) lies inside the volume mounted at
// `mountPoint` and on its very file system: the mount must be listed now and the
// folder must have the mount point's device. An empty mount folder left on the
// internal disk after an unmount never passes.
bool folderLiesOnVolume(const QString &folder, const QString &mountPoint);

// The mount table and the sysfs tree in use ("/proc/self/mountinfo" and "/sys").
QString mountInfoPath();
QString sysfsRoot();
// Tests point both at fixtures; empty strings restore the real ones.
void setSourcesForTesting(const QString &mountInfoPath, const QString &sysfsRoot);

} // namespace volumes

// Reports that something was mounted or unmounted. The kernel's mount table is
// watched by polling it for priority events; a plain file (tests) is watched for
// changes instead.
class VolumeMonitor : public QObject
{
    Q_OBJECT
public:
    explicit VolumeMonitor(QObject *parent = nullptr);
    ~VolumeMonitor() override;

signals:
    void mountsChanged();

private:
    void onKernelEvent();
    void onFileChanged(const QString &path);

    int m_fd = -1;
    QString m_path;
    QSocketNotifier *m_notifier = nullptr;
    QFileSystemWatcher *m_watcher = nullptr;
};

} // namespace platform
