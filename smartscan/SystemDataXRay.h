#pragma once

#include "core/CleanupCatalogue.h"
#include "core/GadgetListModel.h"
#include "core/RowActionStatus.h"
#include "smartscan/XRaySlice.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

class CleanupService;
class MaintenanceService;
namespace platform {
class Workspace;
}

// Breaks the opaque System Data figure into explained slices: measures twelve fixed
// locations side by side, reads the purgeable space and the local snapshots, and
// publishes at most twelve slices, largest first. Each slice's action (clean, reveal,
// thin snapshots) runs through perform(), which keeps the slice's work and outcome
// in `actionStatus` under the slice's id. Published state changes on the main thread.
class SystemDataXRay : public QObject
{
    Q_OBJECT
    // Rows keyed by slice id, with the action status as the status roles.
    Q_PROPERTY(GadgetListModel *sliceModel READ sliceModel CONSTANT)
    Q_PROPERTY(bool isScanning READ isScanning NOTIFY isScanningChanged)
    Q_PROPERTY(bool hasScanned READ hasScanned NOTIFY hasScannedChanged)
    Q_PROPERTY(QDateTime lastScanAt READ lastScanAtOrInvalid NOTIFY lastScanAtChanged)
    Q_PROPERTY(double purgeableBytes READ purgeableBytes NOTIFY purgeableBytesChanged)
    Q_PROPERTY(RowActionStatus *actionStatus READ actionStatus CONSTANT)
    Q_PROPERTY(double totalBytes READ totalBytes NOTIFY slicesChanged)
public:
    // The outcome of the last action on one slice.
    using Result = RowActionStatus::Result;

    // One measured location.
    struct Location
    {
        QString id;
        QString path;
        bool operator==(const Location &) const = default;
    };

    struct Options
    {
        QString tmutilPath;                       // empty: the Time Machine utility's usual path
        platform::Workspace *workspace = nullptr; // null: the desktop's
        QString systemRoot;                       // prefix of the two locations outside the home folder (tests)
        // Measures one location off the main thread; null: its allocated size (tests
        // give figures of their own).
        std::function<qint64(const QString &path)> measurer;
    };

    static constexpr qint64 kThinRequestBytes = qint64(50) << 30;
    static constexpr int kThreadsPerLocation = 2;

    explicit SystemDataXRay(QString home, QObject *parent = nullptr);
    SystemDataXRay(QString home, Options options, QObject *parent = nullptr);

    // Published state.
    const QList<XRaySlice> &slices() const { return m_slices; }
    bool isScanning() const { return m_isScanning; }
    bool hasScanned() const { return m_hasScanned; }
    std::optional<QDateTime> lastScanAt() const { return m_lastScanAt; }
    qint64 purgeableBytes() const { return m_purgeableBytes; }
    // The slices being acted on and the last outcome per slice.
    RowActionStatus *actionStatus() const { return m_status; }
    GadgetListModel *sliceModel() const { return m_sliceModel; }
    // The sum of the slices' bytes (saturating; 0 for no slices).
    qint64 totalBytes() const;

    // The same, for the screens.
    QDateTime lastScanAtOrInvalid() const { return m_lastScanAt.value_or(QDateTime()); }

    QString home() const { return m_home; }
    CleanupService &cleanup() const { return *m_cleanup; }
    MaintenanceService &maintenance() const { return *m_maintenance; }

    // Measures and publishes the slices; returns at once while a scan runs.
    QCoro::Task<void> scan();
    // Runs the slice's action; returns at once while that slice's action runs.
    QCoro::Task<void> perform(XRaySlice slice);
    // Measures the acted-on slice again and writes its figure into the list.
    QCoro::Task<void> remeasure(XRaySlice slice);

    // For the screens: the same operations, not awaited (unknown ids are ignored).
    Q_INVOKABLE void startScan();
    Q_INVOKABLE void performById(const QString &id);

    // Allocated size of one location, never following a link; 0 when it is missing,
    // a link, or unreadable. Blocking: call it off the main thread.
    static qint64 allocatedSize(const QString &path, int threads = 0);

    // The twelve measured locations, in order.
    QList<Location> locations() const;
    // The four folders the clean slices empty: user caches, system caches, logs, reports.
    QList<CleanupTarget> cleanTargets() const;
    // The slices for these figures (m: location id to bytes, missing counting 0),
    // in table order, without those that show nothing, and not yet sorted.
    QList<XRaySlice> makeSlices(const QHash<QString, qint64> &measured, qint64 purgeable, int snapshotCount) const;
    // Largest first; equal sizes keep their order.
    static void sortLargestFirst(QList<XRaySlice> &slices);

    // The message stored after a clean (success false when items were left behind).
    static Result cleanResult(qint64 freed, bool deleteImmediately, int itemsLeft);
    // The message stored after a thinning; `error` is the utility's failure, if any.
    static Result thinResult(qint64 gain, const std::optional<QString> &error);

signals:
    void slicesChanged();
    void isScanningChanged();
    void hasScannedChanged();
    void lastScanAtChanged();
    void purgeableBytesChanged();

private:
    QCoro::Task<void> runClean(XRaySlice slice);
    QCoro::Task<void> runThinning(XRaySlice slice);
    QString inHome(const QString &relative) const;
    QString systemPath(const QString &absolute) const;
    static QString trashPath();

    void setScanning(bool scanning);
    void setPurgeableBytes(qint64 bytes);
    void publishSlices();

    QString m_home;
    QString m_systemRoot;
    platform::Workspace *m_workspace;
    std::function<qint64(const QString &)> m_measurer;
    CleanupService *m_cleanup;
    MaintenanceService *m_maintenance;

    QList<XRaySlice> m_slices;
    bool m_isScanning = false;
    bool m_hasScanned = false;
    std::optional<QDateTime> m_lastScanAt;
    qint64 m_purgeableBytes = 0;
    RowActionStatus *m_status;
    GadgetListModel *m_sliceModel;
};
