/*
 * Connects a SymlinkInventory, an OffloadScanner and a SettingsSaver to the Moves tab in QML. The
 * figures are counted again from the inventory's records on every read, and figuresChanged is
 * re-emitted whenever the inventory reports new records. Bring-backs run as coroutines, and their
 * in-progress ids and outcomes are kept in m_bringBacks. That store is handed to the inventory's
 * record model as its action status, so the list rows show it. Warnings kept by MoveWarnings are
 * laid into the same store wherever no newer result exists. A dismissal that does not reach the
 * disk sets a wait flag, and updateDismissalNote turns the flags into the note until a later save
 * clears them.
 */
#include "MovesController.h"

#include "core/CleanupHistoryStore.h"
#include "moves/MoveProgress.h"
#include "moves/MoveWarnings.h"
#include "platform/FileSystem.h"
#include "platform/UserDefaults.h"

#include <QUuid>
#include <algorithm>

MovesController::MovesController(QObject *parent)
    : QObject(parent)
{
}

void MovesController::setInventory(SymlinkInventory *inventory)
{
    if (inventory == m_inventory)
        return;
    // The old inventory is detached completely, including the record model's pointer to
    // m_bringBacks, so an inventory this controller no longer holds never shows its bring-back
    // status.
    if (m_inventory) {
        disconnect(m_inventory, nullptr, this, nullptr);
        m_inventory->recordModel()->setActionStatus(nullptr);
    }
    m_inventory = inventory;
    if (m_inventory) {
        m_inventory->recordModel()->setActionStatus(&m_bringBacks);
        connect(m_inventory, &SymlinkInventory::recordsChanged, this, &MovesController::figuresChanged);
        connect(m_inventory, &SymlinkInventory::recordsChanged, this, &MovesController::showKeptWarnings);
        // Kept warnings are laid in straight away, rather than waiting for the next
        // recordsChanged.
        showKeptWarnings();
    }
    // Both signals fire even when the new inventory is null, so the figures in QML drop to zero.
    emit inventoryChanged();
    emit figuresChanged();
}

// If the object is not a SettingsSaver, qobject_cast gives null, and that clears the saver just as
// a null argument would.
void MovesController::setSettingsSaverObject(QObject *saver)
{
    auto *typed = qobject_cast<SettingsSaver *>(saver);
    if (typed == m_saver)
        return;
    if (m_saver)
        disconnect(m_saver, nullptr, this, nullptr);
    m_saver = typed;
    if (m_saver)
        connect(m_saver, &SettingsSaver::savedChanged, this, &MovesController::updateDismissalNote);
    emit settingsSaverChanged();
    // Runs the note again so that any settings reason it quotes comes from the new saver.
    updateDismissalNote();
}

void MovesController::setOffload(OffloadScanner *offload)
{
    if (offload == m_offload)
        return;
    m_offload = offload;
    emit offloadChanged();
}

// Records that need attention count too, not only active ones. For example, records of 10, 20
// (brought back) and 5 bytes give 15.
qint64 MovesController::spaceFreed() const
{
    qint64 sum = 0;
    if (m_inventory) {
        for (const auto &r : m_inventory->records()) {
            if (r.status != SymlinkRecord::Status::broughtBack)
                sum += r.bytes;
        }
    }
    return sum;
}

int MovesController::activeCount() const
{
    if (!m_inventory)
        return 0;
    const auto &records = m_inventory->records();
    return int(std::count_if(records.cbegin(), records.cend(),
                             [](const SymlinkRecord &r) { return r.status == SymlinkRecord::Status::active; }));
}

// This count, activeCount and the brought-back records together add up to the number of records.
int MovesController::needsAttention() const
{
    if (!m_inventory)
        return 0;
    const auto &records = m_inventory->records();
    return int(std::count_if(records.cbegin(), records.cend(), [](const SymlinkRecord &r) {
        return r.status != SymlinkRecord::Status::active && r.status != SymlinkRecord::Status::broughtBack;
    }));
}

void MovesController::refresh()
{
    if (m_inventory)
        m_inventory->refreshNow();
}

