/*
 * Breaks system data into twelve locations, measures them concurrently and turns the sizes into
 * slices shown largest first through a list model. Each slice carries a size, explanation, badge
 * and action. scan walks the locations on worker threads, adds the purgeable figure and the local
 * snapshot count, then builds and publishes the slices; a second scan during one returns at once.
 * A slice's action deletes its cleanup targets, asks the maintenance service to thin snapshots,
 * reveals a folder, or does nothing. Cleaning and thinning mark the row working in the shared row
 * status, store a result message, then remeasure only that slice in place.
 */
#include "smartscan/SystemDataXRay.h"

#include "core/ByteFormatter.h"
#include "core/CleanupService.h"
#include "core/FileWalker.h"
#include "core/MaintenanceService.h"
#include "core/Palette.h"
#include "core/SaturatingAdd.h"
#include "core/SettingsStore.h"
#include "platform/FileSystem.h"
#include "platform/Paths.h"
#include "platform/PlatformWords.h"
#include "platform/Trash.h"
#include "platform/Workspace.h"
#include "smartscan/Recommendation.h"

#include <QCoro/QCoroFuture>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <limits>

namespace {

// Label handed to the cleanup service for cleanups started from a slice.
const QString kCleanupLabel = QStringLiteral("System Data X-Ray");

// Fixed stand-ins for the desktop's standard colours.
QColor systemIndigo() { return QColor(0x4F, 0x46, 0xE5); }
// Each colour function returns a fixed value used as a slice tint in makeSlices.
QColor systemTeal() { return QColor(0x14, 0xB8, 0xA6); }
QColor systemGray() { return QColor(0x8E, 0x8E, 0x93); }
QColor systemRed() { return QColor(0xEF, 0x44, 0x44); }
QColor systemBlue() { return QColor(0x3B, 0x82, 0xF6); }
QColor systemPurple() { return QColor(0xA8, 0x55, 0xF7); }
QColor systemCyan() { return QColor(0x06, 0xB6, 0xD4); }
QColor systemMint() { return QColor(0x34, 0xD3, 0x99); }
QColor secondaryForeground() { return QColor(0x8A, 0x8A, 0x8E); }

// The slices' explanations, by slice number (1 to 12).
const QStringList &explanations()
{
    // The words are read on the first call only: the static list is built once, so later changes
    // to the current words never reach it.
    const auto &w = platform::PlatformWords::current();
    static const QStringList texts = {
        QStringLiteral("Every app keeps a cache folder in ~/Library/Caches to avoid re-downloading or re-computing things. ") + platform::sentenceStart(w.system) + QStringLiteral(" counts all of it as System Data and never shows you which app is hoarding. Clearing is safe: apps rebuild what they actually need, though the first launch afterwards can be slower."),
        QStringLiteral("Like app caches, but machine-wide. Some entries are owned by the system and will refuse deletion — Halvery clears what it's allowed to and skips the rest. Safe: anything cleared is rebuilt on demand."),
        QStringLiteral("Apps and ") + w.system + QStringLiteral(" write logs and crash reports continuously and never clean them up. Unless you're actively debugging a problem, they're dead weight. Clearing them loses nothing user-visible."),
        QStringLiteral("When you back up an iPhone or iPad to this ") + w.machine + QStringLiteral(" (or did, years ago), the entire backup lives in ~/Library/Application Support/MobileSync/Backup — and counts as System Data. Old backups of devices you no longer own are pure waste. Review them in ") + w.fileManager + QStringLiteral(" and delete the ones you don't need; each folder is one device backup, newest at the top when sorted by date."),
        platform::sentenceStart(w.system) + QStringLiteral(" keeps local ") + w.snapshotName + QStringLiteral("s and other \"purgeable\" data, claiming it will release the space when needed. In practice it often doesn't, and you hit \"disk full\" with tens of GB technically available. Reclaim asks ") + w.system + QStringLiteral(" to thin local snapshots now — your actual files and ") + w.backupDriveBackups + QStringLiteral(" are untouched."),
        QStringLiteral("When RAM fills up, ") + w.system + QStringLiteral(" swaps memory to /private/var/vm. You can't (and shouldn't) delete these files; ") + w.system + QStringLiteral(" releases them on its own. A restart clears swap if it has grown large. This slice is here so the number stops being a mystery — not because you should act on it."),
        QStringLiteral("Everything in the Trash still occupies disk space — including items Halvery moved there as a safety net. Empty the Trash from ") + w.fileManager + QStringLiteral(" (right-click the Trash icon → Empty Trash) to actually free this space. ") + platform::sentenceStart(w.system) + QStringLiteral(" provides no safe way for apps to empty it for you."),
        QStringLiteral("Docker Desktop stores all images, containers and volumes inside one growing disk image. Deleting containers does NOT shrink it. To reclaim space: run \"docker system prune -a\" in Terminal, then in Docker Desktop → Settings → Resources reduce the virtual disk limit, which rewrites the image smaller."),
        QStringLiteral("~/Library/Developer holds Xcode's DerivedData, iOS simulators, archives and device symbols — routinely 20-100 GB on a dev machine, all filed under System Data. Use the Profiles tab (iOS Developer profile) to clear the rebuildable parts selectively, or Smart Scan on the Overview tab to do it in one click."),
        QStringLiteral("Apple Mail keeps a local copy of every message and attachment for every account. If your mail lives on a server (iCloud, Gmail, Exchange), you can remove accounts you no longer read, or in Mail → Settings → Accounts set \"Download Attachments\" to \"Recent\" or \"None\" — the server still has everything."),
        QStringLiteral("Apps store their working data in ~/Library/Application Support — game libraries, Electron app data, plugins, templates. Some of it belongs to apps you deleted long ago: folders named after apps you no longer have are safe to remove. Review before deleting; active apps' folders should stay."),
        QStringLiteral("Sandboxed apps (everything from the App Store) keep their data in ~/Library/Containers. ") + platform::sentenceStart(w.system) + QStringLiteral(" usually removes a container when you delete its app — but not always, and leftovers linger forever. Folders for apps you've deleted are safe to remove."),
    };
    // Slice number n sits at index n - 1. makeSlices reads it with value(), so a number outside 1
    // to 12 yields an empty explanation.
    return texts;
}

// What is left of `whole` once `part` (which lies inside it) is taken out, never below 0.
qint64 netOf(qint64 whole, qint64 part)
{
    qint64 net = 0;
    // Overflow only happens with opposite signs. A positive whole then saturates to the maximum,
    // anything else to 0.
    if (__builtin_sub_overflow(whole, part, &net))
        return whole > 0 ? std::numeric_limits<qint64>::max() : 0;
    // For example, 30 GB of application support holding 12 GB of device backups nets 18 GB; a part
    // larger than the whole gives 0.
    return std::max<qint64>(net, 0);
}

} // namespace

