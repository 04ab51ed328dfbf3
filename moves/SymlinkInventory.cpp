#include "moves/SymlinkInventory.h"

#include "core/CleanupHistoryStore.h"
#include "core/FileWalker.h"
#include "moves/CopyOnDrive.h"
#include "moves/FileOperations.h"
#include "moves/MirrorTasks.h"
#include "moves/MoveJournal.h"
#include "moves/MoveProgress.h"
#include "moves/MoveRecording.h"
#include "moves/MoveWarnings.h"
#include "moves/ProgramsHolding.h"
#include "moves/RecordedItems.h"
#include "moves/TreeMirror.h"
#include "platform/InlineText.h"
#include "platform/Paths.h"
#include "platform/FileSystem.h"
#include "platform/Removal.h"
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
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QByteArray enc(const QString &p) { return QFile::encodeName(p); }

// This user's own link at `linkPath`, when it leads to `target` (by path, or to the
// very same item): the entry it is, to take away as that very one. Another user's link
// is never taken for ours, wherever it leads.
std::optional<platform::fs::Identity> linkLeadsTo(const QString &linkPath, const QString &target)
{
    const auto link = platform::fs::ownLink(enc(linkPath));
    if (!link)
        return std::nullopt;
    QString text = QFile::decodeName(link->target);
    if (!QDir::isAbsolutePath(text))
        text = QFileInfo(linkPath).absolutePath() + QLatin1Char('/') + text;
    if (link->target == enc(target) || QDir::cleanPath(text) == QDir::cleanPath(target))
        return link->identity;
    struct stat a, b;
    if (::stat(enc(linkPath).constData(), &a) == 0 && ::lstat(enc(target).constData(), &b) == 0
        && a.st_dev == b.st_dev && a.st_ino == b.st_ino)
        return link->identity;
    return std::nullopt;
}

using Outcome = SymlinkInventory::Outcome;

// Whether `external` is the copy the move left, on the drive it was moved to: that
// drive's file system, and the very item the move noted there. A folder keeps its item
// for good (its drive's device number may change when plugged in again); a single file
// is a new one after each save an app makes through the link, so only its kind is
// asked of it. None when the move noted neither (it was made before they were noted).
std::optional<bool> isMovedCopy(const QString &external, const QString &driveIdentity, const QString &copyIdentity)
{
    if (driveIdentity.isEmpty() || copyIdentity.isEmpty())
        return std::nullopt;
    const QString folder = QFileInfo(external).absolutePath();
    const auto recorded = CopyOnDrive::parseIdentity(copyIdentity);
    const auto now = platform::fs::identityOf(external);
    if (!recorded || !now || platform::fs::deviceOf(folder) != now->device
        || !platform::volume::isFileSystem(folder, driveIdentity))
        return false;
    return now->inode == recorded->inode || platform::fs::kindOf(external) == platform::fs::Kind::File;
}

// The journal's own bring-back copy at `path`: a record that is acted on names it, and
// the item there is the one that record noted. The record and the item; none otherwise.
std::optional<std::pair<MoveJournal::Record, platform::fs::Identity>> journaledCopyAt(const QString &path)
{
    if (platform::fs::isSymlink(path))
        return std::nullopt;
    for (const MoveJournal::Record &r : MoveJournal::load()) {
        if (r.operation != MoveJournal::Record::Operation::bringBack || r.heldBack || r.copyPath != path)
            continue;
        if (const auto own = RecordedItems::holds(path, r.copyIdentity))
            return std::pair(r, *own);
    }
    return std::nullopt;
}

// The files of the drive's copy changed at or after `since`, as paths in the folder
// (the first three, then "…"): what only the drive has once the folder is home. Empty
// when nothing changed.
QStringList newerOnDrive(const QString &external, qint64 since)
{
    if (!TreeMirror::changedSince(external, since))
        return {};
    constexpr int shown = 3;
    QStringList out;
    // Looked at from its folder: its whole path may be longer than the system takes.
    auto changed = [since](const walker::Entry &e) {
        struct stat st;
        return e.statAgain(st) && platform::fs::changedSince(st, since);
    };
    if (platform::fs::kindOf(external) == platform::fs::Kind::Directory) {
        TreeMirror::walkRelative(enc(external), [&](const walker::Entry &e, const QByteArray &rel) {
            if (out.size() > shown)
                return walker::Visit::SkipChildren;
            if (e.kind != walker::Kind::Directory && changed(e))
                out << (out.size() < shown ? QFile::decodeName(rel) : QString(QChar(0x2026)));
            return walker::Visit::Continue;
        });
    }
    // A single file, or changes that cannot be named (an entry that can no longer be read).
    return out.isEmpty() ? QStringList{QFileInfo(external).fileName()} : out;
}

