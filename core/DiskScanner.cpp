/*
 * Walks the home folder on a worker thread, totalling allocated bytes per storage category and
 * collecting files above the big-file size. The results are then published on the object's thread.
 * scan() runs scanFolder() through QtConcurrent and shows a running file count from a shared
 * atomic counter. When the walk finishes, scan() replaces the big-file list, the per-item file
 * identities and the breakdown. The destructor raises the shared cancel flag so an unfinished walk
 * stops. trash() moves a listed file to the Trash, passing the identity the scan recorded for it,
 * then refreshes the volume figures.
 */
#include "core/DiskScanner.h"

#include "core/CleanupHistoryStore.h"
#include "core/FileWalker.h"
#include "core/StagedLeftovers.h"
#include "core/Log.h"
#include "core/VariantList.h"
#include "platform/Paths.h"
#include "platform/Removal.h"
#include "platform/Trash.h"
#include "platform/VolumeStats.h"

#include <QCoro/QCoroFuture>
#include <QDebug>
#include <QFile>
#include <QLocale>
#include <QPointer>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

namespace {

struct Location
{
    const char *path; // relative to the home folder
    StorageCategory category;
};

// Longest paths first, so the first match is the most specific one.
const std::vector<Location> &locations()
{
    using C = StorageCategory;
    // A function-local static is built once, on first use, and the language makes that
    // initialisation thread-safe for the walker callbacks.
    static const std::vector<Location> table = [] {
        std::vector<Location> t = {
            {"Applications", C::Applications},
            {"Developer", C::Developer},
            {"Library/Developer", C::Developer},
            {".gradle", C::Developer},
            {".android", C::Developer},
            {"AndroidSDK", C::Developer},
            {"Movies", C::Media},
            {"Music", C::Media},
            {"Pictures", C::Media},
            {"Documents", C::Documents},
            {"Desktop", C::Documents},
            {"Downloads", C::Downloads},
            {"Library/Caches", C::Caches},
            {".gradle/caches", C::Caches},
            {".npm", C::Caches},
            {"Library/Application Support/Adobe/Common/Media Cache", C::Caches},
            {"Library/Application Support/Adobe/Common/Media Cache Files", C::Caches},
            {"Library", C::System},
        };
        // After the sort, "Library/Caches" is tried before "Library", so "Library/Caches/x" is
        // Caches and "Library/Foo" is System. The stable sort keeps equal lengths in listed order.
        std::stable_sort(t.begin(), t.end(),
                         [](const Location &a, const Location &b) { return strlen(a.path) > strlen(b.path); });
        return t;
    }();
    return table;
}

StorageCategory categoryOfBytes(std::string_view relative)
{
    for (const Location &l : locations()) {
        const std::string_view p(l.path);
        // The prefix must end at the path's end or at a '/': "Musical" does not match "Music". An
        // empty path matches nothing and is Other.
        if (relative.size() >= p.size() && relative.substr(0, p.size()) == p
            && (relative.size() == p.size() || relative[p.size()] == '/'))
            return l.category;
    }
    return StorageCategory::Other;
}

struct BigFile
{
    std::string path;
    qint64 bytes;
    qint64 mtime;
    dev_t device;
    ino_t inode;
};

// One walking thread's share of the results.
struct Share
{
    // One slot per category, indexed by the category's numeric value.
    std::array<qint64, 8> bytes{};
    std::vector<BigFile> big;
    // The last folder categorised, so a run of files from one folder is looked up once.
    std::string lastDir;
    StorageCategory lastCategory = StorageCategory::Other;
    bool lastDirValid = false;
    qint64 files = 0;
};

// Why a move to the Trash failed, said once: a move the system refused names the
// system's reason where it gave one, rather than repeating that it failed.
QString trashFailureText(const platform::trash::Outcome &outcome)
{
    // A refusal with a reason reads "Couldn't move to the Trash: reason."; every other failure
    // appends outcome.error.
    if (outcome.failure == platform::trash::TrashError::moveFailed)
        return outcome.systemReason.isEmpty()
                   ? QStringLiteral("Couldn't move to the Trash.")
                   : QStringLiteral("Couldn't move to the Trash: %1.").arg(outcome.systemReason);
    return QStringLiteral("Couldn't move to the Trash. %1").arg(outcome.error);
}

} // namespace

DiskScanner::DiskScanner(QObject *parent)
    : QObject(parent), m_bigFilesModel(GadgetListModel::create<DiskItem>(this, &m_trashStatus))
{
    // The volume figures are filled in at construction, before any scan.
    refreshVolume();
}

DiskScanner::~DiskScanner()
{
    // m_cancel is set only while a scan is running.
    if (m_cancel)
        m_cancel->store(true);
}

StorageCategory DiskScanner::categoryOf(QStringView relativeFolder)
{
    const QByteArray bytes = relativeFolder.toUtf8();
    return categoryOfBytes(std::string_view(bytes.constData(), size_t(bytes.size())));
}