SystemDataXRay::SystemDataXRay(QString home, QObject *parent)
    : SystemDataXRay(std::move(home), Options{}, parent)
{
}

// Options let tests replace the system root prefix, workspace, measurer and tool path. Without a
// measurer, sizes come from allocatedSize, and without a workspace the standard one is used.
SystemDataXRay::SystemDataXRay(QString home, Options options, QObject *parent)
    : QObject(parent)
    , m_home(std::move(home))
    , m_systemRoot(std::move(options.systemRoot))
    , m_workspace(options.workspace ? options.workspace : &platform::Workspace::standard())
    , m_measurer(std::move(options.measurer))
    , m_cleanup(new CleanupService(this))
    , m_maintenance(new MaintenanceService(options.tmutilPath.isEmpty()
                                               ? QString::fromLatin1(MaintenanceService::kDefaultToolPath)
                                               : options.tmutilPath,
                                           this))
    , m_status(new RowActionStatus(this))
    , m_sliceModel(GadgetListModel::create<XRaySlice>(this, m_status))
{
}

// ---- published state --------------------------------------------------------

qint64 SystemDataXRay::totalBytes() const
{
    // Summed with saturation so very large measurements cannot wrap around.
    qint64 total = 0;
    for (const XRaySlice &slice : m_slices)
        total = saturatingAdd(total, slice.bytes);
    return total;
}

void SystemDataXRay::setScanning(bool scanning)
{
    if (scanning == m_isScanning)
        return;
    m_isScanning = scanning;
    emit isScanningChanged();
}

void SystemDataXRay::setPurgeableBytes(qint64 bytes)
{
    if (bytes == m_purgeableBytes)
        return;
    m_purgeableBytes = bytes;
    emit purgeableBytesChanged();
}