// What the drive's copy holds that the folder now home lacks, as paths in the folder
// (the first three, then "…"): files changed at or after `since` (the last catch-up),
// and names made, deleted or renamed there since (see TreeMirror::namesDiffer; `copied`
// tells what the catch-ups put into the folder now home).
struct DriveOnly
{
    QStringList newer;
    QStringList names;
};

DriveOnly driveOnly(const QString &external, const QString &home, qint64 since, const TreeMirror::CopiedTest &copied)
{
    constexpr int shown = 3;
    QStringList names = TreeMirror::namesDiffer(external, home, copied, shown + 1);
    if (names.size() > shown)
        names = names.mid(0, shown) << QString(QChar(0x2026));
    return {newerOnDrive(external, since), names};
}

// What the user is told when the drive's copy stays on the drive instead of going to
// the Trash: files in it changed, or names in it were made, deleted or renamed, after
// their last copy home, or the move never noted which drive it went to.
QString keptCopyNote(const QString &external, const QString &home, const DriveOnly &only, bool unconfirmed)
{
    if (!only.names.isEmpty()) {
        QStringList named = only.newer;
        for (const QString &n : only.names) {
            if (!named.contains(n))
                named << n;
        }
        return QStringLiteral("Files on the external drive changed, or were added, deleted or renamed, after they were "
                              "copied back (")
             + named.join(QStringLiteral(", ")) + QStringLiteral("), so the drive's copy was left where it is at ")
             + external + QStringLiteral(". Compare it with ") + home + QStringLiteral(" before you remove it.");
    }
    if (!only.newer.isEmpty())
        return QStringLiteral("Files on the external drive changed after they were copied back (")
             + only.newer.join(QStringLiteral(", "))
             + QStringLiteral("), so the drive's copy was left where it is: the newer versions are only at ") + external
             + QLatin1Char('.');
    if (unconfirmed)
        return QStringLiteral("Halvery couldn't confirm that the drive's copy is the one it moved there, so it was "
                              "left at ")
             + external + QStringLiteral(". Remove it once you've checked the folder.");
    return {};
}

// What the user is told of programs that use the drive's copy as the folder comes
// home, and of files there whose writers could not be checked: what they hold, that
// what they write goes to that copy (in the Trash, at `trashedAt` when known, or still
// on the drive at `external`), not to `original`, and what to do.
QString programsUsingCopyNote(const platform::processes::ProgramsAtWork &atWork, bool inTrash,
                              const std::optional<QString> &trashedAt, const QString &original, const QString &external)
{
    if (atWork.programs.isEmpty() && !atWork.writersUnchecked)
        return {};
    QString where;
    if (inTrash)
        where = QStringLiteral("the copy in the Trash")
              + (trashedAt ? QStringLiteral(" at ") + platform::inlineText(*trashedAt) : QString());
    else
        where = QStringLiteral("the copy on the drive at ") + platform::inlineText(external);
    const QString home = platform::inlineText(original);
    QStringList notes;
    notes << ProgramsHolding::whereWritesGo(atWork.programs, QStringLiteral("the drive's copy"), where, home, inTrash);
    if (atWork.writersUnchecked)
        notes << QStringLiteral("Halvery couldn't check that no program still writes to the drive's copy (a file in it "
                                "belongs to another user, can't be read, or is on a file system that doesn't tell), so "
                                "what one writes now goes to ")
                     + where + QStringLiteral(", not to ") + home
                     + (inTrash ? QStringLiteral(". Compare the two before you empty the Trash.")
                                : QStringLiteral(". Compare the two before you remove it."));
    notes.removeAll(QString());
    return notes.join(QLatin1Char(' '));
}

