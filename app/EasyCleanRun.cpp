/*
 * Runs the one-button clean as one coroutine. It refreshes the volume and lets the smart scan look
 * and apply every safe recommendation. It then releases purgeable space unless a release is
 * already under way, refreshes again, and records what changed. Results are differences between
 * the smart scan's session totals read before and after, so earlier work in the session is not
 * counted. After each await, a QPointer ends the run quietly if the object was deleted meanwhile.
 */
#include "app/EasyCleanRun.h"

#include "core/CleanupService.h"
#include "core/DiskScanner.h"
#include "core/MaintenanceService.h"
#include "core/SaturatingAdd.h"
#include "platform/PlatformWords.h"
#include "platform/Workspace.h"
#include "smartscan/SmartScanService.h"

#include <QPointer>
#include <algorithm>
#include <limits>

EasyCleanRun::EasyCleanRun(DiskScanner &scanner, SmartScanService &smartScan, MaintenanceService &maintenance,
                           platform::Workspace &workspace, QObject *parent)
    : QObject(parent)
    , m_scanner(scanner)
    , m_smartScan(smartScan)
    , m_maintenance(maintenance)
    , m_workspace(workspace)
{
}

void EasyCleanRun::start()
{
    if (isRunning())
        return;
    run();
}

QCoro::Task<void> EasyCleanRun::run()
{
    if (isRunning())
        co_return;
    // Checked after every co_await below.
    QPointer<EasyCleanRun> self(this);
    setStep(lookingStep());
    setPhase(Running);

    m_scanner.refreshVolume();
    const qint64 freedBefore = m_smartScan.totalReclaimedThisSession();
    const qint64 trashBefore = m_smartScan.totalPendingInTrash();
    const int leftBefore = m_smartScan.totalItemsLeft();

    auto scanning = m_smartScan.scan();
    co_await scanning;
    if (!self)
        co_return;

    // The callback captures the QPointer, not this, so progress is dropped if the object is gone.
    auto applying = m_smartScan.applyAllSafe([self](int place, int count, const Recommendation &r) {
        if (self)
            self->setStep(cleaningStep(place, count, shortName(r.title)));
    });
    co_await applying;
    if (!self)
        co_return;

    setStep(releasingStep());
    // Another release already under way (the menu's) covers this one; what it
    // releases is its own, not this run's.
    qint64 released = 0;
    if (!m_maintenance.isReclaiming()) {
        auto releasing = m_maintenance.reclaimPurgeable(kSnapshotRelease);
        co_await releasing;
        if (!self)
            co_return;
        // Read only after this run's own release.
        released = m_maintenance.lastReclaimedBytes();
    }

    m_scanner.refreshVolume();
    // Freed space is the growth of reclaimed bytes plus the release, with a negative release
    // counted as 0 and the sum saturating.
    m_freedNow = saturatingAdd(growth(freedBefore, m_smartScan.totalReclaimedThisSession()),
                               std::max<qint64>(released, 0));
    m_inTrash = growth(trashBefore, m_smartScan.totalPendingInTrash());
    // Clamped so that items left never count below zero.
    m_itemsLeft = std::max(0, m_smartScan.totalItemsLeft() - leftBefore);
    setPhase(Done);
}

void EasyCleanRun::showTrash() { m_workspace.openTrash(); }

QString EasyCleanRun::failureText() const
{
    // Freed and trashed bytes are summed, saturating, and passed with the items left.
    return CleanOutcome{saturatingAdd(m_freedNow, m_inTrash), m_itemsLeft}.leftBehindText();
}

// For example, "Clear browser caches — 1.2 GB" loses the dash part and "Clear ", giving "browser
// caches". Every "Clear " in the name is removed.
QString EasyCleanRun::shortName(const QString &title)
{
    const qsizetype dash = title.indexOf(QStringLiteral(" — "));
    QString name = dash < 0 ? title : title.left(dash);
    name.remove(QStringLiteral("Clear "));
    name.replace(QStringLiteral("Free hidden snapshot space"), QStringLiteral("hidden snapshots"));
    return name;
}

QString EasyCleanRun::lookingStep() { return tr("Looking at your disk…"); }

QString EasyCleanRun::cleaningStep(int place, int count, const QString &shortName)
{
    return tr("Cleaning %1 of %2 — %3…").arg(QString::number(place), QString::number(count), shortName);
}

QString EasyCleanRun::releasingStep()
{
    return tr("Releasing hidden space %1 was holding…").arg(platform::PlatformWords::current().system);
}

// Returns after minus before, never below 0. For example, 100 then 40 gives 0. If the subtraction
// overflows, it gives the maximum when after is larger, else 0.
qint64 EasyCleanRun::growth(qint64 before, qint64 after)
{
    qint64 grown = 0;
    if (__builtin_sub_overflow(after, before, &grown))
        return after > before ? std::numeric_limits<qint64>::max() : 0;
    return std::max<qint64>(grown, 0);
}

void EasyCleanRun::setStep(const QString &step)
{
    // Notifies only on a real change of text.
    if (step == m_step)
        return;
    m_step = step;
    emit stepChanged();
}

void EasyCleanRun::setPhase(Phase phase)
{
    // Each finished run is announced, even when the one before also ended.
    m_phase = phase;
    emit phaseChanged();
}
