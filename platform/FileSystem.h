#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <cerrno>
#include <functional>
#include <optional>
#include <utility>
#include <sys/types.h>

struct stat;
struct timespec;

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

// Whether a change the file system stamped `stamp` may have come at or after the
// instant `instantNs` (nanoseconds since 1970, see TreeMirror's change clock). A stamp
// with no fraction of a second may come from a file system that keeps whole seconds
// (ext4 with small inodes, ext3) or two (FAT's modification times): the change it
// stands for may then lie up to two seconds after it, and it counts as that late.
bool mayBeAtOrAfter(const struct timespec &stamp, qint64 instantNs);
// How much later than its stamp such a change may be, in nanoseconds.
inline constexpr qint64 kCoarsestStampNs = 2'000'000'000;
// Whether a write made between the instants `fromNs` and `toNs` of the change clock may
// have left a file's contents stamped `stamp`. A write is stamped with the time it is
// made, so the stamp must be as late as `fromNs` (see mayBeAtOrAfter) and no later than
// `toNs`: a stamp ahead of the clock (an archive from a machine whose clock ran ahead, a
// camera's card, `touch -d`) hides nothing, and compared exactly it tells any write.
bool mayHideWriteBetween(const struct timespec &stamp, qint64 fromNs, qint64 toNs);
// The clock file changes are stamped from (nanoseconds since 1970): a change made
// after a reading of it never carries an earlier stamp.
qint64 changeClockNow();
// An instant no stamp given before the call is later than: stamps may be finer than the
// change clock (a kernel hands out fine-grained ones to files whose times were just read).
qint64 latestStampNow();
// Waits until the change clock has moved past `instantNs`, but never longer than
// kCoarsestStampNs and a tick of the clock: an instant further ahead is not waited for.
void waitPastChangeClock(qint64 instantNs);

// The kind a status's mode tells (st_mode, stx_mode).
Kind kindOfMode(mode_t mode);
Kind kindOf(const QString &path);          // lstat: a link is a link
bool existsNoFollow(const QString &path);  // something (even a dangling link) is there
bool existsFollow(const QString &path);    // a dangling link counts as missing
bool isSymlink(const QString &path);
bool isRealDirectory(const QString &path); // a directory, and not a link to one
std::optional<Identity> identityOf(const QString &path); // lstat identity
// The folder at `path` with every link on the way resolved (realpath); empty when
// nothing is there or it is not a folder. The one query here that follows links.
QString realFolderPath(const QString &path);
std::optional<dev_t> deviceOf(const QString &path);      // lstat device
// True when something is at `path` and a user other than the one this program runs
// as owns it; none when that cannot be told.
std::optional<bool> ownedByAnotherUser(const QString &path);

// The same on the file system's own bytes, for names that are not valid UTF-8.
Kind kindOf(const QByteArray &path);
bool existsNoFollow(const QByteArray &path);
std::optional<Identity> identityOf(const QByteArray &path);
// A link's target exactly as stored; none when `path` is not a link (EINVAL in errno).
std::optional<QByteArray> readLink(const QByteArray &path);
// The same for the entry `name` of the open folder `dir`.
std::optional<QByteArray> readLinkAt(int dir, const char *name);

// A link this user owns: the entry it is and its target, read as one entry. Another
// user may put a link of the same target where ours was (a shared folder): only our
// own is ever taken for one we made.
struct OwnLink
{
    Identity identity;
    QByteArray target;
};
// The entry `name` of the open folder `dir`, when it is such a link.
std::optional<OwnLink> ownLinkAt(int dir, const char *name);
// The same at `path`, from its folder opened as openBelowHome opens it.
std::optional<OwnLink> ownLink(const QByteArray &path);

// `prefix` + `name` + `suffix`, with `name` shortened (never split inside a
// character) until the whole fits the longest name a folder entry may have.
QString fittedName(const QString &prefix, const QString &name, const QString &suffix);

