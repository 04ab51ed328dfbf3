#include "finders/DevDeepClean.h"

#include "core/ByteFormatter.h"
#include "core/CleanupHistoryStore.h"
#include "core/CleanupService.h"
#include "core/SettingsStore.h"
#include "platform/FileSystem.h"
#include "platform/ProcessRunner.h"

#include <QCoro/QCoroFuture>
#include <QFile>
#include <QPointer>
#include <QtConcurrent>

#include <algorithm>
#include <chrono>

using namespace std::chrono_literals;

namespace {

// Listing is quick; pruning and deleting runtimes can take many minutes on a full disk.
constexpr auto kListTimeout = 120s;
constexpr auto kPruneTimeout = 60min;
constexpr auto kDeleteTimeout = 30min;

// Arguments built by a plain function: GCC 12 rejects a braced list of string
// literals inside a coroutine's co_await expression.
QStringList args(std::initializer_list<const char *> parts)
{
    QStringList list;
    for (const char *p : parts)
        list << QString::fromLatin1(p);
    return list;
}

// The text a tool gave: its output, else its error output.
QString toolText(const platform::ProcessResult &result)
{
    if (!result.standardOutput.isEmpty())
        return result.standardOutput;
    return result.standardError;
}

// Why a tool run failed, in words for a result message.
QString failureDetail(const platform::ProcessResult &result)
{
    if (!result.started)
        return QStringLiteral("the tool could not be started");
    if (result.timedOut)
        return QStringLiteral("the tool took too long and was stopped");
    if (result.crashed)
        return QStringLiteral("the tool crashed");
    if (result.outputTooLarge)
        return QStringLiteral("output too large — the tool was stopped");
    const QString text = toolText(result).trimmed();
    if (!text.isEmpty())
        return text;
    if (result.decodeFailed)
        return QStringLiteral("the tool's output could not be read");
    return QStringLiteral("the tool stopped with status %1").arg(result.exitCode);
}

// What removing one node_modules folder did.
struct NodeModulesRemoval
{
    CleanupService::RemoveOutcome outcome;
    qint64 bytesLeft = 0; // after a delete that stopped partway: what is still there
};

NodeModulesRemoval removeAndMeasure(DevDeepClean::FolderRemover remover, QByteArray rawPath,
                                    platform::fs::Identity expected, bool immediately)
{
    NodeModulesRemoval result{remover(rawPath, expected, immediately), 0};
    if (result.outcome.partlyRemoved)
        result.bytesLeft = nodemodules::folderSize(rawPath);
    return result;
}

// Whether two findings name one folder: names that are not UTF-8 may show alike.
bool sameFolder(const NodeModulesFinding &a, const NodeModulesFinding &b)
{
    return a.url == b.url && a.rawPath == b.rawPath;
}

} // namespace

DevDeepClean::DevDeepClean(QString home, QObject *parent) : DevDeepClean(std::move(home), Tools(), parent) {}

DevDeepClean::DevDeepClean(QString home, Tools tools, QObject *parent)
    : QObject(parent)
    , m_home(std::move(home))
    , m_tools(std::move(tools))
    , m_status(new RowActionStatus(this))
    , m_nodeModulesModel(GadgetListModel::create<NodeModulesFinding>(this, m_status))
    , m_runtimesModel(GadgetListModel::create<SimRuntime>(this, m_status))
    , m_removeFolder(&removeNodeModulesFolder)
{
}

CleanupService::RemoveOutcome DevDeepClean::removeNodeModulesFolder(const QByteArray &rawPath,
                                                                    platform::fs::Identity expected, bool immediately)
{
    // Since the scan the folder, or any folder on its path, may have been swapped for
    // a link or replaced: only the very folder the scan found, from its folder opened
    // with no link on the way, is touched, and neither the Trash nor the removal
    // follows a link inside it.
    // A real folder still: a link made in its place may have been given its inode.
    if (!rawPath.endsWith("/node_modules") || platform::fs::identityNoFollow(rawPath) != expected
        || platform::fs::kindOf(rawPath) != platform::fs::Kind::Directory)
        return {};
    return CleanupService::removeItem(rawPath, expected, immediately);
}

qint64 DevDeepClean::nodeModulesTotalBytes() const
{
    qint64 total = 0;
    for (const NodeModulesFinding &f : m_nodeModules)
        total += f.bytes;
    return total;
}

