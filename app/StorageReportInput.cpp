/*
 * Copies the disk scanner's current figures, categories and largest files, and the newest cleanup
 * history, into a plain value the report can be built from without asking the services again.
 */
#include "app/StorageReportInput.h"

#include "core/DiskScanner.h"

StorageReportInput StorageReportInput::gather(const DiskScanner &scanner, const QList<CleanupHistoryEntry> &history)
{
    StorageReportInput input;
    // first() needs a count no larger than the list, hence the min: a history of 10 entries gives
    // 10 rows, one of 80 gives 50.
    for (const CleanupHistoryEntry &entry : history.first(std::min<qsizetype>(history.size(), kHistoryLimit)))
        input.history.append({entry.timestamp, entry.summary, entry.bytesReclaimed});
    input.totalCapacity = scanner.totalCapacity();
    input.totalUsed = scanner.totalUsed();
    input.totalFree = scanner.totalFree();
    for (const StorageBreakdown &row : scanner.breakdown())
        input.categories.append({row.categoryTitle(), row.bytes});
    const QList<DiskItem> &files = scanner.bigFiles();
    for (const DiskItem &file : files.first(std::min<qsizetype>(files.size(), kTopFilesLimit)))
        input.topFiles.append({file.name(), file.url, file.bytes});
    return input;
}
