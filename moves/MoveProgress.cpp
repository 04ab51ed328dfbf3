/*
 * Builds the progress events a folder move reports and the sentences its result shows the user.
 * Static constructors set the kind through `of` and fill only the fields that kind uses. The other
 * methods read a done event's fields: originalFate chooses between deleted, in the Trash, left in
 * place, and kept because it may hold more, and builds that text with leftInPlaceNote, placeNamed
 * and joinedWithAnd. sentences and metadataNote pass their text through platform::inlineText so
 * that paths in it are fit to show.
 */
#include "moves/MoveProgress.h"

#include "moves/ProgramsHolding.h"
#include "platform/InlineText.h"

#include <algorithm>

// Only the two counts are set; the done fields keep their defaults.
MoveProgress MoveProgress::copying(qint64 bytesCopied, qint64 totalBytes)
{
    MoveProgress p = of(Kind::copying);
    p.bytesCopied = bytesCopied;
    p.totalBytes = totalBytes;
    return p;
}

// Fields such as originalChanged, copyLacks, deleteRequested and trashedAt stay at their defaults
// for the caller to set afterwards.
MoveProgress MoveProgress::done(const QString &symlinkPath, const QString &movedTo, qint64 movedBytes,
                                bool disposedToTrash, std::optional<QString> originalLeftAt, QStringList metadataNotKept)
{
    MoveProgress p = of(Kind::done);
    p.symlinkPath = symlinkPath;
    p.movedTo = movedTo;
    p.movedBytes = movedBytes;
    p.disposedToTrash = disposedToTrash;
    p.originalLeftAt = std::move(originalLeftAt);
    p.metadataNotKept = std::move(metadataNotKept);
    return p;
}

MoveProgress MoveProgress::failed(const MoveError &error)
{
    MoveProgress p = of(Kind::failed);
    p.error = error;
    return p;
}

namespace {

// A path inside one of our sentences.
QString shown(const QString &path) { return platform::inlineText(path); }

} // namespace

// Examples: ["a","b"] gives "a and b"; ["a","b","c"] gives "a, b and c"; ["x, a folder","y","z"]
// gives "x, a folder; y; and z"; ["a","b, c"] gives "a, and b, c".
QString MoveProgress::joinedWithAnd(const QStringList &parts)
{
    // Joining with an empty string gives "" for no parts and the single part for one.
    if (parts.size() <= 1)
        return parts.join(QString());
    const bool commas =
        std::any_of(parts.cbegin(), parts.cend(), [](const QString &p) { return p.contains(QLatin1Char(',')); });
    if (parts.size() == 2)
        return parts.first() + (commas ? QStringLiteral(", and ") : QStringLiteral(" and ")) + parts.last();
    const QString between = commas ? QStringLiteral("; ") : QStringLiteral(", ");
    return parts.mid(0, parts.size() - 1).join(between) + (commas ? QStringLiteral("; and ") : QStringLiteral(" and "))
         + parts.last();
}

// True when any reason to keep the original holds, including the case where it couldn't be told
// whether programs still write to it.
bool MoveProgress::originalHoldsMore() const
{
    return originalChanged || !copyLacks.isEmpty() || !programsUsingOriginal.isEmpty() || writersUnchecked;
}