// ---- scan ----

QCoro::Task<> DevDeepClean::scan()
{
    if (m_isScanning)
        co_return;
    setIsScanning(true);
    m_status->clearResults();
    QPointer<DevDeepClean> self(this);

    // All three start now and run side by side; they are published in a fixed order.
    QCoro::Task<QList<NodeModulesFinding>> nodeModules = findNodeModules(m_home, m_tools.nodeModulesSearch);
    QCoro::Task<DockerStatus> docker = dockerStatus(m_tools.dockerCandidates);
    QCoro::Task<SimulatorLists> simulators = loadSimulators(m_tools.xcrun);

    QList<NodeModulesFinding> found = co_await std::move(nodeModules);
    if (!self)
        co_return;
    setNodeModules(std::move(found));
    const DockerStatus status = co_await std::move(docker);
    if (!self)
        co_return;
    setDocker(status);
    const SimulatorLists lists = co_await std::move(simulators);
    if (!self)
        co_return;
    publishSimulators(lists, false);
    setHasScanned(true);
    setIsScanning(false);
}

QCoro::Task<QList<NodeModulesFinding>> DevDeepClean::findNodeModules(QString home, NodeModulesSearch search)
{
    if (!search)
        search = &nodemodules::findNodeModules;
    QFuture<QList<NodeModulesFinding>> searching = QtConcurrent::run(std::move(search), home);
    co_return co_await searching;
}

// ---- node_modules ----

QCoro::Task<> DevDeepClean::deleteNodeModules(NodeModulesFinding finding)
{
    const QString id = finding.id();
    if (!m_status->begin(id))
        co_return;
    const bool immediately = SettingsStore::storedDeleteImmediately();
    QPointer<DevDeepClean> self(this);
    QFuture<NodeModulesRemoval> removing = QtConcurrent::run(&removeAndMeasure, m_removeFolder, finding.rawPath,
                                                             platform::fs::Identity{finding.device, finding.inode},
                                                             immediately);
    const NodeModulesRemoval removal = co_await removing;
    if (!self)
        co_return;
    const CleanupService::RemoveOutcome &outcome = removal.outcome;

    // A deletion that went partway is still logged with what it released, and so is
    // what an earlier removal cut short left beside the folder and went along now.
    QList<CleanupHistoryEntry::Item> items = outcome.leftovers.items;
    qint64 bytes = outcome.leftovers.bytes;
    if (outcome.ok || outcome.partlyRemoved) {
        // Deleted outright, the bytes are those released: a file whose other names
        // live on elsewhere (a package store's hard links) frees nothing.
        const qint64 released = outcome.freedBytes.value_or(finding.bytes);
        bytes += released;
        // The Trash path goes into the history so the folder can be restored from there.
        items.prepend(CleanupHistoryEntry::Item::make(id, outcome.trashedPath, std::nullopt, released));
    }
    if (!items.isEmpty())
        CleanupHistoryStore::shared().record(CleanupHistoryEntry::make(
            CleanupHistoryEntry::Kind::smartCleanup, QStringLiteral("Deleted node_modules from ") + finding.projectName,
            bytes, items));

    if (!outcome.ok) {
        m_status->setResult(id, {QStringLiteral("Couldn't delete ") + id.section(QLatin1Char('/'), -1)
                           + QStringLiteral(" — check folder permissions."),
                       false});
        if (outcome.partlyRemoved) {
            QList<NodeModulesFinding> updated = m_nodeModules;
            for (NodeModulesFinding &f : updated)
                if (sameFolder(f, finding))
                    f.bytes = removal.bytesLeft;
            setNodeModules(std::move(updated));
        }
        m_status->end(id);
        co_return;
    }

    const QString message = immediately
        ? QStringLiteral("Deleted — run npm install in ") + finding.projectName + QStringLiteral(" if you return to it.")
        : QStringLiteral("Moved to Trash — empty the Trash to reclaim ") + formatBytes(finding.bytes) + QLatin1Char('.');
    m_status->setResult(id, {message, true});
    QList<NodeModulesFinding> remaining = m_nodeModules;
    remaining.removeIf([&finding](const NodeModulesFinding &f) { return sameFolder(f, finding); });
    setNodeModules(std::move(remaining));
    m_status->end(id);
}

// ---- Docker ----

