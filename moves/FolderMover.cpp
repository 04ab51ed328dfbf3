#include "moves/FolderMover.h"

#include "core/CleanupHistoryStore.h"
#include "core/FileWalker.h"
#include "moves/CopyOnDrive.h"
#include "moves/FileOperations.h"
#include "moves/MirrorTasks.h"
#include "moves/MoveRecording.h"
#include "moves/RecordedItems.h"
#include "moves/Remains.h"
#include "platform/DeepPath.h"
#include "platform/EntryOrigin.h"
#include "platform/FileSystem.h"
#include "platform/InPlaceOfLink.h"
#include "platform/InlineText.h"
#include "platform/Paths.h"
#include "platform/ProgramsUsing.h"
#include "platform/Removal.h"
#include "platform/Trash.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QUuid>
#include <QtConcurrent>
#include <QCoro/QCoroFuture>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

using Phase = MoveJournal::Record::Phase;

QByteArray enc(const QString &p) { return QFile::encodeName(p); }

std::shared_ptr<FileOperations> orStandard(std::shared_ptr<FileOperations> ops)
{
    return ops ? std::move(ops) : FileOperations::standard();
}

QString parentOf(const QString &path) { return QFileInfo(path).absolutePath(); }

QString hiddenName(const QString &name, const QString &tag)
{
    const QString uuid = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    return platform::fs::fittedName(QStringLiteral("."), name, tag + uuid.left(8));
}

// Sources being moved in this process, by path and by identity (main thread only).
QSet<QString> &movingSources()
{
    static QSet<QString> s;
    return s;
}

// Holds a source's place in movingSources() for as long as its move runs.
class MovingGuard
{
public:
    explicit MovingGuard(QStringList keys) : m_keys(std::move(keys))
    {
        for (const auto &k : m_keys)
            movingSources().insert(k);
    }
    ~MovingGuard()
    {
        for (const auto &k : m_keys)
            movingSources().remove(k);
    }
    MovingGuard(const MovingGuard &) = delete;
    MovingGuard &operator=(const MovingGuard &) = delete;

private:
    QStringList m_keys;
};

CleanupHistoryEntry historyEntry(const MoveJournal::Record &r, std::optional<QString> trashedPath, bool originalLeft)
{
    const QString name = QFileInfo(r.source).fileName();
    const QString folderName = QFileInfo(parentOf(r.destination)).fileName();
    auto item = CleanupHistoryEntry::Item::make(r.source, std::move(trashedPath), r.destination, r.bytes);
    // The drive and the very copy, so that a bring-back takes the folder from nowhere else.
    item.driveIdentity = r.driveIdentity;
    item.externalIdentity = r.copyIdentity;
    // An original left in place freed nothing on this disk.
    return CleanupHistoryEntry::make(CleanupHistoryEntry::Kind::moveToExternal,
                                     QStringLiteral("Moved ") + name + QStringLiteral(" to ") + folderName,
                                     originalLeft ? 0 : r.bytes, {item});
}

// keptChanged: its link stood and something was written into the copy through it.
enum class CopyRemoval { removed, driveAway, notOwn, failed, keptChanged };

// What the user is told of the files of `item` (a moved folder's original, or the
// drive's copy of one) that a deletion cut short had taken out of view and that were
// kept in the Trash rather than deleted, since their counterpart in `other` was gone
// by the next start; empty when there are none.
QString keptWithoutCounterpartNote(const QString &deleting, const QString &other,
                                   const QList<platform::fs::StagedSettlement::Gone> &kept, const QString &setAside = {},
                                   const QString &knownAs = {})
{
    if (kept.isEmpty())
        return {};
    QStringList files;
    for (const auto &gone : kept) {
        // A file of a set-aside original is named as the user knew it, under the original's path.
        QString path = QFile::decodeName(gone.path);
        if (!setAside.isEmpty() && path.startsWith(setAside + QLatin1Char('/')))
            path = knownAs + path.mid(setAside.size());
        files << platform::inlineText(path)
                     + (gone.trashedPath ? QStringLiteral(" (in the Trash at ") + platform::inlineText(*gone.trashedPath)
                                               + QLatin1Char(')')
                                         : QStringLiteral(" (in the Trash)"));
    }
    return QStringLiteral("Halvery was interrupted while deleting ") + deleting + QStringLiteral(". ")
         + (kept.size() == 1 ? QStringLiteral("One of its files was no longer in ") + other
                                   + QStringLiteral(" by then, so it was kept rather than deleted: ")
                             : QString::number(kept.size()) + QStringLiteral(" of its files were no longer in ") + other
                                   + QStringLiteral(" by then, so they were kept rather than deleted: "))
         + MoveProgress::joinedWithAnd(files) + QLatin1Char('.');
}

// Settles what a deletion cut short left staged in the tree at `path`, as `fate` says.
// A file whose counterpart is gone goes to the Trash only once `r` holds it in the
// journal: a start cut short after that (its own deletion of the rest takes long)
// still tells it. Gives every such file `r` holds, this start's and an earlier one's,
// as it is in the Trash now; `removed`, when given, gets the paths (relative to
// `path`) of those deleted as meant.
QList<platform::fs::StagedSettlement::Gone> settleJournaled(MoveJournal::Record &r, const QString &path,
                                                            platform::fs::StagedFate fate,
                                                            platform::fs::StagedIn where = platform::fs::StagedIn::itemAndTree,
                                                            QSet<QByteArray> *removed = nullptr)
{
    using Gone = platform::fs::StagedSettlement::Gone;
    fate.beforeKeeping = [&r](const QByteArray &shown, platform::fs::Identity identity) {
        r.keptInTrash << MoveJournal::Record::KeptFile{shown, CopyOnDrive::identityText(identity)};
        if (MoveJournal::put(r))
            return true;
        r.keptInTrash.removeLast(); // not journaled: it stays in view instead
        return false;
    };
    const platform::fs::StagedSettlement settled = platform::fs::settleStagedRemovals(enc(path), fate, where);
    for (const Gone &gone : settled.removed) {
        if (removed && gone.path.startsWith(enc(path) + '/'))
            removed->insert(gone.path.mid(enc(path).size() + 1));
    }
    QList<Gone> kept;
    for (const MoveJournal::Record::KeptFile &k : std::as_const(r.keptInTrash)) {
        const auto here = std::find_if(settled.keptWithoutCopy.cbegin(), settled.keptWithoutCopy.cend(),
                                       [&k](const Gone &g) { return g.path == k.path; });
        if (here != settled.keptWithoutCopy.cend()) {
            kept << *here;
            continue;
        }
        // Sent there by a start cut short; one no longer there is not told as if it were.
        const auto identity = CopyOnDrive::parseIdentity(k.identity);
        if (const auto trashed = identity ? platform::trash::findTrashed(QFile::decodeName(k.path), *identity)
                                          : std::nullopt)
            kept << Gone{k.path, 0, trashed};
    }
    return kept;
}

// The instant from which a change in the copy of a move whose link stood was written
// through the link; none when the record cannot tell. Records from before it was
// noted know the last catch-up, which is earlier still: a copy may then be kept that
// need not be, never the reverse.
std::optional<qint64> linkedSince(const MoveJournal::Record &r)
{
    const qint64 since = r.linkedAt > 0 ? r.linkedAt : r.settledAt;
    return since > 0 ? std::optional(since) : std::nullopt;
}

// Removes what the record's move made on the drive, and nothing else: on the very
// drive it recorded, the copy under its hidden name (the very item, once it was
// noted), and under the copy's own name only the very item it journaled. Another
// drive at that place counts as the drive being away: the record is kept, and the
// copy removed once its drive is back. Once the link stood (an undo), the copy is the
// live data: it goes only while nothing in it changed since the link was made, else
// it stays where it is.
CopyRemoval removeOwnCopy(FileOperations &ops, MoveJournal::Record &r, QString *told = nullptr)
{
    const RecordedItems items(r);
    if (!items.driveHere())
        return CopyRemoval::driveAway;
    if (r.copyPath.isEmpty() && r.copyIdentity.isEmpty()) {
        // Journaled before copies were: nothing tells whether the item at the copy's
        // name is the copy.
        return platform::fs::existsNoFollow(r.destination) ? CopyRemoval::notOwn : CopyRemoval::removed;
    }
    // A single file that was being removed is back in view first, or gone as meant (see
    // platform::fs::settleStagedRemovals; what is staged inside a copy goes with it);
    // once the link stood, the original back in its place is what tells whether a file
    // of the copy holds anything more.
    if (!r.copyPath.isEmpty())
        platform::fs::settleStagedRemovals(enc(r.copyPath), {}, platform::fs::StagedIn::itemOnly);
    if (r.phase == Phase::undoing) {
        // A file of the copy taken out of view unwritten since the link stood goes as
        // meant while the original has it, edited or not.
        const auto since = linkedSince(r);
        const auto fate = platform::fs::StagedFate::asCheckedWith(enc(r.source), since.value_or(0));
        // At start-up what goes to the Trash is journaled first (see settleJournaled).
        const QList<platform::fs::StagedSettlement::Gone> kept =
            told ? settleJournaled(r, r.destination, fate)
                 : platform::fs::settleStagedRemovals(enc(r.destination), fate).keptWithoutCopy;
        if (told)
            *told = keptWithoutCounterpartNote(QStringLiteral("the copy of ") + platform::inlineText(r.source)
                                                   + QStringLiteral(" on the external drive"),
                                               QStringLiteral("the original"), kept);
    }
    bool left = false;
    if (!r.copyPath.isEmpty() && platform::fs::existsNoFollow(r.copyPath)) {
        // Without a noted identity (records from before it was noted), any item at the
        // hidden name is the copy.
        const auto own = items.onDrive(r.copyPath, r.copyIdentity);
        if (!r.copyIdentity.isEmpty() && !own)
            return CopyRemoval::notOwn;
        left |= !ops.removeTree(enc(r.copyPath), own).ok;
    }
    if (const auto own = items.onDrive(r.destination, r.copyIdentity)) {
        if (r.phase != Phase::undoing) {
            left |= !ops.removeTree(enc(r.destination), own).ok;
        } else {
            // Looked at whole first, then each file again right before it goes.
            const auto since = linkedSince(r);
            if (!since || TreeMirror::changedSince(r.destination, *since))
                return CopyRemoval::keptChanged;
            const platform::fs::Removal removal =
                ops.removeTreeUnchanged(enc(r.destination), own, *since, {}, platform::fs::HeldFiles::kept);
            if (removal.keptChanged)
                return CopyRemoval::keptChanged;
            left |= !removal.gone;
        }
    }
    return left ? CopyRemoval::failed : CopyRemoval::removed;
}