void SystemDataXRay::publishSlices()
{
    // Rows are keyed by slice id; slicesChanged follows for listeners of the whole list.
    m_sliceModel->setItems(m_slices, [](const XRaySlice &slice) { return slice.id; });
    emit slicesChanged();
}

// ---- locations and slices ---------------------------------------------------

QString SystemDataXRay::inHome(const QString &relative) const { return platform::appendPath(m_home, relative); }

// Plain concatenation: the root is a prefix, and with an empty root the absolute path is used
// unchanged.
QString SystemDataXRay::systemPath(const QString &absolute) const { return m_systemRoot + absolute; }

QString SystemDataXRay::trashPath()
{
    // The Trash this program moves the home volume's items to.
    return platform::trash::homeTrashPath();
}

// The ids must match the names makeSlices looks up after adding the xray. prefix. This order is
// the order of the walks, not of the displayed slices.
QList<SystemDataXRay::Location> SystemDataXRay::locations() const
{
    return {
        {QStringLiteral("xray.usercaches"), inHome(QStringLiteral("Library/Caches"))},
        {QStringLiteral("xray.syscaches"), systemPath(QStringLiteral("/Library/Caches"))},
        {QStringLiteral("xray.userlogs"), inHome(QStringLiteral("Library/Logs"))},
        {QStringLiteral("xray.diagreports"), inHome(QStringLiteral("Library/DiagnosticReports"))},
        {QStringLiteral("xray.iosbackups"), inHome(QStringLiteral("Library/Application Support/MobileSync/Backup"))},
        {QStringLiteral("xray.vm"), systemPath(QStringLiteral("/private/var/vm"))},
        {QStringLiteral("xray.trash"), trashPath()},
        {QStringLiteral("xray.docker"),
         inHome(QStringLiteral("Library/Containers/com.docker.docker/Data/vms/0/data/Docker.raw"))},
        {QStringLiteral("xray.developer"), inHome(QStringLiteral("Library/Developer"))},
        {QStringLiteral("xray.mail"), inHome(QStringLiteral("Library/Mail"))},
        {QStringLiteral("xray.appsupport"), inHome(QStringLiteral("Library/Application Support"))},
        {QStringLiteral("xray.containers"), inHome(QStringLiteral("Library/Containers"))},
    };
}

// makeSlices picks these targets by index 0 to 3, so this order matters. It is user caches, system
// caches, logs, then diagnostic reports. Every target is marked safe.
QList<CleanupTarget> SystemDataXRay::cleanTargets() const
{
    const auto target = [](QString id, QString name, QString description, QString icon, QString path) {
        CleanupTarget t;
        t.id = std::move(id);
        t.name = std::move(name);
        t.description = std::move(description);
        t.icon = std::move(icon);
        t.path = std::move(path);
        t.safety = SafetyLevel::safe;
        return t;
    };
    return {
        target(QStringLiteral("xray.usercaches"), QStringLiteral("App caches"),
               QStringLiteral("User app caches (~/Library/Caches)"), QStringLiteral("archivebox"),
               inHome(QStringLiteral("Library/Caches"))),
        target(QStringLiteral("xray.syscaches"), QStringLiteral("System-wide caches"),
               QStringLiteral("Shared caches (/Library/Caches)"), QStringLiteral("archivebox.fill"),
               systemPath(QStringLiteral("/Library/Caches"))),
        target(QStringLiteral("xray.userlogs"), QStringLiteral("App logs"), QStringLiteral("Log files (~/Library/Logs)"),
               QStringLiteral("doc.text"), inHome(QStringLiteral("Library/Logs"))),
        target(QStringLiteral("xray.diagreports"), QStringLiteral("Diagnostic reports"),
               QStringLiteral("Crash reports (~/Library/DiagnosticReports)"), QStringLiteral("waveform.path.ecg"),
               inHome(QStringLiteral("Library/DiagnosticReports"))),
    };
}

