#pragma once

#include "core/CleanupHistoryEntry.h"

#include <QDateTime>
#include <QList>
#include <QString>

class DiskScanner;

// What the storage report shows, taken from the services at one moment.
struct StorageReportInput
{
    struct Category
    {
        QString name;
        qint64 bytes = 0;
        bool operator==(const Category &) const = default;
    };
    struct TopFile
    {
        QString name;
        QString path;
        qint64 bytes = 0;
        bool operator==(const TopFile &) const = default;
    };
    struct HistoryRow
    {
        QDateTime when;
        QString summary;
        qint64 bytes = 0;
        bool operator==(const HistoryRow &) const = default;
    };

    qint64 totalCapacity = 0;
    qint64 totalUsed = 0;
    qint64 totalFree = 0;
    QList<Category> categories; // in the given order
    QList<TopFile> topFiles;    // in the given order
    QList<HistoryRow> history;  // newest first

    static constexpr int kHistoryLimit = 50;
    static constexpr int kTopFilesLimit = 25;

    // The scanner's figures, categories and first 25 big files as they stand (nothing
    // is refreshed), and the first 50 of `history` (newest first).
    static StorageReportInput gather(const DiskScanner &scanner, const QList<CleanupHistoryEntry> &history);

    bool operator==(const StorageReportInput &) const = default;
};