// What the user is told of a copy kept after an undo: where both versions are.
QString copyKeptNotice(const MoveJournal::Record &r)
{
    return QStringLiteral("The move of ") + r.source
         + QStringLiteral(" was undone, but changes were saved into it through its link before that: they are only in "
                          "the copy on the external drive, which was kept at ")
         + r.destination + QStringLiteral(". The original, without those changes, is back at ") + r.source
         + QLatin1Char('.');
}

// Before the original left its place (or once it is back): removes this move's copy
// and ends its journal record. Otherwise the record is kept, and start-up removes the
// copy once its drive is back, or tells of it when it holds what was written through
// the link.
QCoro::Task<MoveError> dropCopy(std::shared_ptr<FileOperations> ops, MoveJournal::Record record, MoveError error)
{
    // An undo stays one: the copy may hold what was written through the link.
    if (record.phase != Phase::undoing)
        record.phase = Phase::copying;
    auto removing = QtConcurrent::run([ops, record]() mutable { return removeOwnCopy(*ops, record); });
    const CopyRemoval removal = co_await removing;
    if (removal == CopyRemoval::removed)
        MoveJournal::remove(record.id);
    else
        MoveJournal::put(record);
    co_return error;
}

// After the original was set aside: takes this move's link away, puts the original
// back and removes the copy. When the original cannot be put back, the copy stays and
// the error says where both are.
QCoro::Task<MoveError> rollBack(std::shared_ptr<FileOperations> ops, MoveJournal::Record record, QString copyNow,
                                MoveError ifPutBack)
{
    // The original and this move's link trade places in one step, so the path is never
    // empty; then the link goes. Journaled first, so that start-up finishes an undo cut
    // short.
    const bool linked = RecordedItems(record).linkAt(record.source);
    if (linked) {
        record.phase = Phase::undoing;
        MoveJournal::put(record);
    }
    const FileOpResult back = linked ? ops->exchange(enc(record.setAside), enc(record.source))
                                     : ops->rename(enc(record.setAside), enc(record.source));
    if (!back) { // the journal record stays: the next start-up tries again
        // What went wrong, then where both are and what to do: nothing was undone.
        co_return MoveError::originalNotPutBack(ifPutBack.cause(), record.setAside, copyNow,
                                                RecordedItems(record).keptNotice());
    }
    if (linked) {
        // The link now has the set-aside name. Left there, it goes at start-up with the
        // copy: the record stays.
        ops->reached(MoveStage::undoSwapped);
        const auto link = RecordedItems(record).ownLinkAt(record.setAside);
        if (!link || !ops->removeFile(enc(record.setAside), link->identity))
            co_return ifPutBack;
        ops->reached(MoveStage::undoLinkRemoved);
    }
    co_return co_await dropCopy(ops, record, ifPutBack);
}

// What an outright deletion of the original came to. held: a program (maybe one /proc
// does not show) holds a file of it open for writing; unchecked: whether one does
// could not be told. One that stopped may have taken some files first (`partly`).
struct OriginalRemoval
{
    enum Kind { removed, changed, held, unchecked, notRemoved };
    Kind kind = notRemoved;
    bool partly = false;
};

// What became of the set-aside original, and why it was kept when it was.
struct Disposal
{
    bool toTrash = false;
    std::optional<QString> trashedPath;
    std::optional<QString> leftAt;
    bool originalChanged = false;
    // Files of it the drive's copy no longer has, as told (see MoveProgress).
    QStringList copyLacks;
    // Still using the original: it was not deleted.
    QList<platform::processes::Program> programs;
    bool writersUnchecked = false;
    // An outright deletion was tried (or refused by its checks).
    bool deletionTried = false;
    // It stopped after taking some files.
    bool partlyDeleted = false;
    // Which ones, as told (see MoveProgress); empty when they are not known.
    QStringList deletedFiles;

    // Notes why an outright deletion stopped, and whether it took anything first.
    void stopped(OriginalRemoval removal)
    {
        partlyDeleted = partlyDeleted || removal.partly;
        if (removal.kind == OriginalRemoval::changed)
            originalChanged = true;
        else if (removal.kind == OriginalRemoval::held)
            programs << platform::processes::Program::unnamedWriter();
        else if (removal.kind == OriginalRemoval::unchecked)
            writersUnchecked = true;
    }

    // The done event that tells it.
    MoveProgress done(const QString &source, const QString &destination, qint64 movedBytes, bool deleteRequested,
                      QStringList metadataNotKept = {}) const
    {
        MoveProgress p = MoveProgress::done(source, destination, leftAt ? 0 : movedBytes, toTrash, leftAt,
                                            std::move(metadataNotKept));
        p.originalChanged = originalChanged;
        p.copyLacks = copyLacks;
        p.programsUsingOriginal = programs;
        p.writersUnchecked = writersUnchecked;
        p.deleteRequested = deleteRequested;
        p.trashedAt = trashedPath;
        p.deletionTried = deletionTried;
        p.originalPartlyDeleted = partlyDeleted;
        p.deletedFiles = deletedFiles;
        p.originalLeftIsFolder = leftAt && platform::fs::kindOf(*leftAt) == platform::fs::Kind::Directory;
        return p;
    }
};

// What a done event leaves to be kept until the user has seen it: an original in the
// Trash, or left where it was, that holds (or may hold) what the drive's copy lacks.
QString warningOf(const MoveProgress &done)
{
    return done.asksToCompare() ? MoveProgress::sentences({done.originalFate(), done.programsNote()}) : QString();
}

// Stands for where the original lands in the Trash, in what is journaled before it
// goes there: a start-up that finds it there puts its path in (see finishDisposed).
const QString &trashedPlaceholder()
{
    static const QString placeholder = QStringLiteral("\uE000the original in the Trash\uE000");
    return placeholder;
}

// Journals that the set-aside original goes to the Trash now, and what the user is to
// be told of it there (`going`, as it will be once it is, its place in the Trash the
// placeholder above), so that a crash before the move's record is stored still finds
// it there and tells it. False when it could not be journaled.
bool journalTrashing(MoveJournal::Record &record, const MoveProgress &going, const QString &told, bool keep = false)
{
    record.toTrash = true;
    record.warning = keep || going.asksToCompare() ? told : QString();
    return bool(MoveJournal::put(record));
}

// Deletes the set-aside original (only the very item `original`) for good once the
// drive's copy is flushed, and only while nothing in it changed since the last
// catch-up began: looked at after the flush, right before the removal, and each file
// again right before it goes, for a program may still write through a file it holds
// open. A change stops it: what is left of the original stays. A file whose copy
// still shows it whole did not change: removing one of its names (here, or in a
// deletion cut short) changes the status of its others. Blocking.
OriginalRemoval removeUnchangedOriginal(FileOperations &ops, const QString &setAside,
                                        std::optional<platform::fs::Identity> original, qint64 settledAt,
                                        const QString &copy, const std::function<bool()> &copyHere)
{
    if (!copyHere() || !ops.syncFileSystem(copy).ok || !copyHere())
        return {};
    if (TreeMirror::changedSince(setAside, settledAt, copy))
        return {OriginalRemoval::changed};
    // A file a program still holds open for writing stops it, whether /proc shows that
    // program or not: what it writes next would be lost.
    const platform::fs::Removal removal =
        ops.removeTreeUnchanged(enc(setAside), original, settledAt, enc(copy), platform::fs::HeldFiles::kept);
    if (removal.gone)
        return {OriginalRemoval::removed};
    const OriginalRemoval::Kind kind = removal.keptChanged    ? OriginalRemoval::changed
                                     : removal.keptHeld       ? OriginalRemoval::held
                                     : removal.keptUnchecked  ? OriginalRemoval::unchecked
                                                              : OriginalRemoval::notRemoved;
    return {kind, removal.anyRemoved};
}

