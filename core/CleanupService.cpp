#include "core/CleanupService.h"

#include "core/CleanupHistoryStore.h"
#include "core/FileWalker.h"
#include "core/WorkPool.h"
#include "platform/FileSystem.h"
#include "platform/Removal.h"
#include "platform/Paths.h"
#include "platform/Trash.h"

#include <QCoro/QCoroFuture>
#include <QFile>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <limits>

namespace {

// A target's place in the catalogue (every persona's rows in declared order);
// targets from elsewhere come after.
int cataloguePosition(const QString &id)
{
    static const QHash<QString, int> positions = [] {
        QHash<QString, int> map;
        for (CleanupProfile profile : allCleanupProfiles())
            for (const CleanupTarget &target : targets(profile))
                map.insert(target.id, int(map.size()));
        return map;
    }();
    return positions.value(id, std::numeric_limits<int>::max());
}

} // namespace

CleanupService::CleanupService(QObject *parent)
    : QObject(parent), m_stateModel(GadgetListModel::create<CleanupTargetState>(this))
{
}

CleanupService::Contents CleanupService::measureContents(const QString &folder, walker::LinkedFiles *linked)
{
    walker::LinkedFiles own;
    if (!linked)
        linked = &own;
    Contents c;
    // Only a real folder is listed: a link in place of a content folder is never followed.
    if (!platform::fs::isRealDirectory(folder))
        return c;
    const QByteArray raw = QFile::encodeName(folder);
    const auto names = platform::fs::listRawNames(raw, true);
    if (!names)
        return c;
    for (const QByteArray &name : *names) {
        c.bytes += walker::allocatedSize(raw + '/' + name, 0, {}, linked);
        ++c.count;
    }
    return c;
}

CleanupTargetState CleanupService::measure(const CleanupTarget &target)
{
    CleanupTargetState state{target, 0, false, 0};
    const QString location = target.resolvedURL();
    if (!platform::fs::existsFollow(location))
        return state;
    state.exists = true;
    if (isLinked(target))
        return state;
    walker::LinkedFiles linked;
    for (const QString &folder : target.contentFolders()) {
        const Contents c = measureContents(folder, &linked);
        state.bytes += c.bytes;
        state.childCount += c.count;
    }
    return state;
}

bool CleanupService::isLinked(const CleanupTarget &target)
{
    const QString location = target.resolvedURL();
    if (platform::fs::isSymlink(location))
        return true;
    // Every folder between the home folder and a target inside it must be a real
    // folder, whether the target was written relative to home or as a full path.
    const QString home = platform::homePath();
    if (!location.startsWith(home + QLatin1Char('/')))
        return false;
    QString path = home;
    const QStringList parts = location.mid(home.size() + 1).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (qsizetype i = 0; i + 1 < parts.size(); ++i) {
        path += QLatin1Char('/') + parts[i];
        if (platform::fs::isSymlink(path))
            return true;
    }
    return false;
}

CleanupService::RemoveOutcome CleanupService::removeEntry(platform::fs::FolderRemoval &folder, const QByteArray &name,
                                                         platform::fs::Identity listed, bool deleteImmediately)
{
    // Both act only on the very item that was listed, from the folder it was listed in.
    if (deleteImmediately) {
        const platform::fs::Removal removal = folder.remove(name, listed);
        return {removal.gone, std::nullopt, removal.freedBytes, removal.anyRemoved && !removal.gone};
    }
    const auto outcome = platform::trash::moveToTrashAt(folder.fd(), folder.path(), name, listed);
    RemoveOutcome r;
    r.ok = outcome.ok;
    if (outcome.ok)
        r.trashedPath = outcome.trashedPath;
    return r;
}

CleanupService::RemoveOutcome CleanupService::removeItem(const QByteArray &path, platform::fs::Identity listed,
                                                        bool deleteImmediately)
{
    // The folder holding the item is opened with no link on the way; what an earlier
    // removal cut short left staged there goes too, as this one asks.
    const qsizetype slash = path.lastIndexOf('/');
    platform::fs::FolderRemoval folder(slash <= 0 ? QByteArray("/") : path.left(slash));
    if (!folder.isOpen())
        return {};
    StagedLeftovers leftovers = StagedLeftovers::from(folder.settleLeftovers(
        deleteImmediately ? platform::fs::StagedFate::removed() : platform::fs::StagedFate::trashed()));
    RemoveOutcome outcome = removeEntry(folder, path.mid(slash + 1), listed, deleteImmediately);
    outcome.leftovers = std::move(leftovers);
    return outcome;
}

