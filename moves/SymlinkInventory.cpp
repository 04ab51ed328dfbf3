#include "moves/SymlinkInventory.h"

#include "core/CleanupHistoryStore.h"
#include "core/FileWalker.h"
#include "moves/CopyOnDrive.h"
#include "moves/FileOperations.h"
#include "moves/MirrorTasks.h"
#include "moves/MoveJournal.h"
#include "moves/RecordedItems.h"
#include "moves/TreeMirror.h"
#include "platform/Paths.h"
#include "platform/FileSystem.h"
#include "platform/UserDefaults.h"
#include "platform/VolumeStats.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QtConcurrent>
#include <QCoro/QCoroFuture>

#include <algorithm>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QByteArray enc(const QString &p) { return QFile::encodeName(p); }

// True when the link at `linkPath` leads to `target` (by path, or to the very same item).
bool linkLeadsTo(const QString &linkPath, const QString &target)
{
    const auto stored = platform::fs::readLink(QFile::encodeName(linkPath));
    if (!stored)
        return false;
    QString text = QFile::decodeName(*stored);
    if (!QDir::isAbsolutePath(text))
        text = QFileInfo(linkPath).absolutePath() + QLatin1Char('/') + text;
    if (*stored == QFile::encodeName(target) || QDir::cleanPath(text) == QDir::cleanPath(target))
        return true;
    struct stat a, b;
    return ::stat(enc(linkPath).constData(), &a) == 0 && ::lstat(enc(target).constData(), &b) == 0
        && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

using Outcome = SymlinkInventory::Outcome;

// Copies the drive's copy beside the link, catches up with what was written through
// the link meanwhile, compares, seals and flushes. None when the copy is ready to take
// the link's place.
QCoro::Task<std::optional<BringBackError>> restoreCopy(std::shared_ptr<FileOperations> ops, MoveJournal::Record &record,
                                                       QStringList &notKept)
{
    const QString external = record.destination, temp = record.copyPath;
    // The drive's copy that was measured is the one copied and compared: gone or
    // replaced (its drive pulled) means it is out of reach.
    const QString externalId = record.destinationIdentity;
    auto externalThere = [&external, &externalId] { return RecordedItems::holds(external, externalId).has_value(); };

    const qint64 copyStart = TreeMirror::changeClockNow();
    // What this bring-back copies: a catch-up takes out of it only those entries.
    const auto made = std::make_shared<TreeMirror::CopiedEntries>();
    auto copying = mirrortasks::copy(ops, external, temp, made);
    const TreeMirror::Result copied = co_await copying;
    if (!copied.ok) {
        if (!externalThere())
            co_return BringBackError::externalMissing();
        co_return BringBackError::copyFailed(copied.error);
    }
    record.copyIdentity = CopyOnDrive::identityTextOf(temp);
    MoveJournal::put(record); // without it the copy is still known by its name
    ops->reached(MoveStage::restoreCopied);

    // Whatever was written through the link while the copy ran comes along, the link
    // standing all the while; then every file is compared by its length (the space
    // files take differs between two file systems for no fault).
    auto catchingUp = mirrortasks::settle(ops, external, temp, copyStart, made);
    const TreeMirror::Result caughtUp = co_await catchingUp;
    if (!externalThere())
        co_return BringBackError::externalMissing();
    if (caughtUp.unsettled)
        co_return BringBackError::keptChanging();
    if (caughtUp.copyDiffers)
        co_return BringBackError::verificationFailed();
    if (!caughtUp.ok)
        co_return BringBackError::copyFailed(caughtUp.error);
    auto comparing = mirrortasks::differences(external, temp);
    const QStringList differ = co_await comparing;
    if (!differ.isEmpty())
        co_return BringBackError::verificationFailed();
    auto sealing = mirrortasks::seal(ops, external, temp);
    const TreeMirror::Result sealed = co_await sealing;
    notKept = copied.notKept + caughtUp.notKept + sealed.notKept;
    notKept.removeDuplicates(); // a file copied again is named once
    auto flushing = mirrortasks::flush(ops, temp);
    const FileOpResult flushed = co_await flushing;
    if (!flushed)
        co_return BringBackError::copyFailed(flushed.error);
    ops->reached(MoveStage::restoreFlushed);

    // The copy may have taken long: only the record's own link is taken away.
    if (!linkLeadsTo(record.source, external))
        co_return platform::fs::isSymlink(record.source) ? BringBackError::linkChanged() : BringBackError::notASymlink();
    record.phase = MoveJournal::Record::Phase::swapping;
    if (!MoveJournal::put(record))
        co_return BringBackError::copyFailed(QStringLiteral("the list of moves in progress couldn't be written"));
    // The folder and the link trade places in one step: the path never lacks either.
    const FileOpResult swapped = ops->exchange(QFile::encodeName(temp), QFile::encodeName(record.source));
    if (!swapped)
        co_return BringBackError::copyFailed(swapped.error);
    ops->reached(MoveStage::swapped);
    co_return std::nullopt;
}

// The file work of a bring-back; touches no inventory state, so the inventory may go
// away meanwhile.
QCoro::Task<Outcome> bringBackWork(std::shared_ptr<FileOperations> ops, QUuid itemId, QString original, QString external)
{
    if (!platform::fs::existsFollow(external))
        co_return Outcome{BringBackError::externalMissing(), {}};
    if (!platform::fs::isSymlink(original))
        co_return Outcome{BringBackError::notASymlink(), {}};
    if (!linkLeadsTo(original, external))
        co_return Outcome{BringBackError::linkChanged(), {}};

    const QString parent = QFileInfo(original).absolutePath();
    auto sizing = mirrortasks::spaceNeeded(external);
    const qint64 needed = co_await sizing;
    // The folder comes back beside its link: that volume must have the room.
    if (const auto free = ops->freeSpace(parent); free && *free < needed)
        co_return Outcome{BringBackError::notEnoughSpace(needed, *free), {}};

    const QString temp = SymlinkInventory::restorePath(original);
    if (platform::fs::existsNoFollow(temp)) {
        auto removing = mirrortasks::remove(ops, temp);
        const FileOpResult removed = co_await removing;
        if (!removed) {
            auto again = mirrortasks::remove(ops, temp);
            co_await again;
            co_return Outcome{BringBackError::copyFailed(removed.error), {}};
        }
    }

    // Journaled before the first byte: a copy cut short is removed at the next start-up.
    MoveJournal::Record record;
    record.id = QUuid::createUuid();
    record.operation = MoveJournal::Record::Operation::bringBack;
    record.source = original;
    record.destination = external;
    record.copyPath = temp;
    record.itemId = itemId;
    record.startedAt = QDateTime::currentDateTimeUtc();
    record.phase = MoveJournal::Record::Phase::restoring;
    // The very copy, and the very drive, that the Trash may take at the end.
    const QString externalFolder = QFileInfo(external).absolutePath();
    record.destinationIdentity = CopyOnDrive::identityTextOf(external);
    record.folderIdentity = CopyOnDrive::identityTextOf(externalFolder);
    record.driveIdentity = platform::volume::fileSystemIdentity(externalFolder).value_or(QString());
    if (record.destinationIdentity.isEmpty() || record.folderIdentity.isEmpty() || record.driveIdentity.isEmpty())
        co_return Outcome{BringBackError::externalMissing(), {}};
    if (!MoveJournal::put(record))
        co_return Outcome{BringBackError::copyFailed(QStringLiteral("the list of moves in progress couldn't be written")), {}};
    ops->reached(MoveStage::restoreJournaled);

    QStringList notKept;
    auto restoring = restoreCopy(ops, record, notKept);
    const std::optional<BringBackError> error = co_await restoring;
    if (error) {
        // Nothing changed at the original path: the copy beside it goes.
        if (platform::fs::existsNoFollow(temp) && !platform::fs::isSymlink(temp)) {
            auto removing = mirrortasks::remove(ops, temp);
            co_await removing;
        }
        MoveJournal::remove(record.id);
        co_return Outcome{error, {}};
    }

    // The link now stands at the temporary name; only a link is ever removed there.
    if (linkLeadsTo(temp, external) && !ops->removeFile(QFile::encodeName(temp)))
        co_return Outcome{std::nullopt, notKept}; // the journal record stays: start-up removes it
    ops->reached(MoveStage::linkRemoved);
    // Only the very copy that was brought back goes to the Trash. With its drive away
    // now, the journal record stays, and start-up sends it there once the drive is back.
    const auto copyHere = RecordedItems(record).onDrive(external, record.destinationIdentity);
    if (copyHere) {
        ops->moveToTrash(external, copyHere); // a failure leaves the drive's copy where it is
        ops->reached(MoveStage::externalTrashed);
    }
    SymlinkInventory::markBroughtBack(itemId);
    if (copyHere)
        MoveJournal::remove(record.id);
    co_return Outcome{std::nullopt, notKept};
}

} // namespace