OriginalRemoval removeUnchangedOriginalTask(std::shared_ptr<FileOperations> ops, QString setAside,
                                            std::optional<platform::fs::Identity> original, qint64 settledAt,
                                            CopyOnDrive copy)
{
    // Flushed and compared through the folder held open: whatever is at its path now.
    return removeUnchangedOriginal(*ops, setAside, original, settledAt, copy.inside(copy.path()),
                                   [&copy] { return copy.intact(); });
}

// Deletes or trashes the set-aside original, each falling back to the other. The
// drive's copy is the live data once the link stands: nothing of the original is
// copied over it. An original that changed after its last copy, or that a program
// still uses, is kept (in the Trash, else where it is) whatever was asked; an outright
// deletion also needs the drive's copy still on its drive and flushed to it. The Trash
// takes it as `originalName`, the item the user knew, in its own place; `beforeTrash`
// hears of it, as it will be there, right before it goes. `beforeDeleting` journals
// that an outright deletion begins; when it cannot, nothing is deleted outright.
QCoro::Task<Disposal> dispose(std::shared_ptr<FileOperations> ops, QString setAside, QString originalName,
                              std::optional<platform::fs::Identity> original, CopyOnDrive copy, qint64 settledAt,
                              bool deleteOriginal, std::function<void(const Disposal &going)> beforeTrash,
                              std::function<bool()> beforeDeleting)
{
    Disposal out;
    auto tryTrash = [&out, &ops, &setAside, &original, &originalName, &beforeTrash]() {
        Disposal going = out;
        going.toTrash = true;
        beforeTrash(going);
        const auto t = ops->moveToTrash(setAside, original, originalName);
        if (t.ok) {
            out.toTrash = true;
            out.trashedPath = t.trashedPath.isEmpty() ? std::nullopt : std::optional<QString>(t.trashedPath);
        }
        return t.ok;
    };
    // A program that still uses the original goes on writing to it, not to the drive's
    // copy: it must not be deleted outright then. One that /proc does not show is found
    // by the kernel as each file is about to go (a file held open for writing).
    auto looking = QtConcurrent::run(&platform::processes::programsUsing, setAside);
    out.programs = co_await looking;
    // On a FUSE, network or stacked file system no file can be told of: a program may
    // write to one beside the mount, unseen. Such an original is never deleted.
    auto probing = QtConcurrent::run(&platform::fs::leasesSeeEveryWriter, setAside);
    const bool checkable = co_await probing;
    if (!deleteOriginal || !out.programs.isEmpty() || !checkable) {
        auto checking = mirrortasks::changedSince(setAside, settledAt);
        out.originalChanged = co_await checking;
        // One that /proc does not show, writing to a file of it, is told too: what it
        // writes goes to the original in the Trash.
        // Another user's file, or one on a file system whose leases do not see every
        // writer, may be written to unseen: the Trash copy may hold that, too.
        auto scanning = QtConcurrent::run(&platform::processes::withUnnamedWriter, out.programs, setAside);
        const platform::processes::ProgramsAtWork atWork = co_await scanning;
        out.programs = atWork.programs;
        out.writersUnchecked = atWork.writersUnchecked;
        if (tryTrash())
            co_return out;
        if (!out.programs.isEmpty() || !checkable) {
            if (platform::fs::existsNoFollow(setAside))
                out.leftAt = setAside;
            co_return out;
        }
    }
    // Cut short unjournaled, what is left could pass for the whole original.
    if (!beforeDeleting()) {
        if (deleteOriginal && tryTrash())
            co_return out;
        if (platform::fs::existsNoFollow(setAside))
            out.leftAt = setAside;
        co_return out;
    }
    out.deletionTried = true;
    auto removing = QtConcurrent::run(&removeUnchangedOriginalTask, ops, setAside, original, settledAt, copy);
    const OriginalRemoval removal = co_await removing;
    if (removal.kind == OriginalRemoval::removed)
        co_return out;
    out.stopped(removal);
    if (deleteOriginal && tryTrash())
        co_return out;
    if (platform::fs::existsNoFollow(setAside))
        out.leftAt = setAside;
    co_return out;
}

// True when one of `paths` is one of `roots` or lies inside it.
bool liesWithin(const QStringList &paths, const QStringList &roots)
{
    for (const QString &root : roots) {
        for (const QString &path : paths) {
            if (platform::isSameOrInside(path, root))
                return true;
        }
    }
    return false;
}

// `path` with every link on the way resolved, as far as it exists (the rest as written).
QString resolvedSoFar(QString path)
{
    QString rest;
    while (path.size() > 1) {
        if (const QString real = platform::fs::realFolderPath(path); !real.isEmpty())
            return rest.isEmpty() ? real : platform::appendPath(real, rest);
        const QString name = QFileInfo(path).fileName();
        rest = rest.isEmpty() ? name : name + QLatin1Char('/') + rest;
        path = parentOf(path);
    }
    return {};
}

QString notFolderText(const QString &path)
{
    return QString::fromLocal8Bit(std::strerror(platform::fs::existsFollow(path) ? ENOTDIR : ENOENT));
}

QString changesFailedDetail(const QString &error)
{
    return QStringLiteral("changes made during the copy couldn't be copied: ") + error;
}

// What one move carries from step to step once it is journaled.
struct MoveState
{
    std::shared_ptr<FileOperations> ops;
    QString source;
    MoveJournal::Record record;
    CopyOnDrive drive;
    qint64 copyStart = 0;
    qint64 settledAt = 0; // when the last catch-up that found nothing began
    QStringList notKept;
    FolderMover::ProgressHandler progress;
    bool lastCatchUpChanged = false;
    // What this move made in the copy: a catch-up takes out of it only those entries.
    mirrortasks::Made made = std::make_shared<TreeMirror::CopiedEntries>();

    void send(const MoveProgress &p) const
    {
        if (progress)
            progress(p);
    }
};

// A single file copied again (by the verification's repair or a catch-up) is a new
// file: the journal follows it at once, so that removing the copy after a failure, and
// start-up, still know it for the move's own. Only a copy read on the very folder the
// move writes to is noted.
void noteCopyIdentity(MoveState &s)
{
    const QString now = s.drive.identityText();
    if (!now.isEmpty() && now != s.record.copyIdentity && s.drive.folderIntact()) {
        s.record.copyIdentity = now;
        MoveJournal::put(s.record);
    }
}

// Brings the copy up to date with `from`, since the last quiet pass. None when it
// settled, or, `mayStillChange`, when `from` only kept changing (it is still in use).
QCoro::Task<std::optional<MoveError>> catchUp(MoveState &s, QString from, bool mayStillChange)
{
    // Written through the folder held open: only while its very drive is still there.
    if (!s.drive.intact())
        co_return MoveError::driveGone();
    auto settling = mirrortasks::settle(s.ops, from, s.drive.inside(s.record.copyPath), s.settledAt, s.made);
    const TreeMirror::Result settled = co_await settling;
    noteCopyIdentity(s);
    s.notKept += settled.notKept;
    s.lastCatchUpChanged = settled.changed > 0;
    if (!s.drive.intact())
        co_return MoveError::driveGone();
    if (settled.unsettled && !mayStillChange)
        co_return MoveError::keptChanging();
    if (!settled.ok && !settled.unsettled)
        co_return MoveError::verificationFailed(changesFailedDetail(settled.error));
    s.settledAt = settled.settledAt;
    co_return std::nullopt;
}

// Flushes the drive. None when the copy reached the very drive the move began on.
QCoro::Task<std::optional<MoveError>> flushCopy(MoveState &s)
{
    auto flushing = mirrortasks::flush(s.ops, s.drive.inside(s.record.copyPath));
    const FileOpResult flushed = co_await flushing;
    if (!s.drive.intact())
        co_return MoveError::driveGone();
    if (!flushed)
        co_return MoveError::copyFailed(flushed.error);
    co_return std::nullopt;
}

