#pragma once

#include <QString>

namespace platform {

// The user's Trash (freedesktop Trash on Linux).
namespace trash {

struct Outcome
{
    bool ok = false;
    QString trashedPath; // where the item landed, when ok
    QString error;       // why it failed, when not ok
};

// Moves `path` (a link is moved as the link) into the Trash of its volume.
Outcome moveToTrash(const QString &path);

// Puts a trashed item back at `originalPath`. Never replaces anything there and
// never creates missing parent folders; removes the item's .trashinfo on success.
bool restore(const QString &trashedPath, const QString &originalPath);

// The home Trash's "files" folder (created when missing).
QString homeTrashFilesPath();
// The home Trash folder itself, the one items of the home volume go to; nothing is created.
QString homeTrashPath();

} // namespace trash
} // namespace platform