// What the user is told when the drive refused to take its copy to the Trash (a
// read-only drive): the copy is still there, and why.
QString trashRefusedNote(const QString &error)
{
    return QStringLiteral("The external copy couldn't be moved to the Trash and is still on the drive: ") + error;
}

std::optional<BringBackError> catchUpError(const TreeMirror::Result &caughtUp)
{
    if (caughtUp.unsettled)
        return BringBackError::keptChanging();
    if (caughtUp.copyDiffers)
        return BringBackError::verificationFailed();
    if (!caughtUp.ok)
        return BringBackError::copyFailed(caughtUp.error);
    return std::nullopt;
}

// One more catch-up of the copy at `temp` with the drive's copy `external` (the item
// `externalId`), from `settledAt`, which it moves on; what the copy could not keep is
// added to `kept`. None when it settled.
QCoro::Task<std::optional<BringBackError>> catchUpAgain(std::shared_ptr<FileOperations> ops, QString external,
                                                        QString externalId, QString temp, mirrortasks::Made made,
                                                        qint64 &settledAt, QStringList &kept)
{
    auto settling = mirrortasks::settle(ops, external, temp, settledAt, made);
    const TreeMirror::Result caughtUp = co_await settling;
    if (!RecordedItems::holds(external, externalId))
        co_return BringBackError::externalMissing();
    if (const auto failed = catchUpError(caughtUp))
        co_return failed;
    settledAt = caughtUp.settledAt;
    kept += caughtUp.notKept;
    co_return std::nullopt;
}

// Copies the drive's copy beside the link, catches up with what was written through
// the link meanwhile, compares, seals and flushes. None when the copy is ready to take
// the link's place.
QCoro::Task<std::optional<BringBackError>> restoreCopy(std::shared_ptr<FileOperations> ops, MoveJournal::Record &record,
                                                       QStringList &notKept, mirrortasks::Made made)
{
    const QString external = record.destination, temp = record.copyPath;
    // The drive's copy that was measured is the one copied and compared: gone or
    // replaced (its drive pulled) means it is out of reach.
    const QString externalId = record.destinationIdentity;
    auto externalThere = [&external, &externalId] { return RecordedItems::holds(external, externalId).has_value(); };

    const qint64 copyStart = TreeMirror::changeClockNow();
    auto copying = mirrortasks::copy(ops, external, temp, made);
    const TreeMirror::Result copied = co_await copying;
    // Noted as soon as it is made, so that only this very copy is ever removed.
    if (copied.createdRoot) {
        record.copyIdentity = CopyOnDrive::identityTextOf(temp);
        record.copyTraits = RecordedItems::traitsOf(temp, record.copyIdentity);
        MoveJournal::put(record); // without it the copy is still known by its name
    }
    if (!copied.ok) {
        if (!externalThere())
            co_return BringBackError::externalMissing();
        co_return BringBackError::copyFailed(copied.error);
    }
    ops->reached(MoveStage::restoreCopied);

    // Whatever was written through the link while the copy ran comes along, the link
    // standing all the while; then every file is compared by its length (the space
    // files take differs between two file systems for no fault).
    auto catchingUp = mirrortasks::settle(ops, external, temp, copyStart, made);
    const TreeMirror::Result caughtUp = co_await catchingUp;
    if (!externalThere())
        co_return BringBackError::externalMissing();
    if (const auto failed = catchUpError(caughtUp))
        co_return failed;
    qint64 settledAt = caughtUp.settledAt;
    QStringList kept = caughtUp.notKept;
    // A file written through the link after the last catch-up differs for no fault of
    // the copy: it is caught up again, a few times; a folder that keeps changing is
    // told as such (see bringBackWork).
    for (int attempt = 0;; ++attempt) {
        auto comparing = mirrortasks::differences(external, temp);
        const QStringList differ = co_await comparing;
        if (differ.isEmpty())
            break;
        auto checking = mirrortasks::changedSince(external, settledAt);
        const bool changed = co_await checking;
        if (!changed)
            co_return BringBackError::verificationFailed();
        if (attempt == 2)
            co_return BringBackError::keptChanging();
        auto again = catchUpAgain(ops, external, externalId, temp, made, settledAt, kept);
        if (const auto failed = co_await again)
            co_return failed;
    }
    auto flushing = mirrortasks::flush(ops, temp);
    const FileOpResult flushed = co_await flushing;
    if (!flushed)
        co_return BringBackError::copyFailed(flushed.error);
    // What was written through the link while the copy was compared and flushed comes
    // along too (a little, written again quickly), so that as little as possible lands
    // on the drive alone between the last catch-up and the swap.
    for (int pass = 0; pass < 2; ++pass) {
        auto checking = mirrortasks::changedSince(external, settledAt);
        const bool changed = co_await checking;
        if (!changed)
            break;
        auto again = catchUpAgain(ops, external, externalId, temp, made, settledAt, kept);
        if (const auto failed = co_await again)
            co_return failed;
    }
    auto sealing = mirrortasks::seal(ops, external, temp);
    const TreeMirror::Result sealed = co_await sealing;
    notKept = copied.notKept + kept + sealed.notKept;
    notKept.removeDuplicates(); // a file copied again is named once
    auto flushingAgain = mirrortasks::flush(ops, temp);
    const FileOpResult flushedAgain = co_await flushingAgain;
    if (!flushedAgain)
        co_return BringBackError::copyFailed(flushedAgain.error);
    ops->reached(MoveStage::restoreFlushed);

    // The copy may have taken long: only the record's own link is taken away.
    if (!linkLeadsTo(record.source, external))
        co_return platform::fs::isSymlink(record.source) ? BringBackError::linkChanged() : BringBackError::notASymlink();
    record.phase = MoveJournal::Record::Phase::swapping;
    record.settledAt = settledAt; // what the drive's copy gets after this is only there
    // What is made in the folder from here on was made at home, by a program.
    auto stamping = QtConcurrent::run(&TreeMirror::changeClockAfterNow);
    record.linkedAt = co_await stamping;
    if (const MoveJournal::Written journaled = MoveJournal::put(record); !journaled)
        co_return BringBackError::copyFailed(journaled.reason());
    // The folder and the link trade places in one step: the path never lacks either.
    const FileOpResult swapped = ops->exchange(QFile::encodeName(temp), QFile::encodeName(record.source));
    if (!swapped)
        co_return BringBackError::copyFailed(swapped.error);
    ops->reached(MoveStage::swapped);
    co_return std::nullopt;
}

