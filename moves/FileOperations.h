#pragma once

#include "platform/Bookmarks.h"
#include "platform/FileSystem.h"
#include "platform/Removal.h"
#include "platform/Trash.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <string_view>
#include <sys/types.h>

// The outcome of one file operation: ok, or the platform's description of why not.
struct FileOpResult
{
    bool ok = true;
    QString error;
    int errorNumber = 0;  // the errno behind `error`, when there was one
    // Metadata the destination could not hold (an extended attribute, an ACL), named;
    // the operation itself still succeeded.
    QStringList notKept;
    // copyFileAt found no regular file at its source's name when it opened it (a link,
    // a folder, a pipe, a socket, a device put there since it was looked at).
    bool notRegular = false;

    static FileOpResult success() { return {}; }
    static FileOpResult failure(const QString &error) { return {false, error, 0, {}, false}; }
    static FileOpResult fromErrno(int error);
    explicit operator bool() const { return ok; }
};

// The points of a move and of a bring-back at which the disk holds a new state. The
// file operations hear of each one as it is reached (tests stop a process there, or
// take a drive away).
enum class MoveStage {
    // moving out
    copyJournaled,   // the move is journaled; nothing is written on the drive yet
    copied,          // the whole tree is on the drive under its hidden name
    flushed,         // verified, caught up and flushed; the original is still in place
    setAside,        // the original is under its hidden name beside the link's place
    caughtUp,        // the last changes are on the drive and flushed
    placed,          // the copy has its own name on the drive
    linked,          // the link stands at the original path
    linkJournaled,   // the journal knows the link stands
    disposing,       // the original is about to be deleted or trashed
    recorded,        // the history has the move
    // bringing back
    restoreJournaled, // the bring-back is journaled; nothing is copied yet
    restoreCopied,    // the whole tree is beside the link under its temporary name
    restoreFlushed,   // caught up, compared, flushed; the link still stands
    swapped,          // the folder and the link have traded places
    linkRemoved,      // the link is gone; the drive's copy is still on the drive
    externalTrashed,  // the drive's copy is in the Trash
    // undoing a move whose link already stood
    undoSwapped,      // the original is back in its place, the link beside it under the set-aside name
    undoLinkRemoved,  // that link is gone; the copy is still on the drive
};

// An entry of a tree, reached from a folder held open: `dir` and `name` are all that
// reach it. `top` and `below` spell where it is, for messages and for tests, and are
// never resolved: the tree's top as it was given, and the folder below it that holds
// the entry (empty for the top's own entries). The views last as long as the call.
struct EntryAt
{
    int dir = -1;
    const char *name = "";
    std::string_view top;
    std::string_view below;

    // top/below/name (the name alone without a top).
    QByteArray path() const;
};

// Every change the move and bring-back code makes to the disk goes through here, so
// tests can make a chosen operation fail (running as root, permissions stop nothing).
// Reading is done directly, but for who owns a folder (root owns everything it makes)
// and a link's target (a test changes the link as it is read). Paths below a moved
// item are the file system's bytes: a name that is not valid UTF-8 must survive.
// Operations may be called from worker threads at once: an implementation must be
// thread-safe.
class FileOperations
{
public:
    virtual ~FileOperations();

    // The real operations, shared.
    static std::shared_ptr<FileOperations> standard();

