#pragma once

#include <QByteArray>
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

// The same on the file system's own bytes, for names that are not valid UTF-8.
Kind kindOf(const QByteArray &path);
bool existsNoFollow(const QByteArray &path);
std::optional<Identity> identityOf(const QByteArray &path);
// A link's target exactly as stored; none when `path` is not a link.
std::optional<QByteArray> readLink(const QByteArray &path);

// `prefix` + `name` + `suffix`, with `name` shortened (never split inside a
// character) until the whole fits the longest name a folder entry may have.
QString fittedName(const QString &prefix, const QString &name, const QString &suffix);

// Names inside `dir`, in the order the file system lists them, without "." and "..".
// `visibleOnly` drops names that begin with a dot. A failed listing gives nullopt.
std::optional<QStringList> listNames(const QString &dir, bool visibleOnly);

// Removes `path` for good: a link is removed as a link, a folder is emptied child
// by child and then removed. Never follows a link and never crosses into another
// mounted file system (a mount point inside is left in place, which makes the
// removal fail). A failing child is skipped; the result says whether `path` is gone.
bool removeRecursively(const QString &path);
bool removeRecursively(const QByteArray &path);

// Moves `from` to `to` without ever replacing what is at `to`
// (renameat2 with RENAME_NOREPLACE; falls back to link+unlink where unsupported).
bool renameNoReplace(const QString &from, const QString &to);
bool renameNoReplace(const QByteArray &from, const QByteArray &to);

} // namespace fs
} // namespace platform