// With the original in place: copies under the hidden name, verifies, catches up with
// what changed meanwhile and flushes, then sets the original aside. None when the
// original is aside; otherwise why not (the copy is then surplus).
QCoro::Task<std::optional<MoveError>> makeCopy(MoveState &s)
{
    FileOperations &ops = *s.ops;
    // Made in the folder held open since planning, never in whatever is at its path now.
    if (!s.drive.folderIntact())
        co_return MoveError::driveGone();
    auto copying = mirrortasks::copy(s.ops, s.source, s.drive.inside(s.record.copyPath), s.made);
    const TreeMirror::Result copied = co_await copying;
    s.notKept += copied.notKept;
    if (!copied.ok || !s.drive.made(s.record.copyPath)) {
        // A drive that went away makes every write fail: say that, not what the last write met.
        if (!s.drive.folderIntact() || copied.ok)
            co_return MoveError::driveGone();
        co_return MoveError::copyFailed(copied.error);
    }
    s.record.copyIdentity = s.drive.identityText();
    MoveJournal::put(s.record); // without it the copy is still known by its hidden name
    ops.reached(MoveStage::copied);

    s.send(MoveProgress::verifying());
    if (!s.drive.intact()) // the repair writes into the copy
        co_return MoveError::driveGone();
    auto verifying = QtConcurrent::run(&FolderMover::verifyBlocking, s.ops, s.source, s.drive.inside(s.record.copyPath),
                                       s.copyStart, s.made);
    const VerificationReport report = co_await verifying;
    noteCopyIdentity(s);
    if (!s.drive.intact())
        co_return MoveError::driveGone();
    if (!report.ok)
        co_return MoveError::verificationFailed(FolderMover::verificationDetail(report));

    // Catch up with what changed while the copy ran, with the original still at work in
    // its place, then flush: the moment the path is missing holds only the last changes.
    s.settledAt = s.copyStart;
    auto catchingUp = catchUp(s, s.source, true);
    if (auto failed = co_await catchingUp)
        co_return failed;
    auto flushing = flushCopy(s);
    if (auto failed = co_await flushing)
        co_return failed;
    ops.reached(MoveStage::flushed);

    // Journaled before the original leaves its place, so that a crash from here on is
    // repaired at the next start-up.
    s.record.phase = Phase::settingAside;
    if (const MoveJournal::Written journaled = MoveJournal::put(s.record); !journaled)
        co_return MoveError::renameFailed(journaled.reason());
    const FileOpResult aside = ops.rename(enc(s.source), enc(s.record.setAside));
    if (!aside)
        co_return MoveError::renameFailed(aside.error);
    ops.reached(MoveStage::setAside);
    co_return std::nullopt;
}

// With the original aside: copies what changed since the last pass, gives the copy its
// own name and links the original path to it. None when the link stands; otherwise
// why not (the original is then put back).
QCoro::Task<std::optional<MoveError>> takePlace(MoveState &s)
{
    FileOperations &ops = *s.ops;
    // Whatever was written into the original since the last pass is copied now that
    // nothing can reach it by its name; if it keeps changing, the move is undone.
    auto catchingUp = catchUp(s, s.record.setAside, false);
    if (auto failed = co_await catchingUp)
        co_return failed;
    if (s.lastCatchUpChanged) {
        auto flushing = flushCopy(s);
        if (auto failed = co_await flushing)
            co_return failed;
    }
    ops.reached(MoveStage::caughtUp);

    s.send(MoveProgress::creatingSymlink());
    // Complete and flushed: the copy takes its own name.
    const FileOpResult placed
        = ops.rename(enc(s.drive.inside(s.record.copyPath)), enc(s.drive.inside(s.record.destination)));
    if (!placed) {
        if (placed.errorNumber == EEXIST)
            co_return MoveError::destinationExists();
        co_return s.drive.intact() ? MoveError::copyFailed(placed.error) : MoveError::driveGone();
    }
    s.drive.renamedTo(s.record.destination);
    ops.reached(MoveStage::placed);

    if (!s.drive.intact())
        co_return MoveError::driveGone();
    // Whatever changes in the copy from here on was written through the link.
    auto stamping = QtConcurrent::run(&TreeMirror::changeClockAfterNow);
    s.record.linkedAt = co_await stamping;
    const FileOpResult link = ops.makeSymlink(enc(s.record.destination), enc(s.source));
    if (!link)
        co_return MoveError::symlinkFailed(link.error);
    ops.reached(MoveStage::linked);
    co_return std::nullopt;
}

QCoro::Task<> runMove(std::shared_ptr<FileOperations> ops, QString source, QString destinationFolder,
                      bool deleteOriginal, FolderMover::ProgressHandler progress)
{
    auto send = [&progress](const MoveProgress &p) {
        if (progress)
            progress(p);
    };
    send(MoveProgress::planning());

    source = QDir::cleanPath(QFileInfo(source).absoluteFilePath());
    destinationFolder = QDir::cleanPath(QFileInfo(destinationFolder).absoluteFilePath());
    const QString name = QFileInfo(source).fileName();
    const QString destination = platform::appendPath(destinationFolder, name);
    // Held open from here on: the copy goes to this very folder, or nowhere.
    const std::optional<CopyOnDrive> drive = CopyOnDrive::in(destinationFolder);

    const auto kind = platform::fs::kindOf(source);
    if (kind == platform::fs::Kind::Missing) {
        // A name that is not text reaches nothing once decoded: say so, not that it is gone.
        const auto undecodable = platform::fs::undecodableName(source);
        send(MoveProgress::failed(undecodable ? MoveError::nameNotText(*undecodable) : MoveError::sourceMissing()));
        co_return;
    }
    if (kind == platform::fs::Kind::Symlink) {
        send(MoveProgress::failed(MoveError::sourceIsSymlink()));
        co_return;
    }
    {
        const QStringList sources{source, QFileInfo(source).canonicalFilePath()};
        if (liesWithin({destinationFolder, QFileInfo(destinationFolder).canonicalFilePath()}, sources)) {
            send(MoveProgress::failed(MoveError::destinationInsideSource()));
            co_return;
        }
        // The moves in progress are journaled there: moved away, a move cut short could
        // not be found again.
        const QString data = platform::applicationDataLocation();
        if (liesWithin({data, resolvedSoFar(data)}, sources)) {
            send(MoveProgress::failed(MoveError::holdsOwnData()));
            co_return;
        }
    }
    const QString identity = CopyOnDrive::identityTextOf(source);
    if (movingSources().contains(source) || (!identity.isEmpty() && movingSources().contains(identity))) {
        send(MoveProgress::failed(MoveError::alreadyMoving()));
        co_return;
    }
    MovingGuard guard(identity.isEmpty() ? QStringList{source} : QStringList{source, identity});

    // An earlier move kept unfinished holds the item's place, here or on the drive.
    const QList<MoveJournal::Record> journaled = MoveJournal::load();
    for (const MoveJournal::Record &earlier : journaled) {
        // One that only has its record left to save holds no place on disk.
        if (!MoveJournal::isRunning(earlier.id) && earlier.phase != Phase::recording
            && (earlier.source == source || earlier.destination == destination)) {
            send(MoveProgress::failed(MoveError::earlierMoveUnfinished(RecordedItems(earlier).keptNotice())));
            co_return;
        }
    }

    if (platform::fs::existsNoFollow(destination)) {
        send(MoveProgress::failed(MoveError::destinationExists()));
        co_return;
    }

    auto measuring = QtConcurrent::run(&FolderMover::allocatedSize, source);
    const qint64 needed = co_await measuring;
    // What the copy takes: holes stay holes, but every name is a file of its own.
    auto sizing = mirrortasks::spaceNeeded(source);
    const qint64 required = co_await sizing;
    const qint64 free = ops->freeSpace(destinationFolder).value_or(0);
    if (free < required) {
        send(MoveProgress::failed(MoveError::insufficientSpace(required, free)));
        co_return;
    }

    send(MoveProgress::copying(0, needed));
    if (!drive) {
        send(MoveProgress::failed(MoveError::copyFailed(notFolderText(destinationFolder))));
        co_return;
    }

    // Journaled before the first byte: a copy cut short is found and removed later.
    MoveState state{ops, source, {}, *drive, 0, 0, {}, progress, false};
    MoveJournal::Record &record = state.record;
    record.id = QUuid::createUuid();
    const MoveJournal::Running running(record.id);
    record.source = source;
    record.setAside = platform::appendPath(parentOf(source), FolderMover::setAsideName(name));
    record.destination = destination;
    record.copyPath = platform::appendPath(destinationFolder, FolderMover::copyingName(name));
    record.bytes = needed;
    record.deleteOriginal = deleteOriginal;
    record.startedAt = QDateTime::currentDateTimeUtc();
    record.sourceIdentity = identity;
    record.sourceTraits = RecordedItems::traitsOf(source, identity);
    record.folderIdentity = drive->folderIdentityText();
    record.driveIdentity = drive->driveIdentity();
    record.phase = Phase::copying;
    if (const MoveJournal::Written journaled = MoveJournal::put(record); !journaled) {
        send(MoveProgress::failed(MoveError::notStarted(journaled.reason())));
        co_return;
    }
    ops->reached(MoveStage::copyJournaled);
    state.copyStart = TreeMirror::changeClockNow();

    auto making = makeCopy(state);
    const std::optional<MoveError> notMade = co_await making;
    if (notMade) {
        auto dropping = dropCopy(ops, record, *notMade);
        const MoveError reported = co_await dropping;
        send(MoveProgress::failed(reported));
        co_return;
    }
    auto placing = takePlace(state);
    std::optional<MoveError> notPlaced = co_await placing;
    bool journalUpdated = false;
    if (!notPlaced) {
        record.phase = Phase::linked;
        record.settledAt = state.settledAt;
        journalUpdated = bool(MoveJournal::put(record));
        ops->reached(MoveStage::linkJournaled);

        // The folders take their own permission bits and times now that this move
        // writes nothing more into them.
        auto sealing = mirrortasks::seal(ops, record.setAside, state.drive.inside(destination));
        const TreeMirror::Result sealed = co_await sealing;
        state.notKept += sealed.notKept;
        send(MoveProgress::finalizing());
        ops->reached(MoveStage::disposing);
        if (!state.drive.intact())
            notPlaced = MoveError::driveGone(); // the link leads nowhere now: the original takes its place back
    }
    if (notPlaced) {
        auto rollingBack = rollBack(ops, record, state.drive.path(), *notPlaced);
        const MoveError reported = co_await rollingBack;
        send(MoveProgress::failed(reported));
        co_return;
    }

    // Without a journal that knows the link stands, the original is not deleted
    // outright: the Trash keeps it.
    auto trashing = [&record, &source, &destination, needed, deleteOriginal](Disposal going) {
        going.trashedPath = trashedPlaceholder();
        const MoveProgress told = going.done(source, destination, needed, deleteOriginal);
        journalTrashing(record, told, warningOf(told));
    };
    auto deleting = [&record] {
        record.deleting = true;
        return bool(MoveJournal::put(record));
    };
    auto disposing = dispose(ops, record.setAside, name, CopyOnDrive::parseIdentity(record.sourceIdentity), state.drive,
                             state.settledAt, deleteOriginal && journalUpdated, trashing, deleting);
    const Disposal disposal = co_await disposing;

    const CleanupHistoryEntry entry = historyEntry(record, disposal.trashedPath, disposal.leftAt.has_value());
    state.notKept.removeDuplicates(); // a file copied again is named once
    MoveProgress done = disposal.done(source, destination, needed, deleteOriginal, state.notKept);
    // What says not to empty the Trash yet stays on the Moves tab until the user has seen it.
    const QString warning = warningOf(done);
    // The journal record goes once the history and the warning are on disk.
    const MoveRecording::Stored stored = MoveRecording::finish(record, entry, entry.items.first().id, warning);
    ops->reached(MoveStage::recorded);
    done.notSavedNote = MoveRecording::notSavedNote(stored, QStringLiteral("this move"));
    send(done);
}

