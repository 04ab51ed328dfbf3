#pragma once

#include "core/DiskItem.h"
#include "core/StorageCategory.h"

#include <QObject>
#include <QVariantList>

// Figures of the volume that holds the home folder, and the big files and
// category breakdown that a disk scan finds.
class DiskScanner : public QObject
{
    Q_OBJECT
    Q_PROPERTY(qint64 totalCapacity READ totalCapacity NOTIFY totalCapacityChanged)
    Q_PROPERTY(qint64 totalFree READ totalFree NOTIFY totalFreeChanged)
    Q_PROPERTY(qint64 totalUsed READ totalUsed NOTIFY totalUsedChanged)
    Q_PROPERTY(QVariantList breakdown READ breakdownList NOTIFY breakdownChanged)
    Q_PROPERTY(QVariantList bigFiles READ bigFilesList NOTIFY bigFilesChanged)
    Q_PROPERTY(bool isScanning READ isScanning NOTIFY isScanningChanged)
    Q_PROPERTY(QString scanProgress READ scanProgress NOTIFY scanProgressChanged)
public:
    explicit DiskScanner(QObject *parent = nullptr);

    qint64 totalCapacity() const { return m_totalCapacity; }
    qint64 totalFree() const { return m_totalFree; }
    qint64 totalUsed() const { return m_totalUsed; }
    const QList<StorageBreakdown> &breakdown() const { return m_breakdown; }
    const QList<DiskItem> &bigFiles() const { return m_bigFiles; }
    bool isScanning() const { return m_isScanning; }
    QString scanProgress() const { return m_scanProgress; }

    QVariantList breakdownList() const;
    QVariantList bigFilesList() const;

    // Re-reads capacity and free space; a failed query keeps the old figures.
    Q_INVOKABLE void refreshVolume();
    // Moves one item to the Trash and forgets it (no history entry).
    void trash(const DiskItem &item);
    Q_INVOKABLE void trashItem(const QUuid &id);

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
    qint64 m_totalCapacity = 0;
    qint64 m_totalFree = 0;
    qint64 m_totalUsed = 0;
    QList<StorageBreakdown> m_breakdown;
    QList<DiskItem> m_bigFiles;
    bool m_isScanning = false;
    QString m_scanProgress;
};