QList<XRaySlice> SystemDataXRay::makeSlices(const QHash<QString, qint64> &measured, qint64 purgeable,
                                            int snapshotCount) const
{
    const auto m = [&measured](const char *name) {
        // A location missing from the measurements, or measured negative, counts as 0.
        return std::max<qint64>(measured.value(QStringLiteral("xray.") + QLatin1String(name), 0), 0);
    };
    const QList<CleanupTarget> targets = cleanTargets();
    const QString safeToClear = QStringLiteral("Safe to clear");
    const QString reviewFirst = QStringLiteral("Review first");

    const auto &words = platform::PlatformWords::current();
    QString snapshotDetail;
    // Three snapshots gives "3 local " plus the snapshot word with an s; exactly one drops the s.
    // With none, a generic sentence is used.
    if (snapshotCount > 0) {
        snapshotDetail = QString::number(snapshotCount) + QStringLiteral(" local ") + words.snapshotName
                         + (snapshotCount == 1 ? QString() : QStringLiteral("s"))
                         + QStringLiteral(" + space ") + words.system + QStringLiteral(" promises to free \"later\".");
    } else {
        snapshotDetail = QStringLiteral("Space ") + words.system
                         + QStringLiteral(" promises to free \"later\" — but often doesn't when you need it.");
    }

    // Every candidate is built, but only those whose flag is set are returned.
    struct Candidate
    {
        XRaySlice slice;
        bool included;
    };
    const auto make = [](const char *id, const char *name, const char *icon, QColor tint, qint64 bytes,
                         QString detail, int number, XRaySliceAction action, QString badge) {
        XRaySlice s;
        s.id = QString::fromUtf8(id);
        s.name = QString::fromUtf8(name);
        s.icon = QString::fromUtf8(icon);
        s.tint = tint;
        s.bytes = bytes;
        s.detail = std::move(detail);
        // The explanation comes from the slice number, so number and text must stay in step.
        s.explanation = explanations().value(number - 1);
        s.action = std::move(action);
        s.badge = std::move(badge);
        return s;
    };

    // Both log locations share one slice, and its clean action covers both targets.
    const qint64 logs = saturatingAdd(m("userlogs"), m("diagreports"));
    // The device backups folder lies inside application support, and the disk image inside
    // containers. Each is subtracted from its parent so the same bytes are not shown twice.
    const qint64 appSupport = netOf(m("appsupport"), m("iosbackups"));
    const qint64 containers = netOf(m("containers"), m("docker"));

    // Candidates are in slice-number order. Most are kept at 1 byte or more, but the purgeable
    // slice is kept whenever there is purgeable space or any snapshot, even at 0 bytes.
    const QList<Candidate> candidates = {
        {make("xray.usercaches", "App caches", "archivebox", Palette::indigo(), m("usercaches"),
              QStringLiteral("Working files apps rebuild automatically — browsers, Spotify, Xcode, everything."), 1,
              XRaySliceAction::clean({targets.at(0)}), safeToClear),
         m("usercaches") >= 1},
        {make("xray.syscaches", "System-wide caches", "archivebox.fill", systemIndigo(), m("syscaches"),
              QStringLiteral("Caches shared by all users of this ") + words.machine + QStringLiteral(" (/Library/Caches)."), 2,
              XRaySliceAction::clean({targets.at(1)}), safeToClear),
         m("syscaches") >= 1},
        {make("xray.logs", "Logs & diagnostic reports", "doc.text.below.ecg", systemTeal(), logs,
              QStringLiteral("App logs and crash reports that pile up forever."), 3,
              XRaySliceAction::clean({targets.at(2), targets.at(3)}), safeToClear),
         logs >= 1},
        {make("xray.iosbackups", "iPhone & iPad backups", "iphone.gen3", standardOrange(), m("iosbackups"),
              QStringLiteral("Full device backups from every iPhone/iPad ever synced to this ") + words.machine + QStringLiteral("."), 4,
              XRaySliceAction::reveal(inHome(QStringLiteral("Library/Application Support/MobileSync/Backup"))),
              reviewFirst),
         m("iosbackups") >= 1},
        {make("xray.purgeable", "Snapshots & purgeable space", "externaldrive.fill.badge.timemachine",
              Palette::indigo(), std::max<qint64>(purgeable, 0), snapshotDetail, 5, XRaySliceAction::thinSnapshots(),
              QStringLiteral("Safe to reclaim")),
         purgeable > 0 || snapshotCount > 0},
        {make("xray.vm", "VM & swap files", "memorychip", systemGray(), m("vm"),
              QStringLiteral("Virtual memory backing — managed entirely by ") + words.system + QStringLiteral("."), 6,
              XRaySliceAction::info(), platform::sentenceStart(words.system) + QStringLiteral(" manages this")),
         m("vm") >= 1},
        {make("xray.trash", "Trash", "trash", systemRed(), m("trash"),
              QStringLiteral("Deleted, but still on disk until you empty it."), 7,
              XRaySliceAction::reveal(trashPath()), QStringLiteral("Empty via ") + words.fileManager),
         m("trash") >= 1},
        {make("xray.docker", "Docker disk image", "shippingbox.fill", systemBlue(), m("docker"),
              QStringLiteral("Docker Desktop's virtual disk — grows, never shrinks on its own."), 8,
              XRaySliceAction::reveal(inHome(QStringLiteral("Library/Containers/com.docker.docker/Data/vms/0/data"))),
              QStringLiteral("Prune via Docker")),
         m("docker") >= 1},
        {make("xray.developer", "Developer data", "hammer.fill", systemPurple(), m("developer"),
              QStringLiteral("Xcode build products, simulators, device support files."), 9,
              XRaySliceAction::reveal(inHome(QStringLiteral("Library/Developer"))),
              QStringLiteral("Clean via Profiles")),
         m("developer") >= 1},
        {make("xray.mail", "Mail messages & attachments", "envelope.fill", systemCyan(), m("mail"),
              QStringLiteral("Local copies of every mailbox in Apple Mail."), 10,
              XRaySliceAction::reveal(inHome(QStringLiteral("Library/Mail"))), reviewFirst),
         m("mail") >= 1},
        {make("xray.appsupport", "Application Support", "folder.fill.badge.gearshape", secondaryForeground(),
              appSupport,
              QStringLiteral("Per-app data: settings, libraries, downloaded content. (iOS backups counted separately.)"),
              11, XRaySliceAction::reveal(inHome(QStringLiteral("Library/Application Support"))), reviewFirst),
         appSupport >= 1},
        {make("xray.containers", "App containers", "cube.fill", systemMint(), containers,
              QStringLiteral("Sandboxed app data, one container per app. (Docker counted separately.)"), 12,
              XRaySliceAction::reveal(inHome(QStringLiteral("Library/Containers"))), reviewFirst),
         containers >= 1},
    };

    QList<XRaySlice> slices;
    // Filtering keeps candidate order, which the stable sort later preserves among equal sizes.
    for (const Candidate &c : candidates) {
        if (c.included)
            slices.append(c.slice);
    }
    return slices;
}

