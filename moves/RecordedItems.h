#pragma once

#include "moves/MoveJournal.h"
#include "platform/FileSystem.h"

#include <QFile>
#include <QString>
#include <optional>

// What start-up repair may touch for one journal record: only what the record's own
// move or bring-back made. Its paths must have the forms that operation gives them
// (the hidden names it generates beside the item, the drive's copy named after the
// item inside a drive's "Halvery Storage", for a bring-back the very item the history
// says was moved), the folder on the drive must be the very one it wrote to, and an
// item is the record's own only while its identity (device and inode) is the one
// recorded. Identities alone never make a folder elsewhere the record's own.
class RecordedItems
{
public:
    explicit RecordedItems(MoveJournal::Record record) : m_record(std::move(record)) {}

    // The record's paths have the forms its operation gives them.
    bool pathsFit() const;

    // The folder on the drive that holds the copy is the one the operation wrote to, on
    // that very drive. False while the drive is away, or another one is mounted in its
    // place (whose numbers may well be the same). Records written before that folder
    // was noted take any folder at its path.
    bool driveHere() const;

    // The item at `path` lies on that drive (driveHere) and is the one noted as
    // "device:inode" in `identityText`. A drive plugged in again may have another
    // device number; its inodes stay. Gives the identity found, for the step that acts
    // on the item to act on that very one; none when it is not the one noted.
    std::optional<platform::fs::Identity> onDrive(const QString &path, const QString &identityText) const;

    // The original the move set aside stands at `path`, at its hidden name or any
    // other: the identity it had (a rename keeps it), the user's own, and born by the
    // start of the move where the file system tells (the journal keeps whole seconds);
    // in records that note them, of its kind and of its inode's generation. An inode
    // number the original had may be given to anything made since it went, by anyone:
    // another user's folder in a shared one, a folder of the user's made since, or
    // another user's hard link to a file of the user's is never taken for it. That
    // identity, or none.
    std::optional<platform::fs::Identity> originalAt(const QByteArray &path) const;
    std::optional<platform::fs::Identity> originalAt(const QString &path) const
    {
        return originalAt(QFile::encodeName(path));
    }
    // The same for the copy a bring-back made, at `path` (once swapped, the item's own
    // path): born before the swap where the file system tells.
    std::optional<platform::fs::Identity> copyAt(const QString &path) const;

    // What tells the item at `path`, noted as "device:inode" in `identityText`, from one
    // given its inode number later (see MoveJournal::Record::Traits); none when another
    // item is there by now.
    static std::optional<MoveJournal::Record::Traits> traitsOf(const QString &path, const QString &identityText);
    // This user's own link at `path` leads exactly where the move's link led.
    bool linkAt(const QString &path) const { return bool(ownLinkAt(path)); }
    // That link, to take away as the very entry checked.
    std::optional<platform::fs::OwnLink> ownLinkAt(const QString &path) const;

    // What the user is told when the record is held back: which operation, and the
    // places it names that hold something, left as they are.
    QString heldBackNotice() const;

    // Holds `record` back: nothing it names is touched from now on and it is kept
    // aside in the journal. Gives what the user is told, once.
    static QString holdBack(MoveJournal::Record &record);

    // What the user is told of a record kept in the journal, unfinished, for as long
    // as it is kept: where the original and the copy are, and what to do.
    QString keptNotice() const;

    // The item at `path` is the one noted as "device:inode" in `identityText`: its
    // identity, or none (also when nothing was noted).
    static std::optional<platform::fs::Identity> holds(const QString &path, const QString &identityText);

private:
    // The item noted as `identityText`, with `traits` where noted, stands at `path`, the
    // user's own, born before `bornBeforeNs` (nanoseconds since 1970; 0: not asked)
    // where the file system tells.
    static std::optional<platform::fs::Identity> notedAt(const QByteArray &path, const QString &identityText,
                                                         const std::optional<MoveJournal::Record::Traits> &traits,
                                                         qint64 bornBeforeNs);
    QString keptNoticeText() const;
    bool movePathsFit() const;
    bool bringBackPathsFit() const;

    MoveJournal::Record m_record;
};
