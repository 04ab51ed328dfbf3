#pragma once

#include "core/DiskItem.h"
#include "core/GadgetListModel.h"
#include "core/RowActionStatus.h"
#include "core/StorageCategory.h"
#include "platform/FileSystem.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QObject>
#include <QVariantList>
#include <atomic>
#include <memory>

// Figures of the volume that holds the home folder, and the big files and
// category breakdown that a disk scan finds.
class DiskScanner : public QObject
{
    Q_OBJECT
    Q_PROPERTY(double totalCapacity READ totalCapacity NOTIFY totalCapacityChanged)
    Q_PROPERTY(double totalFree READ totalFree NOTIFY totalFreeChanged)
    Q_PROPERTY(double totalUsed READ totalUsed NOTIFY totalUsedChanged)
    Q_PROPERTY(QVariantList breakdown READ breakdownList NOTIFY breakdownChanged)
    // The big files, largest first; rows keyed by the item's id. A failed move to the
    // Trash shows in the row's status roles.
    Q_PROPERTY(GadgetListModel *bigFilesModel READ bigFilesModel CONSTANT)
    Q_PROPERTY(RowActionStatus *trashStatus READ trashStatus CONSTANT)
    Q_PROPERTY(bool isScanning READ isScanning NOTIFY isScanningChanged)
    Q_PROPERTY(QString scanProgress READ scanProgress NOTIFY scanProgressChanged)
public:
    explicit DiskScanner(QObject *parent = nullptr);
    ~DiskScanner() override;

    qint64 totalCapacity() const { return m_totalCapacity; }
    qint64 totalFree() const { return m_totalFree; }
    qint64 totalUsed() const { return m_totalUsed; }
    const QList<StorageBreakdown> &breakdown() const { return m_breakdown; }
    const QList<DiskItem> &bigFiles() const { return m_bigFiles; }
    GadgetListModel *bigFilesModel() const { return m_bigFilesModel; }
    // Per big file (keyed like its row): why its last move to the Trash failed.
    RowActionStatus *trashStatus() { return &m_trashStatus; }
    bool isScanning() const { return m_isScanning; }
    QString scanProgress() const { return m_scanProgress; }

    QVariantList breakdownList() const;

    // Re-reads capacity and free space; a failed query keeps the old figures.
    Q_INVOKABLE void refreshVolume();
    // Moves one item to the Trash and forgets it (no history entry). A failure leaves
    // the list as it is and is kept in `trashStatus` under the item's id; returns
    // whether the item moved.
    bool trash(const DiskItem &item);
    Q_INVOKABLE bool trashItem(const QUuid &id);

    // Tests and pictures: shows `files` as the big files, as a scan would.
    void setBigFilesForTesting(QList<DiskItem> files) { setBigFiles(std::move(files)); }

    // One walk of the home folder (staying on its file system, never following a
    // link) that fills `bigFiles` with the regular files over `bigFileBytes`,
    // largest first, and `breakdown` with the allocated bytes of each category.
    // Returns at once when a scan is already running.
    QCoro::Task<void> scan();

    // "Files larger than 500 MB", in the formatter's decimal units, of allocated space.
    static constexpr qint64 bigFileBytes = 500'000'000;

    // Where the bytes of the home folder are counted. A file belongs to the longest
    // of these locations (relative to the home folder) that holds it:
    //   Applications  Applications
    //   Developer     Developer, Library/Developer, .gradle, .android, AndroidSDK
    //   Media         Movies, Music, Pictures
    //   Documents     Documents, Desktop
    //   Downloads     Downloads
    //   Caches        Library/Caches, .gradle/caches, .npm,
    //                 Library/Application Support/Adobe/Common/Media Cache,
    //                 Library/Application Support/Adobe/Common/Media Cache Files
    //   System        Library (the rest of it, which no longer location above claims)
    //   Other         everything else, including files directly in the home folder
    static StorageCategory categoryOf(QStringView relativeFolder);

    struct ScanResult
    {
        QList<DiskItem> bigFiles;           // largest first
        // Which file each big file was when listed, by item id: only that file is
        // trashed from the list.
        QHash<QUuid, platform::fs::Identity> identities;
        QList<StorageBreakdown> breakdown;  // categories holding bytes, largest first
        qint64 files = 0;
    };
    // The walk itself; blocking, runs off the main thread. Files under `excluded`
    // (the Trash) are counted in the breakdown but never listed as big files.
    static ScanResult scanFolder(const QString &home, const QString &excluded, const std::atomic<bool> *cancel,
                                 std::atomic<qint64> *filesSeen);

signals:
    void totalCapacityChanged();
    void totalFreeChanged();
    void totalUsedChanged();
    void breakdownChanged();
    void bigFilesChanged();
    void isScanningChanged();
    void scanProgressChanged();

protected:
    // For the disk scan that fills the lists.
    void setBigFiles(QList<DiskItem> files);
    void setBreakdown(QList<StorageBreakdown> breakdown);
    void setScanning(bool scanning);
    void setScanProgress(const QString &text);

private:
    RowActionStatus m_trashStatus;
    qint64 m_totalCapacity = 0;
    qint64 m_totalFree = 0;
    qint64 m_totalUsed = 0;
    QList<StorageBreakdown> m_breakdown;
    QList<DiskItem> m_bigFiles;
    QHash<QUuid, platform::fs::Identity> m_bigFileIdentities; // as listed by the last scan
    GadgetListModel *m_bigFilesModel;
    bool m_isScanning = false;
    QString m_scanProgress;
    // Shared with a running walk so that the walk stops when the scanner goes.
    std::shared_ptr<std::atomic<bool>> m_cancel;
};