void SystemDataXRay::sortLargestFirst(QList<XRaySlice> &slices)
{
    // stable_sort leaves equal-sized slices in their candidate order, so ties display consistently
    // across scans.
    std::stable_sort(slices.begin(), slices.end(),
                     [](const XRaySlice &a, const XRaySlice &b) { return a.bytes > b.bytes; });
}

// ---- measuring and scanning -------------------------------------------------

qint64 SystemDataXRay::allocatedSize(const QString &path, int threads)
{
    // A missing location and a linked one count 0: a link is never followed.
    if (!platform::fs::existsFollow(path) || platform::fs::isSymlink(path))
        return 0;
    // The thread count is passed straight to the walker.
    return walker::allocatedSize(path, threads);
}

QCoro::Task<void> SystemDataXRay::scan()
{
    // An overlapping call returns at once; the running scan finishes on its own.
    if (m_isScanning)
        co_return;
    QPointer<SystemDataXRay> self(this);
    // Set before the first await so that calls arriving during the walks hit the guard above.
    setScanning(true);
    // Result messages from earlier actions are cleared when a new scan begins.
    m_status->clearResults();

    // The twelve walks run side by side; each future is held in a named local
    // before it is awaited.
    const QList<Location> places = locations();
    QList<QFuture<qint64>> walks;
    walks.reserve(places.size());
    // A supplied measurer replaces allocatedSize for every location, and all walks are started
    // before any is awaited.
    for (const Location &place : places)
        walks.append(m_measurer ? QtConcurrent::run(m_measurer, place.path)
                                : QtConcurrent::run(&SystemDataXRay::allocatedSize, place.path, int(kThreadsPerLocation)));
    QHash<QString, qint64> measured;
    // Awaited in order, but the walks already run side by side, so the total wait is roughly the
    // slowest walk.
    for (qsizetype i = 0; i < walks.size(); ++i) {
        QFuture<qint64> walk = walks.at(i);
        const qint64 bytes = co_await walk;
        // If this object was destroyed during the wait, the scan stops and the remaining results
        // are dropped.
        if (!self)
            co_return;
        // Index i of the futures matches index i of the locations, so each result lands under its
        // location's id.
        measured.insert(places.at(i).id, bytes);
    }

    // Read on the main thread before the snapshots load; makeSlices uses this stored value.
    setPurgeableBytes(MaintenanceService::purgeableBytes(m_home));
    QCoro::Task<void> loading = m_maintenance->loadSnapshots();
    co_await loading;
    if (!self)
        co_return;
    // Only the count of loaded local snapshots is kept; it feeds the purgeable slice's detail and
    // inclusion.
    const int snapshotCount = int(m_maintenance->localSnapshots().size());

    QList<XRaySlice> built = makeSlices(measured, m_purgeableBytes, snapshotCount);
    sortLargestFirst(built);
    // The list is replaced wholesale, so a remeasure in flight finds its slice by id rather than
    // by position.
    m_slices = std::move(built);
    publishSlices();
    // hasScannedChanged fires only on the first completed scan.
    if (!m_hasScanned) {
        m_hasScanned = true;
        emit hasScannedChanged();
    }
    m_lastScanAt = QDateTime::currentDateTime();
    emit lastScanAtChanged();
    setScanning(false);
}

