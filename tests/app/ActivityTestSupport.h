#pragma once

// Shared by the tests of the Activity screens: a folder mover that plays a script of
// phases, a file browser that records, drives from a list the test changes,
// and small helpers to look inside one row of a list.

#include "CannedPrompter.h"
#include "RecordingWorkspace.h"
#include "ScreenHarness.h"

#include "app/MoveRun.h"
#include "moves/ExternalDrive.h"
#include "moves/ExternalDriveManager.h"
#include "platform/Workspace.h"

#include <QQuickItem>
#include <QTimer>
#include <QtTest>
#include <functional>
#include <memory>
#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTask>

// A folder mover that sends `before` at once and, when `after` is not empty, waits
// for the gate before sending it.
struct ScriptedMover
{
    ScriptedMover() { gate.setSingleShot(true); }
    QList<MoveProgress> before;
    QList<MoveProgress> after;
    // Opens the second half: open() lets `after` go on the event loop's next turn.
    QTimer gate;
    void open() { gate.start(0); }
    // Runs first, with the source (e.g. to leave a link where it was).
    std::function<void(const QString &source)> onStart;
    struct Call
    {
        QString source;
        QString destinationFolder;
        bool deleteOriginal = false;
    };
    QList<Call> calls;
    bool waiting = false;
};

inline QCoro::Task<> playScript(std::shared_ptr<ScriptedMover> mover, QString source, QString destinationFolder,
                                bool deleteOriginal, FolderMover::ProgressHandler progress)
{
    mover->calls << ScriptedMover::Call{source, destinationFolder, deleteOriginal};
    if (mover->onStart)
        mover->onStart(source);
    for (const MoveProgress &p : mover->before)
        progress(p);
    if (mover->after.isEmpty())
        co_return;
    mover->waiting = true;
    co_await qCoro(&mover->gate, &QTimer::timeout);
    mover->waiting = false;
    for (const MoveProgress &p : mover->after)
        progress(p);
}

inline MoveRun::Mover scripted(std::shared_ptr<ScriptedMover> mover)
{
    return [mover](QString source, QString destinationFolder, bool deleteOriginal, FolderMover::ProgressHandler progress) {
        return playScript(mover, std::move(source), std::move(destinationFolder), deleteOriginal, std::move(progress));
    };
}

// Drives listed from a list the test changes (refresh the manager after a change).
struct DriveList
{
    QList<ExternalDrive> drives;
    ExternalDriveManager::Enumerator enumerator()
    {
        return [this] { return drives; };
    }
};

// Services whose drives come from `drives`, whose folder requests `prompter` answers
// and whose moves `mover` plays.
inline ServiceOptions scriptedMoves(DriveList &drives, CannedPrompter &prompter, std::shared_ptr<ScriptedMover> mover)
{
    ServiceOptions o = ScreenHarness::defaultOptions();
    o.driveEnumerator = drives.enumerator();
    o.prompter = &prompter;
    o.mover = scripted(std::move(mover));
    return o;
}

// The first item named `name` inside `root` (the root included), or null.
inline QQuickItem *inside(QQuickItem *root, const QString &name)
{
    if (!root)
        return nullptr;
    if (root->objectName() == name)
        return root;
    const auto children = root->childItems();
    for (QQuickItem *child : children) {
        if (QQuickItem *found = inside(child, name))
            return found;
    }
    return nullptr;
}

// The text of the item named `name` inside `root`.
inline QString textIn(QQuickItem *root, const QString &name)
{
    QQuickItem *item = inside(root, name);
    return item ? item->property("text").toString() : QString();
}

// True when the item named `name` inside `root` and every parent up to `root` is visible.
inline bool shownIn(QQuickItem *root, const QString &name)
{
    QQuickItem *item = inside(root, name);
    if (!item)
        return false;
    for (QQuickItem *i = item; i && i != root->parentItem(); i = i->parentItem()) {
        if (!i->isVisible())
            return false;
    }
    return true;
}

inline void clickItem(ScreenHarness &h, QQuickItem *item)
{
    QVERIFY2(item, "nothing to click");
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QTest::mouseClick(h.window(), Qt::LeftButton, Qt::NoModifier, centre.toPoint());
    h.settle();
}

inline void clickIn(ScreenHarness &h, QQuickItem *root, const QString &name)
{
    QQuickItem *item = inside(root, name);
    QVERIFY2(item, qPrintable(QStringLiteral("nothing named ") + name));
    clickItem(h, item);
}
