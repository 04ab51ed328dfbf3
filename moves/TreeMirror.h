#pragma once

#include <QString>
#include <QStringList>

class FileOperations;

// Copies a tree, and later brings the copy up to date with its source, through the
// file-operations seam. Symbolic links are copied as links and never followed; a
// folder that cannot be read, another mounted file system inside the tree, or a
// special file (device, socket, pipe) stops the work instead of being left out.
// Blocking: run it on a worker thread.
namespace TreeMirror {

struct Result
{
    bool ok = true;
    QString error;             // the first failure, as the platform describes it
    bool createdRoot = false;  // the copy's top item was made by this call
    int changed = 0;           // entries created or copied again
    qint64 settledAt = 0;      // for settle(): when the last, quiet round began
    bool unsettled = false;    // for settle(): the copy still differed after every round
};

// Copies the item at `from` to `to`, where nothing may be yet. Stops at the first failure.
Result copyItem(FileOperations &ops, const QString &from, const QString &to);

// One pass over `source`: creates what the copy lacks and copies again every file whose
// copy differs in kind or size, or that changed at or after `changedSinceNs`.
Result syncRound(FileOperations &ops, const QString &source, const QString &copy, qint64 changedSinceNs);

// Passes until one finds nothing to do; fails when the source still changes after
// `maxRounds` passes.
Result settle(FileOperations &ops, const QString &source, const QString &copy, qint64 changedSinceNs, int maxRounds = 5);

// Entries of `source` that `copy` lacks or holds differently (another kind, another
// logical size, another link target), as paths relative to the roots, in the order
// found; at most `limit`. Sizes are compared as the files' lengths, which do not
// depend on the file system, unlike the space they take up.
QStringList differences(const QString &source, const QString &copy, int limit = 10);

// The clock that stamps file changes (nanoseconds since 1970).
qint64 changeClockNow();

} // namespace TreeMirror