DiskScanner::ScanResult DiskScanner::scanFolder(const QString &home, const QString &excluded,
                                                const std::atomic<bool> *cancel, std::atomic<qint64> *filesSeen)
{
    const QByteArray homeBytes = QFile::encodeName(home);
    const std::string_view homeView(homeBytes.constData(), size_t(homeBytes.size()));
    // The trailing '/' limits the exclusion to paths inside that folder: with "/h/T" excluded,
    // "/h/Tx/a" is still listed.
    const QByteArray excludedBytes = excluded.isEmpty() ? QByteArray() : QFile::encodeName(excluded) + '/';
    const std::string_view excludedView(excludedBytes.constData(), size_t(excludedBytes.size()));

    walker::PerWorker<Share> perWorker;
    walker::LinkedFiles linked;
    walker::Options options;
    // The walk stays on the home folder's file system.
    options.sameFileSystem = true;
    options.cancel = cancel;
    walker::walk(home, options, [&](const walker::Entry &e) {
        if (e.kind != walker::Kind::File)
            return walker::Visit::Continue;
        // Each worker writes only its own Share, so the walk needs no locks on these counters.
        Share &slot = perWorker.at(e.worker);
        // Files of one folder come together: categorise the folder once.
        if (!slot.lastDirValid || slot.lastDir != e.dir) {
            std::string_view relative;
            // Home plus its separator is stripped: with home "/h/u", the folder "/h/u/Music/a"
            // gives "Music/a", which is Media. The home folder itself gives an empty path, which
            // is Other.
            if (e.dir.size() > homeView.size() + 1)
                relative = e.dir.substr(homeView.size() + 1);
            slot.lastCategory = categoryOfBytes(relative);
            slot.lastDir.assign(e.dir);
            slot.lastDirValid = true;
        }
        // Bytes count only when countOnce accepts the entry. The big-file list does not depend on
        // this, and its duplicates are removed after the walk.
        if (linked.countOnce(e))
            slot.bytes[size_t(slot.lastCategory)] += e.allocated;
        if (e.allocated > bigFileBytes) {
            std::string path(e.dir);
            path.push_back('/');
            path.append(e.name);
            if (excludedView.empty() || std::string_view(path).substr(0, excludedView.size()) != excludedView)
                slot.big.push_back(BigFile{std::move(path), e.allocated, e.mtime, e.device, e.inode});
        }
        // Each worker publishes in steps of 1024, so the shown count lags by up to 1023 files per
        // worker.
        if ((++slot.files & 1023) == 0 && filesSeen)
            filesSeen->fetch_add(1024, std::memory_order_relaxed);
        return walker::Visit::Continue;
    });

    ScanResult result;
    std::array<qint64, 8> totals{};
    std::vector<BigFile> big;
    perWorker.forEach([&](Share &slot) {
        for (size_t i = 0; i < totals.size(); ++i)
            totals[i] += slot.bytes[i];
        result.files += slot.files;
        std::move(slot.big.begin(), slot.big.end(), std::back_inserter(big));
    });
    // A file with several names is listed once, under the first of its paths.
    std::sort(big.begin(), big.end(), [](const BigFile &a, const BigFile &b) {
        return std::tie(a.device, a.inode, a.path) < std::tie(b.device, b.inode, b.path);
    });
    big.erase(std::unique(big.begin(), big.end(),
                          [](const BigFile &a, const BigFile &b) { return a.device == b.device && a.inode == b.inode; }),
              big.end());
    // Largest first; equal sizes by path, so the order does not depend on the threads.
    std::sort(big.begin(), big.end(), [](const BigFile &a, const BigFile &b) {
        return a.bytes != b.bytes ? a.bytes > b.bytes : a.path < b.path;
    });
    for (const BigFile &f : big) {
        DiskItem item;
        item.url = QFile::decodeName(QByteArray::fromRawData(f.path.data(), qsizetype(f.path.size())));
        item.bytes = f.bytes;
        // mtime holds seconds since the Unix epoch.
        item.modifiedAt = QDateTime::fromSecsSinceEpoch(f.mtime);
        item.isDirectory = false;
        // The identity is stored under the new item's id, which trash() looks up later.
        result.identities.insert(item.id, platform::fs::Identity{f.device, f.inode});
        result.bigFiles << item;
    }
    // Categories with no bytes are left out. The stable sort keeps the allStorageCategories order
    // among equal totals.
    for (StorageCategory c : allStorageCategories()) {
        if (totals[size_t(c)] > 0) {
            StorageBreakdown b;
            b.category = c;
            b.bytes = totals[size_t(c)];
            result.breakdown << b;
        }
    }
    std::stable_sort(result.breakdown.begin(), result.breakdown.end(),
                     [](const StorageBreakdown &a, const StorageBreakdown &b) { return a.bytes > b.bytes; });
    return result;
}