// The history item the record's move made, when it made one.
std::optional<QUuid> recordedItem(const MoveJournal::Record &r)
{
    for (const auto &entry : CleanupHistoryStore::shared().entries()) {
        if (entry.kind != CleanupHistoryEntry::Kind::moveToExternal || entry.timestamp < r.startedAt.addSecs(-2))
            continue;
        for (const auto &item : entry.items) {
            if (item.originalPath == r.source && item.externalPath == r.destination)
                return item.id;
        }
    }
    return std::nullopt;
}

// The history item a start that settles the record's move gives it when none holds
// it yet: the same at every start, so that what a later start keeps replaces what an
// earlier one kept of it (see MoveWarnings::replace), even when the history could not
// be saved in between.
QUuid settledItemId(const MoveJournal::Record &r)
{
    return QUuid::createUuidV5(r.id, QStringLiteral("history item"));
}

using Recovery = FolderMover::Recovery;
using Action = Recovery::Action;

// The move is done on disk: records it in the history unless it is there already,
// keeps `warning`, and ends the record once both are on disk (see MoveRecording).
// `notice`, what the user is told at start-up, says so when they are not.
Recovery finishRecord(const MoveJournal::Record &r, std::optional<QString> trashedPath, bool originalLeft,
                      QString notice = {}, const QString &warning = {})
{
    CleanupHistoryEntry entry = historyEntry(r, std::move(trashedPath), originalLeft);
    const QUuid itemId = recordedItem(r).value_or(settledItemId(r));
    entry.items.first().id = itemId;
    const MoveRecording::Stored stored = MoveRecording::finish(r, entry, itemId, warning);
    // A warning kept on disk is told by the Moves tab; one that could not be is told now.
    const bool kept = !warning.isEmpty() && stored.all();
    notice = MoveProgress::sentences(
        {notice, MoveRecording::notSavedNote(stored, QStringLiteral("the move of ") + platform::inlineText(r.source))});
    return {r, Action::finished, std::move(notice), kept, {}};
}

// What the user is told at start-up of a move finished there, as `told` tells it.
QString finishedNotice(const MoveJournal::Record &r, const MoveProgress &told)
{
    return MoveProgress::sentences({QStringLiteral("Halvery finished moving ") + platform::inlineText(r.source)
                                        + QStringLiteral(" to the external drive after an interruption."),
                                    told.originalFate(), told.programsNote()});
}

// What the user is told of a move cut short while its original was being deleted,
// once the item's path no longer holds its link: where the whole folder is.
QString linkGoneNote(const MoveJournal::Record &r)
{
    return QStringLiteral("Halvery was interrupted while deleting the original of ") + platform::inlineText(r.source)
         + QStringLiteral(" after copying it to the external drive, and ") + platform::inlineText(r.source)
         + QStringLiteral(" is no longer the link to that copy. The whole folder is on the external drive at ")
         + platform::inlineText(r.destination) + QLatin1Char('.');
}

// What the user is told when the set-aside name holds something that is not the
// original (see RecordedItems::originalAt): that it was left as it is, and whose it is
// where that says why.
QString somethingElseAsideNote(const MoveJournal::Record &r)
{
    const QString place =
        MoveProgress::placeNamed(r.setAside, platform::fs::kindOf(r.setAside) == platform::fs::Kind::Directory);
    const QString what = platform::fs::ownedByAnotherUser(r.setAside).value_or(false)
                           ? QStringLiteral(" now belongs to another user")
                           : QStringLiteral(" now isn't the original Halvery set aside there");
    // The hidden name is always told with what it is, set off by commas.
    return QStringLiteral("What is at ") + place + QLatin1Char(',') + what
         + QStringLiteral(", so Halvery left it as it is.");
}

// Whether the item at `path` came to be before `instant` of the change clock, where
// the file system tells its birth (true where it does not, or with no instant).
bool bornBefore(const QString &path, qint64 instant)
{
    const auto status = platform::fs::entryStatus(enc(path));
    return !status || status->bornBefore(instant);
}

// A single file moved is a new file after each save an app makes through its link (a
// new file renamed over the old one): a file at the copy's name, on the copy's drive,
// is the live copy while the original set aside is a file too, or gone.
bool fileSavedThroughLink(const MoveJournal::Record &r)
{
    using platform::fs::Kind;
    const Kind aside = platform::fs::kindOf(r.setAside);
    return platform::fs::kindOf(r.destination) == Kind::File && (aside == Kind::File || aside == Kind::Missing)
        && RecordedItems(r).driveHere()
        && platform::fs::deviceOf(r.destination) == platform::fs::deviceOf(parentOf(r.destination));
}

// The copy at the copy's own name is the one the move made, on its own drive. A drive
// plugged in again may have another device number, but its inodes stay; an item made
// there since may have the copy's inode number, but not its birth.
bool copyThere(const MoveJournal::Record &r)
{
    if (!r.folderIdentity.isEmpty())
        return (RecordedItems(r).onDrive(r.destination, r.copyIdentity).has_value() && bornBefore(r.destination, r.linkedAt))
            || fileSavedThroughLink(r);
    // Records from before the drive was noted know the copy by its inode alone.
    const auto recorded = CopyOnDrive::parseIdentity(r.copyIdentity);
    const auto now = platform::fs::identityOf(r.destination);
    return now && (!recorded || now->inode == recorded->inode);
}

// The drive the move's copy was made on is there, with the folder that held the copy,
// and the copy is not: removed from it, or another item at its name.
bool driveWithoutCopy(const MoveJournal::Record &r) { return RecordedItems(r).driveHere() && !copyThere(r); }

// What the user is told of the files a deletion cut short had taken out of view in
// the item it settled: back in view in it, or still inside it. A path under `from` is
// told under `to`, where the item is now.
QString backInViewNote(const platform::fs::StagedSettlement &settled, const QString &from = {},
                       const QString &to = {})
{
    QStringList back;
    for (const QByteArray &raw : settled.putBack + settled.besideOwn) {
        QString path = QFile::decodeName(raw);
        if (!from.isEmpty() && path.startsWith(from + QLatin1Char('/')))
            path = to + path.mid(from.size());
        back << platform::inlineText(path);
    }
    return MoveProgress::sentences(
        {back.isEmpty() ? QString()
                        : QStringLiteral("The files Halvery had taken out of view to delete are back in view in it: ")
                              + MoveProgress::joinedWithAnd(back) + QLatin1Char('.'),
         settled.left ? QStringLiteral("Some files Halvery had taken out of view to delete couldn't be put back: they are "
                                       "inside it, in folders whose names begin with \".halvery-removing-\".")
                      : QString()});
}

