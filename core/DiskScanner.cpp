#include "core/DiskScanner.h"

#include "platform/Paths.h"
#include "platform/Trash.h"
#include "platform/VolumeStats.h"

#include <QDebug>

DiskScanner::DiskScanner(QObject *parent)
    : QObject(parent)
{
    refreshVolume();
}

QVariantList DiskScanner::breakdownList() const
{
    QVariantList list;
    for (const auto &b : m_breakdown)
        list << QVariant::fromValue(b);
    return list;
}

QVariantList DiskScanner::bigFilesList() const
{
    QVariantList list;
    for (const auto &f : m_bigFiles)
        list << QVariant::fromValue(f);
    return list;
}

void DiskScanner::refreshVolume()
{
    const auto figures = platform::volume::figuresFor(platform::homePath());
    if (!figures)
        return;
    const qint64 capacity = figures->capacity;
    const qint64 free = figures->free;
    if (capacity != m_totalCapacity) {
        m_totalCapacity = capacity;
        emit totalCapacityChanged();
    }
    if (free != m_totalFree) {
        m_totalFree = free;
        emit totalFreeChanged();
    }
    const qint64 used = capacity - free;
    if (used != m_totalUsed) {
        m_totalUsed = used;
        emit totalUsedChanged();
    }
}

void DiskScanner::trash(const DiskItem &item)
{
    const auto outcome = platform::trash::moveToTrash(item.url);
    if (!outcome.ok) {
        qWarning().noquote() << QStringLiteral("Failed to trash %1: %2").arg(item.url, outcome.error);
        return;
    }
    const auto before = m_bigFiles.size();
    m_bigFiles.removeIf([&](const DiskItem &d) { return d.id == item.id; });
    if (m_bigFiles.size() != before)
        emit bigFilesChanged();
    refreshVolume();
}

void DiskScanner::trashItem(const QUuid &id)
{
    for (const auto &f : m_bigFiles)
        if (f.id == id)
            return trash(f);
}

void DiskScanner::setBigFiles(QList<DiskItem> files)
{
    m_bigFiles = std::move(files);
    emit bigFilesChanged();
}

void DiskScanner::setBreakdown(QList<StorageBreakdown> breakdown)
{
    m_breakdown = std::move(breakdown);
    emit breakdownChanged();
}

void DiskScanner::setScanning(bool scanning)
{
    if (m_isScanning == scanning)
        return;
    m_isScanning = scanning;
    emit isScanningChanged();
}

void DiskScanner::setScanProgress(const QString &text)
{
    if (m_scanProgress == text)
        return;
    m_scanProgress = text;
    emit scanProgressChanged();
}
