#include "moves/MoveProgress.h"

MoveProgress MoveProgress::copying(qint64 bytesCopied, qint64 totalBytes)
{
    MoveProgress p = of(Kind::copying);
    p.bytesCopied = bytesCopied;
    p.totalBytes = totalBytes;
    return p;
}

MoveProgress MoveProgress::done(const QString &symlinkPath, const QString &movedTo, qint64 movedBytes,
                                bool disposedToTrash, std::optional<QString> originalLeftAt)
{
    MoveProgress p = of(Kind::done);
    p.symlinkPath = symlinkPath;
    p.movedTo = movedTo;
    p.movedBytes = movedBytes;
    p.disposedToTrash = disposedToTrash;
    p.originalLeftAt = std::move(originalLeftAt);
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
