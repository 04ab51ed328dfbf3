#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <optional>

class DiskScanner;
class MaintenanceService;

// What the purgeable-space card knows for as long as it is shown: the purgeable
// space it last measured, whether a reclaim it started is running, and the free
// space just before and just after the last one. Made anew with each card, so
// leaving the Overview forgets it; a reclaim still running then finishes in the
// services.
class PurgeableReclaim : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    // The shared maintenance service and disk scanner (typed loosely: this module
    // does not see the application's service types).
    Q_PROPERTY(QObject *maintenance READ maintenanceObject WRITE setMaintenance NOTIFY servicesChanged)
    Q_PROPERTY(QObject *scanner READ scannerObject WRITE setScanner NOTIFY servicesChanged)
    // The folder whose volume is measured: the home folder.
    Q_PROPERTY(QString homePath MEMBER m_homePath NOTIFY homePathChanged)
    Q_PROPERTY(double purgeableBytes READ purgeableBytes NOTIFY purgeableBytesChanged)
    Q_PROPERTY(int snapshotCount READ snapshotCount NOTIFY snapshotCountChanged)
    // The card shows only with 1 GiB or more to reclaim, or a local snapshot.
    Q_PROPERTY(bool isShown READ isShown NOTIFY shownChanged)
    // A reclaim this card started is running.
    Q_PROPERTY(bool isReclaiming READ isReclaiming NOTIFY reclaimingChanged)
    // Some reclaim runs on the service: this card's, or one an earlier card started.
    Q_PROPERTY(bool isBusy READ isBusy NOTIFY reclaimingChanged)
    // Free space before and after the last reclaim; both set or neither.
    Q_PROPERTY(bool hasOutcome READ hasOutcome NOTIFY outcomeChanged)
    Q_PROPERTY(double beforeFree READ beforeFree NOTIFY outcomeChanged)
    Q_PROPERTY(double afterFree READ afterFree NOTIFY outcomeChanged)
public:
    static constexpr qint64 visibilityThreshold = qint64(1) << 30;   // 1 GiB
    static constexpr qint64 reclaimRequest = qint64(50) << 30;       // 50 GiB asked of the system

    explicit PurgeableReclaim(QObject *parent = nullptr);

    QObject *maintenanceObject() const;
    QObject *scannerObject() const;
    void setMaintenance(QObject *maintenance);
    void setScanner(QObject *scanner);

    double purgeableBytes() const { return double(m_purgeableBytes); }
    int snapshotCount() const;
    bool isShown() const;
    bool isReclaiming() const { return m_isReclaiming; }
    bool isBusy() const;
    bool hasOutcome() const { return m_beforeFree && m_afterFree; }
    double beforeFree() const { return double(m_beforeFree.value_or(0)); }
    double afterFree() const { return double(m_afterFree.value_or(0)); }

    // Measures the purgeable space, then lists the local snapshots again.
    Q_INVOKABLE void refresh();
    // Asks the system to release snapshot space and notes the free space before and
    // after. Does nothing while any reclaim runs on the service.
    Q_INVOKABLE void reclaim();

signals:
    void servicesChanged();
    void homePathChanged();
    void purgeableBytesChanged();
    void snapshotCountChanged();
    void shownChanged();
    void reclaimingChanged();
    void outcomeChanged();

private:
    QCoro::Task<void> load();
    QCoro::Task<void> runReclaim();
    void measure();
    void setPurgeableBytes(qint64 bytes);
    void setReclaiming(bool reclaiming);
    void setOutcome(std::optional<qint64> before, std::optional<qint64> after);
    void serviceReclaimingChanged();

    QPointer<MaintenanceService> m_maintenance;
    QPointer<DiskScanner> m_scanner;
    QString m_homePath;
    qint64 m_purgeableBytes = 0;
    bool m_isReclaiming = false;
    std::optional<qint64> m_beforeFree;
    std::optional<qint64> m_afterFree;
};
