#pragma once

#include "core/CleanupService.h"
#include "finders/DockerStatus.h"
#include "finders/NodeModulesFinding.h"
#include "finders/SimRuntime.h"
#include "platform/FileSystem.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>
#include <functional>

// The developer deep clean: big node_modules folders in the usual project folders,
// what Docker could reclaim, and the simulator runtimes and orphaned devices. Each
// clean-up runs under an id (a finding's path, "docker", "sim.unavailable" or a
// runtime's id); a second start of an id that is running does nothing, and each
// run leaves its outcome under its id. Used from the main thread only.
class DevDeepClean : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QVariantList nodeModules READ nodeModulesList NOTIFY nodeModulesChanged)
    Q_PROPERTY(qint64 nodeModulesTotalBytes READ nodeModulesTotalBytes NOTIFY nodeModulesChanged)
    Q_PROPERTY(DockerStatus docker READ docker NOTIFY dockerChanged)
    Q_PROPERTY(QVariantList runtimes READ runtimesList NOTIFY runtimesChanged)
    Q_PROPERTY(qint64 unavailableSimDevices READ unavailableSimDevices NOTIFY unavailableSimDevicesChanged)
    Q_PROPERTY(bool isScanning READ isScanning NOTIFY isScanningChanged)
    Q_PROPERTY(bool hasScanned READ hasScanned NOTIFY hasScannedChanged)
    Q_PROPERTY(QStringList workingIds READ workingIdList NOTIFY workingIdsChanged)
    // id -> { "message": text, "success": bool }
    Q_PROPERTY(QVariantMap results READ resultsMap NOTIFY resultsChanged)
public:
    struct Outcome
    {
        QString message;
        bool success = false;
        bool operator==(const Outcome &) const = default;
    };

    // Where the command-line tools are; tests point these at fakes.
    struct Tools
    {
        QStringList dockerCandidates = docker::defaultClientPaths();
        QString xcrun = QStringLiteral("/usr/bin/xcrun");
    };

    // What the two simulator listings gave. The `…Read` flags tell a list that was
    // really read from one the tool failed to give.
    struct SimulatorLists
    {
        QList<SimRuntime> runtimes;
        qint64 unavailableDevices = 0;
        bool runtimesRead = false;
        bool devicesRead = false;
    };

    // Removes one node_modules folder (to the Trash, or outright when asked).
    using FolderRemover = std::function<CleanupService::RemoveOutcome(const QString &path,
                                                                      platform::fs::Identity expected, bool immediately)>;

    static inline const QString dockerId = QStringLiteral("docker");
    static inline const QString unavailableSimulatorsId = QStringLiteral("sim.unavailable");

    explicit DevDeepClean(QString home, QObject *parent = nullptr);
    DevDeepClean(QString home, Tools tools, QObject *parent = nullptr);

    QString home() const { return m_home; }
    const QList<NodeModulesFinding> &nodeModules() const { return m_nodeModules; }
    qint64 nodeModulesTotalBytes() const;
    DockerStatus docker() const { return m_docker; }
    const QList<SimRuntime> &runtimes() const { return m_runtimes; }
    qint64 unavailableSimDevices() const { return m_unavailableSimDevices; }
    bool isScanning() const { return m_isScanning; }
    bool hasScanned() const { return m_hasScanned; }
    const QSet<QString> &workingIds() const { return m_workingIds; }
    const QHash<QString, Outcome> &results() const { return m_results; }

    QVariantList nodeModulesList() const;
    QVariantList runtimesList() const;
    QStringList workingIdList() const;
    QVariantMap resultsMap() const;

    // The full scan: node_modules, Docker and the simulators side by side, published
    // in that order. Does nothing while a scan runs.
    QCoro::Task<> scan();
    // Moves the folder to the Trash, or deletes it when "HalverySettings.deleteImmediately" is on.
    QCoro::Task<> deleteNodeModules(NodeModulesFinding finding);
    // Prunes everything unused; only while Docker is ready.
    QCoro::Task<> pruneDocker();
    QCoro::Task<> removeUnavailableSimulators();
    QCoro::Task<> deleteRuntime(SimRuntime runtime);

    // The same operations started from the screen, which cannot await them.
    Q_INVOKABLE void startScan();
    Q_INVOKABLE void startDeleteNodeModules(const QString &findingId);
    Q_INVOKABLE void startPruneDocker();
    Q_INVOKABLE void startRemoveUnavailableSimulators();
    Q_INVOKABLE void startDeleteRuntime(const QString &runtimeId);

    // The producers. They take what they need by value and never touch the service,
    // so they may finish after it is gone.
    static QCoro::Task<QList<NodeModulesFinding>> findNodeModules(QString home);
    static QCoro::Task<DockerStatus> dockerStatus(QStringList dockerCandidates);
    static QCoro::Task<SimulatorLists> loadSimulators(QString xcrun);

    // The real removal: only the folder the scan saw (`expected`), at a path with no
    // link on it; a permanent delete says what it released, also partway.
    static CleanupService::RemoveOutcome removeNodeModulesFolder(const QString &path, platform::fs::Identity expected,
                                                                 bool immediately);
    // Tests replace the removal to make it stop partway.
    void setFolderRemoverForTesting(FolderRemover remover) { m_removeFolder = std::move(remover); }

signals:
    void nodeModulesChanged();
    void dockerChanged();
    void runtimesChanged();
    void unavailableSimDevicesChanged();
    void isScanningChanged();
    void hasScannedChanged();
    void workingIdsChanged();
    void resultsChanged();

private:
    void setNodeModules(QList<NodeModulesFinding> list);
    void setDocker(DockerStatus status);
    void publishSimulators(const SimulatorLists &lists, bool onlyWhatWasRead);
    void setIsScanning(bool value);
    void setHasScanned(bool value);
    bool beginWork(const QString &id); // false when `id` is already running
    void endWork(const QString &id);
    void setResult(const QString &id, Outcome outcome);

    const QString m_home;
    const Tools m_tools;
    QList<NodeModulesFinding> m_nodeModules;
    DockerStatus m_docker;
    QList<SimRuntime> m_runtimes;
    qint64 m_unavailableSimDevices = 0;
    bool m_isScanning = false;
    bool m_hasScanned = false;
    QSet<QString> m_workingIds;
    QHash<QString, Outcome> m_results;
    FolderRemover m_removeFolder;
};
