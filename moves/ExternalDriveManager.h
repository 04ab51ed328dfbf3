#pragma once

#include "core/GadgetListModel.h"
#include "moves/ExternalDrive.h"

#include <QList>
#include <QObject>
#include <functional>
#include <QCoro/QCoroTask>

namespace platform {
class VolumeMonitor;
}

// The mounted external volumes a folder can be moved to, refreshed when a volume is
// mounted or unmounted. Main thread only.
class ExternalDriveManager : public QObject
{
    Q_OBJECT
    // Every drive, and the supported ones, most free space first; rows keyed by the
    // drive's id (its volume URL).
    Q_PROPERTY(GadgetListModel *driveModel READ driveModel CONSTANT)
    Q_PROPERTY(GadgetListModel *supportedDriveModel READ supportedDriveModel CONSTANT)
    Q_PROPERTY(bool isRefreshing READ isRefreshing NOTIFY isRefreshingChanged)
    // What start-up repair did that the user must hear of (an original kept because it
    // changed, a drive's copy left on the drive after a bring-back); "" when nothing. Told in the session that did it only. What it left
    // alone stays in the journal and is told by the Moves tab while it lasts.
    Q_PROPERTY(QString repairNotice READ repairNotice CONSTANT)

public:
    using Enumerator = std::function<QList<ExternalDrive>()>;

    // Starts the first refresh and watches the mount table. Also repairs any move or
    // bring-back that an earlier run left half done (see
    // FolderMover::recoverInterruptedMoves, SymlinkInventory::recoverInterruptedBringBacks).
    explicit ExternalDriveManager(QObject *parent = nullptr);
    // The same, listing drives with `enumerator` (null: the mounted volumes).
    explicit ExternalDriveManager(Enumerator enumerator, QObject *parent = nullptr);
    ~ExternalDriveManager() override;

    const QList<ExternalDrive> &drives() const { return m_drives; }
    QList<ExternalDrive> supportedDrives() const;
    bool isRefreshing() const { return m_running > 0; }
    QString repairNotice() const { return m_repairNotice; }

    GadgetListModel *driveModel() const { return m_driveModel; }
    GadgetListModel *supportedDriveModel() const { return m_supportedDriveModel; }

    // Enumerates again and publishes the list. A refresh that finishes after a newer
    // one has already published leaves the newer list in place.
    QCoro::Task<> refresh();

    // The external, browsable, writable volumes, most free space first. Touches no
    // state; safe on any thread.
    static QList<ExternalDrive> enumerateDrives();

    // Tests put another enumeration in place ({} restores the real one).
    static void setEnumeratorForTesting(Enumerator enumerator);

signals:
    void drivesChanged();
    void isRefreshingChanged();

private:
    void startRefresh();
    static QList<ExternalDrive> runEnumeration();

    Enumerator m_enumerator;
    QList<ExternalDrive> m_drives;
    GadgetListModel *m_driveModel;
    GadgetListModel *m_supportedDriveModel;
    int m_running = 0;
    quint64 m_started = 0;   // number of refreshes started
    quint64 m_published = 0; // the newest refresh whose list is in m_drives
    platform::VolumeMonitor *m_monitor = nullptr;
    QString m_repairNotice;
};
