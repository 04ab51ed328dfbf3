/*
 * Walks a folder tree depth first without following links or leaving the root's mounted file
 * system, holding only a bounded number of descriptors open. markOf records a folder's device,
 * mount id and mount-root flag, and crossesMount compares a child against the root's mark.
 * walkTree keeps a stack of Level records and calls the visitor's entered, entry, refused,
 * finished and walked for each folder in that order. Levels above the deepest sixteen close their
 * descriptor and are reopened as ".." on the way back up, checked against the identity they had.
 */
#include "platform/TreeWalk.h"

#include "platform/FileSystemDetail.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace platform::fs {

MountMark markOf(int fd, const struct stat &st)
{
    // Where statx or its mount fields are not available, mountId stays empty and mountRoot false,
    // so only the device and the test hook below can tell mounts apart.
    MountMark mark{st.st_dev, std::nullopt, false};
#ifdef STATX_MNT_ID
    struct statx sx{};
    // The empty path with AT_EMPTY_PATH asks about `fd` itself.
    if (::statx(fd, "", AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW, STATX_MNT_ID, &sx) == 0) {
        if (sx.stx_mask & STATX_MNT_ID)
            mark.mountId = sx.stx_mnt_id;
#ifdef STATX_ATTR_MOUNT_ROOT
        if (sx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT)
            mark.mountRoot = (sx.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
#endif
    }
#else
    (void)fd;
#endif
    if (detail::isMountPointForTesting(Identity{st.st_dev, st.st_ino}))
        mark.mountRoot = true;
    return mark;
}

bool crossesMount(const MountMark &parent, int child, const struct stat &childSt)
{
    // A bind mount shares its device, so equal devices still go on to the mount checks. For
    // example, parent mount id 5 and child 7 crosses; if either id is unknown, only mountRoot can
    // say so.
    if (childSt.st_dev != parent.device)
        return true;
    const MountMark mark = markOf(child, childSt);
    if (mark.mountRoot)
        return true;
    return parent.mountId && mark.mountId && *parent.mountId != *mark.mountId;
}

void TreeVisitor::entered(int fd, const std::string &, std::vector<std::string> &names) { listAll(fd, names); }
TreeVisitor::Step TreeVisitor::refused(int, const std::string &, int) { return Step::next; }
TreeVisitor::Step TreeVisitor::finished(int) { return Step::next; }
TreeVisitor::Step TreeVisitor::walked(int, const std::string &) { return Step::next; }

bool TreeVisitor::listAll(int fd, std::vector<std::string> &names)
{
    // A descriptor of its own: reading moves the position of the one it reads.
    UniqueFd listing(::openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    DIR *d = listing.valid() ? ::fdopendir(listing.get()) : nullptr;
    if (!d)
        return false;
    (void)listing.release();
    // readdir returns null both at the end and on an error, so only errno tells whether the
    // listing is whole.
    errno = 0;
    while (const dirent *e = ::readdir(d)) {
        const char *n = e->d_name;
        // Skips exactly "." and ".."; a name such as "..x" is kept.
        if (!(n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0))))
            names.emplace_back(n);
    }
    const bool whole = errno == 0;
    ::closedir(d);
    return whole;
}

namespace {

// The deepest levels that keep their folder open. A process may have only 1,024
// descriptors, and walks run on several threads at once.
constexpr size_t kOpenLevels = 16;

// One folder of the path from the root to where the walk is.
struct Level
{
    std::string name; // in the folder above
    Identity identity;
    UniqueFd fd;      // closed while it lies above the open levels (the root's is the caller's)
    std::vector<std::string> names;
    size_t next = 0;
};

} // namespace

WalkEnd walkTree(int root, TreeVisitor &visitor)
{
    struct stat rootSt;
    if (::fstat(root, &rootSt) != 0)
        return WalkEnd::lost;
    const MountMark mark = markOf(root, rootSt);
    std::vector<Level> levels;
    // The root level holds no descriptor of its own: fdOf maps index 0 to the caller's `root`.
    levels.push_back(Level{{}, Identity{rootSt.st_dev, rootSt.st_ino}, UniqueFd(), {}, 0});
    const auto fdOf = [&](size_t i) { return i == 0 ? root : levels[i].fd.get(); };
    visitor.entered(root, {}, levels.back().names);
    for (;;) {
        Level &top = levels.back();
        const int fd = fdOf(levels.size() - 1);
        if (top.next < top.names.size()) {
            const std::string &name = top.names[top.next++];
            const TreeVisitor::Step step = visitor.entry(fd, name);
            if (step == TreeVisitor::Step::stop)
                return WalkEnd::stopped;
            if (step == TreeVisitor::Step::leave)
                top.next = top.names.size();
            if (step != TreeVisitor::Step::enter)
                continue;
            // With O_NOFOLLOW a link fails with ELOOP, and with O_DIRECTORY a non-folder fails
            // with ENOTDIR; both reach refused.
            UniqueFd child(::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            struct stat st;
            int error = 0;
            if (!child.valid() || ::fstat(child.get(), &st) != 0)
                error = errno;
            else if (crossesMount(mark, child.get(), st))
                error = EXDEV;
            if (error != 0) {
                if (visitor.refused(fd, name, error) == TreeVisitor::Step::stop)
                    return WalkEnd::stopped;
                continue;
            }
            const int childFd = child.get();
            levels.push_back(Level{name, Identity{st.st_dev, st.st_ino}, std::move(child), {}, 0});
            // Keeps at most 16 levels below the root open. When the push makes 18 levels, index 1
            // is closed. Index 0 is never reached, since the size must exceed 17.
            if (levels.size() > kOpenLevels + 1)
                levels[levels.size() - 1 - kOpenLevels].fd.close();
            visitor.entered(childFd, levels.back().name, levels.back().names);
            continue;
        }
        if (visitor.finished(fd) == TreeVisitor::Step::stop)
            return WalkEnd::stopped;
        if (levels.size() == 1)
            return WalkEnd::whole;
        Level &parent = levels[levels.size() - 2];
        // Level 0 always uses `root`, so only levels from index 1 up can need reopening.
        if (levels.size() > 2 && !parent.fd.valid()) {
            // Back above the open levels: the folder left behind, if it is still the
            // parent of this one.
            UniqueFd up(::openat(fd, "..", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            struct stat st;
            // The reopened parent must have the device and inode it had on the way down; a folder
            // moved meanwhile ends the walk as lost.
            if (!up.valid() || ::fstat(up.get(), &st) != 0 || Identity{st.st_dev, st.st_ino} != parent.identity)
                return WalkEnd::lost;
            parent.fd = std::move(up);
        }
        const TreeVisitor::Step step = visitor.walked(fdOf(levels.size() - 2), top.name);
        // Popped only after walked, so the child's descriptor stays open through that call.
        levels.pop_back();
        if (step == TreeVisitor::Step::stop)
            return WalkEnd::stopped;
    }
}

} // namespace platform::fs