SymlinkInventory::SymlinkInventory(std::shared_ptr<FileOperations> ops, QObject *parent)
    : QObject(parent)
    , m_recordModel(GadgetListModel::create<SymlinkRecord>(this))
    , m_ops(ops ? std::move(ops) : FileOperations::standard())
{
}

SymlinkInventory::~SymlinkInventory() = default;

CleanupHistoryStore &SymlinkInventory::history() const { return CleanupHistoryStore::shared(); }


qint64 SymlinkInventory::allocatedSize(const QString &path) { return walker::allocatedSize(path); }

QSet<QUuid> SymlinkInventory::broughtBack()
{
    QSet<QUuid> ids;
    const auto stored = platform::UserDefaults::standard().stringValue(broughtBackKey);
    if (!stored)
        return ids;
    const QJsonArray array = QJsonDocument::fromJson(stored->toUtf8()).array();
    for (const auto &v : array) {
        const QUuid id = QUuid::fromString(v.toString());
        if (!id.isNull())
            ids.insert(id);
    }
    return ids;
}

void SymlinkInventory::markBroughtBack(const QUuid &id)
{
    QSet<QUuid> ids = broughtBack();
    ids.insert(id);
    // Forget ids whose history item is gone.
    QSet<QUuid> known;
    for (const auto &entry : CleanupHistoryStore::shared().entries()) {
        for (const auto &item : entry.items)
            known.insert(item.id);
    }
    QJsonArray array;
    for (const QUuid &i : std::as_const(ids)) {
        if (known.contains(i))
            array.append(i.toString(QUuid::WithoutBraces));
    }
    platform::UserDefaults::standard().setString(broughtBackKey,
                                                 QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact)));
}