CleanupService::TrashResult CleanupService::trashContents(const QString &folder, bool deleteImmediately,
                                                          const ItemRemover &remover)
{
    TrashResult result;
    const QByteArray raw = QFile::encodeName(folder);
    // The folder is opened once, with no link on the way, listed and emptied from that
    // descriptor: a folder swapped for a link meanwhile is neither listed nor emptied
    // through it, and each item carries the identity it was listed with.
    platform::fs::FolderRemoval opened(raw);
    if (!opened.isOpen())
        return result;
    // What a clean of this folder cut short left staged, out of view, goes now as this
    // one asks; one that cannot is back in view and goes with the rest.
    const StagedLeftovers leftovers = StagedLeftovers::from(opened.settleLeftovers(
        deleteImmediately ? platform::fs::StagedFate::removed() : platform::fs::StagedFate::trashed()));
    result.totalBytes += leftovers.bytes;
    result.trashed << leftovers.items;
    if (leftovers.left)
        ++result.failedCount;
    for (const platform::fs::ListedEntry &entry : opened.entries(true)) {
        const QByteArray rawPath = raw + '/' + entry.name;
        // The history shows the name as text; a name that is not UTF-8 shows with
        // replacement characters there.
        const QString path = QFile::decodeName(rawPath);
        // Measured before it is touched, for the Trash; a deletion says itself what it
        // released (a file goes by its last name only), so nothing is walked twice.
        const qint64 size = deleteImmediately ? 0 : walker::allocatedSize(rawPath, 0, {});
        const RemoveOutcome outcome = remover(opened, entry.name, entry.identity, deleteImmediately);
        if (!outcome.ok)
            ++result.failedCount;
        // A delete that stopped partway has still taken files with it: they are
        // counted and logged as what actually went.
        if (!outcome.ok && !outcome.partlyRemoved)
            continue;
        const qint64 bytes = outcome.freedBytes.value_or(outcome.ok ? size : 0);
        result.totalBytes += bytes;
        result.trashed << CleanupHistoryEntry::Item::make(path, outcome.trashedPath, std::nullopt, bytes);
    }
    return result;
}

void CleanupService::store(const CleanupTargetState &state)
{
    m_states.insert(state.target.id, state);
    QList<CleanupTargetState> ordered(m_states.cbegin(), m_states.cend());
    std::sort(ordered.begin(), ordered.end(), [](const CleanupTargetState &a, const CleanupTargetState &b) {
        const int pa = cataloguePosition(a.target.id);
        const int pb = cataloguePosition(b.target.id);
        return pa != pb ? pa < pb : a.target.id < b.target.id;
    });
    m_stateModel->setItems(ordered, [](const CleanupTargetState &s) { return s.target.id; });
    emit statesChanged();
}

void CleanupService::setMeasuring(bool begins)
{
    const bool was = isMeasuring();
    m_measuring += begins ? 1 : -1;
    if (isMeasuring() != was)
        emit isMeasuringChanged();
}

void CleanupService::setCleaning(bool begins)
{
    const bool was = isCleaning();
    m_cleaning += begins ? 1 : -1;
    if (isCleaning() != was)
        emit isCleaningChanged();
}

QCoro::Task<void> CleanupService::refresh(QList<CleanupTarget> targets)
{
    QPointer<CleanupService> self(this);
    setMeasuring(true);
    // Each measurement is stored on the main thread the moment it completes, whatever
    // its place in the list; one that completes after the service is gone is dropped.
    QList<QFuture<void>> stored;
    for (const auto &t : targets) {
        stored << QtConcurrent::run(m_measurer, t).then(mainThreadContext(), [self](const CleanupTargetState &state) {
            if (self)
                self->store(state);
        });
    }
    for (qsizetype i = 0; i < stored.size(); ++i) {
        QFuture<void> f = stored.at(i);
        co_await f;
        if (!self)
            co_return;
    }
    setMeasuring(false);
}

QCoro::Task<qint64> CleanupService::clean(QList<CleanupTarget> targets, QString profileName, bool deleteImmediately)
{
    QCoro::Task<CleanOutcome> cleaning = cleanWithOutcome(std::move(targets), std::move(profileName), deleteImmediately);
    const CleanOutcome outcome = co_await cleaning;
    co_return outcome.removedBytes;
}

QString CleanupService::itemsLeftText(int count)
{
    return count == 1 ? QStringLiteral("1 item could not be removed.")
                      : QStringLiteral("%1 items could not be removed.").arg(count);
}

QString CleanupService::nothingClearedText(int itemsLeft)
{
    return QStringLiteral("Nothing was cleared — ") + itemsLeftText(itemsLeft);
}

QString CleanupService::leftBehindText(double removedBytes, int itemsLeft)
{
    // The figure came through QML as a double; anything from 1 byte up counts.
    return CleanOutcome{removedBytes >= 1 ? 1 : 0, itemsLeft}.leftBehindText();
}

QString CleanupService::withItemsLeft(const QString &done, int itemsLeft)
{
    if (itemsLeft < 1)
        return done;
    return done + QLatin1Char(' ') + itemsLeftText(itemsLeft);
}