    // Creates one folder; fails when anything is already there, and never makes a
    // missing parent.
    virtual FileOpResult makeDirectoryAt(const EntryAt &at, mode_t mode = 0777);
    // Creates a folder and any missing parents; an existing folder is fine.
    virtual FileOpResult makePath(const QString &path);
    // Copies one regular file to where nothing is (never replaces): its holes stay
    // holes, and it keeps its permission bits, times and extended attributes (`user.*`
    // and POSIX ACLs); what the destination cannot hold is named in `notKept`. A failed
    // copy leaves nothing behind. A link at `from` is not followed, and nothing found
    // there makes it wait (see FileOpResult::notRegular).
    virtual FileOpResult copyFileAt(const EntryAt &from, const EntryAt &to);
    // Gives the folder `to` the permission bits, times and extended attributes of the
    // folder `from` (done once a copied folder is complete).
    virtual FileOpResult copyFolderMetadataAt(const EntryAt &from, const EntryAt &to);
    // The target of the link `at`, byte for byte; none when it cannot be read, with the
    // errno (EINVAL: it is no link now).
    virtual std::optional<QByteArray> readLinkAt(const EntryAt &at);
    // `target` is stored byte for byte.
    virtual FileOpResult makeSymlink(const QByteArray &target, const QByteArray &linkPath);
    virtual FileOpResult makeSymlinkAt(const QByteArray &target, const EntryAt &at);
    // Renames without ever replacing what is at `to`.
    virtual FileOpResult rename(const QByteArray &from, const QByteArray &to);
    // Swaps the two entries in one step (both must exist on the same file system).
    virtual FileOpResult exchange(const QByteArray &a, const QByteArray &b);
    // Removes one entry that is not a folder (a file or a link, never what a link points
    // to); with `expected`, only while it is that very entry.
    virtual FileOpResult removeFile(const QByteArray &path, std::optional<platform::fs::Identity> expected = std::nullopt);
    // Removes a tree for good without following links or crossing into other mounts.
    // With `expected`, only that very item is removed (see platform::fs::removeTree).
    virtual FileOpResult removeTree(const QByteArray &path,
                                    std::optional<platform::fs::Identity> expected = std::nullopt);
    virtual FileOpResult removeTreeAt(const EntryAt &at, std::optional<platform::fs::Identity> expected = std::nullopt);
    // Removes the tree at `path` as removeTree does, but only while nothing in it but its
    // folders changed at or after `changedBeforeNs`: each entry is looked at again right
    // before it goes, and the first that changed later (or one made while its folder is
    // emptied) stops the removal, leaving itself and what was not removed yet in place. With `twin`, a copy of the tree, a file
    // whose contents and bits its copy still shows has not changed; with
    // `HeldFiles::kept`, a file a program holds open for writing stops it too (see
    // platform::fs::removeTreeUnchanged).
    virtual platform::fs::Removal removeTreeUnchanged(const QByteArray &path,
                                                      std::optional<platform::fs::Identity> expected,
                                                      qint64 changedBeforeNs, const QByteArray &twin = {},
                                                      platform::fs::HeldFiles held = platform::fs::HeldFiles::removed);
    // The same without a twin, for an entry of an open folder.
    virtual platform::fs::Removal removeTreeUnchangedAt(const EntryAt &at, std::optional<platform::fs::Identity> expected,
                                                        qint64 changedBeforeNs);
    // With `expected`, only that very item goes; with `recordedName`, it goes to the
    // Trash as the item of that name in its folder (see platform::trash::moveToTrash).
    virtual platform::trash::Outcome moveToTrash(const QString &path,
                                                 std::optional<platform::fs::Identity> expected = std::nullopt,
                                                 const QString &recordedName = {});
    // Creates or replaces a file with `data`; fails on a link instead of following it.
    virtual FileOpResult writeFile(const QString &path, const QByteArray &data);
    // Flushes everything written to the file system holding `path` to the device, and
    // fails when any write to it failed on the way.
    virtual FileOpResult syncFileSystem(const QString &path);
    // Space available to the user on the volume holding `path`.
    virtual std::optional<qint64> freeSpace(const QString &path);
    // Whether another user than this program's owns what is at `path`; none when
    // that cannot be told.
    virtual std::optional<bool> ownedByAnotherUser(const QString &path);
    virtual platform::bookmarks::Created createBookmark(const QString &folder);
    virtual platform::bookmarks::Resolution resolveBookmark(const QByteArray &bookmark);

    // A move or bring-back has reached `stage`. Nothing happens here.
    virtual void reached(MoveStage stage);
};

// "copyJournaled", "copied", …: the stage's name as it is written above.
QString toString(MoveStage stage);
std::optional<MoveStage> moveStageFromString(const QString &name);
