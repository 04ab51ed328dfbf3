#include "MovesController.h"

#include "core/CleanupHistoryStore.h"
#include "moves/MoveProgress.h"
#include "platform/FileSystem.h"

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
    if (m_inventory) {
        disconnect(m_inventory, nullptr, this, nullptr);
        m_inventory->recordModel()->setActionStatus(nullptr);
    }
    m_inventory = inventory;
    if (m_inventory) {
        m_inventory->recordModel()->setActionStatus(&m_bringBacks);
        connect(m_inventory, &SymlinkInventory::recordsChanged, this, &MovesController::figuresChanged);
    }
    emit inventoryChanged();
    emit figuresChanged();
}

void MovesController::setOffload(OffloadScanner *offload)
{
    if (offload == m_offload)
        return;
    m_offload = offload;
    emit offloadChanged();
}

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

QString MovesController::broughtBackMessage()
{
    return tr("Brought back. Original location is the real folder again — external copy moved to Trash as a safety net.");
}

QString MovesController::broughtBackMessage(const SymlinkInventory::Outcome &outcome)
{
    using Fate = SymlinkInventory::Outcome::CopyFate;
    const QString home = tr("Brought back. Original location is the real folder again.");
    switch (outcome.copyFate) {
    case Fate::trashed:
        break;
    case Fate::kept:
        return home + QLatin1Char(' ') + outcome.copyKept;
    case Fate::later:
        return home + QLatin1Char(' ')
             + tr("The external copy isn't in the Trash yet: the next time Halvery starts with the drive connected, "
                  "it goes there, or stays on the drive if files in it changed after they were copied back.");
    }
    return broughtBackMessage();
}

bool MovesController::bringBack(const QString &recordId)
{
    const auto r = record(recordId);
    if (!r || !m_bringBacks.begin(recordId))
        return false;
    // One message for the whole tab: a new bring-back hides the last one.
    m_bringBacks.clearResults();
    runBringBack(*r);
    return true;
}

QCoro::Task<> MovesController::runBringBack(SymlinkRecord record)
{
    QPointer<MovesController> self(this);
    QPointer<SymlinkInventory> inventory(m_inventory);
    SymlinkInventory::Outcome outcome{BringBackError::externalMissing(), {}};
    if (inventory) {
        auto bringing = inventory->bringBackOutcome(record);
        outcome = co_await bringing;
    }
    if (!self)
        co_return;
    const QString key = record.id.toString(QUuid::WithoutBraces);
    m_bringBacks.clearResults();
    if (outcome.error) {
        m_bringBacks.finish(key, RowActionStatus::Result{outcome.error->errorDescription(), false});
        co_return;
    }
    // The folder is home either way; what the internal disk could not hold is said too.
    // A copy left on the drive is told as a warning: it may hold the only newer
    // versions of some files, and nothing will take it away by itself.
    // So are programs still working in the drive's copy: what they write goes there.
    const QString message
        = MoveProgress::sentences({broughtBackMessage(outcome), outcome.programsNote(record.originalPath, record.externalPath),
                                   MoveProgress::metadataNote(outcome.metadataNotKept)});
    const bool plain = outcome.copyFate != SymlinkInventory::Outcome::CopyFate::kept && outcome.programs.isEmpty();
    m_bringBacks.finish(key, RowActionStatus::Result{message, true, !plain});
}

void MovesController::dismiss(const QString &recordId)
{
    const auto r = record(recordId);
    if (!r || !m_inventory)
        return;
    m_inventory->history().removeItem(r->id);
    m_inventory->refreshNow();
}

void MovesController::dismissUnfinished(const QString &id)
{
    if (m_inventory)
        m_inventory->dismissUnfinished(id);
}

void MovesController::scan()
{
    if (m_offload)
        m_offload->scan();
}

void MovesController::afterMoveSheetClosed() { followUpMoveSheet(); }

QCoro::Task<> MovesController::followUpMoveSheet()
{
    QPointer<MovesController> self(this);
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
        const QList<OffloadCandidate> snapshot = kept;
        for (const auto &c : snapshot) {
            if (platform::fs::isSymlink(c.path()))
                kept.removeIf([&c](const OffloadCandidate &o) { return o.path() == c.path(); });
        }
        m_offload->setCandidates(kept);
    }
    emit moveSheetFollowUpDone();
}
