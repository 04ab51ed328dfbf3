/*
 * Looks for large folders in fixed home-folder places whose newest file change is at least
 * minimumAgeSeconds old. scan() runs the static findCandidates through QtConcurrent, then hands
 * the result to setCandidates, which feeds the list model keyed by path. findCandidates keeps each
 * place's real child folders via isCandidateFolder and measures each with evaluate. These static
 * helpers use no member state, which lets them run off the caller's thread. m_scanning stops a
 * second scan from starting while one is running.
 */
#include "moves/OffloadScanner.h"

#include "core/FileWalker.h"
#include "core/PackageNames.h"
#include "core/PropertyList.h"
#include "platform/FileSystem.h"
#include "platform/Paths.h"

#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QSet>
#include <QtConcurrent>
#include <QCoro/QCoroFuture>

#include <algorithm>
#include <atomic>

OffloadScanner::OffloadScanner(QString home, QObject *parent)
    : QObject(parent), m_candidateModel(GadgetListModel::create<OffloadCandidate>(this)), m_home(std::move(home))
{
}

void OffloadScanner::setCandidates(QList<OffloadCandidate> candidates)
{
    // An equal list causes no model update and no signal, so a rescan that finds the same folders
    // leaves the view as it is.
    if (candidates == m_candidates)
        return;
    m_candidates = std::move(candidates);
    m_candidateModel->setItems(m_candidates, &OffloadCandidate::id);
    emit candidatesChanged();
}

QCoro::Task<> OffloadScanner::scan()
{
    if (m_scanning)
        co_return;
    // The scanner may be destroyed while the worker runs. This guard lets the coroutine end
    // without touching any member after that.
    QPointer<OffloadScanner> self(this);
    m_scanning = true;
    emit isScanningChanged();
    // One reference time serves the whole scan, so every folder is aged against the same moment.
    const QDateTime reference = QDateTime::currentDateTimeUtc();
    QList<OffloadCandidate> found = co_await QtConcurrent::run(&OffloadScanner::findCandidates, m_home, reference);
    if (!self)
        co_return;
    setCandidates(std::move(found));
    if (!m_hasScanned) {
        m_hasScanned = true;
        emit hasScannedChanged();
    }
    m_scanning = false;
    emit isScanningChanged();
}

bool OffloadScanner::isCandidateFolder(const QString &path)
{
    // A link is never a candidate, even to a folder; there is no cloud storage here.
    return platform::fs::isRealDirectory(path) && !packages::isPackageName(QFileInfo(path).fileName());
}

std::optional<OffloadCandidate> OffloadScanner::evaluate(const QString &folder, const QString &category,
                                                         const QString &displayName, const QDateTime &reference)
{
    if (!platform::fs::isRealDirectory(folder))
        return std::nullopt;
    // The walk callback reports which worker it runs on. Each worker sums into its own Share, and
    // the shares are combined after the walk.
    struct Share
    {
        qint64 bytes = 0;
        // The lowest value means "no file seen". A folder with no files keeps it and is rejected
        // below.
        qint64 newest = std::numeric_limits<qint64>::min();
    };
    walker::PerWorker<Share> shares;
    walker::LinkedFiles linked;
    walker::walk(folder, {}, [&shares, &linked](const walker::Entry &e) {
        if (e.kind == walker::Kind::File) {
            Share &s = shares.at(e.worker);
            // Only entries that countOnce accepts add their allocated size. Every file, counted or
            // not, still updates the newest change time.
            if (linked.countOnce(e))
                s.bytes += e.allocated;
            s.newest = std::max(s.newest, e.mtime);
        }
        return walker::Visit::Continue;
    });
    qint64 total = 0;
    qint64 newest = std::numeric_limits<qint64>::min();
    shares.forEach([&](const Share &s) {
        total += s.bytes;
        newest = std::max(newest, s.newest);
    });
    // For example, 2 GiB whose newest change is 200 days old passes: 200 × 86400 = 17,280,000
    // seconds, at least 15,552,000. Anything under 1 GiB fails whatever its age.
    if (total < minimumBytes || newest == std::numeric_limits<qint64>::min())
        return std::nullopt;
    if (reference.toSecsSinceEpoch() - newest < minimumAgeSeconds)
        return std::nullopt;
    OffloadCandidate c;
    c.url = QUrl::fromLocalFile(folder);
    c.bytes = total;
    c.lastUsed = QDateTime::fromSecsSinceEpoch(newest, Qt::UTC);
    c.category = category;
    c.displayName = displayName;
    return c;
}

std::optional<QString> OffloadScanner::backupDeviceName(const QString &backupFolder)
{
    const auto texts = PropertyList::readDictionaryTexts(platform::appendPath(backupFolder, QStringLiteral("Info.plist")));
    if (!texts)
        return std::nullopt;
    // "Display Name" wins when both keys exist. With neither, the result is nullopt, and
    // findCandidates falls back to the folder's own name.
    for (const char *key : {"Display Name", "Device Name"}) {
        const auto it = texts->constFind(QString::fromLatin1(key));
        if (it != texts->cend())
            return *it;
    }
    return std::nullopt;
}

QList<OffloadCandidate> OffloadScanner::findCandidates(const QString &home, const QDateTime &reference)
{
    QList<OffloadCandidate> out;
    // The places are found as a disk that ignores case finds them ("~/movies" is
    // Movies), each real folder once.
    QSet<QString> seen;
    // pathsIgnoringCase may give several spellings of one place. Each is resolved with
    // realFolderPath, and `seen`, shared by every place, lets each real folder through once. An
    // unresolvable path is skipped, and the path as found is kept, not the resolved one.
    const auto placesNamed = [&home, &seen](const QString &relative) {
        QStringList places;
        for (const QString &path : platform::fs::pathsIgnoringCase(home, relative)) {
            const QString real = platform::fs::realFolderPath(path);
            if (!real.isEmpty() && !seen.contains(real)) {
                seen.insert(real);
                places << path;
            }
        }
        return places;
    };
    // With `backups`, each child is one device's backup and is shown by the device's name.
    auto consider = [&](const QString &place, const QString &category, bool backups) {
        for (const QString &folder : placesNamed(place)) {
            const auto names = platform::fs::listNames(folder, true);
            if (!names)
                continue;
            for (const QString &name : *names) {
                const QString child = platform::appendPath(folder, name);
                if (!isCandidateFolder(child))
                    continue;
                const QString display = backups ? backupDeviceName(child).value_or(name) : name;
                if (auto c = evaluate(child, category, display, reference))
                    out << *c;
            }
        }
    };
    for (const char *place : {"Documents", "Desktop", "Downloads", "Movies", "Music", "Pictures"})
        consider(QString::fromLatin1(place), QString::fromLatin1(place), false);
    consider(QStringLiteral("Library/Application Support/MobileSync/Backup"), QStringLiteral("iPhone backup"), true);
    // The Archives folder is measured as a single candidate, not child by child.
    for (const QString &archives : placesNamed(QStringLiteral("Library/Developer/Xcode/Archives"))) {
        if (!isCandidateFolder(archives))
            continue;
        if (auto c = evaluate(archives, QStringLiteral("Xcode archives"), QStringLiteral("Xcode Archives"), reference))
            out << *c;
    }
    // stable_sort keeps the order of discovery among folders of equal size.
    std::stable_sort(out.begin(), out.end(),
                     [](const OffloadCandidate &a, const OffloadCandidate &b) { return a.bytes > b.bytes; });
    return out;
}
