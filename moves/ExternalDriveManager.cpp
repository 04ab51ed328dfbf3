#include "moves/ExternalDriveManager.h"

#include "core/CleanupHistoryStore.h"
#include "moves/FolderMover.h"
#include "moves/MoveProgress.h"
#include "moves/MoveRecording.h"
#include "moves/SymlinkInventory.h"
#include "platform/VolumeStats.h"
#include "platform/Volumes.h"

#include <QPointer>
#include <QtConcurrent>
#include <QCoro/QCoroFuture>
#include <algorithm>

namespace {
ExternalDriveManager::Enumerator &enumeratorOverride()
{
    static ExternalDriveManager::Enumerator e;
    return e;
}
} // namespace

void ExternalDriveManager::setEnumeratorForTesting(Enumerator enumerator)
{
    enumeratorOverride() = std::move(enumerator);
}

QList<ExternalDrive> ExternalDriveManager::runEnumeration()
{
    const Enumerator e = enumeratorOverride();
    return e ? e() : enumerateDrives();
}

ExternalDriveManager::ExternalDriveManager(QObject *parent)
    : ExternalDriveManager(Enumerator(), parent)
{
}

ExternalDriveManager::ExternalDriveManager(Enumerator enumerator, QObject *parent)
    : QObject(parent)
    , m_enumerator(std::move(enumerator))
    , m_driveModel(GadgetListModel::create<ExternalDrive>(this))
    , m_supportedDriveModel(GadgetListModel::create<ExternalDrive>(this))
{
    // What an earlier run, on a full disk, could not save of a finished move comes first:
    // nothing on disk is left to do for it.
    QStringList notices = MoveRecording::recoverPending();
    // A record held back stays in the journal, and the Moves tab tells of it for as long
    // as it does (SymlinkInventory::unfinishedModel): only what was done is told here.
    // What says not to empty the Trash yet is kept with its record until dismissed
    // (MoveWarnings): the Moves tab tells it, not this notice.
    for (const FolderMover::Recovery &r : FolderMover::recoverInterruptedMoves()) {
        if (!r.notice.isEmpty() && r.action != FolderMover::Recovery::Action::heldBack && !r.noticeKept)
            notices << r.notice;
        notices << r.alsoTold;
    }
    QStringList heldBack; // kept in the journal, and told by the Moves tab
    QStringList kept;     // kept with their records, and told by the Moves tab
    notices += SymlinkInventory::recoverInterruptedBringBacks({}, &heldBack, &kept);
    m_repairNotice = MoveProgress::sentences(notices);
    // A history that could not be saved and now is ends the records that waited for it.
    connect(&CleanupHistoryStore::shared(), &CleanupHistoryStore::lastSaveErrorChanged, this, [] {
        if (CleanupHistoryStore::shared().isSaved())
            MoveRecording::settle();
    });
    startRefresh();
    m_monitor = new platform::VolumeMonitor(this);
    connect(m_monitor, &platform::VolumeMonitor::mountsChanged, this, &ExternalDriveManager::startRefresh);
}

ExternalDriveManager::~ExternalDriveManager() = default;

void ExternalDriveManager::startRefresh()
{
    // Not awaited: the task runs to its end on its own.
    refresh();
}

QList<ExternalDrive> ExternalDriveManager::supportedDrives() const
{
    QList<ExternalDrive> out;
    std::copy_if(m_drives.cbegin(), m_drives.cend(), std::back_inserter(out),
                 [](const ExternalDrive &d) { return d.isSupported; });
    return out;
}

QCoro::Task<> ExternalDriveManager::refresh()
{
    QPointer<ExternalDriveManager> self(this);
    const quint64 generation = ++m_started;
    if (m_running++ == 0)
        emit isRefreshingChanged();
    const Enumerator own = m_enumerator;
    auto listing = QtConcurrent::run([own] { return own ? own() : runEnumeration(); });
    const QList<ExternalDrive> list = co_await listing;
    if (!self)
        co_return;
    if (generation > m_published) {
        m_published = generation;
        if (list != m_drives) {
            m_drives = list;
            const auto byId = [](const ExternalDrive &d) { return d.id; };
            m_driveModel->setItems(m_drives, byId);
            m_supportedDriveModel->setItems(supportedDrives(), byId);
            emit drivesChanged();
        }
    }
    if (--m_running == 0)
        emit isRefreshingChanged();
}

QList<ExternalDrive> ExternalDriveManager::enumerateDrives()
{
    QList<ExternalDrive> out;
    const auto volumes = platform::volumes::mounted();
    for (const auto &v : volumes) {
        if (!v.isBrowsable || v.isReadOnly || v.isInternal)
            continue;
        const auto figures = platform::volume::figuresFor(v.mountPoint);
        out << ExternalDrive::make(v.mountPoint, v.name(), figures ? figures->capacity : 0, figures ? figures->free : 0,
                                   v.formatDescription());
    }
    std::stable_sort(out.begin(), out.end(),
                     [](const ExternalDrive &a, const ExternalDrive &b) { return a.freeBytes > b.freeBytes; });
    return out;
}