// This is a linear scan per call. An unparsable id becomes a null QUuid, which can only match a
// record whose id is null.
std::optional<SymlinkRecord> MovesController::record(const QString &recordId) const
{
    if (!m_inventory)
        return std::nullopt;
    const QUuid id = QUuid::fromString(recordId);
    for (const auto &r : m_inventory->records()) {
        if (r.id == id)
            return r;
    }
    return std::nullopt;
}

void MovesController::showKeptWarnings()
{
    if (!m_inventory)
        return;
    // Warnings for records no longer in the inventory are skipped. Each warning shown is finished
    // with both flags set, the same pair runBringBack sets for an error-free outcome that warns.
    const QList<MoveWarnings::Warning> kept = MoveWarnings::all();
    for (const MoveWarnings::Warning &w : kept) {
        const QString key = w.id.toString(QUuid::WithoutBraces);
        // A result of this session says more (or the same): it stays.
        if (!record(key) || m_bringBacks.isWorking(key) || m_bringBacks.hasResult(key))
            continue;
        m_bringBacks.finish(key, RowActionStatus::Result{w.message, true, true});
    }
}

// Returns false and starts nothing when the record is unknown or when m_bringBacks.begin refuses
// the id.
bool MovesController::bringBack(const QString &recordId)
{
    const auto r = record(recordId);
    if (!r || !m_bringBacks.begin(recordId))
        return false;
    // One message for the whole tab: a new bring-back hides the last one, but for the
    // warnings the user has not dismissed yet.
    m_bringBacks.clearResults();
    // Clearing also drops the kept warnings, so they are laid back in before the run starts.
    showKeptWarnings();
    // The returned task is not awaited: the coroutine runs on its own and reports only through
    // m_bringBacks.
    runBringBack(*r);
    return true;
}

// The record is taken by value, so the coroutine frame holds its own copy across the suspension.
QCoro::Task<> MovesController::runBringBack(SymlinkRecord record)
{
    // These guards let the code detect that the controller or the inventory was destroyed while
    // the coroutine was suspended.
    QPointer<MovesController> self(this);
    QPointer<SymlinkInventory> inventory(m_inventory);
    // Without an inventory, the outcome stays the externalMissing error, so the row ends with a
    // failure message instead of staying in progress.
    SymlinkInventory::Outcome outcome{BringBackError::externalMissing(), {}};
    if (inventory) {
        auto bringing = inventory->bringBackOutcome(record);
        outcome = co_await bringing;
    }
    // If the controller was destroyed during the await, its members must not be touched, so the
    // coroutine returns here.
    if (!self)
        co_return;
    const QString key = record.id.toString(QUuid::WithoutBraces);
    // Clearing again drops any results finished by other bring-backs in the meantime, which keeps
    // a single message on the tab.
    m_bringBacks.clearResults();
    // A copy left on the drive, or programs (maybe unseen) still writing to it, is told
    // as a warning, kept until dismissed (see MoveWarnings).
    m_bringBacks.finish(key, RowActionStatus::Result{outcome.message(record.originalPath, record.externalPath),
                                                     !outcome.error, !outcome.error && outcome.warns()});
    showKeptWarnings();
}

void MovesController::dismiss(const QString &recordId)
{
    const auto r = record(recordId);
    if (!r || !m_inventory)
        return;
    // Its warning goes with it: the user has seen the card that showed it.
    const bool warningSaved = MoveWarnings::forget(r->id);
    // The history entry is removed even if forgetting the warning failed to save; each part that
    // failed is reported on its own.
    CleanupHistoryStore &history = m_inventory->history();
    history.removeItem(r->id);
    dismissalNotSaved(!warningSaved, !history.isSaved());
    // Rebuilds the inventory's records after the history change.
    m_inventory->refreshNow();
}

