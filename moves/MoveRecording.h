#pragma once

#include "core/CleanupHistoryEntry.h"
#include "moves/MoveJournal.h"

#include <QString>
#include <QStringList>
#include <QUuid>
#include <optional>

// What a move or a bring-back leaves to store once it is done on disk: a move's entry
// in the history, a bring-back's mark in the user defaults, and a warning kept there
// until dismissed. On a full disk any of these may fail to be saved, while the link or
// the folder it tells of stands: the journal record goes only once all of it is on
// disk. Until then it stays, holding what is left, and the next start stores it
// without redoing anything on disk. Main thread only.
namespace MoveRecording {

struct Stored
{
    bool historySaved = true;  // the history, with the entry, is on disk
    bool defaultsSaved = true; // the warning and the mark are on disk
    bool diskFull = false;     // a save failed because the disk was full
    bool all() const { return historySaved && defaultsSaved; }
};

// `record`'s operation is done on disk. Records `entry` in the history unless it holds
// the item `itemId` already, marks a bring-back's item as brought back, keeps
// `warning` (when not empty) for the item (a move's in place of what an earlier start
// kept of it, a bring-back's after the move's), then ends the journal record, or keeps
// it with what is left.
Stored finish(MoveJournal::Record record, std::optional<CleanupHistoryEntry> entry, const QUuid &itemId,
              const QString &warning);

// What a result adds when what it recorded of `what` ("this move", "the move of …")
// could not be saved; empty when it was.
QString notSavedNote(const Stored &stored, const QString &what);

// Start-up: stores what earlier runs could not save. Gives what is to be told now: a
// warning that could still not be kept, and a record that could still not be saved.
// Call once, before anything else reads the journal.
QStringList recoverPending();

// Ends the records finished in this run whose content has reached the disk since (a
// later save worked, or the user dismissed what they held).
void settle();

} // namespace MoveRecording
