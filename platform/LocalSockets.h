#pragma once

#include <QString>
#include <QtGlobal>

namespace platform::localsocket {

// The folder for this program's local sockets, private to the user (see
// PrivateFolder): "app.halvery.Halvery" inside $XDG_RUNTIME_DIR when that is the
// user's own private folder, else "app.halvery.Halvery-" + the user's id inside the
// temporary folder. Both are off the home folder's disk, so a full or read-only home
// does not keep a socket from being made. Empty when neither could be had (another
// user holds the name and it cannot be set aside).
QString privateFolderPath();

// Something at `path` is a socket of this user's, and not a link.
bool isOwnSocket(const QString &path);

// The process at the other end of the connected local socket `descriptor` runs as
// this user (its credentials as the kernel gave them at connect or listen time).
bool peerIsThisUser(qintptr descriptor);

} // namespace platform::localsocket