void MovesController::dismissWarning(const QString &recordId)
{
    // A malformed id does nothing. The on-screen result is cleared only if it is a warning, so an
    // error shown for the same record stays.
    const QUuid id = QUuid::fromString(recordId);
    if (id.isNull())
        return;
    dismissalNotSaved(!MoveWarnings::forget(id), false);
    if (m_bringBacks.result(recordId).value_or(RowActionStatus::Result()).warning)
        m_bringBacks.clear(recordId);
}

// A false return from the inventory counts as a settings-side save that has not landed yet.
void MovesController::dismissUnfinished(const QString &id)
{
    if (m_inventory)
        dismissalNotSaved(!m_inventory->dismissUnfinished(id), false);
}

// The flags are sticky: passing false never clears one. Only updateDismissalNote clears a flag,
// once it sees the matching store saved.
void MovesController::dismissalNotSaved(bool settingsWait, bool historyWait)
{
    m_settingsDismissalWaits = m_settingsDismissalWaits || settingsWait;
    // The history signal is connected only when the first history wait begins, and
    // Qt::UniqueConnection also prevents a duplicate connection.
    if (historyWait && !m_historyDismissalWaits && m_inventory)
        connect(&m_inventory->history(), &CleanupHistoryStore::lastSaveErrorChanged, this,
                &MovesController::updateDismissalNote, Qt::UniqueConnection);
    m_historyDismissalWaits = m_historyDismissalWaits || historyWait;
    updateDismissalNote();
}

void MovesController::updateDismissalNote()
{
    if (m_settingsDismissalWaits && platform::UserDefaults::standard().isSaved())
        m_settingsDismissalWaits = false;
    const CleanupHistoryStore &history = CleanupHistoryStore::shared();
    if (m_historyDismissalWaits && history.isSaved())
        m_historyDismissalWaits = false;
    // The precedence is a full disk during history saving, then the settings reason, then the
    // plain history failure. For example, a settings wait with an empty saver reason and history
    // already saved gives "the settings file could not be written".
    QString reason;
    if (m_historyDismissalWaits && history.lastSaveFoundDiskFull())
        reason = SettingsSaver::diskFullReason();
    else if (m_settingsDismissalWaits)
        reason = m_saver && !m_saver->reason().isEmpty() ? m_saver->reason()
                                                         : QStringLiteral("the settings file could not be written");
    else if (m_historyDismissalWaits)
        reason = QStringLiteral("the history file could not be written");
    const QString note = reason.isEmpty()
                           ? QString()
                           : QStringLiteral("Your dismissal isn't saved yet: ") + reason
                                 + QStringLiteral(". If Halvery can't save it before it quits, what you dismissed will "
                                                  "show again the next time it starts.");
    // The signal fires only when the text changes, so repeated saves leave QML bindings untouched.
    if (note == m_dismissalNote)
        return;
    m_dismissalNote = note;
    emit dismissalNoteChanged();
}

void MovesController::scan()
{
    if (m_offload)
        m_offload->scan();
}

// Starts the coroutine without awaiting it; moveSheetFollowUpDone signals when it ends.
void MovesController::afterMoveSheetClosed() { followUpMoveSheet(); }

QCoro::Task<> MovesController::followUpMoveSheet()
{
    QPointer<MovesController> self(this);
    // The inventory refresh is awaited before the candidates are pruned.
    if (m_inventory) {
        auto refreshing = m_inventory->refresh();
        co_await refreshing;
    }
    if (!self)
        co_return;
    if (m_offload) {
        // Read afresh from the disk: the folder just moved is a link now, and so is any
        // other that was moved meanwhile.
        QList<OffloadCandidate> kept = m_offload->candidates();
        // The loop walks a snapshot because kept changes inside it. removeIf drops every candidate
        // with the matching path, so duplicates go together.
        const QList<OffloadCandidate> snapshot = kept;
        for (const auto &c : snapshot) {
            if (platform::fs::isSymlink(c.path()))
                kept.removeIf([&c](const OffloadCandidate &o) { return o.path() == c.path(); });
        }
        m_offload->setCandidates(kept);
    }
    // Emitted even when there is no inventory or scanner, but not if the controller was destroyed.
    emit moveSheetFollowUpDone();
}