// The file work of a bring-back; touches no inventory state, so the inventory may go
// away meanwhile. `driveIdentity` and `copyIdentity` are what the move noted of the
// drive and of its copy there (empty in moves recorded before they were noted).
QCoro::Task<Outcome> bringBackWork(std::shared_ptr<FileOperations> ops, QUuid itemId, QString original, QString external,
                                   QString driveIdentity, QString copyIdentity)
{
    if (!platform::fs::existsFollow(external))
        co_return Outcome{BringBackError::externalMissing(), {}};
    if (!platform::fs::isSymlink(original))
        co_return Outcome{BringBackError::notASymlink(), {}};
    if (!linkLeadsTo(original, external))
        co_return Outcome{BringBackError::linkChanged(), {}};
    // Another drive mounted in its place may well hold a folder of the same name.
    const auto movedCopy = isMovedCopy(external, driveIdentity, copyIdentity);
    if (movedCopy == std::optional(false))
        co_return Outcome{BringBackError::otherDrive(), {}};

    const QString parent = QFileInfo(original).absolutePath();
    auto sizing = mirrortasks::spaceNeeded(external);
    const qint64 needed = co_await sizing;
    // The folder comes back beside its link: that volume must have the room.
    if (const auto free = ops->freeSpace(parent); free && *free < needed)
        co_return Outcome{BringBackError::notEnoughSpace(needed, *free), {}};

    QString temp = SymlinkInventory::restorePath(original);
    if (platform::fs::existsNoFollow(temp)) {
        // Only a copy the journal says an earlier bring-back made is removed; whatever
        // else has the name (a folder of the user's own) keeps it, and the copy takes another.
        const auto leftover = journaledCopyAt(temp);
        if (leftover) {
            auto removing = mirrortasks::remove(ops, temp, leftover->second);
            const FileOpResult removed = co_await removing;
            if (!removed) {
                auto again = mirrortasks::remove(ops, temp, leftover->second);
                co_await again;
                co_return Outcome{BringBackError::copyFailed(removed.error), {}};
            }
            MoveJournal::remove(leftover->first.id);
        }
        for (int tries = 0; !leftover && tries < 8 && platform::fs::existsNoFollow(temp); ++tries)
            temp = SymlinkInventory::otherRestorePath(original);
    }

    // Journaled before the first byte: a copy cut short is removed at the next start-up.
    MoveJournal::Record record;
    record.id = QUuid::createUuid();
    const MoveJournal::Running running(record.id);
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
    if (const MoveJournal::Written journaled = MoveJournal::put(record); !journaled)
        co_return Outcome{BringBackError::notStarted(journaled.reason()), {}};
    ops->reached(MoveStage::restoreJournaled);

    QStringList notKept;
    // What this bring-back copies: a catch-up takes out of it only those entries, and
    // what the drive's copy lacks of them at the end was taken away there.
    const auto made = std::make_shared<TreeMirror::CopiedEntries>();
    const qint64 began = TreeMirror::changeClockNow();
    auto restoring = restoreCopy(ops, record, notKept, made);
    std::optional<BringBackError> error = co_await restoring;
    if (error) {
        // A copy that came out different from a folder being written to meanwhile is no
        // fault of the copy: the folder kept changing, and whoever writes to it is named.
        if (error->kind() == BringBackError::Kind::verificationFailed) {
            auto checking = mirrortasks::changedSince(external, began);
            const bool changed = co_await checking;
            if (changed)
                error = BringBackError::keptChanging();
        }
        if (error->kind() == BringBackError::Kind::keptChanging) {
            auto looking = QtConcurrent::run(&platform::processes::programsUsing, external);
            const QList<platform::processes::Program> programs = co_await looking;
            error = BringBackError::keptChanging(programs);
        }
        // Nothing changed at the original path: the copy beside it goes, if this
        // bring-back made it. One that would not go stays in the journal: start-up
        // removes it.
        bool left = false;
        if (const auto own = RecordedItems::holds(temp, record.copyIdentity); own && !platform::fs::isSymlink(temp)) {
            auto removing = mirrortasks::remove(ops, temp, *own);
            const FileOpResult removed = co_await removing;
            left = !removed.ok;
        }
        if (!left)
            MoveJournal::remove(record.id);
        co_return Outcome{error, {}};
    }

    // What the drive's copy got after the last catch-up (written through the link, or
    // through a file held open, until the swap) is only there: that copy then stays on
    // its drive, and the user is told which files and where. So does a copy whose drive
    // the move never noted. Until its drive is here to take it, it goes to the Trash later.
    Outcome done{std::nullopt, notKept, Outcome::CopyFate::later};
    DriveOnly only;
    if (RecordedItems(record).onDrive(external, record.destinationIdentity)) {
        auto checking = QtConcurrent::run(&driveOnly, external, original, record.settledAt,
                                          TreeMirror::copiedBy(made));
        only = co_await checking;
    }
    done.copyKept = keptCopyNote(external, original, only, !movedCopy.has_value());
    if (!done.copyKept.isEmpty())
        done.copyFate = Outcome::CopyFate::kept;

    // The link now stands at the temporary name; only a link is ever removed there.
    if (const auto link = linkLeadsTo(temp, external); link && !ops->removeFile(QFile::encodeName(temp), link))
        co_return done; // the journal record stays: start-up removes it
    ops->reached(MoveStage::linkRemoved);
    // Only the very copy that was brought back goes to the Trash. With its drive away
    // now, the journal record stays, and start-up sends it there once the drive is back.
    const auto copyHere = RecordedItems(record).onDrive(external, record.destinationIdentity);
    // A program working in the folder through its link, or holding a file of it, goes
    // on writing to the drive's copy whatever becomes of it: the user is told who, or
    // that one the system does not name holds a file open for writing.
    auto looking = QtConcurrent::run(&platform::processes::programsUsingOrWriting, external);
    const platform::processes::ProgramsAtWork atWork = co_await looking;
    done.programs = atWork.programs;
    done.writersUnchecked = atWork.writersUnchecked;
    if (copyHere && done.copyFate != Outcome::CopyFate::kept) {
        // What the user is to be told of the copy in the Trash is journaled first: a
        // crash before it is stored leaves it to the next start.
        Outcome going = done;
        going.copyFate = Outcome::CopyFate::trashed;
        record.toTrash = true;
        record.warning = going.warns() ? going.message(original, external) : QString();
        MoveJournal::put(record);
        // A failure (a read-only drive) leaves the drive's copy where it is, and says so.
        const auto trashed = ops->moveToTrash(external, copyHere);
        done.copyFate = trashed.ok ? Outcome::CopyFate::trashed : Outcome::CopyFate::kept;
        if (trashed.ok && !trashed.trashedPath.isEmpty())
            done.trashedAt = trashed.trashedPath;
        if (!trashed.ok)
            done.copyKept = trashRefusedNote(trashed.error);
        ops->reached(MoveStage::externalTrashed);
    }
    // What says to compare before emptying the Trash stays on the Moves tab until the
    // user has seen it. With the drive's copy away the record stays for it; otherwise
    // it goes once the mark and the warning are on disk.
    const QString warning = done.warns() ? done.message(original, external) : QString();
    if (copyHere) {
        const MoveRecording::Stored stored = MoveRecording::finish(record, std::nullopt, itemId, warning);
        done.notSaved = MoveRecording::notSavedNote(stored, QStringLiteral("this bring-back"));
    } else {
        SymlinkInventory::markBroughtBack(itemId);
        if (!warning.isEmpty())
            MoveWarnings::keep(itemId, warning);
    }
    co_return done;
}

} // namespace