// The drive's copy is there, and so is the set-aside original, as `original` was
// checked: the move is finished as a move would finish it. The drive's copy is the live
// data and nothing of the original is copied over it. The original is deleted only
// when it was to be, its last catch-up is known and it did not change since, and the
// copy is the very one made and is flushed; otherwise it goes to the Trash, and a
// change the copy lacks is told. Either acts on `original` and on nothing else.
// `linkGone`, when the link no longer stands (see linkGoneNote), is told first and
// kept until dismissed: what was left of a deletion cut short is never put back as the
// original.
Recovery finishLinkedMove(FileOperations &ops, MoveJournal::Record r, platform::fs::Identity original,
                          const QSet<QByteArray> &removedNow, const QString &linkGone = {})
{
    TreeMirror::seal(ops, r.setAside, r.destination);
    const bool known = r.settledAt > 0;
    // After a deletion cut short: what it took (not what this start finished off,
    // `removedNow`), what of the rest the copy no longer has, and whether anything else
    // changed, looked at before anything more goes.
    const std::optional<remains::Compared> compared =
        r.deleting ? std::optional(remains::compare(r.setAside, r.destination, r.settledAt, linkedSince(r).value_or(0),
                                                    removedNow))
                   : std::nullopt;
    Disposal d;
    // What of the original is gone: what the deletion took before the interruption,
    // then what this start took (the staged files, and what its own deletion took).
    auto goneBy = [&removedNow, &r, &d](remains::Names went) {
        QList<QByteArray> now = removedNow.values();
        std::sort(now.begin(), now.end());
        for (const QByteArray &rel : std::as_const(now))
            went.add(QFile::decodeName(rel), remains::kNamesTold);
        d.partlyDeleted = !went.isEmpty();
        d.deletedFiles = went.list(r.source);
        return went;
    };
    remains::Names went = goneBy(compared ? compared->deleted : remains::Names{});
    if (compared)
        d.copyLacks = compared->copyLacks.list(r.source);
    d.programs = platform::processes::programsUsing(r.setAside);
    // Never deleted where no file can be told of (see dispose); nor before the journal
    // knows it begins, for what a deletion cut short leaves is not the original.
    bool deleting = r.deleteOriginal && known && d.programs.isEmpty() && platform::fs::leasesSeeEveryWriter(r.setAside);
    if (deleting && !r.deleting) {
        r.deleting = true;
        deleting = bool(MoveJournal::put(r));
        r.deleting = deleting;
    }
    if (deleting) {
        d.deletionTried = true;
        const RecordedItems items(r);
        const OriginalRemoval removal =
            removeUnchangedOriginal(ops, r.setAside, original, r.settledAt, r.destination,
                                    [&items, &r] { return items.onDrive(r.destination, r.copyIdentity).has_value(); });
        if (removal.kind == OriginalRemoval::removed) {
            if (linkGone.isEmpty())
                return finishRecord(r, std::nullopt, false);
            // "The rest" when the deletion cut short had taken some: this start took the others.
            const bool deletedBefore = compared && !compared->deleted.isEmpty();
            const QString told = MoveProgress::sentences(
                {linkGone, deletedBefore ? QStringLiteral("Halvery deleted the rest of the original, as you asked.")
                                         : QStringLiteral("Halvery deleted the original, as you asked.")});
            return finishRecord(r, std::nullopt, false, told, told);
        }
        d.stopped(removal);
        // It took some files before it stopped: what is gone is read off the two trees.
        if (removal.partly)
            went = goneBy(remains::compare(r.setAside, r.destination, r.settledAt, linkedSince(r).value_or(0),
                                           removedNow)
                              .deleted);
    }
    // Compared with the drive's copy: an outright deletion cut short has changed the
    // status of every file one of whose other names it removed, and nothing else. A
    // file the copy no longer has stops a deletion as a change would: it is told as
    // what it is.
    if (compared)
        d.originalChanged = compared->changed || (d.originalChanged && compared->copyLacks.isEmpty());
    else
        d.originalChanged =
            d.originalChanged || (known && TreeMirror::changedSince(r.setAside, r.settledAt, r.destination));
    const auto atWork = platform::processes::withUnnamedWriter(d.programs, r.setAside); // one /proc does not show
    d.programs = atWork.programs;
    d.writersUnchecked = d.writersUnchecked || atWork.writersUnchecked;
    // What the start tells of it: with the link gone, where what was left is, always.
    auto noticeOf = [&r, &linkGone, &d, &went](const MoveProgress &told) {
        if (linkGone.isEmpty())
            return finishedNotice(r, told);
        QString where;
        if (told.trashedAt && !told.asksToCompare())
            where = QStringLiteral("It is in the Trash at ") + platform::inlineText(*told.trashedAt) + QLatin1Char('.');
        // What went is named once: by what became of the rest, where that names it.
        const bool namedThere = told.originalHoldsMore() && !told.deletedFiles.isEmpty();
        const QString why =
            d.partlyDeleted ? QStringLiteral("What was left of the original wasn't put back at ") + platform::inlineText(r.source)
                                  + QStringLiteral(", since it lacks what was already deleted")
                                  + (namedThere ? QString() : QStringLiteral(": ") + went.joined(platform::inlineText(r.source)))
                                  + QLatin1Char('.')
                            : QStringLiteral("The original wasn't put back at ") + platform::inlineText(r.source)
                                  + QStringLiteral(", since Halvery had begun deleting it.");
        return MoveProgress::sentences({linkGone, why, told.originalFate(), where, told.programsNote()});
    };
    bool trashJournaled = false;
    {
        Disposal going = d;
        going.toTrash = true;
        going.trashedPath = trashedPlaceholder();
        const MoveProgress told = going.done(r.source, r.destination, r.bytes, r.deleteOriginal);
        MoveJournal::Record journaled = r;
        trashJournaled = journalTrashing(journaled, told, noticeOf(told), !linkGone.isEmpty());
    }
    // Not journaled (a full disk), it stays where it is: a start after this one finds it
    // there, not gone to the Trash unknown to it.
    const auto t = trashJournaled ? ops.moveToTrash(r.setAside, original, QFileInfo(r.source).fileName())
                                  : platform::trash::Outcome{};
    d.toTrash = t.ok;
    if (t.ok && !t.trashedPath.isEmpty())
        d.trashedPath = t.trashedPath;
    if (!t.ok && platform::fs::existsNoFollow(r.setAside))
        d.leftAt = r.setAside;
    const MoveProgress told = d.done(r.source, r.destination, r.bytes, r.deleteOriginal);
    // An ordinary original in the Trash needs no word; one that holds more, or one
    // still where it was under its hidden name, does.
    if (!told.originalHoldsMore() && !told.originalLeftAt && linkGone.isEmpty())
        return finishRecord(r, d.trashedPath, !t.ok);
    const QString notice = noticeOf(told);
    // What says not to empty the Trash yet stays on the Moves tab until the user has seen it.
    return finishRecord(r, d.trashedPath, !t.ok, notice,
                        told.asksToCompare() || !linkGone.isEmpty() ? notice : QString());
}

// What the user is told when the original (or what a deletion had left of it) is no
// longer under its hidden name, beside it or in the Trash: moved or deleted since, or,
// had the crash come as a deletion ended, nothing was left. Where it may have been
// moved to is not searched for across the disk: it is told plainly instead. `linkGone`
// (see linkGoneNote) is told first when the link no longer stands; `somethingElse`
// (see somethingElseAsideNote), what is at the hidden name now.
QString remainsNotFoundNote(const MoveJournal::Record &r, const QString &linkGone, const QString &somethingElse)
{
    const QString original = r.deleting ? QStringLiteral("what was left of the original")
                                        : QStringLiteral("the original");
    const QString notThere = QStringLiteral(" is no longer at ") + platform::inlineText(r.setAside)
                           + QStringLiteral(", where Halvery had set it aside.");
    const QString intro =
        linkGone.isEmpty()
            ? (r.deleting ? QStringLiteral("Halvery was interrupted while deleting the original of ")
                          : QStringLiteral("Halvery was interrupted while moving "))
                  + platform::inlineText(r.source) + QStringLiteral(" after copying it to the external drive, and ")
                  + original + notThere
            : original.at(0).toUpper() + original.mid(1) + notThere;
    return MoveProgress::sentences(
        {linkGone, intro, somethingElse,
         // Named: the sentence before may speak of what is at the hidden name now.
         r.deleting ? QStringLiteral("If you moved ") + original
                          + QStringLiteral(" elsewhere, it may lack files that were already deleted, and the folders "
                                           "inside it whose names begin with \".halvery-removing-\" hold files "
                                           "Halvery had taken out of view to delete: they are yours to keep.")
                    : QString(),
         linkGone.isEmpty() ? QStringLiteral("The whole folder is on the external drive at ")
                                  + platform::inlineText(r.destination) + QLatin1Char('.')
                            : QString()});
}