QString MoveProgress::originalFate() const
{
    const bool kept = originalHoldsMore();
    // Neither in the Trash nor left: it was deleted. Deletion tried without the user asking means
    // the Trash refused it first.
    if (!disposedToTrash && !originalLeftAt) {
        // Not asked for: the Trash refused it, and the Part's fallback deleted it.
        if (deletionTried && !deleteRequested)
            return QStringLiteral("The original couldn't be moved to the Trash, so it was deleted instead — the space is "
                                  "free now, and your copy lives on the external drive.");
        return QStringLiteral("The original was deleted — the space is free now, and your copy lives on the external "
                              "drive.");
    }
    // In the Trash with nothing more in it: when the user had asked for deletion, the text says
    // whether none or only part of it could be deleted.
    if (disposedToTrash && !kept) {
        if (deleteRequested)
            return QStringLiteral("You chose to delete the original right away, but ")
                 + (originalPartlyDeleted ? QStringLiteral("only part of it could be deleted, so the rest went")
                                          : QStringLiteral("it couldn't be deleted, so it went"))
                 + QStringLiteral(" to the Trash — empty the Trash to free the space on this disk.");
        return QStringLiteral("The original is in the Trash — empty the Trash to free the space on this disk.");
    }
    // Here the original is not in the Trash, so originalLeftAt is set and leftInPlaceNote returns
    // a sentence.
    if (!kept)
        return leftInPlaceNote();

    // Why it was kept, and what it holds (or may hold) that the drive's copy lacks.
    const bool one = ProgramsHolding::isOne(programsUsingOriginal);
    QStringList why;
    const bool oneLacking = copyLacks.size() == 1;
    if (originalChanged)
        why << QStringLiteral("it changed after its last copy to the external drive");
    if (!copyLacks.isEmpty())
        why << QStringLiteral("the copy on the external drive no longer has ")
                   + (oneLacking ? QStringLiteral("one of its files, ") : QStringLiteral("some of its files, "))
                   + joinedWithAnd(copyLacks);
    if (!programsUsingOriginal.isEmpty())
        why << (one ? QStringLiteral("a program still uses it") : QStringLiteral("programs still use it"));
    if (writersUnchecked)
        why << QStringLiteral("Halvery couldn't check that no program still writes to it");
    // Changes and files the copy lacks are certain; what programs write goes to `certain` or
    // `possible` as whatTheyWrite says. With originalChanged and writes that are not certain:
    // "holds changes and may hold <what they write>". With only writersUnchecked: "may hold
    // changes".
    QStringList certain;
    QStringList possible;
    if (originalChanged)
        certain << QStringLiteral("changes");
    if (!copyLacks.isEmpty())
        certain << (oneLacking ? QStringLiteral("a file that was deleted or renamed in the copy since")
                               : QStringLiteral("files that were deleted or renamed in the copy since"));
    if (!programsUsingOriginal.isEmpty()) {
        const ProgramsHolding::Writes writes = ProgramsHolding::whatTheyWrite(programsUsingOriginal);
        (writes.certain ? certain : possible) << writes.what;
    }
    QString holds;
    if (!certain.isEmpty())
        holds = QStringLiteral("holds ") + joinedWithAnd(certain)
              + (possible.isEmpty() ? QString() : QStringLiteral(" and may hold ") + joinedWithAnd(possible));
    else
        holds = QStringLiteral("may hold ") + (possible.isEmpty() ? QStringLiteral("changes") : joinedWithAnd(possible));
    const QString copy = shown(movedTo);
    // What an outright deletion that stopped partway took: files the copy has too, named
    // where they are known. It stopped at the first change: others the copy has may be left.
    const QString partly =
        deletedFiles.isEmpty()
            ? QStringLiteral("Some files of the original, which the copy on the external drive has too, were deleted")
            : QStringLiteral("Halvery deleted ") + joinedWithAnd(deletedFiles)
                  + QStringLiteral(", which the copy on the external drive has too");

    QString text;
    // Only these two cases open with their own sentence; otherwise the text starts straight with
    // where the original is.
    if (deleteRequested)
        text = QStringLiteral("You chose to delete the original right away, but ")
             + (originalPartlyDeleted ? QStringLiteral("part of it ") : QStringLiteral("it "))
             + (disposedToTrash ? QStringLiteral("went to the Trash instead") : QStringLiteral("was kept"))
             + QStringLiteral(", because ") + joinedWithAnd(why) + QStringLiteral(". ");
    else if (writersUnchecked) // the other reasons show in what it holds and who uses it
        text = (disposedToTrash ? QStringLiteral("The original went to the Trash, but ")
                                : QStringLiteral("The original was kept, because "))
             + QStringLiteral("Halvery couldn't check that no program still writes to it. ");
    if (disposedToTrash) {
        // Names the exact place in the Trash when it is known, else just the Trash.
        const QString where = trashedAt ? QStringLiteral("at ") + shown(*trashedAt) : QStringLiteral("in the Trash");
        return text
             + (originalPartlyDeleted ? partly + QStringLiteral(". The rest of the original, in the Trash, ")
                                      : QStringLiteral("The original in the Trash "))
             + holds
             + QStringLiteral(", which the copy on the external drive lacks: don't empty the Trash until you have "
                              "compared the two. ")
             + (originalPartlyDeleted ? QStringLiteral("The rest of the original is ") : QStringLiteral("The original is "))
             + where + QStringLiteral(" and the copy at ") + copy + QLatin1Char('.');
    }
    // Reached only with originalLeftAt set, since the first branch returned when it and
    // disposedToTrash were both unset.
    return text
         + (originalPartlyDeleted
                ? partly + QStringLiteral(", but the rest couldn't be moved to the Trash: it is still at ")
                : QStringLiteral("The original couldn't be moved to the Trash, so no space was freed yet: it is still at "))
         + placeNamed(*originalLeftAt, originalLeftIsFolder) + QStringLiteral(". It ") + holds
         + QStringLiteral(", which the copy on the external drive lacks: keep it until you have compared it with the "
                          "copy at ")
         + copy + QLatin1Char('.');
}

