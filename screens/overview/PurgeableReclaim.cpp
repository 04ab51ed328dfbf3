/*
 * Keeps the purgeable-space card's figures in step with the maintenance service and disk scanner
 * it is given. Setting the maintenance service reconnects its snapshot and reclaim signals.
 * refresh measures the purgeable bytes at the home path and starts a snapshot listing. reclaim
 * reads the scanner's free space, asks the service to release space, then reads free space again
 * to record the outcome. isShown and isBusy are worked out on each read, so their change signals
 * are chained to the signals of the values they read.
 */
#include "screens/overview/PurgeableReclaim.h"

#include "core/DiskScanner.h"
#include "core/MaintenanceService.h"

PurgeableReclaim::PurgeableReclaim(QObject *parent)
    : QObject(parent)
{
    // isShown stores nothing of its own, so the card re-reads it whenever the purgeable bytes or
    // the snapshot count change.
    connect(this, &PurgeableReclaim::purgeableBytesChanged, this, &PurgeableReclaim::shownChanged);
    connect(this, &PurgeableReclaim::snapshotCountChanged, this, &PurgeableReclaim::shownChanged);
}

QObject *PurgeableReclaim::maintenanceObject() const { return m_maintenance; }

QObject *PurgeableReclaim::scannerObject() const { return m_scanner; }

void PurgeableReclaim::setMaintenance(QObject *maintenance)
{
    // Anything that is not a MaintenanceService becomes null, so passing an unrelated object
    // detaches the card from any service.
    auto *service = qobject_cast<MaintenanceService *>(maintenance);
    if (service == m_maintenance)
        return;
    // Drops every connection from the old service to this card, so its snapshot and reclaim
    // signals stop reaching it.
    if (m_maintenance)
        disconnect(m_maintenance, nullptr, this, nullptr);
    m_maintenance = service;
    if (service) {
        connect(service, &MaintenanceService::localSnapshotsChanged, this, &PurgeableReclaim::snapshotCountChanged);
        connect(service, &MaintenanceService::isReclaimingChanged, this, &PurgeableReclaim::serviceReclaimingChanged);
    }
    emit servicesChanged();
    // The snapshot count and the busy state both read through the service, so they may differ
    // after the swap even when nothing else changed.
    emit snapshotCountChanged();
    emit reclaimingChanged();
}

void PurgeableReclaim::setScanner(QObject *scanner)
{
    auto *service = qobject_cast<DiskScanner *>(scanner);
    if (service == m_scanner)
        return;
    m_scanner = service;
    emit servicesChanged();
}

int PurgeableReclaim::snapshotCount() const { return m_maintenance ? int(m_maintenance->localSnapshots().size()) : 0; }

// Example: 0.5 GiB purgeable and no snapshots hides the card; the same 0.5 GiB with one local
// snapshot shows it.
bool PurgeableReclaim::isShown() const { return m_purgeableBytes >= visibilityThreshold || snapshotCount() > 0; }

bool PurgeableReclaim::isBusy() const { return m_isReclaiming || (m_maintenance && m_maintenance->isReclaiming()); }

void PurgeableReclaim::refresh()
{
    // Not awaited: the listing finishes on its own and publishes through the service.
    load();
}

void PurgeableReclaim::reclaim()
{
    // runReclaim uses both services before its first await, so both must be set here. A reclaim
    // that an earlier card started on the service also blocks this one.
    if (!m_maintenance || !m_scanner || isBusy())
        return;
    setReclaiming(true);
    // Clears the previous outcome, so hasOutcome stays false while this reclaim runs.
    setOutcome(std::nullopt, std::nullopt);
    runReclaim();
}

QCoro::Task<void> PurgeableReclaim::load()
{
    measure();
    if (!m_maintenance)
        co_return;
    QPointer<MaintenanceService> maintenance = m_maintenance;
    auto listing = maintenance->loadSnapshots();
    co_await listing;
}

QCoro::Task<void> PurgeableReclaim::runReclaim()
{
    // The guarded pointers show whether the card or either service was destroyed while the reclaim
    // was awaited.
    QPointer<PurgeableReclaim> self(this);
    QPointer<DiskScanner> scanner = m_scanner;
    QPointer<MaintenanceService> maintenance = m_maintenance;
    // Refreshing the volume first makes totalFree the free space just before the request.
    scanner->refreshVolume();
    const qint64 before = scanner->totalFree();
    auto reclaiming = maintenance->reclaimPurgeable(reclaimRequest);
    co_await reclaiming;
    // The card may be gone; the services have done their part all the same.
    if (!self || !scanner || !maintenance)
        co_return;
    scanner->refreshVolume();
    // Example: 100 GiB free before and 112 GiB after are stored as beforeFree and afterFree, and
    // hasOutcome becomes true.
    setOutcome(before, scanner->totalFree());
    measure();
    setReclaiming(false);
}

void PurgeableReclaim::measure()
{
    if (m_maintenance)
        setPurgeableBytes(qint64(m_maintenance->purgeableBytesAt(m_homePath)));
}

void PurgeableReclaim::serviceReclaimingChanged()
{
    emit reclaimingChanged();
    // A reclaim that an earlier card started has ended: measure what is left.
    if (!m_isReclaiming && m_maintenance && !m_maintenance->isReclaiming())
        measure();
}

void PurgeableReclaim::setPurgeableBytes(qint64 bytes)
{
    if (bytes == m_purgeableBytes)
        return;
    m_purgeableBytes = bytes;
    emit purgeableBytesChanged();
}

void PurgeableReclaim::setReclaiming(bool reclaiming)
{
    if (reclaiming == m_isReclaiming)
        return;
    m_isReclaiming = reclaiming;
    emit reclaimingChanged();
}

void PurgeableReclaim::setOutcome(std::optional<qint64> before, std::optional<qint64> after)
{
    // Setting the same pair again emits nothing.
    if (before == m_beforeFree && after == m_afterFree)
        return;
    m_beforeFree = before;
    m_afterFree = after;
    emit outcomeChanged();
}
