#pragma once

#include "platform/FileSystem.h"

#include <QByteArray>
#include <string_view>

struct stat;

// Opening what lies deeper than the system lets one path name: a folder tree may
// go on long after its paths have passed PATH_MAX, and what a walk found there must
// still be reached.
namespace longpath {

// Opens `relative` below the open folder `dir` (AT_FDCWD: below the working folder;
// an absolute path is taken from "/"), whatever its length: a path the system takes
// whole in one call, a longer one a piece at a time, each piece as long as the
// system takes. O_NOFOLLOW and O_CLOEXEC are added to `flags`, so the last name is
// never followed; a link earlier on the way may be, so the caller checks that what
// it opened is what it expected. An empty `relative` opens `dir` itself again.
// Returns the descriptor, or -1 with errno set.
int openAt(int dir, std::string_view relative, int flags);

// lstat for a path of any length: the link itself, never what it points to.
bool statNoFollow(std::string_view path, struct stat &st);

// Opens the absolute `path` as platform::fs::openNoFollow does (no link followed in
// any of its names), whatever its length.
platform::fs::UniqueFd openNoFollow(const QByteArray &path, int flags);

} // namespace longpath
