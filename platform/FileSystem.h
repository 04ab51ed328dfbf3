#pragma once

#include <QString>
#include <QStringList>
#include <optional>
#include <sys/types.h>

namespace platform {

// Small, link-safe file-system queries. None of them follows a symbolic link
// unless its name says so.
namespace fs {

struct Identity
{
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const Identity &) const = default;
};

enum class Kind { Missing, File, Directory, Symlink, Other };

Kind kindOf(const QString &path);          // lstat: a link is a link
bool existsNoFollow(const QString &path);  // something (even a dangling link) is there
bool existsFollow(const QString &path);    // a dangling link counts as missing
bool isSymlink(const QString &path);
bool isRealDirectory(const QString &path); // a directory, and not a link to one
std::optional<Identity> identityOf(const QString &path); // lstat identity
std::optional<dev_t> deviceOf(const QString &path);      // lstat device

// Names inside `dir`, in the order the file system lists them, without "." and "..".
// `visibleOnly` drops names that begin with a dot. A failed listing gives nullopt.
std::optional<QStringList> listNames(const QString &dir, bool visibleOnly);

// Removes `path` for good: a link is removed as a link, a folder is emptied child
// by child and then removed. Never follows a link and never crosses into another
// mounted file system (a mount point inside is left in place, which makes the
// removal fail). A failing child is skipped; the result says whether `path` is gone.
bool removeRecursively(const QString &path);

// Moves `from` to `to` without ever replacing what is at `to`
// (renameat2 with RENAME_NOREPLACE; falls back to link+unlink where unsupported).
bool renameNoReplace(const QString &from, const QString &to);
// The same on names relative to open folders (AT_FDCWD for the working folder), for
// callers that hold the folders open so that a link swapped in cannot redirect them.
// errno tells why it failed (EEXIST when something is at `to`).
bool renameNoReplaceAt(int fromDir, const char *from, int toDir, const char *to);

} // namespace fs
} // namespace platform
