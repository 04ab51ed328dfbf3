#pragma once

#include "core/GadgetListModel.h"
#include "core/RowActionStatus.h"
#include "core/CleanupService.h"
#include "finders/DockerStatus.h"
#include "finders/NodeModulesFinding.h"
#include "finders/SimRuntime.h"
#include "platform/FileSystem.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QStringList>
#include <functional>

// The developer deep clean: big node_modules folders in the usual project folders,
// what Docker could reclaim, and the simulator runtimes and orphaned devices. Each
// clean-up runs under an id (a finding's path, "docker", "sim.unavailable" or a
// runtime's id) in `actionStatus`; a second start of an id that is running does
// nothing, and each run leaves its outcome under its id. Used from the main thread only.
class DevDeepClean : public QObject
{
    Q_OBJECT
    // Rows keyed by the finding's id, with the action status as the status roles.
    Q_PROPERTY(GadgetListModel *nodeModulesModel READ nodeModulesModel CONSTANT)
    Q_PROPERTY(double nodeModulesTotalBytes READ nodeModulesTotalBytes NOTIFY nodeModulesChanged)
    Q_PROPERTY(DockerStatus docker READ docker NOTIFY dockerChanged)
    // Rows keyed by the runtime's id, with the action status as the status roles.
    Q_PROPERTY(GadgetListModel *runtimesModel READ runtimesModel CONSTANT)
    Q_PROPERTY(double unavailableSimDevices READ unavailableSimDevices NOTIFY unavailableSimDevicesChanged)
    Q_PROPERTY(bool isScanning READ isScanning NOTIFY isScanningChanged)
    Q_PROPERTY(bool hasScanned READ hasScanned NOTIFY hasScannedChanged)
    Q_PROPERTY(RowActionStatus *actionStatus READ actionStatus CONSTANT)
public:
    using Outcome = RowActionStatus::Result;

    // The node_modules search over the home folder, run off the main thread.
    using NodeModulesSearch = std::function<QList<NodeModulesFinding>(const QString &home)>;

    // Where the command-line tools are, and how node_modules folders are found;
    // tests point these at fakes.
    struct Tools
    {
        QStringList dockerCandidates = docker::defaultClientPaths();
        QString xcrun = QStringLiteral("/usr/bin/xcrun");
        NodeModulesSearch nodeModulesSearch = &nodemodules::findNodeModules;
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

    // Removes one node_modules folder, named by its raw path (to the Trash, or
    // outright when asked).
    using FolderRemover = std::function<CleanupService::RemoveOutcome(const QByteArray &rawPath,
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
    // The work in progress and the last outcome per id.
    RowActionStatus *actionStatus() const { return m_status; }
    GadgetListModel *nodeModulesModel() const { return m_nodeModulesModel; }
    GadgetListModel *runtimesModel() const { return m_runtimesModel; }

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
    static QCoro::Task<QList<NodeModulesFinding>> findNodeModules(QString home,
                                                                  NodeModulesSearch search = &nodemodules::findNodeModules);
    static QCoro::Task<DockerStatus> dockerStatus(QStringList dockerCandidates);
    static QCoro::Task<SimulatorLists> loadSimulators(QString xcrun);

    // The real removal: only the folder the scan saw (`expected`), at a path with no
    // link on it; a permanent delete says what it released, also partway.
    static CleanupService::RemoveOutcome removeNodeModulesFolder(const QByteArray &rawPath, platform::fs::Identity expected,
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

private:
    void setNodeModules(QList<NodeModulesFinding> list);
    void setDocker(DockerStatus status);
    void publishSimulators(const SimulatorLists &lists, bool onlyWhatWasRead);
    void setIsScanning(bool value);
    void setHasScanned(bool value);

    const QString m_home;
    const Tools m_tools;
    QList<NodeModulesFinding> m_nodeModules;
    DockerStatus m_docker;
    QList<SimRuntime> m_runtimes;
    qint64 m_unavailableSimDevices = 0;
    bool m_isScanning = false;
    bool m_hasScanned = false;
    RowActionStatus *m_status;
    GadgetListModel *m_nodeModulesModel;
    GadgetListModel *m_runtimesModel;
    FolderRemover m_removeFolder;
};