SymlinkInventory::SymlinkInventory(std::shared_ptr<FileOperations> ops, QObject *parent)
    : QObject(parent)
    , m_recordModel(GadgetListModel::create<SymlinkRecord>(this))
    , m_unfinishedModel(GadgetListModel::create<UnfinishedMove>(this))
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
    // What a full disk kept from being saved may be on disk by now.
    MoveRecording::settle();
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
    // Read after the journal: a damaged one is set aside (and noted) as it is read.
    QList<UnfinishedMove> unfinished;
    for (const MoveJournal::Record &r : MoveJournal::load()) {
        // One done on disk with only its record left to save shows with the records.
        if (!MoveJournal::isRunning(r.id) && r.phase != MoveJournal::Record::Phase::recording)
            unfinished << UnfinishedMove{r.id.toString(QUuid::WithoutBraces), RecordedItems(r).keptNotice(), r.heldBack};
    }
    if (const QString damaged = MoveJournal::damagedNotice(); !damaged.isEmpty())
        unfinished.prepend(UnfinishedMove{UnfinishedMove::damagedJournalId, platform::inlineText(damaged), true});
    // A warning kept for a record the list no longer holds (the history was cleared) is
    // told here, until dismissed; the others show with their records.
    for (const MoveWarnings::Warning &w : MoveWarnings::all()) {
        const bool listed =
            std::any_of(m_records.cbegin(), m_records.cend(), [&w](const SymlinkRecord &r) { return r.id == w.id; });
        if (!listed)
            unfinished << UnfinishedMove{w.id.toString(QUuid::WithoutBraces), platform::inlineText(w.message), true};
    }
    if (unfinished != m_unfinished) {
        m_unfinished = unfinished;
        m_unfinishedModel->setItems(m_unfinished, &UnfinishedMove::id);
    }
    m_refreshing = false;
    emit isRefreshingChanged();
}

