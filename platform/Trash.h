#pragma once

#include <QByteArray>
#include <QString>

#include "platform/FileSystem.h"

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
    itemChanged,          // another item than the one checked is at the path
    folderNotSafe,        // the item's folder lies behind a link
};
QString message(TrashError error);

struct Outcome
{
    bool ok = false;
    QString trashedPath; // where the item landed, when ok
    QString error;       // why it failed, when not ok
    QByteArray trashedRawPath;          // where it landed, as the file system's bytes
    std::optional<TrashError> failure;  // why it failed, when not ok
    QString systemReason;               // what the system said when it refused the move, if it did
};

// Moves `path` (a link is moved as the link, never its target) into the Trash of its
// file system. The folder holding it is opened once, with no link on the way below
// the home folder (see fs::openBelowHome), and the item is renamed from that folder
// into the Trash's files/ folder, both held open: a folder swapped for a link
// meanwhile redirects nothing. With `expected`, only that very item goes; another
// item found under its name fails with itemChanged. The raw form takes the path's
// bytes, for names that are not UTF-8.
//
// `recordedName`, when given, is the name the item is trashed as: an item set aside
// under a temporary name beside its own place goes to the Trash as the item it was,
// its Trash name made from `recordedName` and its Path= naming `recordedName` in the
// same folder, which is what a file manager shows and restores.
Outcome moveToTrash(const QString &path, std::optional<fs::Identity> expected = std::nullopt,
                    const QString &recordedName = {});
Outcome moveToTrash(const QByteArray &rawPath, std::optional<fs::Identity> expected = std::nullopt,
                    const QByteArray &recordedName = {});
// The same for the entry `name` of the open folder `folder`; `folderPath` is where
// the caller opened it (used to name it when the system cannot say where it lies).
// With `recordedName`, the item is recorded (and restored) under that name of the
// folder rather than `name`, which is a hidden name of ours it was set aside under;
// with `recordedIn` too, under that name of the open folder `recordedIn`, which holds
// `folder` (a staging folder of ours the item was moved into).
Outcome moveToTrashAt(int folder, const QByteArray &folderPath, const QByteArray &name,
                      std::optional<fs::Identity> expected = std::nullopt, const QByteArray &recordedName = {},
                      int recordedIn = -1);

// Puts a trashed item back at `originalPath`. Takes it only from the files/ folder
// of a Trash of ours that passes the checks made when trashing (the home Trash, or
// the user's own real folder in a drive's .Trash or its .Trash-$uid, no link on the
// way) and moves it from that opened folder into the original folder, opened with no
// link below the home folder. Never replaces anything there and never creates
// missing parent folders; removes the item's .trashinfo (and its line in
// directorysizes) from the same Trash on success.
bool restore(const QString &trashedPath, const QString &originalPath);
bool restore(const QByteArray &trashedRawPath, const QByteArray &originalRawPath);

// Where the very item `identity`, which was in the folder holding `originalPath`, is
// now in the Trash that folder's items go to (the home Trash, or its file system's
// own); none when it is not there. For telling where an item went when a crash came
// right after it was trashed.
std::optional<QString> findTrashed(const QString &originalPath, fs::Identity identity);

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