void SystemDataXRay::startScan()
{
    // Not awaited: the scan runs to its end on its own.
    scan();
}

// An unknown id does nothing. perform receives a copy of the slice, so a later scan replacing the
// list does not affect a running action.
void SystemDataXRay::performById(const QString &id)
{
    for (const XRaySlice &slice : std::as_const(m_slices)) {
        if (slice.id == id) {
            perform(slice);
            return;
        }
    }
}

// ---- actions ----------------------------------------------------------------

SystemDataXRay::Result SystemDataXRay::cleanResult(qint64 freed, bool deleteImmediately, int itemsLeft)
{
    // Failure is decided by CleanOutcome on the same freed bytes and items left; its message then
    // reports what could not be cleared.
    if (const CleanOutcome outcome{freed, itemsLeft}; outcome.failed())
        return {CleanupService::nothingClearedText(itemsLeft), false};
    // Nothing freed and no failure means the location was already empty, which counts as success.
    if (freed < 1)
        return {QStringLiteral("Nothing left to clear here."), true};
    const QString done = deleteImmediately
        ? QStringLiteral("Reclaimed ") + formatBytes(freed) + QStringLiteral(".")
        : QStringLiteral("Moved ") + formatBytes(freed) + QStringLiteral(" to the Trash — empty the Trash to finish.");
    // The flag is true only when no item was left. Deleting 2 GB with 3 items left gives the
    // reclaimed text with the leftovers added and the flag false.
    return {CleanupService::withItemsLeft(done, itemsLeft), itemsLeft < 1};
}

SystemDataXRay::Result SystemDataXRay::thinResult(qint64 gain, const std::optional<QString> &error)
{
    // A tool error takes precedence over any reported gain.
    if (error)
        return {*error, false};
    // Zero gain still counts as success, with a message that the space may be released later.
    if (gain < 1) {
        return {QStringLiteral("Asked ") + platform::PlatformWords::current().system
                    + QStringLiteral(" to thin snapshots — some systems release the space in the background over a few "
                                     "minutes."),
                true};
    }
    return {platform::sentenceStart(platform::PlatformWords::current().system) + QStringLiteral(" released ")
                + formatBytes(gain) + QStringLiteral("."),
            true};
}


