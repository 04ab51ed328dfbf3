#pragma once

// Shared by the files of platform/ that make up fs:: (FileSystem.cpp, Removal.cpp);
// no other code includes it.

#include "platform/FileSystem.h"

#include <QByteArray>
#include <optional>
#include <sys/stat.h>
#include <utility>

namespace platform::fs::detail {

// Names tried for a temporary or hidden entry before giving up.
inline constexpr int kMaxUniqueNames = 100;

// `length` random letters and digits, for names of our own beside the user's.
QByteArray randomLetters(int length);
// Whether `text` has only the characters randomLetters gives.
bool areRandomLetters(const QByteArray &text);
// `name` cut to at most `size` bytes, never inside a character.
QByteArray fittedBytes(const QByteArray &name, qsizetype size);
inline qint64 nanosOf(const struct timespec &t) { return qint64(t.tv_sec) * 1000000000 + t.tv_nsec; }

// `path` cut into the folder holding it and its last component; nothing for a
// relative path or one that ends in "." or "..".
std::optional<std::pair<QByteArray, QByteArray>> splitLast(QByteArray path);

// The status of the entry `name` of `dir` (a link as the link) as the file system has
// it now: a file system that keeps attributes cached in the kernel (FUSE, network
// ones) is asked again, so a write a moment ago shows. False (errno set) when there
// is nothing to tell.
bool statNow(int dir, const char *name, struct stat &st);

// The hidden name a rename of ours gives the entry `name` of the folder with inode
// `folderInode` for a moment (see renameNoReplace), `name` cut to fit where it is long.
QByteArray renamingName(ino_t folderInode, const QByteArray &name);

// The file system of `fd` is a local one that holds its own files (ext2/3/4, XFS,
// Btrfs, F2FS, tmpfs, ZFS, bcachefs): every open goes through this kernel, and its
// folder listings give each entry the inode number its status has. False for FUSE,
// network and stacked ones, and when it cannot be told.
bool holdsItsOwnFiles(int fd);

// A test named this folder a mount point (see setMountPointsForTesting).
bool isMountPointForTesting(Identity folder);
// Called right after a removal moved `name` into its staging folder.
void stagedHook(const QByteArray &name);

// Moves the entry `from` of `fromDir` into `dir` as the first free "name (n)", n from
// 2. The name it got; empty when it could not be moved.
QByteArray moveBesideName(int fromDir, const QByteArray &from, int dir, const QByteArray &name);
// Puts the user's item at `from` in the folder `fromDir` (a hidden name of ours in
// `dir`, or our staging folder in it), which had to leave its `name` in `dir`, back in
// view: under its name when that is free, else to the Trash (recorded under its name
// in `dir`, so that it can be restored there), else beside its name under one that
// shows. Never left hidden: the user would not see it again. The name it got in
// `dir`; empty when it went to the Trash, or could not be moved.
QByteArray keepInView(int fromDir, const QByteArray &from, int dir, const QByteArray &name);

} // namespace platform::fs::detail
