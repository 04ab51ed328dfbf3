#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace platform {

// Copying files and their metadata faithfully, on the file system's own bytes.
namespace fs {

struct CopyOutcome
{
    int error = 0;         // errno of the failure; 0 when the copy was made
    // What is at the source's name is not a regular file (a link, a folder, a pipe, a
    // socket or a device) when it is opened; nothing was made.
    bool notRegular = false;
    // Extended attributes the destination refused (by name); the copy itself is whole.
    QStringList notKept;
};

// Copies the regular file `fromName` of the open folder `fromDir` as `toName` in the
// open folder `toDir`, where nothing may be: nothing but those folders is resolved.
// Holes stay holes (only the data the file holds is written), and the copy keeps the
// permission bits, the access and modification times, and the extended attributes in
// the `user.` namespace and the POSIX ACLs. A failed copy leaves nothing at `toName`.
// Links are never followed, and nothing found at `fromName` makes it wait: whatever
// the name holds when it is opened is looked at, and only a regular file is read.
CopyOutcome copyRegularFileAt(int fromDir, const char *fromName, int toDir, const char *toName);

// Gives the folder `toName` of `toDir` the permission bits, times, `user.` attributes
// and POSIX ACLs (access and default) of the folder `fromName` of `fromDir`.
CopyOutcome copyFolderMetadataAt(int fromDir, const char *fromName, int toDir, const char *toName);

// Swaps the entries at `a` and `b` in one step (renameat2 with RENAME_EXCHANGE); both
// must exist on one file system. 0 or the errno.
int exchange(const QByteArray &a, const QByteArray &b);

// Writes everything the file system holding `path` has in memory to its device and
// waits for it; fails when a write to that file system failed. 0 or the errno.
int syncFileSystem(const QByteArray &path);

// Whether an attribute of this name is carried by a copy.
bool isCopiedAttribute(const char *name);

} // namespace fs
} // namespace platform
