/*
 * Gives QML its App singleton and the per-screen service factories. create() hands every engine
 * the instance given to setCurrent and keeps it under C++ ownership. Each factory passes
 * ServiceSet's options into a new service when they are set, uses the service's defaults
 * otherwise, and gives the result to the keeper along with its owner. Moves come lazily from one
 * MoveRuns, whose maker builds each MoveRun with the options' mover or a folder mover.
 */
#include "app/SharedServices.h"

#include "app/MoveRuns.h"
#include "app/ServiceSet.h"
#include "core/CleanupHistoryStore.h"
#include "platform/Paths.h"
#include "platform/Workspace.h"

#include <QJSEngine>
#include <QQmlEngine>

// A QPointer, so current() returns null rather than a dangling pointer once the set is destroyed.
QPointer<SharedServices> SharedServices::s_current;

SharedServices::SharedServices(QObject *parent)
    : QObject(parent)
{
}

CleanupHistoryStore *SharedServices::history() { return &CleanupHistoryStore::shared(); }

QString SharedServices::homePath() const
{
    // An empty home in the options falls back to the user's home, the same rule ServiceSet's
    // constructor applies.
    return options && !options->home.isEmpty() ? options->home : platform::homePath();
}

void SharedServices::showWelcomeTour()
{
    if (onboarding)
        onboarding->setShowing(true);
}

platform::Workspace &SharedServices::workspace() const
{
    return options && options->workspace ? *options->workspace : platform::Workspace::standard();
}

void SharedServices::reveal(const QString &path) { workspace().reveal(path); }

void SharedServices::revealRaw(const QByteArray &rawPath) { workspace().revealRaw(rawPath); }

CleanupService *SharedServices::newCleanupService(QObject *owner)
{
    return m_keeper.adopt(new CleanupService, owner);
}

AppStorageScanner *SharedServices::newAppStorageScanner(QObject *owner)
{
    // Custom folders are used only when the list is non-empty; an empty list means the scanner's
    // own defaults.
    const bool custom = options && !options->applicationFolders.isEmpty();
    return m_keeper.adopt(custom ? new AppStorageScanner(options->applicationFolders) : new AppStorageScanner, owner);
}

DuplicateFinder *SharedServices::newDuplicateFinder(QObject *owner)
{
    return m_keeper.adopt(new DuplicateFinder, owner);
}

UniversalSearchService *SharedServices::newSearchService(QObject *owner)
{
    const bool custom = options && !options->searchRoots.isEmpty();
    return m_keeper.adopt(custom ? new UniversalSearchService(options->searchRoots) : new UniversalSearchService, owner);
}

SymlinkInventory *SharedServices::newSymlinkInventory(QObject *owner)
{
    return m_keeper.adopt(new SymlinkInventory(options ? options->fileOperations : nullptr), owner);
}

OffloadScanner *SharedServices::newOffloadScanner(QObject *owner)
{
    return m_keeper.adopt(new OffloadScanner(homePath()), owner);
}

MoveRuns &SharedServices::moveRuns()
{
    if (!m_moveRuns) {
        m_moveRuns = new MoveRuns(
            [this](const QString &path, qint64 bytes) {
                // The mover is chosen inside the maker, so each new run gets its mover from the
                // options as they stand at that call.
                MoveRun::Mover mover = options && options->mover ? options->mover
                                                                 : MoveRun::folderMover(options ? options->fileOperations : nullptr);
                return new MoveRun(path, bytes, destinations, std::move(mover));
            },
            this);
    }
    return *m_moveRuns;
}

void SharedServices::endMoves()
{
    delete m_moveRuns;
    m_moveRuns = nullptr;
}

MoveRun *SharedServices::moveRun(const QString &itemPath, double itemBytes, QObject *owner)
{
    // QML passes numbers as double, which is why the parameter has that type; the cast drops any
    // fraction.
    return moveRuns().runFor(itemPath, qint64(itemBytes), owner);
}

void SharedServices::exportStorageReport()
{
    if (exportReport)
        exportReport();
}

void SharedServices::setCurrent(SharedServices *services) { s_current = services; }

SharedServices *SharedServices::current() { return s_current; }

SharedServices *SharedServices::create(QQmlEngine *, QJSEngine *)
{
    // Checked only in debug builds. In a release build, an unset current set is returned to QML as
    // null.
    Q_ASSERT_X(s_current, "App", "the shared services must be set before QML is loaded");
    // The owner keeps it; the engine must never delete it.
    QJSEngine::setObjectOwnership(s_current, QJSEngine::CppOwnership);
    return s_current;
}
