#pragma once

#include "moves/MoveJournal.h"
#include "moves/MoveProgress.h"
#include "moves/TreeMirror.h"
#include "moves/VerificationReport.h"

#include <QString>
#include <functional>
#include <memory>
#include <QCoro/QCoroTask>

class FileOperations;

// Moves a file or folder to a folder on an external drive and leaves a symbolic link
// in its place: copy under a hidden name, compare and repair, catch up and flush, set
// the original aside, copy what changed meanwhile, give the copy its name, link, then
// dispose of the original. The move is journaled before the first byte is written, so
// a crash or a pulled drive at any point is finished or undone at the next start-up.
// Any failure undoes what the move did; nothing that was not verified and flushed on
// the very drive the move began on is ever deleted. Holds no state between moves; the
// object may go away while a move runs.
class FolderMover
{
public:
    using ProgressHandler = std::function<void(const MoveProgress &)>;
    using VerificationReport = ::VerificationReport;

    struct Recovery
    {
        // heldBack: the disk is not as the record's own move left it; nothing was
        // touched and the record is kept aside.
        enum class Action { putBack, finished, keptForLater, dropped, heldBack };
        MoveJournal::Record record;
        Action action = Action::dropped;
        // What the user is to be told of it, once; empty when there is nothing to tell.
        QString notice;
        // The notice asks the user to compare before emptying the Trash and is kept on
        // disk, so the Moves tab tells it until dismissed (see MoveWarnings); one that
        // could not be saved is told at start-up.
        bool noticeKept = false;
        // Told at start-up whatever becomes of `notice`: files of the original (or of
        // the drive's copy) kept in the Trash rather than deleted, since their copy was
        // gone by then. Empty when there is nothing to tell.
        QString alsoTold;
    };

    explicit FolderMover(std::shared_ptr<FileOperations> ops = {});

    // Runs on the main thread; every outcome arrives through `progress` (called on
    // the main thread), ending with exactly one done or failed event.
    QCoro::Task<> move(QString source, QString destinationFolder, bool deleteOriginal, ProgressHandler progress) const;

    // Free space of the volume holding `path`; 0 when it cannot be read. The check
    // before a move compares it with TreeMirror::spaceNeeded(), what the copy takes.
    qint64 freeSpace(const QString &path) const;
    // Allocated size of a file or a tree; links count nothing and are not followed.
    static qint64 allocatedSize(const QString &path);
    // Copies a file or a whole tree (links as links) to where nothing is yet. Blocking.
    static TreeMirror::Result copyItem(const QString &from, const QString &to, FileOperations &ops);

    // Compares the copy with its source by logical size, copying again what differs
    // and what is missing (unless created or changed since the copy began).
    QCoro::Task<VerificationReport> verify(QString source, QString copy, qint64 copyStartedAtNs) const;
    // What it copies again is noted in `made`.
    static VerificationReport verifyBlocking(std::shared_ptr<FileOperations> ops, QString source, QString copy,
                                             qint64 copyStartedAtNs,
                                             std::shared_ptr<TreeMirror::CopiedEntries> made = {});
    // "<n> of <checked> files couldn't be copied: a, b, c, …"
    static QString verificationDetail(const VerificationReport &report);

    // The tags of the hidden names a move gives beside an item: its original set aside,
    // and its copy while it is made. Start-up repair recognises the names by them.
    static inline const QString setAsideTag = QStringLiteral(".halvery-pending.");
    static inline const QString copyingTag = QStringLiteral(".halvery-copying.");

    // "." + name + ".halvery-pending." + eight hexadecimal digits of a new UUID (the
    // name shortened when the whole would be too long for a folder entry).
    static QString setAsideName(const QString &name);
    // The hidden name a copy is made under on the drive until it is complete:
    // "." + name + ".halvery-copying." + eight hexadecimal digits, shortened alike.
    static QString copyingName(const QString &name);

    // True while a move of this source runs in this process.
    static bool isMoving(const QString &source);

    // Finishes or undoes the moves an earlier run left half done, from the journal:
    // a copy the move made is removed once its very drive is back (after an undo,
    // only when nothing was written into it through the link: else it stays, and the
    // user is told where both versions are), an original still set aside is put back
    // unless its link already stands (then the move is finished once the drive's copy
    // is reachable: the original is deleted only when it was to be and did not change
    // after its last copy, else it goes to the Trash; once the drive is there without
    // that copy, the original, or what a deletion cut short left of it, takes the link's
    // place instead), and an undo cut short is finished. It acts only on what the record's own move made (see RecordedItems); a
    // record naming anything else is held back with a notice. Call once at start-up.
    static QList<Recovery> recoverInterruptedMoves(std::shared_ptr<FileOperations> ops = {});

    std::shared_ptr<FileOperations> operations() const { return m_ops; }

private:
    std::shared_ptr<FileOperations> m_ops;
};
