#pragma once

#include "core/CleanupHistoryEntry.h"

#include <QByteArray>
#include <QList>

namespace platform::fs {
struct StagedSettlement;
}

// What an earlier removal cut short left staged, out of view, and a later removal of
// the same place took along: logged as part of the later removal's history entry, so
// every item that leaves is counted and can be found (and restored from the Trash).
struct StagedLeftovers
{
    QList<CleanupHistoryEntry::Item> items; // each one that went, under its own path
    qint64 bytes = 0;                       // what they held
    bool left = false;                      // one could not be dealt with and is still staged

    // "Trashed 2 items an earlier removal left beside <name>": the summary of a history
    // entry that logs nothing else.
    QString summaryBeside(const QString &name) const;

    // The ones that went in `settlement`, deleted or to the Trash.
    static StagedLeftovers from(const platform::fs::StagedSettlement &settlement);
    // Takes what is staged in the folder holding `itemPath` (not below it): deleted
    // outright or sent to the Trash, as the removal of that item now does.
    static StagedLeftovers takeBeside(const QByteArray &itemPath, bool deleteImmediately);
};
