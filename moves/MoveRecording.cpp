#include "moves/MoveRecording.h"

#include "core/CleanupHistoryStore.h"
#include "moves/MoveWarnings.h"
#include "moves/SymlinkInventory.h"
#include "platform/InlineText.h"
#include "platform/UserDefaults.h"

#include <QSet>

namespace MoveRecording {

namespace {

using Record = MoveJournal::Record;

// Records finished in this run that still wait for a save: only they are settled by
// what this run saved. A record left by an earlier run is stored again by
// recoverPending first.
QSet<QUuid> &finishedHere()
{
    static QSet<QUuid> ids;
    return ids;
}

std::optional<CleanupHistoryEntry> entryHolding(const QUuid &itemId)
{
    for (const CleanupHistoryEntry &entry : CleanupHistoryStore::shared().entries()) {
        for (const auto &item : entry.items) {
            if (item.id == itemId)
                return entry;
        }
    }
    return std::nullopt;
}

QString whatOf(const Record &r)
{
    return (r.operation == Record::Operation::move ? QStringLiteral("the move of ") : QStringLiteral("the bring-back of "))
         + platform::inlineText(r.source);
}

} // namespace

Stored finish(Record record, std::optional<CleanupHistoryEntry> entry, const QUuid &itemId, const QString &warning)
{
    Stored stored;
    CleanupHistoryStore &history = CleanupHistoryStore::shared();
    // One recorded earlier in this run (or found on disk) may not be saved yet either.
    const auto held = entryHolding(itemId);
    if (held)
        entry = held;
    const bool bringBack = record.operation == Record::Operation::bringBack;
    const bool defaultsTouched = bringBack || !warning.isEmpty();

    // What is to be stored goes into the journal first: a crash during the saves below
    // loses neither the entry (with where the original went) nor the warning, and the
    // next start stores them. Should even this fail, the record stays as the operation
    // left it, and the next start finishes the operation from there.
    Record left = record;
    left.phase = Record::Phase::recording;
    left.itemId = itemId;
    left.entry = entry;
    left.defaultsPending = defaultsTouched;
    left.warning = warning;
    left.toTrash = false;
    const bool journaled = bool(MoveJournal::put(left));

    if (entry && !held)
        history.record(*entry);
    stored.historySaved = !entry || history.isSaved();
    stored.diskFull = !stored.historySaved && history.lastSaveFoundDiskFull();

    if (bringBack)
        SymlinkInventory::markBroughtBack(itemId);
    // What a move tells (at its end, or at a start that settled it) is all that holds of
    // it now; a bring-back's warning follows the move's.
    if (!warning.isEmpty())
        bringBack ? MoveWarnings::keep(itemId, warning) : MoveWarnings::replace(itemId, warning);
    auto &defaults = platform::UserDefaults::standard();
    stored.defaultsSaved = !defaultsTouched || defaults.isSaved();
    stored.diskFull = stored.diskFull || (!stored.defaultsSaved && defaults.lastWriteFoundDiskFull());

    if (stored.all()) {
        MoveJournal::remove(record.id);
        return stored;
    }
    finishedHere().insert(record.id);
    // Only what is still not on disk stays in it.
    Record rest = left;
    if (stored.historySaved)
        rest.entry.reset();
    rest.defaultsPending = !stored.defaultsSaved;
    if (!journaled || rest != left)
        MoveJournal::put(rest);
    return stored;
}

QString notSavedNote(const Stored &stored, const QString &what)
{
    if (stored.all())
        return {};
    return QStringLiteral("Halvery couldn't save its record of ") + what
         + (stored.diskFull ? QStringLiteral(", because the disk that holds your home folder is full")
                            : QString())
         + QStringLiteral(". It keeps it in its list of moves in progress and saves it the next time it starts, once "
                          "there is space.");
}

QStringList recoverPending()
{
    QStringList notices;
    for (const Record &r : MoveJournal::load()) {
        if (r.phase != Record::Phase::recording || r.heldBack)
            continue;
        // A warning already saved was maybe dismissed since: only one never saved is kept.
        const QString warning = r.defaultsPending ? r.warning : QString();
        const Stored stored = finish(r, r.entry, r.itemId, warning);
        if (!stored.defaultsSaved && !warning.isEmpty())
            notices << warning;
        notices << notSavedNote(stored, whatOf(r));
    }
    notices.removeAll(QString());
    return notices;
}

void settle()
{
    // Nothing waits in this run (as nearly always): the journal is not even read.
    if (finishedHere().isEmpty())
        return;
    const bool historySaved = CleanupHistoryStore::shared().isSaved();
    const bool defaultsSaved = platform::UserDefaults::standard().isSaved();
    if (!historySaved && !defaultsSaved)
        return;
    for (const Record &r : MoveJournal::load()) {
        if (r.phase != Record::Phase::recording || !finishedHere().contains(r.id))
            continue;
        Record left = r;
        if (historySaved)
            left.entry.reset();
        if (defaultsSaved)
            left.defaultsPending = false;
        if (!left.entry && !left.defaultsPending) {
            if (MoveJournal::remove(r.id))
                finishedHere().remove(r.id);
        } else if (left != r) {
            MoveJournal::put(left);
        }
    }
}

} // namespace MoveRecording
