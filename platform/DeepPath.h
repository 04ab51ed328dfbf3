#pragma once

#include "platform/FileSystem.h"

#include <QByteArray>
#include <fcntl.h>
#include <optional>
#include <sys/types.h>

struct stat;
struct statx;

namespace platform::deep {

// A path of any length, made ready for the *at calls. One shorter than the system's
// limit (PATH_MAX) is used as it is: the call is the plain one (relative to AT_FDCWD),
// following what the plain call follows. For a longer one the folder holding its last
// name is opened, in pieces shorter than the limit, without following any link on the
// way: a link in any of its components, the last one excepted, makes it fail (ELOOP,
// or ENOTDIR where the kernel has no openat2). Two beginnings are reached as the
// program reaches them elsewhere: "/proc/self/fd/<n>/" (a folder this process holds
// open, see fs::pathInside) and the user's home folder, which may be a link of the
// user's own (see fs::openBelowHome).
class Path
{
public:
    explicit Path(const QByteArray &path);

    // The folder holding a long path was reached; when not, errno tells why (it is
    // set again by each call below, for callers that looked at other things meanwhile).
    bool reached() const { return m_error == 0; }
    // Longer than the limit: the calls go through the folder holding it.
    bool isLong() const { return m_long; }
    // The folder to pass to an *at call (-1 when not reached), and the name in it.
    int dir() const { return m_long ? m_folder.get() : AT_FDCWD; }
    const char *name() const { return m_name.constData(); }
    // A path shorter than the limit that names the same entry while this object
    // lives (the path itself when it is short), for calls that only take paths;
    // empty when the folder was not reached.
    QByteArray reachable() const;
    // Sets errno to why the folder was not reached; false then.
    bool ready() const;

private:
    fs::UniqueFd m_folder;
    QByteArray m_name;
    bool m_long = false;
    int m_error = 0;
};

// The calls of the same names on a path of any length; none follows a link in the
// last component but open (unless given O_NOFOLLOW). Each returns what the system
// call does (-1 with errno set on failure).
int lstat(const QByteArray &path, struct stat &st);
int statx(const QByteArray &path, unsigned int mask, struct statx &sx);
int open(const QByteArray &path, int flags, mode_t mode = 0);
int mkdir(const QByteArray &path, mode_t mode);
int symlink(const QByteArray &target, const QByteArray &path);
// renameat2 with `flags` (RENAME_NOREPLACE, RENAME_EXCHANGE).
int rename(const QByteArray &from, const QByteArray &to, unsigned int flags);

// Opens `relative` below the open folder `dir`, whatever its length: no link followed
// anywhere on the way (the last name is never followed either: O_NOFOLLOW and O_CLOEXEC
// are added to `flags`; ELOOP for a link before it), and never above `dir`. An empty
// `relative` opens `dir` again.
int openBelow(int dir, const QByteArray &relative, int flags);
// The folder holding the last name of `relative` below the open folder `root`, opened
// (O_PATH) as openBelow opens it (`root` itself again for a single name); `name` gets
// that last name. Invalid, with errno set, when it cannot be reached.
fs::UniqueFd openHolderBelow(int root, const QByteArray &relative, QByteArray &name);
// fs::openNoFollow (no link followed in any of its names) on a path of any length.
fs::UniqueFd openNoFollow(const QByteArray &path, int flags);

// fs::kindOf, fs::readLink and fs::renameNoReplace on a path of any length.
fs::Kind kindOf(const QByteArray &path);
std::optional<QByteArray> readLink(const QByteArray &path);
bool renameNoReplace(const QByteArray &from, const QByteArray &to);

} // namespace platform::deep