// Names inside `dir`, in the order the file system lists them, without "." and "..".
// `visibleOnly` drops names that begin with a dot. A failed listing gives nullopt.
std::optional<QStringList> listNames(const QString &dir, bool visibleOnly);
// The same as the file system's bytes, for names that are not UTF-8 (a decoded name
// of those leads nowhere).
std::optional<QList<QByteArray>> listRawNames(const QByteArray &dir, bool visibleOnly);
// Names inside the open folder `fd`, which stays open as it was, without "." and "..";
// none when it cannot be listed.
QList<QByteArray> namesIn(int fd);

// Fixed locations (a home folder's "Projects", "Movies", …) are found as a disk that
// ignores case would find them, so "~/projects" answers for "Projects". Where several
// entries differ only by case, each is a match.
//
// The paths of the entries of `folder` whose name is `name` without regard to case:
// the exact spelling first, then the others as the folder lists them. Empty when
// there is none.
QStringList childrenNamedIgnoringCase(const QString &folder, const QString &name);
// The same for a relative path of several components ("Library/Developer/Xcode"):
// every path below `base` whose components match, component by component.
QStringList pathsIgnoringCase(const QString &base, const QString &relative);

// Whether any program, of this user or another, holds the regular file `name` of the
// open folder `folder` open for writing, or mapped shared and writable, as the kernel
// tells it: a read lease is refused while one does, whether or not /proc shows that
// program. The lease is let go at once, for another program's open for writing waits
// while it is held. `expected` is the status of the very file meant: another file
// there now (told by its inode, length and modification time: a new file may get the
// old one's inode number), or that file written since, gives `unknown`, and so does
// none at all: a file gone since it was looked
// at tells that a program is at work there (one that saves by deleting the file and
// writing it anew). So does a file this user cannot tell about: one of
// another user's (only a file's owner may lease it, and the owner's programs may write
// to it whatever its permission bits say), one this user may not read, or one on a
// file system whose leases do not see every writer: only local file systems that hold
// their own files (ext2/3/4, XFS, Btrfs, F2FS, tmpfs, ZFS, bcachefs) are trusted; on
// FUSE, network, stacked or unknown ones a writer beside the mount, on a server or
// under the stack is invisible to a lease.
enum class Writers { none, some, unknown };
// Whether `path` (not followed if a link) lies on a file system whose leases see every
// writer, as writersOf trusts them; false when that cannot be told.
bool leasesSeeEveryWriter(const QString &path);
Writers writersOf(int folder, const char *name, const struct stat &expected);
// What writersOf tells of the regular files in the tree at `path` (or of `path`
// itself); links are not followed and other mounted file systems are not entered.
struct TreeWriters
{
    QList<Identity> held;   // files some program holds open for writing
    bool unchecked = false; // files whose writers cannot be told, or a folder that cannot be read
};
TreeWriters writersInTree(const QString &path);

// Moves `from` to `to` without ever replacing what is at `to` (renameat2 with
// RENAME_NOREPLACE). Where a file system refuses the flag (FUSE mounts, NFS), a folder
// moves onto an empty folder made at `to` first, and anything else gets `to` as a
// second name (a hard link) before its old name goes; that name is never unlinked,
// since a newer item may have taken it meanwhile (an app saving by rename), which
// then keeps it. An item that is not a folder is refused where hard links are too.
bool renameNoReplace(const QString &from, const QString &to);
// The same on names relative to open folders (AT_FDCWD for the working folder), for
// callers that hold the folders open so that a link swapped in cannot redirect them.
// errno tells why it failed (EEXIST when something is at `to`).
bool renameNoReplace(const QByteArray &from, const QByteArray &to);
bool renameNoReplaceAt(int fromDir, const char *from, int toDir, const char *to);