bool SymlinkInventory::dismissUnfinished(const QString &id)
{
    bool saved = true;
    if (id == UnfinishedMove::damagedJournalId) {
        MoveJournal::dismissDamagedNotice();
    } else {
        saved = MoveWarnings::forget(QUuid::fromString(id));
        for (const MoveJournal::Record &r : MoveJournal::load()) {
            // Only a note nothing acts on: any other record still has work to finish.
            if (r.heldBack && r.id == QUuid::fromString(id))
                MoveJournal::remove(r.id);
        }
    }
    refreshNow();
    return saved;
}

QCoro::Task<std::optional<BringBackError>> SymlinkInventory::bringBack(SymlinkRecord record)
{
    const Outcome outcome = co_await bringBackOutcome(std::move(record));
    co_return outcome.error;
}

QCoro::Task<SymlinkInventory::Outcome> SymlinkInventory::bringBackOutcome(SymlinkRecord record)
{
    QPointer<SymlinkInventory> self(this);
    const auto item = historyItem(record.id).value_or(CleanupHistoryEntry::Item());
    auto working = bringBackWork(m_ops, record.id, record.originalPath, record.externalPath, item.driveIdentity,
                                 item.externalIdentity);
    const Outcome outcome = co_await working;
    if (!outcome.error && self)
        refreshNow();
    co_return outcome;
}

