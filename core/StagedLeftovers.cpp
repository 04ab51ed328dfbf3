/*
 * Turns a settlement of staged leftovers into history items: each entry that was removed or
 * trashed adds its bytes and an item with its path, Trash location and size, and whether one
 * stayed staged is carried over. takeBeside settles what is staged beside an item with the fate
 * the current removal uses and converts the result; summaryBeside words a history entry that logs
 * only these leftovers.
 */
#include "core/StagedLeftovers.h"

#include "platform/Removal.h"

#include <QFile>

StagedLeftovers StagedLeftovers::from(const platform::fs::StagedSettlement &settlement)
{
    StagedLeftovers taken;
    // Removed entries come before trashed ones in `items`, since the two lists are joined in that
    // order.
    for (const auto &gone : settlement.removed + settlement.trashed) {
        taken.bytes += gone.bytes;
        // The history shows the name as text; one that is not UTF-8 shows with
        // replacement characters there.
        taken.items << CleanupHistoryEntry::Item::make(QFile::decodeName(gone.path), gone.trashedPath, std::nullopt,
                                                       gone.bytes);
    }
    taken.left = settlement.left;
    return taken;
}

StagedLeftovers StagedLeftovers::takeBeside(const QByteArray &itemPath, bool deleteImmediately)
{
    return from(platform::fs::settleLeftoversBeside(
        itemPath, deleteImmediately ? platform::fs::StagedFate::removed() : platform::fs::StagedFate::trashed()));
}

QString StagedLeftovers::summaryBeside(const QString &name) const
{
    return QStringLiteral("Trashed %1 item%2 an earlier removal left beside %3")
        .arg(items.size())
        .arg(items.size() == 1 ? QString() : QStringLiteral("s"))
        .arg(name);
}
