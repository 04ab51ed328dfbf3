/*
 * Builds each kind of move failure through a named constructor that fills only the fields its kind
 * uses, then turns it into two texts. description() composes the full message, including what was
 * or was not changed. causeText() gives only what went wrong, as one sentence without its full
 * stop: some kinds have their own wording, and the rest take the description minus its final full
 * stop. errorDescription() and cause() pass these two through platform::inlineText before they are
 * shown.
 */
#include "moves/MoveError.h"

#include "core/ByteFormatter.h"
#include "platform/InlineText.h"

// Only this kind sets the two byte counts; every other kind leaves them at 0. description()
// formats both with formatBytes.
MoveError MoveError::insufficientSpace(qint64 needed, qint64 available)
{
    MoveError e(Kind::insufficientSpace);
    e.m_needed = needed;
    e.m_available = available;
    return e;
}

// Kinds built with a text keep it in m_text; their path fields stay empty.
MoveError MoveError::copyFailed(const QString &text) { return MoveError(Kind::copyFailed, text); }

MoveError MoveError::verificationFailed(const QString &detail) { return MoveError(Kind::verificationFailed, detail); }

MoveError MoveError::renameFailed(const QString &text) { return MoveError(Kind::renameFailed, text); }

MoveError MoveError::symlinkFailed(const QString &text) { return MoveError(Kind::symlinkFailed, text); }

// These kinds carry no text, so their messages are fixed sentences.
MoveError MoveError::sourceMissing() { return MoveError(Kind::sourceMissing); }
MoveError MoveError::destinationExists() { return MoveError(Kind::destinationExists); }
MoveError MoveError::sourceIsSymlink() { return MoveError(Kind::sourceIsSymlink); }
MoveError MoveError::destinationInsideSource() { return MoveError(Kind::destinationInsideSource); }
MoveError MoveError::alreadyMoving() { return MoveError(Kind::alreadyMoving); }
MoveError MoveError::driveGone() { return MoveError(Kind::driveGone); }
MoveError MoveError::keptChanging() { return MoveError(Kind::keptChanging); }
MoveError MoveError::holdsOwnData() { return MoveError(Kind::holdsOwnData); }

MoveError MoveError::nameNotText(const QString &name) { return MoveError(Kind::nameNotText, name); }

MoveError MoveError::earlierMoveUnfinished(const QString &notice) { return MoveError(Kind::earlierMoveUnfinished, notice); }

MoveError MoveError::notStarted(const QString &reason) { return MoveError(Kind::notStarted, reason); }

// m_text holds the cause alone, so causeText() returns it bare, while description() appends
// whereAndWhat after ". ". The two paths are read back through setAsidePath() and copyPath().
MoveError MoveError::originalNotPutBack(const QString &cause, const QString &setAsidePath, const QString &copyPath,
                                        const QString &whereAndWhat)
{
    MoveError e(Kind::originalNotPutBack);
    e.m_text = cause;
    e.m_setAside = setAsidePath;
    e.m_copy = copyPath;
    e.m_whereAndWhat = whereAndWhat;
    return e;
}

QString MoveError::cause() const { return platform::inlineText(causeText()); }

QString MoveError::causeText() const
{
    // The kinds listed here get a sentence that leaves out the description's closing remark. For
    // example, verificationFailed stops at the closing parenthesis instead of adding that the
    // original is untouched.
    switch (m_kind) {
    case Kind::copyFailed:
        return QStringLiteral("Couldn't copy to the external drive: ") + m_text;
    case Kind::verificationFailed:
        return QStringLiteral("The copied data didn't match the original (") + m_text + QLatin1Char(')');
    case Kind::symlinkFailed:
        return QStringLiteral("Couldn't create the symlink at the original location: ") + m_text;
    case Kind::destinationExists:
        return QStringLiteral("A folder with that name already exists on the external drive");
    case Kind::driveGone:
        return QStringLiteral("The external drive went away before the move could finish");
    case Kind::keptChanging:
        return QStringLiteral("Files in the folder kept changing while they were being copied");
    // Returned as given, since the caller's cause is already a sentence without its full stop.
    case Kind::originalNotPutBack:
        return m_text;
    case Kind::notStarted:
        return QStringLiteral("Couldn't start the move: ") + m_text;
    default:
        break;
    }
    // Other kinds reuse the description, and one trailing full stop is chopped. sourceMissing, for
    // instance, yields "The file or folder no longer exists at its original location".
    QString sentence = description();
    if (sentence.endsWith(QLatin1Char('.')))
        sentence.chop(1);
    return sentence;
}