QCoro::Task<void> DiskScanner::scan()
{
    // A call while a scan is running returns at once without starting a second walk.
    if (m_isScanning)
        co_return;
    // The guard shows whether the object was destroyed during the co_await, before any member is
    // touched.
    QPointer<DiskScanner> self(this);
    setScanning(true);
    const QString label = QStringLiteral("Scanning your home folder…");
    setScanProgress(label);

    // Shared ownership lets the worker lambda keep both atomics alive even if this object is
    // destroyed first.
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    auto filesSeen = std::make_shared<std::atomic<qint64>>(0);
    m_cancel = cancel;
    QTimer ticker;
    ticker.setInterval(250);
    // Four times a second, the label is refreshed with the count the workers have published so
    // far.
    connect(&ticker, &QTimer::timeout, this, [this, filesSeen, label] {
        setScanProgress(label + QLatin1Char(' ') + QLocale().toString(filesSeen->load()) + QStringLiteral(" files"));
    });
    ticker.start();

    const QString home = platform::homePath();
    const QString trash = platform::trash::homeTrashPath();
    // The future is a named variable: GCC 12 destroys temporaries of a co_await
    // expression twice, and the lambda holds strings.
    QFuture<ScanResult> walking = QtConcurrent::run([home, trash, cancel, filesSeen] {
        return scanFolder(home, trash, cancel.get(), filesSeen.get());
    });
    ScanResult result = co_await walking;
    if (!self)
        co_return;
    ticker.stop();
    // Clearing m_cancel stops the destructor from signalling a walk that has already finished.
    m_cancel.reset();
    // A new list: outcomes of the old rows no longer apply.
    m_trashStatus.clearResults();
    m_bigFileIdentities = std::move(result.identities);
    setBigFiles(std::move(result.bigFiles));
    setBreakdown(std::move(result.breakdown));
    setScanProgress(QStringLiteral("Done"));
    // The flag drops last, so observers reacting to it already see the new list and breakdown.
    setScanning(false);
}

QVariantList DiskScanner::breakdownList() const { return toVariantList(m_breakdown); }

void DiskScanner::refreshVolume()
{
    const auto figures = platform::volume::figuresFor(platform::homePath());
    // When no figures come back, the previous values and signals stay unchanged.
    if (!figures)
        return;
    const qint64 capacity = figures->capacity;
    const qint64 free = figures->free;
    if (capacity != m_totalCapacity) {
        m_totalCapacity = capacity;
        emit totalCapacityChanged();
    }
    if (free != m_totalFree) {
        m_totalFree = free;
        emit totalFreeChanged();
    }
    // For example, 500 GB capacity and 120 GB free give 380 GB used.
    const qint64 used = capacity - free;
    if (used != m_totalUsed) {
        m_totalUsed = used;
        emit totalUsedChanged();
    }
}

bool DiskScanner::trash(const DiskItem &item)
{
    const QString key = item.id.toString(QUuid::WithoutBraces);
    // The file the scan listed, from its folder opened with no link on the way.
    const auto listed = m_bigFileIdentities.constFind(item.id);
    // What an earlier removal cut short left staged beside it goes to the Trash too.
    // The big file itself is not logged, but those are: they were out of view, and
    // the history is the only place that tells where they went.
    const StagedLeftovers leftovers = StagedLeftovers::takeBeside(QFile::encodeName(item.url), false);
    if (!leftovers.items.isEmpty())
        CleanupHistoryStore::shared().record(CleanupHistoryEntry::make(
            CleanupHistoryEntry::Kind::bigFileTrash,
            leftovers.summaryBeside(item.url.section(QLatin1Char('/'), -1)),
            leftovers.bytes, leftovers.items));
    const auto outcome = platform::trash::moveToTrash(
        item.url, listed == m_bigFileIdentities.cend() ? std::nullopt : std::optional(*listed));
    if (!outcome.ok) {
        qCWarning(coreLog).noquote() << QStringLiteral("Failed to trash %1: %2").arg(item.url, outcome.error);
        // A failure is recorded against the row's key, and the list stays as it was.
        m_trashStatus.setResult(key, {trashFailureText(outcome), false});
        return false;
    }
    m_trashStatus.clear(key);
    QList<DiskItem> remaining = m_bigFiles;
    // The list is replaced, and bigFilesChanged emitted, only when a row with this id was actually
    // present.
    if (remaining.removeIf([&](const DiskItem &d) { return d.id == item.id; }) > 0)
        setBigFiles(std::move(remaining));
    refreshVolume();
    return true;
}

bool DiskScanner::trashItem(const QUuid &id)
{
    // An id not in the current list returns false and touches nothing.
    for (const auto &f : m_bigFiles)
        if (f.id == id)
            return trash(f);
    return false;
}

void DiskScanner::setBigFiles(QList<DiskItem> files)
{
    m_bigFiles = std::move(files);
    // The model is given the new list and keys each row by the item's id.
    m_bigFilesModel->setItems(m_bigFiles, [](const DiskItem &d) { return d.id; });
    emit bigFilesChanged();
}

void DiskScanner::setBreakdown(QList<StorageBreakdown> breakdown)
{
    m_breakdown = std::move(breakdown);
    emit breakdownChanged();
}

void DiskScanner::setScanning(bool scanning)
{
    // Signals are emitted only on a real change, here and in setScanProgress.
    if (m_isScanning == scanning)
        return;
    m_isScanning = scanning;
    emit isScanningChanged();
}

void DiskScanner::setScanProgress(const QString &text)
{
    if (m_scanProgress == text)
        return;
    m_scanProgress = text;
    emit scanProgressChanged();
}