// The link stands and the original is gone: deleted, or in the Trash when it was on
// its way there. Found there, it is recorded with where it is and told as the move
// would have told it. `linkGone` (see linkGoneNote) is told first; it and
// `somethingElse` (see somethingElseAsideNote) are kept.
Recovery finishDisposed(const MoveJournal::Record &r, const QString &linkGone = {}, const QString &somethingElse = {})
{
    const auto original = CopyOnDrive::parseIdentity(r.sourceIdentity);
    std::optional<QString> trashed =
        r.toTrash && original ? platform::trash::findTrashed(r.setAside, *original) : std::nullopt;
    if (trashed && !RecordedItems(r).originalAt(*trashed))
        trashed.reset();
    if (!trashed) {
        const QString told = r.deleting || !somethingElse.isEmpty() ? remainsNotFoundNote(r, linkGone, somethingElse)
                                                                    : linkGone;
        return finishRecord(r, std::nullopt, false, told, told);
    }
    // Told as the move would have told it, with where it is.
    QString warning = r.warning;
    warning.replace(platform::inlineText(trashedPlaceholder()), platform::inlineText(*trashed));
    if (!linkGone.isEmpty() && !warning.contains(linkGone))
        warning = MoveProgress::sentences({linkGone,
                                           QStringLiteral("What was left of the original is in the Trash at ")
                                               + platform::inlineText(*trashed) + QLatin1Char('.'),
                                           warning});
    warning = MoveProgress::sentences({warning, somethingElse});
    return finishRecord(r, trashed, false, warning, warning);
}

// Where the set-aside original went when it is no longer at its hidden name: another
// name in its folder (the user renamed it; a rename keeps its identity), or, when
// `lookInTrash`, the Trash.
struct Elsewhere
{
    QByteArray path;
    bool inTrash = false;
};
std::optional<Elsewhere> originalElsewhere(const MoveJournal::Record &r, bool lookInTrash)
{
    const auto identity = CopyOnDrive::parseIdentity(r.sourceIdentity);
    if (!identity)
        return std::nullopt;
    const RecordedItems items(r);
    const QByteArray folder = enc(parentOf(r.setAside));
    for (const QByteArray &name : platform::fs::listRawNames(folder, false).value_or(QList<QByteArray>())) {
        const QByteArray path = folder + '/' + name;
        if (items.originalAt(path))
            return Elsewhere{path, false};
    }
    if (const auto trashed = lookInTrash ? platform::trash::findTrashed(r.setAside, *identity) : std::nullopt) {
        if (items.originalAt(*trashed))
            return Elsewhere{enc(*trashed), true};
    }
    return std::nullopt;
}

// The user moved the set-aside original (or what a deletion cut short left of it) to
// `at`: it is theirs now and stays there, whatever the deletion had staged in it back
// in view. Told, and kept until dismissed, with where the whole folder is; none when
// there is nothing to tell (a whole original, nothing staged in it).
std::optional<Recovery> leftWhereMoved(const MoveJournal::Record &r, const Elsewhere &at, const QString &somethingElse)
{
    const platform::fs::StagedSettlement settled =
        platform::fs::settleStagedRemovals(at.path, platform::fs::StagedFate::putBackAll());
    if (!r.deleting && !settled.any())
        return std::nullopt;
    const QString path = QFile::decodeName(at.path);
    // What the deletion took: what the drive's copy has from before its link and this
    // lacks, named under where it is. Without the copy at hand, only that it may lack some.
    const bool copyAtHand = copyThere(r);
    const remains::Names deleted = r.deleting && copyAtHand
                                     ? remains::compare(path, r.destination, 0, linkedSince(r).value_or(0)).deleted
                                     : remains::Names{};
    const bool whole = !r.deleting || (copyAtHand && deleted.isEmpty());
    QString lacks;
    if (!whole)
        lacks = copyAtHand ? QStringLiteral("It lacks what was already deleted, which the copy on the external drive has: ")
                                 + deleted.joined(platform::inlineText(path)) + QLatin1Char('.')
                           : QStringLiteral("Halvery had begun deleting it, so it may lack files that the copy on the "
                                            "external drive has.");
    const QString notice = MoveProgress::sentences(
        {QStringLiteral("Halvery was interrupted while deleting the original of ") + platform::inlineText(r.source)
             + QStringLiteral(" after copying it to the external drive, and ")
             + (whole ? QStringLiteral("the original") : QStringLiteral("what was left of the original"))
             + QStringLiteral(" has since been moved to ") + (at.inTrash ? QStringLiteral("the Trash, at ") : QString())
             + platform::inlineText(path) + QStringLiteral(". Halvery left it there."),
         lacks, somethingElse,
         QStringLiteral("The whole folder is on the external drive at ") + platform::inlineText(r.destination)
             + QLatin1Char('.'),
         backInViewNote(settled)});
    return finishRecord(r, at.inTrash ? std::optional(path) : std::nullopt, !at.inTrash, notice, notice);
}

// The drive is there but the move's copy is not (see driveWithoutCopy): nothing is
// left to finish the move with, and the original, or what a deletion cut short left of
// it, holds the only copy of its files. It takes the item's path back in place of the
// move's own link (or where nothing is), whatever the deletion had taken out of view
// back in view in it; never over anything else at the path: then it stays where it
// is. One the user moved stays where they put it. Nothing is deleted, nor recorded as
// moved; the user is told where it is and what it lacks, until dismissed.
Recovery withoutCopy(const MoveJournal::Record &r, const QString &somethingElse)
{
    const RecordedItems items(r);
    const QString item = platform::inlineText(r.source);
    const QString original = r.deleting ? QStringLiteral("What was left of the original")
                                        : QStringLiteral("The original");
    QStringList told{
        (r.deleting ? QStringLiteral("Halvery was interrupted while deleting the original of ") + item
                          + QStringLiteral(" after copying it to the external drive")
                    : QStringLiteral("Halvery was interrupted after copying ") + item
                          + QStringLiteral(" to the external drive"))
        + QStringLiteral(", and that copy is no longer at ") + platform::inlineText(r.destination)
        + (platform::fs::existsNoFollow(r.destination) ? QStringLiteral(": something else is there now.")
                                                       : QStringLiteral("."))};
    const auto aside = items.originalAt(r.setAside);
    std::optional<Elsewhere> at = aside ? std::optional(Elsewhere{enc(r.setAside), false}) : originalElsewhere(r, true);
    Action action = Action::dropped;
    if (!at) {
        told << original + QStringLiteral(" is no longer at ") + platform::inlineText(r.setAside)
                    + QStringLiteral(" either, and Halvery can't tell where it went.");
        if (r.deleting)
            told << QStringLiteral("If you moved it elsewhere, the folders inside it whose names begin with "
                                   "\".halvery-removing-\" hold files Halvery had taken out of view to delete.");
    } else {
        // Back in view first, where it is: a file taken out of view under its own name
        // goes back to it.
        const platform::fs::StagedSettlement settled =
            platform::fs::settleStagedRemovals(at->path, platform::fs::StagedFate::putBackAll());
        const QString was = QFile::decodeName(at->path);
        QString now = was;
        if (aside) {
            const bool linked = items.linkAt(r.source);
            const platform::fs::InPlace placed =
                platform::fs::putInPlaceOfLink(enc(parentOf(r.setAside)), enc(QFileInfo(r.setAside).fileName()),
                                               enc(QFileInfo(r.source).fileName()), enc(r.destination), *aside);
            const bool folder = platform::fs::kindOf(placed == platform::fs::InPlace::done ? r.source : r.setAside)
                             == platform::fs::Kind::Directory;
            if (placed == platform::fs::InPlace::done) {
                now = r.source;
                action = Action::putBack;
                told << original + QStringLiteral(" is back at ") + item
                            + (linked ? QStringLiteral(", in place of the link to that copy.") : QStringLiteral("."));
            } else {
                told << original + QStringLiteral(" is still at ") + MoveProgress::placeNamed(r.setAside, folder)
                            + (placed == platform::fs::InPlace::taken
                                   ? QStringLiteral(", since something else is at ") + item + QStringLiteral(" now.")
                                   : QStringLiteral(": Halvery couldn't put it back at ") + item + QLatin1Char('.'));
            }
        } else if (at->inTrash) {
            // Sent there by the move itself, or by the user since.
            told << original + QStringLiteral(" is in the Trash, at ") + platform::inlineText(was) + QLatin1Char('.');
        } else {
            told << original + QStringLiteral(" has since been moved to ") + platform::inlineText(was)
                        + QStringLiteral(". Halvery left it there.");
        }
        told << backInViewNote(settled, was, now);
    }
    told << somethingElse;
    // The deletion keeps no list of what it took: what went is not named.
    if (r.deleting)
        told << QStringLiteral("The files Halvery deleted before the interruption, if any, are missing from it, and their "
                               "only copy was the one on the external drive. Halvery keeps no list of the files it "
                               "deletes, so it can't tell which ones they were.");
    else
        told << QStringLiteral("Whatever was saved through the link after the move went into that copy, not into the "
                               "original.");
    const QString notice = MoveProgress::sentences(told);
    const QUuid itemId = recordedItem(r).value_or(settledItemId(r));
    const MoveRecording::Stored stored = MoveRecording::finish(r, std::nullopt, itemId, notice);
    return {r, action,
            MoveProgress::sentences({notice, MoveRecording::notSavedNote(stored, QStringLiteral("the move of ") + item)}),
            stored.all(), {}};
}