QCoro::Task<DockerStatus> DevDeepClean::dockerStatus(QStringList dockerCandidates)
{
    const QString client = docker::dockerExecutable(dockerCandidates);
    if (client.isEmpty() || !platform::fs::existsFollow(client))
        co_return DockerStatus::notInstalled();
    const platform::ProcessRunner runner(client);
    const QStringList arguments = args({"system", "df", "--format", "{{json .}}"});
    const platform::ProcessResult result = co_await runner.run(arguments, kListTimeout);
    // A client that fails (no engine, no right to its socket) has no figures to give,
    // whatever it printed.
    if (!result.ok())
        co_return DockerStatus::notRunning();
    const QString report = toolText(result);
    if (docker::reportsNoEngine(report))
        co_return DockerStatus::notRunning();
    co_return DockerStatus::ready(docker::parseDockerReclaimable(report));
}

QCoro::Task<> DevDeepClean::pruneDocker()
{
    if (!m_docker.isReady())
        co_return;
    if (!m_status->begin(dockerId))
        co_return;
    QPointer<DevDeepClean> self(this);
    const platform::ProcessRunner runner(docker::dockerExecutable(m_tools.dockerCandidates));
    const QStringList arguments = args({"system", "prune", "-af"});
    const platform::ProcessResult result = co_await runner.run(arguments, kPruneTimeout);
    if (!self)
        co_return;

    if (!result.ok()) {
        m_status->setResult(dockerId, {QStringLiteral("Couldn't prune Docker: ") + failureDetail(result), false});
    } else if (const qint64 reclaimed = docker::parsePruneReclaimed(toolText(result)); reclaimed >= 1) {
        m_status->setResult(dockerId, {QStringLiteral("Docker reclaimed ") + formatBytes(reclaimed)
                                           + QStringLiteral(". To shrink the disk image file itself, lower the disk "
                                                            "limit in Docker Desktop → Settings → Resources."),
                                       true});
    } else {
        m_status->setResult(dockerId, {QStringLiteral("Prune ran — nothing unused to remove."), true});
    }

    const DockerStatus status = co_await dockerStatus(m_tools.dockerCandidates);
    if (!self)
        co_return;
    setDocker(status);
    m_status->end(dockerId);
}

// ---- simulators ----

QCoro::Task<DevDeepClean::SimulatorLists> DevDeepClean::loadSimulators(QString xcrun)
{
    const platform::ProcessRunner runner(xcrun);
    SimulatorLists lists;
    // One after the other: the simulator service answers one listing at a time.
    const QStringList runtimeArguments = args({"simctl", "runtime", "list", "-j"});
    const platform::ProcessResult runtimes = co_await runner.run(runtimeArguments, kListTimeout);
    bool understood = false;
    lists.runtimes = simctl::parseRuntimes(toolText(runtimes), &understood);
    lists.runtimesRead = runtimes.ok() && understood;

    const QStringList deviceArguments = args({"simctl", "list", "devices", "-j"});
    const platform::ProcessResult devices = co_await runner.run(deviceArguments, kListTimeout);
    lists.unavailableDevices = simctl::countUnavailableDevices(toolText(devices), &understood);
    lists.devicesRead = devices.ok() && understood;
    co_return lists;
}

namespace {

struct SimulatorChange
{
    platform::ProcessResult result;
    DevDeepClean::SimulatorLists lists;
};

// Runs one simulator command, then reads both lists again to see what it did.
QCoro::Task<SimulatorChange> changeSimulators(QString xcrun, QStringList arguments)
{
    const platform::ProcessRunner runner(xcrun);
    SimulatorChange change;
    change.result = co_await runner.run(arguments, kDeleteTimeout);
    change.lists = co_await DevDeepClean::loadSimulators(xcrun);
    co_return change;
}

} // namespace

