#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

class DiskScanner;
class MaintenanceService;
class SmartScanService;
namespace platform {
class Workspace;
}

// The easy screen's one-button cleanup: a Smart Scan, every safe recommendation that
// can be applied in place, then the release of snapshot space, ending with what the
// run freed and what it sent to the Trash. The figures are the run's own (what its
// cleanups removed, what the snapshot tool released), never the change in free space,
// which other programs move too. The application owns the one run, so a screen built
// again shows a run in progress and two runs never overlap. Main thread only.
class EasyCleanRun : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The application owns the one easy run: App.easyClean")
    Q_PROPERTY(Phase phase READ phase NOTIFY phaseChanged)
    // The text of the current step while running.
    Q_PROPERTY(QString step READ step NOTIFY stepChanged)
    // The figures of the last finished run, never negative.
    Q_PROPERTY(double freedNow READ freedNow NOTIFY phaseChanged)
    Q_PROPERTY(double inTrash READ inTrash NOTIFY phaseChanged)
    // Items the last finished run could not remove, and what to say of them ("" when
    // there are none): their count, or that nothing was cleared when that was all.
    Q_PROPERTY(int itemsLeft READ itemsLeft NOTIFY phaseChanged)
    Q_PROPERTY(QString failureText READ failureText NOTIFY phaseChanged)
    Q_PROPERTY(bool isRunning READ isRunning NOTIFY phaseChanged)
public:
    enum Phase { Idle, Running, Done };
    Q_ENUM(Phase)

    // Asked of the snapshot tool at the end of each run.
    static constexpr qint64 kSnapshotRelease = qint64(50) << 30;

    EasyCleanRun(DiskScanner &scanner, SmartScanService &smartScan, MaintenanceService &maintenance,
                 platform::Workspace &workspace, QObject *parent = nullptr);

    Phase phase() const { return m_phase; }
    QString step() const { return m_step; }
    qint64 freedNow() const { return m_freedNow; }
    qint64 inTrash() const { return m_inTrash; }
    int itemsLeft() const { return m_itemsLeft; }
    QString failureText() const;
    bool isRunning() const { return m_phase == Running; }

    // The main button: starts a run unless one is under way; does not wait.
    Q_INVOKABLE void start();
    // The whole run; returns at once when one is under way.
    QCoro::Task<void> run();
    // Opens the Trash this program moves things to in the file browser.
    Q_INVOKABLE void showTrash();

    // A recommendation's name in a step: its title up to " — ", without "Clear ",
    // with "Free hidden snapshot space" said as "hidden snapshots".
    static QString shortName(const QString &title);
    static QString lookingStep();
    static QString cleaningStep(int place, int count, const QString &shortName);
    static QString releasingStep();
    // What a figure grew by, never below 0.
    static qint64 growth(qint64 before, qint64 after);

signals:
    void phaseChanged();
    void stepChanged();

private:
    void setStep(const QString &step);
    void setPhase(Phase phase);

    DiskScanner &m_scanner;
    SmartScanService &m_smartScan;
    MaintenanceService &m_maintenance;
    platform::Workspace &m_workspace;
    Phase m_phase = Idle;
    QString m_step;
    qint64 m_freedNow = 0;
    qint64 m_inTrash = 0;
    int m_itemsLeft = 0;
};