Recovery repairMoveSteps(FileOperations &ops, MoveJournal::Record r, QString &told)
{
    const RecordedItems items(r);
    auto ended = [&r](Action action) {
        MoveJournal::remove(r.id);
        return Recovery{r, action, {}, false, {}};
    };
    auto kept = [&r] { return Recovery{r, Action::keptForLater, {}, false, {}}; };
    // Not as its own move left it: nothing is touched, and the user is told, once.
    auto heldBack = [&r] {
        QString notice = RecordedItems::holdBack(r);
        return Recovery{r, Action::heldBack, std::move(notice), false, {}};
    };
    // The original is at its path: what the move made on the drive is surplus, unless
    // its link stood and something was written through it.
    auto dropSurplusCopy = [&](Action action) {
        if (r.phase != Phase::undoing)
            r.phase = Phase::copying;
        switch (removeOwnCopy(ops, r, &told)) {
        case CopyRemoval::removed:
            return ended(action);
        case CopyRemoval::notOwn:
            return heldBack();
        case CopyRemoval::keptChanged: {
            Recovery told = ended(action);
            told.notice = copyKeptNotice(r);
            return told;
        }
        case CopyRemoval::driveAway:
        case CopyRemoval::failed:
            break;
        }
        MoveJournal::put(r); // removed once its drive is back
        return kept();
    };

    if (!items.pathsFit())
        return heldBack();
    if (r.phase == Phase::copying)
        return dropSurplusCopy(Action::dropped);
    const bool originalInPlace = items.originalAt(r.source).has_value();
    // An undo cut short: the original is back and the move's link stands beside it
    // under the set-aside name. The undo is finished.
    if (originalInPlace) {
        if (const auto link = items.ownLinkAt(r.setAside)) {
            if (!ops.removeFile(enc(r.setAside), link->identity))
                return kept();
            return dropSurplusCopy(Action::putBack);
        }
    }
    // Something is at the hidden name that is not the original: another user's, or
    // made there since. Before the link stood, the original may be nowhere else: the
    // record is held back. After, the drive's copy is whole: what is there is left as it
    // is and told, and the move goes on as if nothing were there.
    const QString somethingElse = platform::fs::existsNoFollow(r.setAside) && !items.originalAt(r.setAside)
                                    ? somethingElseAsideNote(r)
                                    : QString();
    if (!somethingElse.isEmpty() && r.phase != Phase::linked)
        return heldBack();
    // The copy is gone from its drive: nothing is finished with it, and nothing waits for it.
    if (r.phase == Phase::linked && driveWithoutCopy(r))
        return withoutCopy(r, somethingElse);
    // An outright deletion of the original cut short left the file it was at staged:
    // unwritten since its check, it goes as meant while the drive's copy has it, edited
    // through the link or not; one written since is back in view (and the original,
    // changed, is kept). Nothing is looked for inside what is not the original.
    QSet<QByteArray> removedNow; // what this start finished off of a deletion cut short
    if (r.phase == Phase::linked) {
        const QList<platform::fs::StagedSettlement::Gone> keptInTrash = settleJournaled(
            r, r.setAside,
            platform::fs::StagedFate::asCheckedWith(copyThere(r) ? enc(r.destination) : QByteArray(), r.settledAt),
            somethingElse.isEmpty() ? platform::fs::StagedIn::itemAndTree : platform::fs::StagedIn::itemOnly,
            &removedNow);
        told = keptWithoutCounterpartNote(QStringLiteral("the original of ") + platform::inlineText(r.source),
                                          QStringLiteral("the copy on the external drive"), keptInTrash, r.setAside,
                                          r.source);
    }

    const bool linked = items.linkAt(r.source);
    // Looked at after the settlement, which may have put a single file back at its name.
    if (const auto original = items.originalAt(r.setAside)) {
        if (linked && copyThere(r))
            return finishLinkedMove(ops, r, *original, removedNow);
        // The link stands but its copy is out of reach (the drive is not plugged in):
        // the copy may hold what was written through the link and the original may be
        // half disposed of. Wait for the drive.
        if (linked)
            return kept();
        // A deletion had begun: what is left lacks files, and never takes the item's
        // place as if it were whole. The move is finished, and told, once the drive's
        // copy is reachable; until then the Moves tab tells where each part is.
        if (r.deleting)
            return copyThere(r) ? finishLinkedMove(ops, r, *original, removedNow, linkGoneNote(r)) : kept();
        if (platform::fs::existsNoFollow(r.source) || !ops.rename(enc(r.setAside), enc(r.source)))
            return kept(); // something else stands at the original path
        // The link was taken away by hand: the original is back. After a link the copy
        // may be the only whole one, so it stays.
        if (r.phase != Phase::settingAside)
            return ended(Action::putBack);
        return dropSurplusCopy(Action::putBack);
    }
    if (r.phase == Phase::linked) {
        // Moved by the user, under another name beside (maybe its own) or, once a
        // deletion began, to the Trash: it stays theirs, nothing in it hidden.
        if (const auto at = originalElsewhere(r, r.deleting && !r.toTrash)) {
            if (auto recovery = leftWhereMoved(r, *at, somethingElse))
                return *recovery;
        }
        if (!linked && r.deleting)
            return finishDisposed(r, linkGoneNote(r), somethingElse);
    }
    if (linked) // disposed of already; only the history entry may be missing
        return finishDisposed(r, {}, somethingElse);
    if (!somethingElse.isEmpty()) // neither the link nor the original stands: nothing tells where things are
        return heldBack();
    // The original never left, was put back, or an undo had removed its link.
    if (originalInPlace && r.phase != Phase::linked)
        return dropSurplusCopy(r.phase == Phase::undoing ? Action::putBack : Action::dropped);
    return ended(Action::dropped);
}

// Finishes or undoes the move `r` as its journal record and the disk tell.
Recovery repairMove(FileOperations &ops, MoveJournal::Record r)
{
    QString told;
    Recovery recovery = repairMoveSteps(ops, std::move(r), told);
    recovery.alsoTold = told;
    return recovery;
}

} // namespace

FolderMover::FolderMover(std::shared_ptr<FileOperations> ops)
    : m_ops(orStandard(std::move(ops)))
{
}

QCoro::Task<> FolderMover::move(QString source, QString destinationFolder, bool deleteOriginal,
                                ProgressHandler progress) const
{
    // The work lives in a free coroutine holding its own copies, so this object may
    // be gone before the move ends.
    return runMove(m_ops, std::move(source), std::move(destinationFolder), deleteOriginal, std::move(progress));
}

qint64 FolderMover::freeSpace(const QString &path) const
{
    return m_ops->freeSpace(path).value_or(0);
}

qint64 FolderMover::allocatedSize(const QString &path)
{
    return walker::allocatedSize(path);
}

TreeMirror::Result FolderMover::copyItem(const QString &from, const QString &to, FileOperations &ops)
{
    return TreeMirror::copyItem(ops, from, to);
}

QCoro::Task<VerificationReport> FolderMover::verify(QString source, QString copy, qint64 copyStartedAtNs) const
{
    auto verifying = QtConcurrent::run(&FolderMover::verifyBlocking, m_ops, source, copy, copyStartedAtNs,
                                       std::shared_ptr<TreeMirror::CopiedEntries>());
    co_return co_await verifying;
}

VerificationReport FolderMover::verifyBlocking(std::shared_ptr<FileOperations> ops, QString source, QString copy,
                                               qint64 copyStartedAtNs, std::shared_ptr<TreeMirror::CopiedEntries> made)
{
    return TreeMirror::verify(*ops, source, copy, copyStartedAtNs, made.get());
}

QString FolderMover::verificationDetail(const VerificationReport &report)
{
    QStringList names;
    for (int i = 0; i < report.mismatches.size() && i < 3; ++i)
        names << QFileInfo(report.mismatches.at(i)).fileName();
    QString detail = QString::number(report.mismatches.size()) + QStringLiteral(" of ")
                   + QString::number(report.checkedFiles) + QStringLiteral(" files couldn't be copied: ")
                   + names.join(QStringLiteral(", "));
    if (report.mismatches.size() > 3)
        detail += QStringLiteral(", ") + QChar(0x2026);
    return detail;
}

QString FolderMover::setAsideName(const QString &name) { return hiddenName(name, setAsideTag); }

QString FolderMover::copyingName(const QString &name) { return hiddenName(name, copyingTag); }

bool FolderMover::isMoving(const QString &source)
{
    return movingSources().contains(QDir::cleanPath(QFileInfo(source).absoluteFilePath()));
}

QList<FolderMover::Recovery> FolderMover::recoverInterruptedMoves(std::shared_ptr<FileOperations> ops)
{
    ops = orStandard(std::move(ops));
    QList<Recovery> out;
    for (const MoveJournal::Record &r : MoveJournal::load()) {
        // A record left to store what a finished move told is MoveRecording's.
        if (r.operation == MoveJournal::Record::Operation::move && !r.heldBack && r.phase != Phase::recording)
            out << repairMove(*ops, r);
    }
    return out;
}