QCoro::Task<> SymlinkInventory::refresh()
{
    refreshNow();
    co_return;
}

void SymlinkInventory::refreshNow()
{
    m_refreshing = true;
    emit isRefreshingChanged();
    const QSet<QUuid> returned = broughtBack();
    QList<SymlinkRecord> list;
    for (const auto &entry : history().entries()) {
        if (entry.kind != CleanupHistoryEntry::Kind::moveToExternal)
            continue;
        for (const auto &item : entry.items) {
            if (!item.externalPath)
                continue;
            SymlinkRecord r;
            r.id = item.id;
            r.originalPath = item.originalPath;
            r.externalPath = *item.externalPath;
            r.bytes = item.bytes;
            r.movedAt = entry.timestamp;
            r.status = returned.contains(item.id)
                         ? SymlinkRecord::Status::broughtBack
                         : SymlinkRecord::statusFor(platform::fs::isSymlink(item.originalPath),
                                                    platform::fs::existsFollow(*item.externalPath));
            list << r;
        }
    }
    std::stable_sort(list.begin(), list.end(),
                     [](const SymlinkRecord &a, const SymlinkRecord &b) { return a.movedAt > b.movedAt; });
    if (list != m_records) {
        m_records = list;
        m_recordModel->setItems(m_records, [](const SymlinkRecord &r) { return r.id; });
        emit recordsChanged();
    }
    m_refreshing = false;
    emit isRefreshingChanged();
}

QCoro::Task<std::optional<BringBackError>> SymlinkInventory::bringBack(SymlinkRecord record)
{
    const Outcome outcome = co_await bringBackOutcome(std::move(record));
    co_return outcome.error;
}

QCoro::Task<SymlinkInventory::Outcome> SymlinkInventory::bringBackOutcome(SymlinkRecord record)
{
    QPointer<SymlinkInventory> self(this);
    auto working = bringBackWork(m_ops, record.id, record.originalPath, record.externalPath);
    const Outcome outcome = co_await working;
    if (!outcome.error && self)
        refreshNow();
    co_return outcome;
}

QString SymlinkInventory::restorePath(const QString &original)
{
    const QFileInfo info(original);
    return platform::appendPath(info.absolutePath(),
                                platform::fs::fittedName(QString(), info.fileName(), restoreSuffix));
}

QStringList SymlinkInventory::recoverInterruptedBringBacks(std::shared_ptr<FileOperations> ops)
{
    if (!ops)
        ops = FileOperations::standard();
    QStringList notices;
    for (MoveJournal::Record r : MoveJournal::load()) {
        if (r.operation != MoveJournal::Record::Operation::bringBack || r.heldBack)
            continue;
        const RecordedItems items(r);
        // Not as its own bring-back left it: nothing is touched, and the user is told, once.
        auto holdBack = [&r, &notices] { notices << RecordedItems::holdBack(r); };
        if (!items.pathsFit()) {
            holdBack();
            continue;
        }
        // Swapped: the copy's own item stands at the original path.
        const bool swapped = r.phase == MoveJournal::Record::Phase::swapping && !platform::fs::isSymlink(r.source)
                          && RecordedItems::holds(r.source, r.copyIdentity);
        if (swapped) {
            // The folder is home: finish what the bring-back had left to do.
            if (linkLeadsTo(r.copyPath, r.destination))
                ops->removeFile(QFile::encodeName(r.copyPath));
            // Noted once: while the drive is away, each start-up comes by here again.
            if (!broughtBack().contains(r.itemId))
                markBroughtBack(r.itemId);
            // Only the very copy that was brought back goes to the Trash, from its own
            // drive; while that drive is away the record waits for it.
            if (const auto copy = items.onDrive(r.destination, r.destinationIdentity)) {
                ops->moveToTrash(r.destination, copy); // a failure leaves the drive's copy where it is
            } else if (!items.driveHere()) {
                continue;
            } else if (platform::fs::existsNoFollow(r.destination)) {
                holdBack(); // something else has its name now
                continue;
            }
        } else if (platform::fs::existsNoFollow(r.copyPath) && !platform::fs::isSymlink(r.copyPath)) {
            // The link never left: the copy beside it is this bring-back's partial work.
            const auto own = RecordedItems::holds(r.copyPath, r.copyIdentity);
            if (!r.copyIdentity.isEmpty() && !own) {
                holdBack();
                continue;
            }
            ops->removeTree(QFile::encodeName(r.copyPath), own);
        }
        MoveJournal::remove(r.id);
    }
    return notices;
}
