#pragma once

#include "platform/FileSystem.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <functional>
#include <optional>
#include <sys/types.h>

struct stat;

namespace platform::fs {

// What removing something for good did. A removal that fails partway has still
// taken some files with it: `anyRemoved` and `freedBytes` say what actually went.
struct Removal
{
    bool gone = false;       // the item checked went (another put at its name since stays)
    bool anyRemoved = false; // at least one entry went
    qint64 freedBytes = 0;   // allocated bytes released: a file counts when its last link goes
    bool keptChanged = false; // removeTreeUnchanged: an entry that changed too late stopped it
    // removeTreeUnchanged: a file some program holds open for writing stopped it
    bool keptHeld = false;
    // removeTreeUnchanged: whether a program holds a file open for writing could not be
    // told (a file system without leases, another user's file, one this user may not
    // read); it stopped it
    bool keptUnchecked = false;
};

// Removes `path` for good: a link is removed as a link, a folder is emptied child
// by child and then removed. The item, when it is a file (in removeTreeUnchanged, every
// file of it), written so lately that a write may not show in its stamp is looked at
// again once the clock has passed what the stamp may hide: one wait of at most
// kCoarsestStampNs for the whole removal, after which a file still in doubt is being
// written to and stays (`keptChanged`); a stamp ahead of the clock is never waited
// for. The folder holding `path` is opened once (no link on
// the way, see openBelowHome) and everything is done from it and from the folders
// opened below it, so a folder swapped for a link meanwhile leads nowhere. With
// `expected`, only that very item is removed. Never follows a link and never crosses
// into another mounted file system: a mount point (another device, or a bind mount
// of the same one) is left in place, inside the tree or as `path` itself, which
// makes the removal fail. A failing child is skipped.
Removal removeTree(const QString &path, std::optional<Identity> expected = std::nullopt);
Removal removeTree(const QByteArray &path, std::optional<Identity> expected = std::nullopt);
// The same for the entry `name` of the open folder `folder`.
Removal removeTreeAt(int folder, const QByteArray &name, std::optional<Identity> expected = std::nullopt);
// Whether the item whose status is `st` changed (status change time, in nanoseconds
// since 1970) at or after `sinceNs`, or may have (see mayBeAtOrAfter). With `twin`, the path of a copy of it, a file
// whose contents are older than `sinceNs` and whose twin has its length, modification
// time and permission bits did not: only its status changed, as when another of its
// names was removed, and nothing of it is missing from the copy.
bool changedSince(const struct stat &st, qint64 sinceNs, const QByteArray &twin = {});
// The same, with the twin's own status (none: there is no twin, or it is gone).
bool changedSince(const struct stat &st, qint64 sinceNs, const struct stat *twin);
// Removes `path` as removeTree does, but only while every entry in it but its folders
// last changed before `changedBeforeNs` (see changedSince; with `twin`, the path of a
// copy of `path`, each entry is compared with its counterpart there): each one is
// looked at again right before it is unlinked, and the first that changed later stops
// the removal, leaving itself and whatever was not removed yet in place
// (`keptChanged`); so does an entry made in a folder while it is emptied (a new name,
// or one just removed made again). With `HeldFiles::kept`, a regular file that a
// program holds open for writing (see writersOf) stops it too (`keptHeld`, or
// `keptUnchecked` when that cannot be told): what that program writes would be lost
// with it. Each entry that is not a folder goes only while its name still holds the
// very entry checked (see removeChecked): one put there since, as a program's save
// does, stays and stops it (`keptChanged`). With 0, only folders holding nothing but
// folders go.
enum class HeldFiles { removed, kept };
Removal removeTreeUnchanged(const QByteArray &path, std::optional<Identity> expected, qint64 changedBeforeNs,
                            const QByteArray &twin = {}, HeldFiles held = HeldFiles::removed);
// The same, without a twin, for the entry `name` of the open folder `folder`, each
// status stamp compared as it is (never taken as maybe later, see mayBeAtOrAfter): for
// entries whose very stamps the caller noted as it left them.
Removal removeTreeUnchangedAt(int folder, const QByteArray &name, std::optional<Identity> expected,
                              qint64 changedBeforeNs, HeldFiles held = HeldFiles::removed);
// The same, saying only whether `path` is gone.
bool removeRecursively(const QString &path);
bool removeRecursively(const QByteArray &path);
// Removes the one entry at `path` that is not a folder (a file or a link, never what
// a link points to), from its folder opened as removeTree opens it. With `expected`,
// only that very entry (see removeChecked). 0, or the errno.
int removeFile(const QByteArray &path, std::optional<Identity> expected = std::nullopt);

// Removes the entry `name` (not a folder) of the open folder `dir` only when it is
// the item `checked`. It is first moved, under its own name, into a staging folder of
// ours made in `dir` (see removalStagePrefix), so what is removed is what was
// compared; another item goes back under its name, and when that was taken again
// meanwhile, beside it as "name (2)": never left hidden. 0 when it went, with
// `removed` its status; ESTALE when the name held another item; else the errno
// (ENOENT when nothing was there).
// With `unchanged`, the status the entry was checked with, looked at no earlier than
// `checkedAtNs` of the change clock: a file whose length or contents' time is no longer
// that one was written to since (or is a new file that took the old one's inode number)
// and stays too, and so does one whose contents' time may hide a write made after the
// check (see mayHideWriteBetween), as such a write may have left that very stamp.
int removeChecked(int dir, const QByteArray &name, Identity checked, struct stat *removed = nullptr,
                  const struct stat *unchanged = nullptr, qint64 checkedAtNs = 0);

// ---- staging ------------------------------------------------------------------

// Linux cannot unlink by descriptor, so a removal that must take only the very file
// it checked moves it out of view first, compares it, then unlinks it. It moves it
// into a staging folder it makes in the folder being emptied (one per folder, for all
// the files of that folder), under the file's own name; on a disk too full for a new
// folder, it renames the file within its folder instead, to a hidden name that
// carries its own. Both names begin with this prefix, then the folder's inode number
// (hexadecimal), "-" and random letters; the hidden name follows with "." and the
// file's whole name (a name too long for that is not staged so: it stays, told). The
// inode number tells our own names from a user's file that looks alike, and from one
// copied elsewhere. A crash in between leaves them behind: see settleStagedRemovals.
// A rename of ours on a file system that refuses RENAME_NOREPLACE (see
// renameNoReplace) hides an item's old name under the same hidden form for a moment.
inline constexpr char removalStagePrefix[] = ".halvery-removing-";
// The name a staging folder of the folder with inode `folderInode` gets.
QByteArray stageFolderName(ino_t folderInode);
// The hidden name the entry `name` of that folder is staged under in the folder
// itself; empty when the whole name would not fit.
QByteArray inPlaceStageName(ino_t folderInode, const QByteArray &name);

// What becomes of an entry that a removal cut short left staged.
struct StagedFate
{
    enum class Kind {
        putBack,   // back under its own name (the caller looks at it again)
        asChecked, // as the removal of a moved folder's copy or original meant (see below)
        remove,    // deleted, as a clean asked once and asks again
        trash,     // to the Trash, recorded under its own name, as a clean now asks
    };
    Kind kind = Kind::putBack;
    // asChecked: the path of the copy of the item being removed (its entries are
    // compared with their counterparts there), and the instant before which every
    // entry checked had last been written (0 when it is not known: a file then counts
    // as unchanged only when its copy shows it whole).
    QByteArray twin;
    qint64 checkedBeforeNs = 0;
    // asChecked: hears of an entry whose counterpart is gone right before it goes to the
    // Trash (where it was in view, its identity); false keeps it out of the Trash: it
    // goes back under its own name instead.
    std::function<bool(const QByteArray &shown, Identity identity)> beforeKeeping = {};