namespace {
// `original`'s name with `suffix`, beside it, shortened to fit a folder entry.
QString besideWith(const QString &original, const QString &suffix)
{
    const QFileInfo info(original);
    return platform::appendPath(info.absolutePath(), platform::fs::fittedName(QString(), info.fileName(), suffix));
}
} // namespace

QString SymlinkInventory::Outcome::message(const QString &original, const QString &external) const
{
    if (error)
        return error->errorDescription();
    // The folder is home either way; what the internal disk could not hold is said too,
    // and so is a copy left on the drive (it may hold the only newer versions of some
    // files) and whoever may still write to the drive's copy.
    const QString home = QStringLiteral("Brought back. Original location is the real folder again.");
    QString told;
    switch (copyFate) {
    case CopyFate::trashed:
        told = QStringLiteral("Brought back. Original location is the real folder again — external copy moved to Trash "
                              "as a safety net.");
        break;
    case CopyFate::kept:
        told = home + QLatin1Char(' ') + copyKept;
        break;
    case CopyFate::later:
        told = home
             + QStringLiteral(" The external copy isn't in the Trash yet: the next time Halvery starts with the drive "
                              "connected, it goes there, or stays on the drive if files in it changed after they were "
                              "copied back.");
        break;
    }
    return MoveProgress::sentences(
        {told, programsNote(original, external), MoveProgress::metadataNote(metadataNotKept), notSaved});
}

QString SymlinkInventory::Outcome::programsNote(const QString &original, const QString &external) const
{
    return programsUsingCopyNote({programs, writersUnchecked}, copyFate == CopyFate::trashed, trashedAt, original,
                                 external);
}

QString SymlinkInventory::restorePath(const QString &original) { return besideWith(original, restoreSuffix); }

QString SymlinkInventory::otherRestorePath(const QString &original)
{
    const QString digits = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().left(8);
    return besideWith(original, restoreSuffix + QLatin1Char('.') + digits);
}

std::optional<CleanupHistoryEntry::Item> SymlinkInventory::historyItem(const QUuid &id)
{
    for (const auto &entry : CleanupHistoryStore::shared().entries()) {
        if (entry.kind != CleanupHistoryEntry::Kind::moveToExternal)
            continue;
        for (const auto &item : entry.items) {
            if (item.id == id)
                return item;
        }
    }
    return std::nullopt;
}

