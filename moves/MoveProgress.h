#pragma once

#include "moves/MoveError.h"
#include "platform/ProgramsUsing.h"

#include <QString>
#include <QStringList>
#include <optional>

// One phase of a move to an external drive, as the folder mover reports it.
struct MoveProgress
{
    enum class Kind { copying, done, failed, planning, verifying, creatingSymlink, finalizing };

    Kind kind = Kind::planning;

    // copying
    qint64 bytesCopied = 0;
    qint64 totalBytes = 0;

    // done
    QString symlinkPath;  // the item's former location, now a link
    QString movedTo;      // where the data lives on the drive
    qint64 movedBytes = 0; // allocated size freed on this disk (0 when the original was left in place)
    bool disposedToTrash = false;
    // Set when neither the Trash nor deletion took the set-aside original: where it still is.
    std::optional<QString> originalLeftAt;
    // What is there is a folder (else a file).
    bool originalLeftIsFolder = true;
    // An outright deletion of the original was tried (or refused by its checks) before
    // it was left: the note then says that it couldn't be deleted either.
    bool deletionTried = false;
    // An outright deletion stopped partway: some files of the original, which the
    // drive's copy has too, went, and the rest is where `disposedToTrash` or
    // `originalLeftAt` say.
    bool originalPartlyDeleted = false;
    // Those files, named as plain text ("3 more" may end the list), where they are known.
    QStringList deletedFiles;
    // Metadata the drive could not hold, as "<path in the moved item>: <what>".
    QStringList metadataNotKept;
    // The set-aside original changed after its last copy to the drive (through a handle
    // still open on it): it was kept, and the drive's copy lacks those changes.
    bool originalChanged = false;
    // Files of the original, named as plain text ("3 more" may end the list), that the
    // drive's copy no longer has (deleted or renamed through the link since): it was
    // kept for them. Not a change of the original.
    QStringList copyLacks;
    // Programs that still had a file, their working folder or a mapping in the original
    // as it was disposed of, with what each held (one the system does not name, found
    // holding a file open for writing, has no pid): it was not deleted, and they go on
    // writing to it.
    QList<platform::processes::Program> programsUsingOriginal;
    // Whether a program still writes to the original could not be told (a file system
    // without leases): it was kept.
    bool writersUnchecked = false;
    // The user chose to delete the original right away.
    bool deleteRequested = false;
    // Where the original is in the Trash, when it went there and the Trash told.
    std::optional<QString> trashedAt;
    // The sentence saying that the move's record could not be saved (a full disk) and
    // when it will be; empty when it was saved.
    QString notSavedNote;

    // failed
    std::optional<MoveError> error;

    static MoveProgress copying(qint64 bytesCopied, qint64 totalBytes);
    static MoveProgress done(const QString &symlinkPath, const QString &movedTo, qint64 movedBytes, bool disposedToTrash,
                             std::optional<QString> originalLeftAt = std::nullopt, QStringList metadataNotKept = {});
    static MoveProgress failed(const MoveError &error);
    static MoveProgress planning() { return {}; }
    static MoveProgress verifying() { return of(Kind::verifying); }
    static MoveProgress creatingSymlink() { return of(Kind::creatingSymlink); }
    static MoveProgress finalizing() { return of(Kind::finalizing); }

    bool isTerminal() const { return kind == Kind::done || kind == Kind::failed; }
    // For a done event: the original was kept (in the Trash or where it was) because it
    // may hold what the drive's copy lacks: it changed after its last copy, or a program
    // still wrote to it (or that could not be told).
    bool originalHoldsMore() const;
    // For a done event: such an original is in the Trash or still where it was, and the
    // result asks the user to compare it with the copy before emptying the Trash or
    // removing it.
    bool asksToCompare() const { return originalHoldsMore() && (disposedToTrash || originalLeftAt); }
    // For a done event: what became of the original, for the user to read after "Apps
    // will keep finding the data at the original path.": deleted, in the Trash (to be
    // emptied only when it holds nothing more), or still where it was; for one kept, why,
    // that it is to be kept until compared with the copy, and where both are.
    QString originalFate() const;
    // For a done event whose original stayed behind: the sentence saying where.
    QString leftInPlaceNote() const;
    // For a done event whose original programs still used: the sentence naming them and
    // what they hold, saying where what they write now goes and what to do.
    QString programsNote() const;
    // For a done event with metadata the drive could not hold: the sentence naming it.
    QString metadataNote() const;
    static QString metadataNote(const QStringList &notKept);
    // A message made of `parts`, those that are not empty, one space apart: a result
    // and the notes that go with it, fit to be shown (see platform::inlineText): no name
    // in it can start a line or turn the text around.
    static QString sentences(const QStringList &parts);
    // `parts` as a sentence lists them: "a and b", "a, b and c"; where a part has a
    // comma of its own (a place told with what it is), "a; b; and c", so that no part
    // reads as a description of the one before.
    static QString joinedWithAnd(const QStringList &parts);
    // `path`, the place an item was set aside at, as a sentence names it: for a hidden
    // name, with what it is and that file managers hide it.
    static QString placeNamed(const QString &path, bool isFolder);

private:
    static MoveProgress of(Kind k)
    {
        MoveProgress p;
        p.kind = k;
        return p;
    }
};
