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

// The identity of the file system that holds `path`: its type and the id it reports
// (which most formats made for drives derive from their own UUID, so it stays when
// the drive is plugged in again and differs between two drives), or its device where
// it reports none. None when it cannot be read; then `error` holds the error number.
std::optional<QString> fileSystemIdentity(const QString &path, int *error = nullptr);

// Tests replace the query (e.g. a tiny volume, or a failing one). Pass {} to restore.
using Query = std::function<std::optional<VolumeFigures>(const QString &path)>;
void setQueryForTesting(Query query);

} // namespace volume
} // namespace platform
