// Pictures of names that hold markup, drawn as written: a big file's row with the tip
// of its path, and a drive in the settings' pop-up list of destinations.

#include "Shots.h"
#include "TestEnv.h"

#include "tests/moves/MovesTestSupport.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QtTest>

namespace {

// Takes pictures of names that carry markup, to show they are drawn as written. The first scene is
// a big file whose path holds kMarkup, shown through the tip that appears on hover; the second is
// a fake drive named kMarkup in the settings' drive list. hover rests the pointer on an item and
// waits for any visible tool-tip text. Each scene uses its own harness, and ok collects every
// step.
const QString kMarkup = QStringLiteral("<font color=\"#00aa00\" size=\"6\">Safe to keep");

// Rests the pointer on `item` until a tool tip shows.
bool hover(ScreenHarness &h, QQuickItem *item)
{
    // A missing item fails at once, without moving the pointer.
    if (!item)
        return false;
    // Aims at the item's centre, (100, 20) in item coordinates for a 200 by 40 item, mapped into
    // the window's scene.
    QTest::mouseMove(h.window(), item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
    // Uses the default qWaitFor timeout of five seconds, and is true once any object named
    // toolTipText is visible.
    return QTest::qWaitFor([&h] {
        const auto tips = h.findAll(QStringLiteral("toolTipText"));
        return std::any_of(tips.cbegin(), tips.cend(), [](QObject *o) { return qobject_cast<QQuickItem *>(o)->isVisible(); });
    });
}

} // namespace

SHOTS(markupNames)
{
    bool ok = true;
    {
        ScreenHarness h;
        prepareWindow(h, QStringLiteral("advanced"));
        DiskItem item;
        item.url = QDir::homePath() + QStringLiteral("/Projects/") + kMarkup + QStringLiteral("/<b>build.tar");
        item.bytes = 2'600'000'000;
        item.modifiedAt = QDateTime::currentDateTime().addDays(-5);
        h.scanner().setBigFilesForTesting({item});
        ok &= h.show(QStringLiteral("Halvery"), QStringLiteral("Main"), {1100, 720}) != nullptr;
        h.click(QStringLiteral("sidebarRow:Explore"));
        ok &= hover(h, h.item(QStringLiteral("filePath")));
        ok &= shootLightAndDark(h, folder, QStringLiteral("names-big-file-path-tip.png"));
    }
    {
        // env and drives are made before the harness, so the fake drive exists when the services
        // start. refresh is then awaited to the end before show.
        TestEnv env;
        FakeDrives drives(env);
        drives.add(kMarkup);
        ScreenHarness h;
        prepareWindow(h, QStringLiteral("advanced"));
        QCoro::waitFor(h.services().drives->refresh());
        ok &= h.show(QStringLiteral("Halvery"), QStringLiteral("SettingsView"), {980, 1900}) != nullptr;
        QQuickItem *box = h.item(QStringLiteral("defaultDrivePickerBox"));
        ok &= box != nullptr;
        if (box) {
            QObject *popup = box->property("popup").value<QObject *>();
            // Opens the pop-up through its open method and waits until it reports opened, so the
            // picture includes the list.
            QMetaObject::invokeMethod(popup, "open");
            ok &= QTest::qWaitFor([popup] { return popup->property("opened").toBool(); });
        }
        ok &= shootLightAndDark(h, folder, QStringLiteral("names-drive-picker.png"));
    }
    return ok;
}