QString MoveProgress::leftInPlaceNote() const
{
    // Empty when the original went nowhere, as for a deletion that succeeded.
    if (!originalLeftAt)
        return {};
    const QString place = placeNamed(*originalLeftAt, originalLeftIsFolder);
    if (originalPartlyDeleted)
        return QStringLiteral("The original couldn't be moved to the Trash, and only part of it could be deleted. The "
                              "rest is still at ")
             + place + QStringLiteral(".");
    return (deletionTried ? QStringLiteral("The original couldn't be moved to the Trash or deleted")
                          : QStringLiteral("The original couldn't be moved to the Trash"))
         + QStringLiteral(", so no space was freed yet. It is still at ") + place + QStringLiteral(".");
}

QString MoveProgress::placeNamed(const QString &path, bool isFolder)
{
    const QString place = shown(path);
    // With no slash, lastIndexOf gives -1 and mid(0) tests the whole path. "/a/.b" is shown with
    // the hidden-item note, "/a/b" alone; the test reads the raw path, while the shown text is the
    // inlined one.
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    if (!path.mid(slash + 1).startsWith(QLatin1Char('.')))
        return place;
    return place + (isFolder ? QStringLiteral(", a hidden folder") : QStringLiteral(", a hidden file"))
         + QStringLiteral(" (file managers show it only when asked to show hidden files)");
}

QString MoveProgress::programsNote() const
{
    // Empty when no program held the original, or when it was deleted and nothing is left for them
    // to write to.
    if (programsUsingOriginal.isEmpty())
        return {};
    QString where;
    if (disposedToTrash)
        where = QStringLiteral("the original in the Trash");
    else if (originalLeftAt)
        where = QStringLiteral("the original at ") + shown(*originalLeftAt);
    else
        return {};
    return ProgramsHolding::whereWritesGo(programsUsingOriginal, QStringLiteral("the original"), where,
                                          QStringLiteral("the copy on the external drive"), false);
}

QString MoveProgress::metadataNote() const { return metadataNote(metadataNotKept); }

QString MoveProgress::sentences(const QStringList &parts)
{
    QStringList told = parts;
    // Empty parts are dropped so that the join leaves no double spaces.
    told.removeAll(QString());
    return platform::inlineText(told.join(QLatin1Char(' ')));
}

QString MoveProgress::metadataNote(const QStringList &notKept)
{
    if (notKept.isEmpty())
        return {};
    // At most three are named: five items give "a; b; c; and 2 more."
    QString note = QStringLiteral("Some metadata couldn't be kept: ") + notKept.mid(0, 3).join(QStringLiteral("; "));
    if (notKept.size() > 3)
        note += QStringLiteral("; and ") + QString::number(notKept.size() - 3) + QStringLiteral(" more");
    // Each names a file and an attribute, as they were on the disk.
    return platform::inlineText(note + QLatin1Char('.'));
}