// What moveChecked did.
enum class CheckedMove {
    moved,    // the item that was checked is at `to` now
    failed,   // nothing moved; errno says why (EEXIST when something is at `to`)
    putBack,  // the name held another item by then: it is back under its name
    leftAtTo, // the same, but its name was taken again meanwhile: it stays at `to`
};
// Moves the entry `from` of the open folder `fromDir` to `to` in `toDir`, never
// replacing anything there, and keeps it there only when it is the item `checked`:
// a name looked at earlier may hold another item by the time it is moved. `landed`
// gets the status of what was moved, looked at once it moved, after `moved` (when
// given) was called.
CheckedMove moveChecked(int fromDir, const QByteArray &from, int toDir, const QByteArray &to, Identity checked,
                        struct stat *landed = nullptr, const std::function<void()> &moved = {});
// mkdir -p for the absolute `path`, following links on the way (the user's own
// layout of the home folder): the folders missing on the way are made 0700 (under the
// umask). One call when the folder is there already. Whether it worked is learnt by
// opening the result.
void makeFolderPath(const QByteArray &path);

// Writes all of `bytes` to `fd`, going on after interruptions and short writes.
bool writeAll(int fd, const QByteArray &bytes);
// Replaces the file `name` of the open folder `dir` by `bytes` in one step: a reader
// sees the old content or the new, never a mix. The bytes go to a temporary file made
// exclusively beside it (never something found there), 0600 whatever the umask, and
// are on disk before it takes the name (a file system that cannot sync is no
// failure). The temporary file goes when anything fails, and errno then says why the
// step that failed did (ENOSPC or EDQUOT: the disk is full), a write the disk refused
// only when the file was closed included. It is named as isTemporaryNameOf tells, so
// that what a crash left of it can be told from everyone else's files.
// `firstTemporaryName` is tried first (tests plant something there).
bool replaceFileAt(int dir, const QByteArray &name, const QByteArray &bytes, const QByteArray &firstTemporaryName = {});
// Whether `entry` has the form of the temporary names replaceFileAt gives `name`'s
// files: "." + `name` + ".halvery-" + twelve ASCII letters or digits (`name` cut to
// fit when it is long). No one else's file has this form: not the user's copies
// ("Halvery.conf.backup"), nor QSaveFile's (and so QSettings') temporary files
// (`name` + "." + six letters).
bool isTemporaryNameOf(const QByteArray &entry, const QByteArray &name);
// The errno of a failed write says the disk is full, or the user's quota used up.
inline bool isDiskFull(int error) { return error == ENOSPC || error == EDQUOT; }
// Appends everything left to read from `fd` to `bytes`; false on a read error.
bool readAll(int fd, QByteArray &bytes);

// ---- opening without following links -------------------------------------

// An open file descriptor, closed when it goes.
class UniqueFd
{
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : m_fd(fd) {}
    UniqueFd(UniqueFd &&other) noexcept;
    UniqueFd &operator=(UniqueFd &&other) noexcept;
    UniqueFd(const UniqueFd &) = delete;
    UniqueFd &operator=(const UniqueFd &) = delete;
    ~UniqueFd();

    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }
    // Gives the descriptor up to the caller, who closes it.
    int release() { return std::exchange(m_fd, -1); }
    // Closes it now and says how that went: 0, or -1 with errno set (a write the disk
    // refused late shows here). Closed either way; 0 when nothing was open.
    int close();

private:
    int m_fd = -1;
};