QCoro::Task<> DevDeepClean::removeUnavailableSimulators()
{
    if (!m_status->begin(unavailableSimulatorsId))
        co_return;
    QPointer<DevDeepClean> self(this);
    const QStringList arguments = args({"simctl", "delete", "unavailable"});
    const SimulatorChange change = co_await changeSimulators(m_tools.xcrun, arguments);
    if (!self)
        co_return;
    const platform::ProcessResult &result = change.result;
    const SimulatorLists &lists = change.lists;
    publishSimulators(lists, true);

    // Done only when the tool succeeded and the fresh device list shows none left.
    QString failure;
    if (!result.ok())
        failure = failureDetail(result);
    else if (!lists.devicesRead)
        failure = QStringLiteral("the device list could not be read afterwards");
    else if (lists.unavailableDevices > 0)
        failure = QStringLiteral("%1 still listed").arg(lists.unavailableDevices);
    if (failure.isEmpty()) {
        m_status->finish(unavailableSimulatorsId,
                         {QStringLiteral("Removed simulator devices whose runtime is gone."), true});
    } else {
        m_status->finish(unavailableSimulatorsId,
                         {QStringLiteral("Couldn't remove simulator devices whose runtime is gone: ") + failure, false});
    }
}

QCoro::Task<> DevDeepClean::deleteRuntime(SimRuntime runtime)
{
    const QString id = runtime.id;
    if (!m_status->begin(id))
        co_return;
    QPointer<DevDeepClean> self(this);
    const QStringList arguments = args({"simctl", "runtime", "delete"}) << id;
    const SimulatorChange change = co_await changeSimulators(m_tools.xcrun, arguments);
    if (!self)
        co_return;
    const platform::ProcessResult &result = change.result;
    const SimulatorLists &lists = change.lists;
    publishSimulators(lists, true);

    // Done only when the tool succeeded and the fresh list no longer holds the runtime.
    const bool gone = lists.runtimesRead
                   && std::none_of(lists.runtimes.cbegin(), lists.runtimes.cend(),
                                   [&id](const SimRuntime &r) { return r.id == id; });
    if (result.ok() && gone) {
        m_status->finish(id, {QStringLiteral("Deleted ") + runtime.name
                                  + QStringLiteral(" — Xcode re-downloads it on demand."),
                              true});
    } else {
        m_status->finish(id, {QStringLiteral("Couldn't delete ") + runtime.name + QStringLiteral(": ")
                                  + (result.started && !result.timedOut ? toolText(result).trimmed()
                                                                        : failureDetail(result)),
                              false});
    }
}

// ---- starting from the screen ----

void DevDeepClean::startScan() { scan(); }

void DevDeepClean::startDeleteNodeModules(const QString &findingId)
{
    for (const NodeModulesFinding &f : std::as_const(m_nodeModules)) {
        if (f.id() == findingId) {
            deleteNodeModules(f);
            return;
        }
    }
}

void DevDeepClean::startPruneDocker() { pruneDocker(); }

void DevDeepClean::startRemoveUnavailableSimulators() { removeUnavailableSimulators(); }

void DevDeepClean::startDeleteRuntime(const QString &runtimeId)
{
    for (const SimRuntime &r : std::as_const(m_runtimes)) {
        if (r.id == runtimeId) {
            deleteRuntime(r);
            return;
        }
    }
}

// ---- state ----

void DevDeepClean::setNodeModules(QList<NodeModulesFinding> list)
{
    if (list == m_nodeModules)
        return;
    m_nodeModules = std::move(list);
    m_nodeModulesModel->setItems(m_nodeModules, &NodeModulesFinding::id);
    emit nodeModulesChanged();
}

void DevDeepClean::setDocker(DockerStatus status)
{
    if (status == m_docker && status.reclaimableBytes == m_docker.reclaimableBytes)
        return;
    m_docker = status;
    emit dockerChanged();
}

void DevDeepClean::publishSimulators(const SimulatorLists &lists, bool onlyWhatWasRead)
{
    // After an operation a listing that failed keeps the previous list on screen, so
    // the failed item stays visible with its message.
    if ((!onlyWhatWasRead || lists.runtimesRead) && lists.runtimes != m_runtimes) {
        m_runtimes = lists.runtimes;
        m_runtimesModel->setItems(m_runtimes, [](const SimRuntime &r) { return r.id; });
        emit runtimesChanged();
    }
    if ((!onlyWhatWasRead || lists.devicesRead) && lists.unavailableDevices != m_unavailableSimDevices) {
        m_unavailableSimDevices = lists.unavailableDevices;
        emit unavailableSimDevicesChanged();
    }
}

void DevDeepClean::setIsScanning(bool value)
{
    if (value == m_isScanning)
        return;
    m_isScanning = value;
    emit isScanningChanged();
}

void DevDeepClean::setHasScanned(bool value)
{
    if (value == m_hasScanned)
        return;
    m_hasScanned = value;
    emit hasScannedChanged();
}