QString CleanOutcome::leftBehindText() const
{
    if (itemsLeft < 1)
        return {};
    return failed() ? CleanupService::nothingClearedText(itemsLeft) : CleanupService::itemsLeftText(itemsLeft);
}

QCoro::Task<CleanOutcome> CleanupService::cleanWithOutcome(QList<CleanupTarget> targets, QString profileName,
                                                          bool deleteImmediately)
{
    // Futures are held in named locals before they are awaited: GCC 12 mishandles
    // temporaries that live across a co_await.
    QPointer<CleanupService> self(this);
    setCleaning(true);
    qint64 total = 0;
    int left = 0;
    QList<CleanupHistoryEntry::Item> moved;
    const ItemRemover remover = m_remover;
    const Measurer measurer = m_measurer;
    for (qsizetype i = 0; i < targets.size(); ++i) {
        const CleanupTarget target = targets.at(i);
        QFuture<CleanupTargetState> measuring = QtConcurrent::run(measurer, target);
        const CleanupTargetState before = co_await measuring;
        if (!self)
            co_return CleanOutcome{total, left};
        store(before);
        // A target that is a link (or behind one) is never emptied.
        if (before.exists && before.bytes >= 1 && !isLinked(target)) {
            QFuture<TrashResult> emptying = QtConcurrent::run(&CleanupService::emptyFolders, target.contentFolders(),
                                                              deleteImmediately, remover);
            const TrashResult r = co_await emptying;
            if (!self)
                co_return CleanOutcome{total + r.totalBytes, left + r.failedCount};
            total += r.totalBytes;
            left += r.failedCount;
            moved += r.trashed;
            QFuture<CleanupTargetState> remeasuring = QtConcurrent::run(measurer, target);
            const CleanupTargetState after = co_await remeasuring;
            if (!self)
                co_return CleanOutcome{total, left};
            store(after);
        }
    }
    if (!moved.isEmpty()) {
        CleanupHistoryStore::shared().record(CleanupHistoryEntry::make(
            CleanupHistoryEntry::Kind::profileCleanup, profileName + QStringLiteral(" profile cleanup"), total, moved));
    }
    m_lastReclaimedBytes = total;
    emit lastReclaimedBytesChanged();
    setCleaning(false);
    co_return CleanOutcome{total, left};
}

namespace {
QList<CleanupTarget> catalogueTargets(const QStringList &ids)
{
    QList<CleanupTarget> found;
    for (const QString &id : ids)
        if (const auto target = catalogueTarget(id))
            found << *target;
    return found;
}
} // namespace

void CleanupService::startRefresh(const QStringList &targetIds)
{
    // Not awaited: the task runs to its end on its own.
    refreshAndReport(catalogueTargets(targetIds), targetIds);
}

void CleanupService::startClean(const QStringList &targetIds, const QString &profileName, bool deleteImmediately)
{
    cleanAndReport(catalogueTargets(targetIds), profileName, deleteImmediately);
}

QCoro::Task<void> CleanupService::refreshAndReport(QList<CleanupTarget> targets, QStringList ids)
{
    QPointer<CleanupService> self(this);
    QCoro::Task<void> refreshing = refresh(std::move(targets));
    co_await refreshing;
    if (self)
        emit refreshFinished(ids);
}

QCoro::Task<void> CleanupService::cleanAndReport(QList<CleanupTarget> targets, QString profileName,
                                                 bool deleteImmediately)
{
    QPointer<CleanupService> self(this);
    QCoro::Task<CleanOutcome> cleaning = cleanWithOutcome(std::move(targets), std::move(profileName), deleteImmediately);
    const CleanOutcome outcome = co_await cleaning;
    if (self)
        emit cleanFinished(double(outcome.removedBytes), outcome.itemsLeft);
}

CleanupService::TrashResult CleanupService::emptyFolders(const QStringList &folders, bool deleteImmediately,
                                                         const ItemRemover &remover)
{
    TrashResult all;
    for (const QString &folder : folders) {
        const TrashResult r = trashContents(folder, deleteImmediately, remover);
        all.totalBytes += r.totalBytes;
        all.trashed += r.trashed;
        all.failedCount += r.failedCount;
    }
    return all;
}

qint64 CleanupService::combinedBytes(const QList<CleanupTargetState> &states)
{
    qint64 total = 0;
    for (const auto &s : states) {
        const QString mine = s.target.resolvedURL() + QLatin1Char('/');
        bool nested = false;
        for (const auto &other : states) {
            const QString theirs = other.target.resolvedURL() + QLatin1Char('/');
            if (theirs != mine && mine.startsWith(theirs) && other.exists) {
                nested = true;
                break;
            }
        }
        if (!nested)
            total += s.bytes;
    }
    return total;
}
