#pragma once

#include <QMetaType>
#include <QString>

// Why a move to an external drive stopped, with the message the user reads.
class MoveError
{
public:
    enum class Kind {
        insufficientSpace,
        copyFailed,
        verificationFailed,
        renameFailed,
        symlinkFailed,
        sourceMissing,
        destinationExists,
        // Refusals before anything is touched.
        sourceIsSymlink,
        destinationInsideSource,
        alreadyMoving,
        // A step failed after the original was set aside, and putting it back failed too.
        originalNotPutBack,
        // The drive (or the copy on it) went away before the move could finish.
        driveGone,
        // Files in the folder kept changing through every catch-up with the original.
        keptChanging,
        // Refusals before anything is touched: the item holds this program's own data
        // folder (the moves in progress would go with it), or a name on its path is not
        // text and could not be recorded.
        holdsOwnData,
        nameNotText,
        // An earlier move or bring-back of the item (or to its place on the drive) is
        // still kept unfinished; the text says where its original and copy are.
        earlierMoveUnfinished,
        // The move could not begin (its list of moves in progress could not be
        // written): nothing was copied or changed; the text says why.
        notStarted,
    };

    static MoveError insufficientSpace(qint64 needed, qint64 available);
    static MoveError copyFailed(const QString &text);
    static MoveError verificationFailed(const QString &detail);
    static MoveError renameFailed(const QString &text);
    static MoveError symlinkFailed(const QString &text);
    static MoveError sourceMissing();
    static MoveError destinationExists();
    static MoveError sourceIsSymlink();
    static MoveError destinationInsideSource();
    static MoveError alreadyMoving();
    static MoveError driveGone();
    static MoveError keptChanging();
    static MoveError holdsOwnData();
    // `name` is the component of the item's path whose name is not text, as shown.
    static MoveError nameNotText(const QString &name);
    // `notice` says where the earlier move's original and copy are and what to do.
    static MoveError earlierMoveUnfinished(const QString &notice);
    // `reason` is a sentence without its full stop.
    static MoveError notStarted(const QString &reason);
    // `cause` is a sentence without its full stop; the two paths say where the data is,
    // and `whereAndWhat` tells the user where both are now and what to do.
    static MoveError originalNotPutBack(const QString &cause, const QString &setAsidePath, const QString &copyPath,
                                        const QString &whereAndWhat);

    Kind kind() const { return m_kind; }
    qint64 needed() const { return m_needed; }
    qint64 available() const { return m_available; }
    QString text() const { return m_text; } // the description, detail or cause
    QString setAsidePath() const { return m_setAside; }
    QString copyPath() const { return m_copy; }

    // The user-facing message, fit to be shown (see platform::inlineText); never empty.
    QString errorDescription() const;
    // What went wrong alone, as one sentence without its full stop: none of what was
    // undone or kept, for a message that tells that itself.
    QString cause() const;

    bool operator==(const MoveError &) const = default;

private:
    explicit MoveError(Kind kind) : m_kind(kind) {}
    MoveError(Kind kind, QString text) : m_kind(kind), m_text(std::move(text)) {}
    // The texts as they are put together, names in them as they were given.
    QString description() const;
    QString causeText() const;

    Kind m_kind;
    qint64 m_needed = 0;
    qint64 m_available = 0;
    QString m_text;
    QString m_setAside;
    QString m_copy;
    QString m_whereAndWhat;
};

Q_DECLARE_METATYPE(MoveError)
