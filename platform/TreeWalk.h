#pragma once

#include "platform/FileSystem.h"

#include <optional>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace platform::fs {

// Which mounted file system a folder belongs to: its device and, where the kernel
// tells, the mount it was reached through (a bind mount shares the device of what it
// shows).
struct MountMark
{
    dev_t device = 0;
    std::optional<quint64> mountId;
    bool mountRoot = false; // the folder is the top of a mount
};
// The mark of the open folder `fd`, whose status is `st`.
MountMark markOf(int fd, const struct stat &st);
// True when the open folder `child` (status `childSt`) lies on another mounted file
// system than the one `parent` marks: a walk or a removal never goes there.
bool crossesMount(const MountMark &parent, int child, const struct stat &childSt);

// What a depth-first walk of a folder tree (see walkTree) asks of its user.
class TreeVisitor
{
public:
    enum class Step { next, enter, leave, stop };
    virtual ~TreeVisitor() = default;
    // The folder `name` (empty for the root) was entered as `fd`: `names` is to hold
    // the entries to visit in it, in order. By default all of them.
    virtual void entered(int fd, const std::string &name, std::vector<std::string> &names);
    // The entry `name` of the entered folder `fd`. `enter` walks it next when it is a
    // folder on the same mounted file system; `leave` passes over the rest of folder
    // `fd`; `stop` ends the walk.
    virtual Step entry(int fd, const std::string &name) = 0;
    // The folder `name` of `parent` was not entered: `error` is why (EXDEV for another
    // mounted file system, ELOOP or ENOTDIR for a link or what is no longer a folder).
    virtual Step refused(int parent, const std::string &name, int error);
    // Every entry of the folder `fd` (the root too) was visited.
    virtual Step finished(int fd);
    // Then, for a folder below the root: its folder `parent` holds it as `name`.
    virtual Step walked(int parent, const std::string &name);

protected:
    // Every entry of `fd` but "." and ".."; false when it could not be listed whole.
    static bool listAll(int fd, std::vector<std::string> &names);
};

enum class WalkEnd {
    whole,   // every folder entered was walked
    stopped, // the visitor stopped it
    lost,    // a folder it had left behind is no longer where it was (moved meanwhile)
};

// Walks the tree of the open folder `root` depth first, one folder at a time, on this
// thread. Never follows a link and never enters another mounted file system (see
// crossesMount, against `root`'s). Any depth: memory grows by a small record per level
// (a folder's name, its identity and the names left to visit), and only the deepest
// levels keep a descriptor open; going back up past them, a folder is opened again as
// ".." of its child and must be the very folder left (else `lost`, and nothing more is
// done). `root` stays open and the caller's.
WalkEnd walkTree(int root, TreeVisitor &visitor);

} // namespace platform::fs