// Opens the absolute `path` with `flags` without following a symbolic link in any
// of its components, the last one included: a link anywhere makes it fail, and so
// do "." and ".." components. O_NOFOLLOW and O_CLOEXEC are always added. Uses
// openat2 with RESOLVE_NO_SYMLINKS where the kernel has it, else the walk below.
UniqueFd openNoFollow(const QString &path, int flags);
UniqueFd openNoFollow(const QByteArray &path, int flags);
// The same by openat, one component at a time from "/".
UniqueFd openNoFollowByComponents(const QByteArray &path, int flags);
// Opens the entry `name` of the open folder `dir` for reading without waiting, whatever
// it has become since it was looked at: a pipe nobody writes to does not hold the open,
// a terminal does not become this process's, a link fails (ELOOP), a socket too
// (ENXIO), and a file another program holds a lease on (EWOULDBLOCK). Look at what was
// opened (fstat) before reading from it.
UniqueFd openToReadAt(int dir, const char *name);
// The identity of what is at `path`, reached as openNoFollow reaches it.
std::optional<Identity> identityNoFollow(const QString &path);
std::optional<Identity> identityNoFollow(const QByteArray &path);
// Opens `path` as openNoFollow does, except that the user's home folder itself may be
// reached through a link of the user's own (on some systems /home is one): no link
// is followed below it. A path outside the home folder follows no link at all.
UniqueFd openBelowHome(const QByteArray &path, int flags);
// The absolute path at which the open `fd` lies now, with no link in it; empty when
// it cannot be told (it was removed, or the system does not say).
QByteArray pathOf(int fd);
// A path that reaches `name` inside the open folder `folder` through the descriptor,
// whatever has been renamed, mounted or put at the folder's own path since: what is
// made or renamed by it lands in that very folder. Its first steps are a link, so the
// steps that refuse links on the way (removals) cannot take it. Empty when the
// system offers no such path.
QByteArray pathInside(int folder, const QByteArray &name);

// When nothing is at the absolute `path` because a name on it is not valid text (the
// name was decoded with replacement characters, so the text no longer leads to its
// bytes), that name as decoded; none when nothing there has such a name.
std::optional<QString> undecodableName(const QString &path);

// ---- tests ------------------------------------------------------------------

// Called by every destructive step (removing, trashing, restoring, putting back an
// item found in the place of the one checked, taking the old name of an item given a
// second one) after it has opened and checked what it acts on and right before it
// acts, with the entry's name: tests swap folders for links there. Inert unless set;
// empty clears it.
void setBeforeActHookForTesting(std::function<void(const QByteArray &name)> hook);
// Called by writersOf with the name it was given, right before it opens the file to
// ask for a lease and right after it has the answer: tests remove the file there, or
// put another in its place, as a program saving it does. Inert unless set; empty
// clears each.
void setLeaseCheckHooksForTesting(std::function<void(const QByteArray &name)> before,
                                  std::function<void(const QByteArray &name)> after);
// Called by a removal right after it moved the entry `name` into its staging folder
// (see removeChecked), before it compares and unlinks it: tests stop a process there.
// Inert unless set; empty clears it.
void setStagedHookForTesting(std::function<void(const QByteArray &name)> hook);
// Called by replaceFileAt with the file's name once the new content is written and
// synced under its temporary name, right before it takes the name: tests stop a
// process in the middle of a save there. Inert unless set; empty clears it.
void setBeforeReplaceHookForTesting(std::function<void(const QByteArray &name)> hook);
// What the file systems let renameNoReplace use: everything (local disks), no
// RENAME_NOREPLACE (FUSE mounts such as bindfs, NFS, sshfs), or neither that nor hard
// links. `full` goes back to what each file system really does.
enum class RenameSupport { full, noReplaceFlagRefused, noReplaceFlagNorLinks };
void setRenameSupportForTesting(RenameSupport support);
// Folders with these identities count as mount points, as a file system mounted
// there would. Empty clears it.
void setMountPointsForTesting(QList<Identity> folders);
// The destructive steps of platform/ call this where the hook above belongs.
void beforeAct(const QByteArray &name);

// Which file a path held, and in what state: any write, truncation, change of
// owner or mode, or a new inode in its place gives another stamp.
struct FileStamp
{
    dev_t device = 0;
    ino_t inode = 0;
    qint64 size = 0;
    qint64 changeSeconds = 0; // status change time (ctime), which no user call can set back
    qint64 changeNanoseconds = 0;
    bool operator==(const FileStamp &) const = default;
};
std::optional<FileStamp> stampOf(int fd);
// True when no change from now on can give the file the same stamp: the clock the
// file system stamps changes with has moved well past the stamp's change time. Ask
// right after the stamp was last found to hold. A change made within the same tick
// of that (coarse) clock keeps the time it had, so a stamp taken so soon after a
// change tells nothing on its own.
bool stampSettled(const FileStamp &stamp);

} // namespace fs
} // namespace platform