QString MoveError::errorDescription() const { return platform::inlineText(description()); }

QString MoveError::description() const
{
    switch (m_kind) {
    // The byte counts come from insufficientSpace(), the only constructor that sets them; needed
    // comes first, then available.
    case Kind::insufficientSpace:
        return QStringLiteral("Not enough free space on the external drive. Needs ") + formatBytes(m_needed)
             + QStringLiteral(", ") + formatBytes(m_available) + QStringLiteral(" available.");
    case Kind::copyFailed:
        return QStringLiteral("Couldn't copy to the external drive: ") + m_text;
    case Kind::verificationFailed:
        return QStringLiteral("The copied data didn't match the original (") + m_text
             + QStringLiteral("). The original is untouched.");
    case Kind::renameFailed:
        return QStringLiteral("Couldn't move the original aside to make room for the symlink: ") + m_text
             + QStringLiteral(". Nothing was changed.");
    case Kind::symlinkFailed:
        return QStringLiteral("Couldn't create the symlink at the original location: ") + m_text
             + QStringLiteral(". The original was put back and the copy was deleted.");
    case Kind::sourceMissing:
        return QStringLiteral("The file or folder no longer exists at its original location.");
    case Kind::destinationExists:
        return QStringLiteral("A folder with that name already exists on the external drive. Move or rename it first.");
    case Kind::sourceIsSymlink:
        return QStringLiteral("This item is already a symlink, so there's nothing here to move. Nothing was changed.");
    case Kind::destinationInsideSource:
        return QStringLiteral("The destination folder lies inside the item being moved. Nothing was changed.");
    case Kind::alreadyMoving:
        return QStringLiteral("This item is already being moved. Wait for that move to finish.");
    case Kind::originalNotPutBack:
        // No full stop is added after whereAndWhat, so the message ends as the caller wrote it.
        return m_text + QStringLiteral(". ") + m_whereAndWhat;
    case Kind::driveGone:
        return QStringLiteral("The external drive went away before the move could finish. The original is untouched; "
                              "plug the drive back in and try again.");
    case Kind::keptChanging:
        return QStringLiteral("Files in the folder kept changing while they were being copied. Close the apps that use "
                              "it and try again. The original is untouched.");
    case Kind::holdsOwnData:
        return QStringLiteral("This folder holds Halvery's own records of moves and cleanups, which must stay on this "
                              "disk, so it can't be moved. Nothing was changed.");
    case Kind::nameNotText:
        // The name goes between double quotes exactly as given, with nothing escaped.
        return QStringLiteral("The name \"") + m_text
             + QStringLiteral("\" isn't valid text (UTF-8), so Halvery couldn't keep a record that leads back to it. "
                              "Rename it and try again. Nothing was changed.");
    case Kind::earlierMoveUnfinished:
        // The notice is appended unchanged. causeText() falls back to this whole text, chopping a
        // final full stop only when the notice ends with one.
        return QStringLiteral("An earlier move of this item hasn't finished, so it can't be moved again yet. ") + m_text;
    case Kind::notStarted:
        return QStringLiteral("Couldn't start the move: ") + m_text + QStringLiteral(". Nothing was changed.");
    }
    // Every Kind has a case above, so this empty result is reached only by a value outside the
    // enumeration.
    return {};
}
