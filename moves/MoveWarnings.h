#pragma once

#include <QList>
#include <QString>
#include <QUuid>
#include <optional>

// What a move or a bring-back left for the user to compare before emptying the Trash
// or removing a copy (an original a program still wrote to, a drive's copy kept): the
// result that says so is kept in the user defaults, by the moved item's history id,
// until the user dismisses it, so that neither leaving the Moves tab nor quitting
// loses it. A plain success is never kept. Main thread only.
namespace MoveWarnings {

inline const QString key = QStringLiteral("HalveryMoves.warnings");

struct Warning
{
    QUuid id;        // the history item of the move
    QString message; // as the result told it
    bool operator==(const Warning &) const = default;
};

// Keeps `message` for the item `id`, after an older one of it not yet dismissed.
// False when it could not be saved: it is kept in memory for this run, and saved with
// the next write of the user defaults that works.
bool keep(const QUuid &id, const QString &message);
// Keeps `message` for the item `id` in place of the one kept for it before: a later
// start that settles the same move tells the disk as it is now, and what an earlier
// one said of it (a hidden folder since gone) no longer holds.
bool replace(const QUuid &id, const QString &message);
// Every kept warning, the oldest first; none when the stored list cannot be read.
QList<Warning> all();
std::optional<QString> of(const QUuid &id);
// The user has read it (or dismissed its record).
bool forget(const QUuid &id);

} // namespace MoveWarnings