QStringList SymlinkInventory::recoverInterruptedBringBacks(std::shared_ptr<FileOperations> ops, QStringList *heldBack,
                                                           QStringList *kept)
{
    if (!ops)
        ops = FileOperations::standard();
    QStringList notices;
    QStringList &heldBackNotices = heldBack ? *heldBack : notices;
    QStringList &keptNotices = kept ? *kept : notices;
    for (MoveJournal::Record r : MoveJournal::load()) {
        // A record left to store what a finished bring-back told is MoveRecording's.
        if (r.operation != MoveJournal::Record::Operation::bringBack || r.heldBack
            || r.phase == MoveJournal::Record::Phase::recording)
            continue;
        const RecordedItems items(r);
        // Not as its own bring-back left it: nothing is touched, and the user is told, once.
        auto holdBack = [&r, &heldBackNotices] { heldBackNotices << RecordedItems::holdBack(r); };
        if (!items.pathsFit()) {
            holdBack();
            continue;
        }
        // Swapped: the copy's own item stands at the original path. An item made there
        // since may have its inode number: only the copy itself is taken for it.
        const bool swapped = r.phase == MoveJournal::Record::Phase::swapping && !platform::fs::isSymlink(r.source)
                          && items.copyAt(r.source);
        QString warning; // what to compare before the Trash is emptied
        // A single file of the copy being removed when the crash came is back in view
        // first (see platform::fs::settleStagedRemovals), so that it goes with the rest;
        // what is staged inside a copy goes with it.
        if (!swapped)
            platform::fs::settleStagedRemovals(QFile::encodeName(r.copyPath), {}, platform::fs::StagedIn::itemOnly);
        if (swapped) {
            // The folder is home: finish what the bring-back had left to do.
            if (const auto link = linkLeadsTo(r.copyPath, r.destination))
                ops->removeFile(QFile::encodeName(r.copyPath), link);
            // Noted once: while the drive is away, each start-up comes by here again.
            if (!broughtBack().contains(r.itemId))
                markBroughtBack(r.itemId);
            // Only the very copy that was brought back goes to the Trash, from its own
            // drive; while that drive is away the record waits for it. It stays on the
            // drive when it changed after its last catch-up (only it has those changes)
            // or the move never noted its drive.
            if (const auto copy = items.onDrive(r.destination, r.destinationIdentity)) {
                const auto moved = historyItem(r.itemId).value_or(CleanupHistoryEntry::Item());
                const bool unconfirmed = moved.driveIdentity.isEmpty() || moved.externalIdentity.isEmpty();
                // Records from before the last catch-up was noted cannot tell.
                const DriveOnly only = r.settledAt > 0 ? driveOnly(r.destination, r.source, r.settledAt,
                                                                   TreeMirror::copiedBefore(r.linkedAt))
                                                       : DriveOnly();
                QString kept = keptCopyNote(r.destination, r.source, only, unconfirmed);
                // Whoever still works in the drive's copy writes there, not home.
                const auto atWork = platform::processes::programsUsingOrWriting(r.destination);
                bool inTrash = false;
                std::optional<QString> trashedAt;
                if (kept.isEmpty()) {
                    // A failure leaves the drive's copy where it is, and says so.
                    const auto trashed = ops->moveToTrash(r.destination, copy);
                    inTrash = trashed.ok;
                    if (trashed.ok && !trashed.trashedPath.isEmpty())
                        trashedAt = trashed.trashedPath;
                    if (!trashed.ok)
                        kept = trashRefusedNote(trashed.error);
                }
                const QString inUse = programsUsingCopyNote(atWork, inTrash, trashedAt, r.source, r.destination);
                if (!kept.isEmpty() || !inUse.isEmpty())
                    warning = MoveProgress::sentences({QStringLiteral("Halvery finished bringing back ")
                                                           + platform::inlineText(r.source)
                                                           + QStringLiteral(" after an interruption."),
                                                       kept, inUse});
            } else if (!items.driveHere()) {
                continue;
            } else if (platform::fs::existsNoFollow(r.destination)) {
                holdBack(); // something else has its name now
                continue;
            } else if (r.toTrash) {
                warning = r.warning; // it went to the Trash right before the crash
            }
        } else if (platform::fs::existsNoFollow(r.copyPath) && !platform::fs::isSymlink(r.copyPath)) {
            // The link never left: the copy beside it is this bring-back's partial work.
            const auto own = RecordedItems::holds(r.copyPath, r.copyIdentity);
            if (!r.copyIdentity.isEmpty() && !own) {
                holdBack();
                continue;
            }
            // One that would not go stays known, for the next start-up.
            if (!ops->removeTree(QFile::encodeName(r.copyPath), own))
                continue;
        } else if (r.phase == MoveJournal::Record::Phase::swapping && !linkLeadsTo(r.source, r.destination)) {
            // The swap was made, but what is at the original path now is not the folder
            // it brought home (deleted, or replaced since): nothing is finished on it,
            // and the user is told where things are.
            holdBack();
            continue;
        }
        if (!swapped) {
            MoveJournal::remove(r.id);
            continue;
        }
        // The record goes once the mark and the warning are on disk. A warning kept there
        // stays on the Moves tab until the user has seen it; one that could not be is
        // told now.
        const MoveRecording::Stored stored = MoveRecording::finish(r, std::nullopt, r.itemId, warning);
        (stored.all() ? keptNotices : notices) << warning;
        notices << MoveRecording::notSavedNote(
            stored, QStringLiteral("the bring-back of ") + platform::inlineText(r.source));
    }
    notices.removeAll(QString());
    keptNotices.removeAll(QString());
    return notices;
}
