/*
 * Drives one move of one item to an external drive and turns its state into text for the
 * interface. start() hands off to the run() coroutine, which looks up or asks for the drive's
 * access scope and then calls the mover with the delete-immediately setting. Each report from the
 * mover goes through applyProgress(): it stores the report, ends the working state on a done or
 * failed report, keeps a done report in m_moved, and emits changed(). The readers build their text
 * from m_progress and m_moved. Separately, findPrograms() lists the programs using the item on the
 * work pool and emits changed() only when that list differs.
 */
#include "app/MoveRun.h"

#include "core/ByteFormatter.h"
#include "core/SettingsStore.h"
#include "core/WorkPool.h"
#include "moves/ExternalDestinationStore.h"
#include "moves/ScopedURL.h"
#include "moves/ProgramsHolding.h"
#include "platform/InlineText.h"
#include "platform/ProgramsUsing.h"

#include <QFileInfo>
#include <QtConcurrent>
#include <QCoro/QCoroFuture>

// An empty mover is replaced by the real folder mover over null operations, so m_mover always
// holds a callable when run() calls it.
MoveRun::MoveRun(QString itemPath, qint64 itemBytes, ExternalDestinationStore *destinations, Mover mover,
                 QObject *parent)
    : QObject(parent)
    , m_itemPath(std::move(itemPath))
    , m_itemBytes(itemBytes)
    , m_destinations(destinations)
    , m_mover(mover ? std::move(mover) : folderMover({}))
{
}

MoveRun::~MoveRun() = default;

MoveRun::Mover MoveRun::folderMover(std::shared_ptr<FileOperations> ops)
{
    // Each call builds a new FolderMover for that one move, sharing only the captured ops with
    // other moves.
    return [ops](QString source, QString destinationFolder, bool deleteOriginal, FolderMover::ProgressHandler progress) {
        // The mover keeps its own copies: it may go as soon as the move has begun.
        return FolderMover(ops).move(std::move(source), std::move(destinationFolder), deleteOriginal,
                                     std::move(progress));
    };
}

QString MoveRun::phase() const
{
    // Before any start there is no report, so the phase reads as empty.
    if (!m_progress)
        return {};
    switch (m_progress->kind) {
    case MoveProgress::Kind::copying:
        return QStringLiteral("copying");
    case MoveProgress::Kind::done:
        return QStringLiteral("done");
    case MoveProgress::Kind::failed:
        return QStringLiteral("failed");
    case MoveProgress::Kind::planning:
        return QStringLiteral("planning");
    case MoveProgress::Kind::verifying:
        return QStringLiteral("verifying");
    case MoveProgress::Kind::creatingSymlink:
        return QStringLiteral("creatingSymlink");
    case MoveProgress::Kind::finalizing:
        return QStringLiteral("finalizing");
    }
    // Reached only for a kind value outside the listed cases.
    return {};
}

QString MoveRun::progressText(const MoveProgress &progress)
{
    switch (progress.kind) {
    case MoveProgress::Kind::planning:
        return tr("Preparing…");
    case MoveProgress::Kind::copying:
        return tr("Copying %1 of %2").arg(formatBytes(progress.bytesCopied), formatBytes(progress.totalBytes));
    case MoveProgress::Kind::verifying:
        return tr("Verifying the copy…");
    case MoveProgress::Kind::creatingSymlink:
        return tr("Creating the symlink…");
    case MoveProgress::Kind::finalizing:
        return tr("Finalizing…");
    case MoveProgress::Kind::done:
        return tr("Done.");
    case MoveProgress::Kind::failed:
        // A failed report that carries no error gives an empty status line.
        return progress.error ? progress.error->errorDescription() : QString();
    }
    return {};
}

QString MoveRun::explanation() const
{
    // Only a done report holds the original's fate and the not-saved note, so there is nothing to
    // explain before success.
    if (!m_moved)
        return {};
    return MoveProgress::sentences(
        {tr("Apps will keep finding the data at the original path."), m_moved->originalFate(), m_moved->notSavedNote});
}

