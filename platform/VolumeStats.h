#pragma once

#include <QString>
#include <functional>
#include <optional>

namespace platform {

// Size and free space of the file system that holds a path. Free space is what
// the user may use (f_bavail), not the root-reserved blocks.
struct VolumeFigures
{
    qint64 capacity = 0;
    qint64 free = 0;
    bool operator==(const VolumeFigures &) const = default;
};

namespace volume {

std::optional<VolumeFigures> figuresFor(const QString &path);

// The identity of the file system that holds `path`, which stays when its drive is
// plugged in again under another device number and differs between two drives: its
// type and the UUID it keeps in its superblock, as the kernel or the system's device
// database tells it. Where neither tells one, its type and the id statfs reports
// (which ext4 and Btrfs derive from their UUID, but XFS, F2FS and HFS+ from the device
// number), or its device where it reports none. None when it cannot be read; then
// `error` holds the error number.
std::optional<QString> fileSystemIdentity(const QString &path, int *error = nullptr);

// Whether the file system that holds `path` is the one `identity` names, as
// fileSystemIdentity gives it now or gave it before it read UUIDs. False also when it
// cannot be read; then `error` holds the error number.
bool isFileSystem(const QString &path, const QString &identity, int *error = nullptr);

// Tests replace the query (e.g. a tiny volume, or a failing one). Pass {} to restore.
using Query = std::function<std::optional<VolumeFigures>(const QString &path)>;
void setQueryForTesting(Query query);

// What the system tells of the file system holding a path: the statfs id (with its
// type, as identities before UUIDs were read had it) and the UUID, lower-case
// hexadecimal, empty when none is known.
struct FileSystemReading
{
    QString type;
    QString kernelId;
    QString uuid;
};
// Tests stand in for the drive: a drive plugged in again under another device number
// keeps its UUID and gets another statfs id. The function gives none to read the real
// file system. Pass {} to restore.
using Reading = std::function<std::optional<FileSystemReading>(const QString &path)>;
void setReadingForTesting(Reading reading);

} // namespace volume
} // namespace platform