    static StagedFate putBackAll() { return {}; }
    static StagedFate asCheckedWith(QByteArray twin, qint64 checkedBeforeNs)
    {
        return {Kind::asChecked, std::move(twin), checkedBeforeNs};
    }
    static StagedFate removed() { return {Kind::remove, {}, 0}; }
    static StagedFate trashed() { return {Kind::trash, {}, 0}; }
};

// What settling the entries a removal cut short left staged did.
struct StagedSettlement
{
    // One that went, as it was in view.
    struct Gone
    {
        QByteArray path;                    // where it was in view (its own name)
        qint64 bytes = 0;                   // its allocated size
        std::optional<QString> trashedPath; // where it is in the Trash, when it went there
        bool operator==(const Gone &) const = default;
    };
    QList<Gone> removed;         // deleted for good
    QList<Gone> trashed;         // in the Trash
    // asChecked: unchanged since its check, but its copy is gone since (deleted or
    // renamed through the link): kept in the Trash rather than deleted
    QList<Gone> keptWithoutCopy;
    QList<QByteArray> putBack;   // back under their own names (their paths)
    QList<QByteArray> besideOwn; // beside their own names, which were taken meanwhile (their paths now)
    bool left = false;           // an entry could not be dealt with and is still staged
    bool any() const
    {
        return !removed.isEmpty() || !trashed.isEmpty() || !keptWithoutCopy.isEmpty() || !putBack.isEmpty()
            || !besideOwn.isEmpty() || left;
    }
};

// Puts right what removals cut short (a crash) left staged: in the tree at `path`
// (folders opened as removeTree opens them, links not followed, other mounts not
// entered), and for `path` itself in its own folder. Only our own staging names are
// settled (see removalStagePrefix); a second name of ours left beside an item that
// has another goes. With `asChecked`: a staged entry that is as it was checked (a
// regular file not written since `checkedBeforeNs` and that no program holds open
// for writing, see writersOf; a link) is removed while its counterpart in `twin` is
// there, edited or not; whose counterpart is gone is kept, in the Trash
// (`keptWithoutCopy`); any other goes back under its own name, or beside it as
// "name (2)" when that is taken. `where` limits it to `path` itself (a tree about to be
// removed whole takes what is staged in it along) or to its tree.
enum class StagedIn { itemAndTree, itemOnly, treeOnly };
StagedSettlement settleStagedRemovals(const QByteArray &path, const StagedFate &fate = {},
                                      StagedIn where = StagedIn::itemAndTree);

// What removals cut short left staged in the folder holding `itemPath` (not below it),
// taken as `fate` says, before that item leaves too: the next removal of a place takes
// what an earlier one left there.
StagedSettlement settleLeftoversBeside(const QByteArray &itemPath, const StagedFate &fate);

// One entry of a listed folder, with the identity it had when listed.
struct ListedEntry
{
    QByteArray name;
    Identity identity;
};

// Entries of one open folder leaving it for good: the folder is opened once and each
// entry is removed from it as removeTreeAt removes it, all of them staged through one
// staging folder, made when first needed and removed when this goes.
class FolderRemoval
{
public:
    // Opens the folder at `path` as openBelowHome opens it.
    explicit FolderRemoval(const QByteArray &path);
    ~FolderRemoval();
    FolderRemoval(const FolderRemoval &) = delete;
    FolderRemoval &operator=(const FolderRemoval &) = delete;

    bool isOpen() const;
    int fd() const;
    const QByteArray &path() const;
    // The entries of the folder, in the order the file system lists them, without
    // those a removal stages; `visibleOnly` drops names that begin with a dot.
    QList<ListedEntry> entries(bool visibleOnly) const;
    // Removes the entry `name` (only the very item `expected`, when given). All the
    // removals of one FolderRemoval share the one wait on stamps (see removeTree).
    Removal remove(const QByteArray &name, std::optional<Identity> expected = std::nullopt);
    // Takes what an earlier removal cut short left staged in this folder (not below
    // it) as `fate` says (remove, trash or putBack).
    StagedSettlement settleLeftovers(const StagedFate &fate);

private:
    struct Private;
    Private *d;
};

} // namespace platform::fs