QString MoveRun::programsInUseNote() const
{
    // After success this note is dropped, and programsNote() reports from the done report instead.
    if (m_programsInUse.isEmpty() || m_moved)
        return {};
    const QString name = platform::inlineText(QFileInfo(m_itemPath).fileName());
    const QString clause = ProgramsHolding::clause(m_programsInUse, name);
    // isOne picks the singular wording ("Quit it") over the plural ("Quit them").
    if (ProgramsHolding::isOne(m_programsInUse))
        return tr("%1. Quit it before you move it: what it writes after the move goes to the original, not to the "
                  "external drive.")
            .arg(clause);
    return tr("%1. Quit them before you move it: what they write after the move goes to the original, not to the "
              "external drive.")
        .arg(clause);
}

void MoveRun::lookForPrograms()
{
    // Not awaited: the note appears when the answer does.
    findPrograms();
}

QCoro::Task<> MoveRun::findPrograms()
{
    // The guard lets the coroutine see whether the run was destroyed while the work pool looked;
    // if it was, no member may be touched after the await.
    QPointer<MoveRun> self(this);
    auto looking = QtConcurrent::run(workPool(), &platform::processes::programsUsing, m_itemPath);
    const QList<platform::processes::Program> found = co_await looking;
    // Emitting only for a different list keeps repeated looks from signalling a change that did
    // not happen.
    if (self && found != m_programsInUse) {
        m_programsInUse = found;
        emit changed();
    }
}

bool MoveRun::start(const QVariant &drive)
{
    // An empty or differently typed value starts nothing and returns false.
    if (!drive.canConvert<ExternalDrive>())
        return false;
    return start(drive.value<ExternalDrive>());
}

bool MoveRun::start(const ExternalDrive &drive)
{
    // Refuses a second concurrent run and any move after success; a failed move leaves both unset,
    // so the user can try again.
    if (m_working || m_moved)
        return false;
    // Not awaited: the move runs to its end whoever watches it.
    run(drive);
    return true;
}

QCoro::Task<> MoveRun::run(ExternalDrive drive)
{
    QPointer<MoveRun> self(this);
    // Working and a planning report are set before any await, so the sheet shows the move at once
    // and a second start() is refused meanwhile.
    m_working = true;
    m_progress = MoveProgress::planning();
    emit changed();

    // An existing scope is used without asking; without a store, scope stays null and the move
    // fails below.
    std::shared_ptr<ScopedURL> scope = m_destinations ? m_destinations->scope(drive) : nullptr;
    if (!scope && m_destinations) {
        auto asking = m_destinations->requestAccess(drive);
        scope = co_await asking;
        // The run may have been destroyed while the permission request was open.
        if (!self)
            co_return;
    }
    // Access was refused or no store exists: the run reports a failure and clears working, so the
    // sheet can be closed.
    if (!scope) {
        m_working = false;
        m_progress = MoveProgress::failed(
            MoveError::copyFailed(QStringLiteral("No destination folder chosen on ") + drive.name + QStringLiteral(".")));
        emit changed();
        co_return;
    }

    m_activeScope = scope;
    // Read once at start, so changing the setting during a move does not affect that move.
    const bool deleteOriginal = SettingsStore::storedDeleteImmediately();
    // Reports pass through the guard, so any report that arrives after the run is destroyed is
    // dropped.
    auto moving = m_mover(m_itemPath, scope->url(), deleteOriginal, [self](const MoveProgress &p) {
        if (self)
            self->applyProgress(p);
    });
    co_await moving;
    if (!self)
        co_return;
    // Drops the drive access once the mover has returned, whether or not it succeeded.
    m_activeScope.reset();
    // The mover ends with a done or failed report; should it return without one, the
    // sheet must still let the user go.
    if (m_working) {
        m_working = false;
        emit changed();
    }
}

void MoveRun::applyProgress(const MoveProgress &progress)
{
    m_progress = progress;
    // Keeping the done report makes moved() true, and from then on start() refuses.
    if (progress.kind == MoveProgress::Kind::done) {
        m_moved = progress;
        m_working = false;
    } else if (progress.kind == MoveProgress::Kind::failed) {
        // A failure ends working but leaves m_moved empty, so start() may be called again.
        m_working = false;
    }
    emit changed();
}
