#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>
#include <sys/types.h>

namespace platform {

// The user's Trash: the freedesktop Trash, written by our own code. An item on the
// file system of the home Trash goes to $XDG_DATA_HOME/Trash; an item on another
// file system goes to that file system's own Trash ($topdir/.Trash/$uid when the
// shared folder passes its checks, else $topdir/.Trash-$uid), since moving it home
// would mean copying it.
namespace trash {

enum class TrashError {
    itemMissing,          // nothing at the path
    homeTrashUnavailable, // the home Trash folder cannot be created or opened
    driveTrashUnavailable,// the item's own file system has no Trash we may use
    noFreeName,           // every name tried in the Trash is taken
    infoNotWritten,       // the .trashinfo file could not be written
    moveFailed,           // the item could not be renamed into the Trash
};
QString message(TrashError error);

struct Outcome
{
    bool ok = false;
    QString trashedPath; // where the item landed, when ok
    QString error;       // why it failed, when not ok
    QByteArray trashedRawPath;          // where it landed, as the file system's bytes
    std::optional<TrashError> failure;  // why it failed, when not ok
};

// Moves `path` (a link is moved as the link, never its target) into the Trash of its
// file system. The raw form takes the path's bytes, for names that are not UTF-8.
Outcome moveToTrash(const QString &path);
Outcome moveToTrash(const QByteArray &rawPath);

// Puts a trashed item back at `originalPath`. Never replaces anything there and
// never creates missing parent folders; removes the item's .trashinfo (and its line
// in directorysizes) on success.
bool restore(const QString &trashedPath, const QString &originalPath);
bool restore(const QByteArray &trashedRawPath, const QByteArray &originalRawPath);

// The home Trash's "files" folder (created when missing).
QString homeTrashFilesPath();
// The home Trash folder itself, the one items of the home volume go to; nothing is created.
QString homeTrashPath();

// Which Trash a folder's items belong to: the home Trash when the folder lies on the
// home Trash's file system, else the Trash under `topDirectory`, the top folder of
// the folder's own file system.
struct Placement
{
    bool onHomeTrashVolume = true;
    QByteArray topDirectory;
};
// `folder` is an absolute path with no links in it; `homeTrashDevice` is the device
// of the home Trash folder.
using PlacementFinder = std::function<Placement(const QByteArray &folder, dev_t homeTrashDevice)>;
// Tests: decide the placement without a second file system. Empty restores the real one.
void setPlacementFinderForTesting(PlacementFinder finder);

} // namespace trash
} // namespace platform
