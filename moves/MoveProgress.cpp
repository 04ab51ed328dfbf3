#include "moves/MoveProgress.h"

MoveProgress MoveProgress::copying(qint64 bytesCopied, qint64 totalBytes)
{
    MoveProgress p = of(Kind::copying);
    p.bytesCopied = bytesCopied;
    p.totalBytes = totalBytes;
    return p;
}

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

QString MoveProgress::leftInPlaceNote() const
{
    if (!originalLeftAt)
        return {};
    return QStringLiteral("The original couldn't be moved to the Trash or deleted, so no space was freed yet. It is still at ")
         + *originalLeftAt + QStringLiteral(".");
}

QString MoveProgress::originalChangedNote() const
{
    if (!originalChanged)
        return {};
    QString where = QStringLiteral("in the Trash");
    if (originalLeftAt)
        where = QStringLiteral("still at ") + *originalLeftAt;
    else if (!disposedToTrash)
        return {};
    return QStringLiteral("The original changed after its last copy to the external drive, so it was kept: those "
                          "changes are only in the original, which is ")
         + where + QLatin1Char('.');
}

QString MoveProgress::programsNote() const
{
    if (programsUsingOriginal.isEmpty())
        return {};
    const bool one = programsUsingOriginal.size() == 1;
    QString where;
    if (disposedToTrash)
        where = QStringLiteral("the original went to the Trash, and what ") + (one ? QStringLiteral("it writes")
                                                                                  : QStringLiteral("they write"))
              + QStringLiteral(" now goes there");
    else if (originalLeftAt)
        where = QStringLiteral("the move finished, and what ") + (one ? QStringLiteral("it writes")
                                                                       : QStringLiteral("they write"))
              + QStringLiteral(" now goes to the original at ") + *originalLeftAt;
    else
        return {};
    return programsUsingOriginal.join(QStringLiteral(", ")) + QStringLiteral(" still had files in the original open when ")
         + where + QStringLiteral(", not to the copy on the external drive. Quit ")
         + (one ? QStringLiteral("it") : QStringLiteral("them")) + QStringLiteral(", then compare the two.");
}

QString MoveProgress::metadataNote() const { return metadataNote(metadataNotKept); }

QString MoveProgress::metadataNote(const QStringList &notKept)
{
    if (notKept.isEmpty())
        return {};
    QString note = QStringLiteral("Some metadata couldn't be kept: ") + notKept.mid(0, 3).join(QStringLiteral("; "));
    if (notKept.size() > 3)
        note += QStringLiteral("; and ") + QString::number(notKept.size() - 3) + QStringLiteral(" more");
    return note + QLatin1Char('.');
}