QCoro::Task<void> SystemDataXRay::perform(XRaySlice slice)
{
    // A slice already marked working is ignored, so repeated presses do not stack runs.
    if (m_status->isWorking(slice.id))
        co_return;
    switch (slice.action.kind) {
    case XRaySliceAction::Kind::clean:
    {
        // The slice copy is moved on, since runClean takes its own copy.
        QCoro::Task<void> cleaning = runClean(std::move(slice));
        co_await cleaning;
        break;
    }
    case XRaySliceAction::Kind::thinSnapshots:
    {
        QCoro::Task<void> thinning = runThinning(std::move(slice));
        co_await thinning;
        break;
    }
    case XRaySliceAction::Kind::reveal:
        // Reveal completes synchronously and marks no working state; info slices have no action.
        m_workspace->reveal(slice.action.path);
        break;
    case XRaySliceAction::Kind::info:
        break;
    }
}

QCoro::Task<void> SystemDataXRay::runClean(XRaySlice slice)
{
    QPointer<SystemDataXRay> self(this);
    // Marks the row working; end is skipped if this object is destroyed before the work finishes.
    m_status->begin(slice.id);
    // This view follows the stored delete-immediately setting, so freed bytes may only have moved
    // to the Trash, which cleanResult reports.
    const bool deleteImmediately = SettingsStore::storedDeleteImmediately();
    const QList<CleanupTarget> targets = slice.action.targets;
    QCoro::Task<CleanOutcome> cleaning = m_cleanup->cleanWithOutcome(targets, kCleanupLabel, deleteImmediately);
    const CleanOutcome outcome = co_await cleaning;
    if (!self)
        co_return;
    // The result is stored before remeasuring, so the message shows while the new size is still
    // being measured.
    m_status->setResult(slice.id, cleanResult(outcome.removedBytes, deleteImmediately, outcome.itemsLeft));
    QCoro::Task<void> remeasuring = remeasure(slice);
    co_await remeasuring;
    if (!self)
        co_return;
    m_status->end(slice.id);
}

QCoro::Task<void> SystemDataXRay::runThinning(XRaySlice slice)
{
    QPointer<SystemDataXRay> self(this);
    m_status->begin(slice.id);
    // Asks for the fixed kThinRequestBytes rather than a shortfall computed from the free space.
    QCoro::Task<void> thinning = m_maintenance->reclaimPurgeable(kThinRequestBytes);
    co_await thinning;
    if (!self)
        co_return;
    // Both the reclaimed bytes and the error are read from the maintenance service after its run.
    m_status->setResult(slice.id, thinResult(m_maintenance->lastReclaimedBytes(), m_maintenance->lastError()));
    QCoro::Task<void> remeasuring = remeasure(slice);
    co_await remeasuring;
    if (!self)
        co_return;
    m_status->end(slice.id);
}

QCoro::Task<void> SystemDataXRay::remeasure(XRaySlice slice)
{
    const auto present = [this](const QString &id) {
        return std::any_of(m_slices.cbegin(), m_slices.cend(), [&id](const XRaySlice &s) { return s.id == id; });
    };
    // A slice no longer listed, for example after a scan dropped it, is not remeasured.
    if (!present(slice.id))
        co_return;
    QPointer<SystemDataXRay> self(this);
    qint64 figure = 0;
    switch (slice.action.kind) {
    case XRaySliceAction::Kind::clean:
        // Targets are walked one after another on worker threads, each at its resolved location,
        // and the sizes are summed with saturation.
        for (qsizetype i = 0; i < slice.action.targets.size(); ++i) {
            const QString location = slice.action.targets.at(i).resolvedURL();
            QFuture<qint64> walk = m_measurer ? QtConcurrent::run(m_measurer, location)
                                              : QtConcurrent::run(&SystemDataXRay::allocatedSize, location, 0);
            const qint64 bytes = co_await walk;
            if (!self)
                co_return;
            figure = saturatingAdd(figure, bytes);
        }
        break;
    case XRaySliceAction::Kind::thinSnapshots:
        // Thinning is remeasured through the purgeable figure, which is republished as well.
        setPurgeableBytes(MaintenanceService::purgeableBytes(m_home));
        figure = m_purgeableBytes;
        break;
    // These kinds change nothing on disk, so there is no figure to update.
    case XRaySliceAction::Kind::reveal:
    case XRaySliceAction::Kind::info:
        co_return;
    }
    // Looked up again: a scan may have replaced the list meanwhile.
    for (XRaySlice &s : m_slices) {
        if (s.id == slice.id) {
            // Only the size changes and the list is not re-sorted, so the slice keeps its place
            // until the next scan.
            s.bytes = figure;
            publishSlices();
            break;
        }
    }
}
