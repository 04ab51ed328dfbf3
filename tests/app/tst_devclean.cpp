/*
 * Shows the DevCleanView QML screen through ScreenHarness and checks both what it shows and what
 * the shared DevDeepClean service did. DevCleanFakes supplies the node_modules findings, the
 * container tool's answers and the simulator tool's files. Each test fills the fakes before the
 * harness is built from fakes.options(), shows the screen with its "now" pinned to fixedNow(), and
 * presses Scan, waiting on the service's isScanning and hasScanned flags. The fakes' searchGate
 * and removalGate hold a scan or a deletion open so the states in between can be checked. The tool
 * calls the fakes record show whether a confirmed action ran, and actionStatus() shows which jobs
 * are still working and which have finished.
 */
#include "DevCleanFakes.h"
#include "ScreenHarness.h"
#include "TestEnv.h"

#include "core/ByteFormatter.h"
#include "core/CleanupHistoryStore.h"
#include "finders/DevDeepClean.h"

#include <QAccessible>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtTest>

// The Dev Clean screen over the shared developer clean service, with fake Docker and
// simulator tools: what each state shows, the stale badge, the counts, the outcome
// lines, and the confirmations before anything that cannot be undone.
class TestDevClean : public QObject
{
    Q_OBJECT

    // A fixed moment to tell ages from (whole seconds, like file times).
    static QDateTime fixedNow()
    {
        // Computed once per process and cut to whole seconds, so findings and the screen measure
        // ages from the same instant. This keeps, for example, an age of 7'775'999 seconds exactly
        // one second short of 90 days.
        static const QDateTime now = QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch());
        return now;
    }

    static NodeModulesFinding finding(const QString &path, qint64 bytes, std::optional<QDateTime> lastUsed)
    {
        NodeModulesFinding f;
        f.url = path;
        f.bytes = bytes;
        // The project name is the second-to-last path section: ".../code/shop/node_modules" gives
        // "shop", which row names such as "nodeModulesRow:shop" rely on.
        f.projectName = path.section(QLatin1Char('/'), -2, -2);
        f.projectLastUsed = lastUsed;
        return f;
    }

    // The default size is tall enough that the cards fit without scrolling. The tab test passes a
    // shorter window.
    static QQuickItem *showScreen(ScreenHarness &h, QSize size = {980, 1000})
    {
        QQuickItem *screen = h.show(QStringLiteral("Halvery.Tools"), QStringLiteral("DevCleanView"), size);
        // When show() fails, nothing is set and the caller's QVERIFY on the null result fails.
        if (screen) {
            // The screen's moment stands still at a known one.
            screen->setProperty("now", fixedNow());
        }
        return screen;
    }

    // The service the screen's buttons drive, so its flags and status are the ones the tests read.
    static DevDeepClean &dev(ScreenHarness &h) { return *h.services().devCleanService(); }

    // Presses the scan button and waits for the scan to end.
    static bool scan(ScreenHarness &h)
    {
        h.click(QStringLiteral("scanButton"));
        // Waits up to 20 seconds. On a first scan, "not scanning" already holds before the scan
        // starts, so hasScanned must be true as well.
        return QTest::qWaitFor([&h] { return !dev(h).isScanning() && dev(h).hasScanned(); }, 20000);
    }

    static QQuickItem *inside(QQuickItem *parent, const QString &name) { return ScreenHarness::itemInside(parent, name); }
    static bool shownInside(QQuickItem *parent, const QString &name)
    {
        QQuickItem *item = inside(parent, name);
        return item && item->isVisible();
    }
    static QString textInside(QQuickItem *parent, const QString &name)
    {
        QQuickItem *item = inside(parent, name);
        // A missing item gives an empty string, so a comparison with the expected text fails
        // instead of crashing.
        return item ? item->property("text").toString() : QString();
    }
    static QObject *confirm(ScreenHarness &h) { return h.find(QStringLiteral("devCleanConfirm")); }
    // Waits for the confirmation's "opened" property with qWaitFor's default timeout.
    static bool confirmOpen(ScreenHarness &h) { return QTest::qWaitFor([&h] { return confirm(h)->property("opened").toBool(); }); }

    static const QByteArray &runtimesJson()
    {
        // Describes two runtimes. A1 is iOS 17.2: 7 GB, with a last-use date, and deletable. B2 is
        // watchOS 10.2: 3 GB, with no date, and not deletable. The key A1 shows up in the delete
        // call the tests expect.
        static const QByteArray json = R"json({
          "A1": {"identifier": "A1", "runtimeIdentifier": "com.apple.CoreSimulator.SimRuntime.iOS-17-2",
                 "sizeBytes": 7000000000, "lastUsedAt": "2024-03-01T10:00:00Z", "deletable": true},
          "B2": {"identifier": "B2", "runtimeIdentifier": "com.apple.CoreSimulator.SimRuntime.watchOS-10-2",
                 "sizeBytes": 3000000000, "deletable": false}
        })json";
        return json;
    }

private slots:
    // Runs before every test, so cleanup history from one test does not carry over into the next.
    void init() { CleanupHistoryStore::resetSharedForTesting(); }

    void beforeTheFirstScanNothingRuns()
    {
        TestEnv env;
        DevCleanFakes fakes(env);
        fakes.setXcrunFile(QStringLiteral("runtimes.json"), runtimesJson());
        ScreenHarness h(fakes.options());
        QVERIFY(showScreen(h));
        QVERIFY(h.isShown(QStringLiteral("beforeFirstScan")));
        QVERIFY(!h.isShown(QStringLiteral("nodeModulesCard")));
        QCOMPARE(h.text(QStringLiteral("scanButton")), QStringLiteral("Scan"));
        h.settle();
        // Showing and settling the screen must not call either tool: nothing runs until Scan is
        // pressed.
        QVERIFY(fakes.dockerCalls().isEmpty());
        QVERIFY(fakes.xcrunCalls().isEmpty());

        // The first scan: the panel stays, the button says so and is disabled.
        fakes.searchGate->close();
        h.click(QStringLiteral("scanButton"));
        QVERIFY(dev(h).isScanning());
        QCOMPARE(h.text(QStringLiteral("scanButton")), QStringLiteral("Scanning…"));
        QVERIFY(!h.item(QStringLiteral("scanButton"))->isEnabled());
        QVERIFY(h.isShown(QStringLiteral("scanSpinner")));
        QVERIFY(h.isShown(QStringLiteral("beforeFirstScan")));
        fakes.searchGate->open();
        QTRY_VERIFY_WITH_TIMEOUT(dev(h).hasScanned() && !dev(h).isScanning(), 20000);
        QCOMPARE(h.text(QStringLiteral("scanButton")), QStringLiteral("Re-scan"));
        QVERIFY(h.item(QStringLiteral("scanButton"))->isEnabled());
        QVERIFY(!h.isShown(QStringLiteral("beforeFirstScan")));
        // After the first scan, the "before first scan" panel gives way to all three cards.
        for (const char *card : {"nodeModulesCard", "dockerCard", "simulatorCard"})
            QVERIFY2(h.isShown(QString::fromLatin1(card)), card);
    }

    void staleBadge_data()
    {
        // A value of -1 leaves lastUsed empty, the no-activity case.
        QTest::addColumn<qint64>("ageSeconds"); // -1: no project activity
        QTest::addColumn<bool>("stale");
        QTest::addColumn<QString>("lastTouched");
        QTest::newRow("no activity") << qint64(-1) << true << QStringLiteral("no project activity found");
        // 7'776'000 seconds is 90 × 86'400, exactly 90 days. It counts as stale while one second
        // less does not, so the limit is inclusive. The two ages also read differently: 3 months
        // against 2.
        QTest::newRow("exactly 90 days") << qint64(7'776'000) << true << QStringLiteral("project last touched 3 mo. ago");
        QTest::newRow("a second short of 90 days") << qint64(7'775'999) << false << QStringLiteral("project last touched 2 mo. ago");
        QTest::newRow("this morning") << qint64(3 * 3600) << false << QStringLiteral("project last touched 3 hr. ago");
        QTest::newRow("a year ago") << qint64(400 * 86400) << true << QStringLiteral("project last touched 1 yr. ago");
    }
    void staleBadge()
    {
        QFETCH(qint64, ageSeconds);
        QFETCH(bool, stale);
        QFETCH(QString, lastTouched);
        TestEnv env;
        DevCleanFakes fakes(env);
        std::optional<QDateTime> lastUsed;
        // Dating from fixedNow() makes the age on screen exactly ageSeconds.
        if (ageSeconds >= 0)
            lastUsed = fixedNow().addSecs(-ageSeconds);
        fakes.findings->append(finding(env.inHome(QStringLiteral("code/shop/node_modules")), 400'000'000, lastUsed));
        ScreenHarness h(fakes.options());
        QVERIFY(showScreen(h));
        QVERIFY(scan(h));
        QQuickItem *row = h.item(QStringLiteral("nodeModulesRow:shop"));
        QVERIFY(row);
        QCOMPARE(shownInside(row, QStringLiteral("staleBadge")), stale);
        QCOMPARE(textInside(row, QStringLiteral("lastTouched")), lastTouched);
    }

    void nodeModulesRowsAndTotal()
    {
        TestEnv env;
        DevCleanFakes fakes(env);
        // One folder lies under home and one outside it. Only the first is shown with "~".
        fakes.findings->append(finding(env.inHome(QStringLiteral("code/shop/node_modules")), 900'000'000, fixedNow()));
        fakes.findings->append(finding(QStringLiteral("/srv/builds/site/node_modules"), 300'000'000, fixedNow()));
        ScreenHarness h(fakes.options());
        QVERIFY(showScreen(h));
        QVERIFY(scan(h));

        QCOMPARE(textInside(h.item(QStringLiteral("nodeModulesRow:shop")), QStringLiteral("folderPath")),
                 QStringLiteral("~/code/shop/node_modules"));
        QCOMPARE(textInside(h.item(QStringLiteral("nodeModulesRow:site")), QStringLiteral("folderPath")),
                 QStringLiteral("/srv/builds/site/node_modules"));
        QCOMPARE(textInside(h.item(QStringLiteral("nodeModulesRow:shop")), QStringLiteral("folderSize")), formatBytes(900'000'000));
        QQuickItem *card = h.item(QStringLiteral("nodeModulesCard"));
        // The card's total is 900 MB plus 300 MB, which formatBytes renders as 1.2 GB.
        QCOMPARE(textInside(card, QStringLiteral("cardFigure")), formatBytes(1'200'000'000));
        QVERIFY(shownInside(card, QStringLiteral("cardFigure")));
        QVERIFY(!shownInside(card, QStringLiteral("nodeModulesAllClear")));
    }

    // The scan publishes the node_modules list and then, in the same turn when Docker
    // and the simulator tool have already answered (no tools, a slow walk), shows the
    // cards for the first time: the total appears with them, at the end of the card's
    // header, clear of the icon and the title.
    void totalKeepsItsPlaceWhenTheCardsFirstShow()
    {
        TestEnv env;
        DevCleanFakes fakes(env);
        // With the container tool missing and the simulator tool path cleared, neither tool has to
        // be waited for. The cards then appear in the same turn the list is published.
        fakes.dockerInstalled = false;
        fakes.findings->append(finding(env.inHome(QStringLiteral("code/shop/node_modules")), 900'000'000, fixedNow()));
        ServiceOptions options = fakes.options();
        options.devTools.xcrun.clear(); // answers before the search ends
        ScreenHarness h(options);
        QVERIFY(showScreen(h));
        // The scan starts from the keyboard: focus goes to the button, then Space presses it.
        h.item(QStringLiteral("scanButton"))->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(h.window(), Qt::Key_Space);
        QTRY_VERIFY_WITH_TIMEOUT(dev(h).hasScanned() && !dev(h).isScanning(), 20000);
        h.settle();

        QQuickItem *card = h.item(QStringLiteral("nodeModulesCard"));
        const auto sceneRect = [](QQuickItem *item) { return item->mapRectToScene(QRectF(0, 0, item->width(), item->height())); };
        const QRectF total = sceneRect(inside(card, QStringLiteral("cardFigure")));
        const QRectF title = sceneRect(inside(card, QStringLiteral("cardTitle")));
        const QRectF icon = sceneRect(inside(card, QStringLiteral("cardIcon")));
        // The card's content area is the card minus 18 px on each side. The header's edges are
        // measured against it.
        const QRectF content = sceneRect(card).marginsRemoved(QMarginsF(18, 18, 18, 18));
        QCOMPARE(textInside(card, QStringLiteral("cardFigure")), formatBytes(900'000'000));
        QVERIFY(total.width() > 20);
        // The total starts at least 12 px after the end of the title.
        QVERIFY2(total.left() >= title.right() + 12, qPrintable(QStringLiteral("total at %1, title ends at %2").arg(total.left()).arg(title.right())));
        QVERIFY(!total.intersects(icon));
        // The total's right edge must be within 1 px of the content's right edge, and its top must
        // match the content's top.
        QVERIFY(qAbs(total.right() - content.right()) < 1);
        QCOMPARE(total.top(), content.top());
    }

    void aScanThatFindsNothing()
    {
        TestEnv env;
        DevCleanFakes fakes(env);
        // Zero orphaned devices and no runtimes file, so the simulator card shows its all-clear
        // panel.
        fakes.setXcrunFile(QStringLiteral("devices.json"), DevCleanFakes::devices(0));
        ScreenHarness h(fakes.options());
        QVERIFY(showScreen(h));
        QVERIFY(scan(h));
        QQuickItem *modules = h.item(QStringLiteral("nodeModulesCard"));
        // No total: nothing drawn, and the title has the header's whole width.
        QQuickItem *total = inside(modules, QStringLiteral("cardFigure"));
        QVERIFY(textInside(modules, QStringLiteral("cardFigure")).isEmpty());
        // An empty total takes no width, and the title then reaches the card's width minus the 18
        // px padding.
        QCOMPARE(total->width(), 0.0);
        QQuickItem *title = inside(modules, QStringLiteral("cardTitle"));
        QCOMPARE(title->mapToItem(modules, QPointF(title->width(), 0)).x(), modules->width() - 18);
        QVERIFY(shownInside(modules, QStringLiteral("nodeModulesAllClear")));
        QCOMPARE(textInside(modules, QStringLiteral("allClearMessage")),
                 QStringLiteral("No node_modules folders of meaningful size found in your project folders."));
        QQuickItem *simulators = h.item(QStringLiteral("simulatorCard"));
        QVERIFY(!shownInside(simulators, QStringLiteral("orphanedDevices")));
        QVERIFY(shownInside(simulators, QStringLiteral("runtimesAllClear")));
        QCOMPARE(textInside(simulators, QStringLiteral("allClearMessage")),
                 QStringLiteral("No simulator runtimes installed (or Xcode isn't set up on this computer)."));
    }

    void dockerStates_data()
    {
        QTest::addColumn<bool>("installed");
        QTest::addColumn<QByteArray>("mode");
        QTest::addColumn<QByteArray>("report");
        QTest::addColumn<QString>("shown"); // the one Docker block on screen
        QTest::addColumn<QString>("textItem");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("pruneEnabled");
        // Reclaimable amounts on separate lines are added up: 1.5GB plus 200MB gives 1'700'000'000
        // bytes, and the "(30%)" suffix is ignored.
        const QByteArray report = "{\"Reclaimable\":\"1.5GB (30%)\"}\n{\"Reclaimable\":\"200MB\"}\n";
        QTest::newRow("ready") << true << QByteArray("ready") << report << QStringLiteral("dockerReady")
                               << QStringLiteral("dockerReclaimable") << formatBytes(1'700'000'000) + QStringLiteral(" reclaimable")
                               << true;
        // A report of "0B" shows zero reclaimable and leaves the prune button disabled.
        QTest::newRow("ready, nothing to reclaim")
            << true << QByteArray("ready") << QByteArray("{\"Reclaimable\":\"0B\"}\n") << QStringLiteral("dockerReady")
            << QStringLiteral("dockerReclaimable") << formatBytes(0) + QStringLiteral(" reclaimable") << false;
        // When the tool is not installed, that panel shows no matter what mode or report is set.
        QTest::newRow("not installed") << false << QByteArray("ready") << report << QStringLiteral("dockerNotInstalled")
                                       << QStringLiteral("allClearMessage") << QStringLiteral("Docker isn't installed on this computer.")
                                       << false;
        QTest::newRow("not running")
            << true << QByteArray("notrunning") << report << QStringLiteral("dockerNotRunning") << QStringLiteral("dockerNotRunningText")
            << QStringLiteral("Docker isn't running. Start Docker Desktop, then re-scan to see how much is reclaimable.") << false;
    }
    void dockerStates()
    {
        QFETCH(bool, installed);
        QFETCH(QByteArray, mode);
        QFETCH(QByteArray, report);
        QFETCH(QString, shown);
        QFETCH(QString, textItem);
        QFETCH(QString, text);
        QFETCH(bool, pruneEnabled);
        TestEnv env;
        DevCleanFakes fakes(env);
        fakes.dockerInstalled = installed;
        // The mode is set through a static function on the fakes, separately from the per-instance
        // flags.
        DevCleanFakes::setDockerMode(mode);
        fakes.setDockerReport(report);
        ScreenHarness h(fakes.options());
        QVERIFY(showScreen(h));
        QVERIFY(scan(h));
        QQuickItem *card = h.item(QStringLiteral("dockerCard"));
        for (const QString &block : {QStringLiteral("dockerReady"), QStringLiteral("dockerNotInstalled"), QStringLiteral("dockerNotRunning")})
            QCOMPARE(shownInside(card, block), block == shown);
        QCOMPARE(textInside(inside(card, shown), textItem), text);
        // Prune and its outcome line belong to the ready state only.
        QCOMPARE(shownInside(card, QStringLiteral("pruneDocker")), shown == QLatin1String("dockerReady"));
        QCOMPARE(inside(card, QStringLiteral("pruneDocker"))->isEnabled(), pruneEnabled);
        // No prune has run yet, so no outcome line shows in any state.
        QVERIFY(!shownInside(card, QStringLiteral("dockerOutcome")));
    }

    void orphanedDeviceCount_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("line"); // empty: no block
        // No orphaned devices hides the block. One uses the singular, and both 2 and 11 use the
        // plural.
        QTest::newRow("none") << 0 << QString();
        QTest::newRow("one") << 1 << QStringLiteral("1 orphaned simulator device");
        QTest::newRow("two") << 2 << QStringLiteral("2 orphaned simulator devices");
        QTest::newRow("eleven") << 11 << QStringLiteral("11 orphaned simulator devices");
    }
    void orphanedDeviceCount()
    {
        QFETCH(int, count);
        QFETCH(QString, line);
        TestEnv env;
        DevCleanFakes fakes(env);
        fakes.setXcrunFile(QStringLiteral("devices.json"), DevCleanFakes::devices(count));
        ScreenHarness h(fakes.options());
        QVERIFY(showScreen(h));
        QVERIFY(scan(h));
        QCOMPARE(h.isShown(QStringLiteral("orphanedDevices")), !line.isEmpty());
        if (!line.isEmpty())
            QCOMPARE(h.text(QStringLiteral("orphanedCount")), line);
    }

    void runtimeRows()
    {
        TestEnv env;
        DevCleanFakes fakes(env);
        fakes.setXcrunFile(QStringLiteral("runtimes.json"), runtimesJson());
        ScreenHarness h(fakes.options());
        QVERIFY(showScreen(h));
        QVERIFY(scan(h));
        // Rows are named by platform and version as shown, taken from each runtime's identifier.
        QQuickItem *ios = h.item(QStringLiteral("runtimeRow:iOS 17.2"));
        QQuickItem *watch = h.item(QStringLiteral("runtimeRow:watchOS 10.2"));
        QVERIFY(ios && watch);
        // Runtimes are listed by size: the 7 GB one above the 3 GB one.
        QVERIFY(ios->y() < watch->y()); // largest first
        QCOMPARE(textInside(ios, QStringLiteral("runtimeSize")), formatBytes(7'000'000'000));
        QVERIFY(textInside(ios, QStringLiteral("lastUsed")).startsWith(QStringLiteral("last used ")));
        QVERIFY(inside(ios, QStringLiteral("deleteRuntime"))->isEnabled());
        QCOMPARE(textInside(watch, QStringLiteral("lastUsed")), QStringLiteral("never used"));
        // The JSON's deletable flag enables or disables each delete button. A runtime without
        // lastUsedAt reads "never used".
        QVERIFY(!inside(watch, QStringLiteral("deleteRuntime"))->isEnabled());
        QVERIFY(!shownInside(h.item(QStringLiteral("simulatorCard")), QStringLiteral("runtimesAllClear")));
    }

    // Each action that cannot be undone asks first, naming what goes; cancelling
    // (here with Escape, the button pressed from the keyboard) runs nothing.
    void confirmationsNameWhatGoes_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QStringList>("named"); // words the message holds
        // Each call is compared whole with the list of calls the fakes recorded.
        QTest::addColumn<QString>("call");      // what the tool is then asked, "" for a folder
        QTest::newRow("Docker prune")
            << QStringLiteral("pruneDocker") << QStringLiteral("Prune Docker?")
            << QStringList{QStringLiteral("stopped container"), QStringLiteral("image"), QStringLiteral("build cache"),
                           formatBytes(1'500'000'000)}
            << QStringLiteral("system prune -af");
        QTest::newRow("runtime") << QStringLiteral("deleteRuntime") << QStringLiteral("Delete iOS 17.2?")
                                 << QStringList{QStringLiteral("iOS 17.2"), formatBytes(7'000'000'000), QStringLiteral("permanently")}
                                 << QStringLiteral("simctl runtime delete A1");
        // The 3 in the title comes from the three devices set up in the test.
        QTest::newRow("orphaned devices") << QStringLiteral("removeDevices") << QStringLiteral("Remove 3 orphaned simulator devices?")
                                          << QStringList{QStringLiteral("permanently")} << QStringLiteral("simctl delete unavailable");
        QTest::newRow("node_modules deleted outright")
            << QStringLiteral("deleteNodeModules") << QStringLiteral("Delete node_modules of shop now?")
            << QStringList{QStringLiteral("~/code/shop/node_modules"), formatBytes(400'000'000), QStringLiteral("not moved to the Trash")}
            << QString();
    }
    void confirmationsNameWhatGoes()
    {
        QFETCH(QString, button);
        QFETCH(QString, title);
        QFETCH(QStringList, named);
        QFETCH(QString, call);
        TestEnv env;
        DevCleanFakes fakes(env);
        fakes.setDockerReport("{\"Reclaimable\":\"1.5GB\"}\n");
        fakes.setXcrunFile(QStringLiteral("runtimes.json"), runtimesJson());
        fakes.setXcrunFile(QStringLiteral("devices.json"), DevCleanFakes::devices(3));
        const QString folder = env.inHome(QStringLiteral("code/shop/node_modules"));
        fakes.findings->append(finding(folder, 400'000'000, fixedNow()));
        ScreenHarness h(fakes.options());
        h.settings().setDeleteImmediately(true);
        QVERIFY(showScreen(h));
        QVERIFY(scan(h));
        // The number of tool calls after the scan. No cancelled attempt may change it.
        const int callsBefore = int(fakes.dockerCalls().size() + fakes.xcrunCalls().size());

        QQuickItem *control = h.item(button);
        QVERIFY(control && control->isEnabled());
        // Nothing that cannot be undone goes on Return: Cancel is the default.
        for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Escape}) {
            control->forceActiveFocus(Qt::TabFocusReason);
            // Space on the focused control opens the dialog just as a click does.
            QTest::keyClick(h.window(), Qt::Key_Space);
            QVERIFY(confirmOpen(h));
            QCOMPARE(h.text(QStringLiteral("confirmTitle")), title);
            for (const QString &word : named)
                QVERIFY2(h.text(QStringLiteral("confirmMessage")).contains(word), qPrintable(word));
            QTest::keyClick(h.window(), key);
            QTRY_VERIFY(!confirm(h)->property("visible").toBool());
            h.settle();
            QCOMPARE(int(fakes.dockerCalls().size() + fakes.xcrunCalls().size()), callsBefore);
            // After a cancel, no job may be working and no outcome may be recorded.
            QVERIFY(dev(h).actionStatus()->isEmpty());
        }

        // Confirmed, it runs.
        h.click(button);
        QVERIFY(confirmOpen(h));
        h.click(QStringLiteral("confirmAccept"));
        if (!call.isEmpty()) {
            // A call such as "simctl runtime delete A1" takes its ID from the runtimes JSON.
            QTRY_VERIFY((fakes.dockerCalls() + fakes.xcrunCalls()).contains(call));
        } else {
            // The fake finding has no folder behind it: the deletion fails and says so
            // under the row, which stays.
            QTRY_VERIFY(dev(h).actionStatus()->hasResult(folder));
            QQuickItem *row = h.item(QStringLiteral("nodeModulesRow:shop"));
            QVERIFY(row);
            QVERIFY(shownInside(row, QStringLiteral("rowOutcome")));
            QCOMPARE(textInside(row, QStringLiteral("outcomeMessage")),
                     QStringLiteral("Couldn't delete node_modules — check folder permissions."));
        }
        // Whether it succeeded or failed, no job stays marked as working afterwards.
        QTRY_VERIFY(dev(h).actionStatus()->workingIds().isEmpty());
    }

    // The question about orphaned devices speaks of one device as one, in its title
    // and in its message alike.
    void orphanedDevicesQuestionFollowsTheCount_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("message");
        // One device gets singular wording in the title and throughout the message. Two get plural
        // wording everywhere.
        QTest::newRow("one") << 1 << QStringLiteral("Remove 1 orphaned simulator device?")
                             << QStringLiteral("This simulator device and its data folder will be deleted permanently, not "
                                               "moved to the Trash. Its runtime is gone, so it can no longer run. This "
                                               "cannot be undone.");
        QTest::newRow("two") << 2 << QStringLiteral("Remove 2 orphaned simulator devices?")
                             << QStringLiteral("These simulator devices and their data folders will be deleted "
                                               "permanently, not moved to the Trash. Their runtime is gone, so they can "
                                               "no longer run. This cannot be undone.");
    }
    void orphanedDevicesQuestionFollowsTheCount()
    {
        QFETCH(int, count);
        QFETCH(QString, title);
        QFETCH(QString, message);
        TestEnv env;
        DevCleanFakes fakes(env);
        fakes.setXcrunFile(QStringLiteral("runtimes.json"), runtimesJson());
        fakes.setXcrunFile(QStringLiteral("devices.json"), DevCleanFakes::devices(count));
        ScreenHarness h(fakes.options());
        QVERIFY(showScreen(h));
        QVERIFY(scan(h));
        h.click(QStringLiteral("removeDevices"));
        QVERIFY(confirmOpen(h));
        QCOMPARE(h.text(QStringLiteral("confirmTitle")), title);
        QCOMPARE(h.text(QStringLiteral("confirmMessage")), message);
    }

    // Going to the Trash can be undone: no question asked.
    void deletingToTheTrashAsksNothing()
    {
        TestEnv env;
        DevCleanFakes fakes(env);
        const QString folder = env.inHome(QStringLiteral("code/shop/node_modules"));
        fakes.findings->append(finding(folder, 400'000'000, fixedNow()));
        ScreenHarness h(fakes.options());
        QVERIFY(showScreen(h));
        QVERIFY(scan(h));
        h.click(QStringLiteral("deleteNodeModules"));
        // Right after the click the dialog is not visible, yet a result is soon recorded for the
        // folder, so the deletion ran without asking.
        QVERIFY(!confirm(h)->property("visible").toBool());
        QTRY_VERIFY(dev(h).actionStatus()->hasResult(folder));
    }

    void twoDeletionsRunSideBySide()
    {
        TestEnv env;
        DevCleanFakes fakes(env);
        fakes.findings->append(finding(env.inHome(QStringLiteral("code/shop/node_modules")), 400'000'000, fixedNow()));
        fakes.findings->append(finding(env.inHome(QStringLiteral("code/site/node_modules")), 300'000'000, fixedNow()));
        ScreenHarness h(fakes.options());
        QVERIFY(showScreen(h));
        QVERIFY(scan(h));
        QQuickItem *shop = h.item(QStringLiteral("nodeModulesRow:shop"));
        QQuickItem *site = h.item(QStringLiteral("nodeModulesRow:site"));
        // Routes the service's deletions through removalGate, so both can be held mid-run.
        fakes.gateRemovals(dev(h));
        fakes.removalGate->close(); // both deletions wait in the background
        h.click(inside(shop, QStringLiteral("deleteNodeModules")));
        h.click(inside(site, QStringLiteral("deleteNodeModules")));
        // Both rows show a spinner and a disabled button at the same time, so the second deletion
        // is not waiting behind the first.
        for (QQuickItem *row : {shop, site}) {
            QVERIFY(shownInside(row, QStringLiteral("buttonSpinner")));
            QVERIFY(!inside(row, QStringLiteral("deleteNodeModules"))->isEnabled());
        }
        // A scan may start meanwhile.
        QVERIFY(h.item(QStringLiteral("scanButton"))->isEnabled());
        fakes.removalGate->open();
        QTRY_VERIFY(dev(h).actionStatus()->workingIds().isEmpty());
        QVERIFY(!shownInside(shop, QStringLiteral("buttonSpinner")));
        // Once the gate opens, each row shows its own outcome.
        QVERIFY(shownInside(shop, QStringLiteral("rowOutcome")));
        QVERIFY(shownInside(site, QStringLiteral("rowOutcome")));
    }

    // Every outcome goes the moment a re-scan starts; the rows stay until the scan
    // publishes.
    void aRescanClearsEveryBanner()
    {
        TestEnv env;
        DevCleanFakes fakes(env);
        fakes.setDockerReport("{\"Reclaimable\":\"1.5GB\"}\n");
        // The prune output the screen reads. The outcome line must then start with "Docker
        // reclaimed ".
        fakes.setPruneOutput("Deleted Images:\nTotal reclaimed space: 1.5GB\n");
        fakes.setXcrunFile(QStringLiteral("runtimes.json"), runtimesJson());
        // This file makes the simulator tool refuse to delete runtime A1 with this text. The row's
        // message appends the text without its trailing newline.
        fakes.setXcrunFile(QStringLiteral("refuse-A1"), "simctl: the runtime is in use\n");
        ScreenHarness h(fakes.options());
        QVERIFY(showScreen(h));
        QVERIFY(scan(h));

        h.click(QStringLiteral("pruneDocker"));
        QVERIFY(confirmOpen(h));
        h.click(QStringLiteral("confirmAccept"));
        QTRY_VERIFY(h.isShown(QStringLiteral("dockerOutcome")));
        QVERIFY(textInside(h.item(QStringLiteral("dockerOutcome")), QStringLiteral("outcomeMessage"))
                    .startsWith(QStringLiteral("Docker reclaimed ")));
        h.click(QStringLiteral("deleteRuntime"));
        QVERIFY(confirmOpen(h));
        h.click(QStringLiteral("confirmAccept"));
        QQuickItem *ios = h.item(QStringLiteral("runtimeRow:iOS 17.2"));
        QTRY_VERIFY(shownInside(ios, QStringLiteral("rowOutcome")));
        // The outcome is marked as a failure.
        QVERIFY(!inside(ios, QStringLiteral("rowOutcome"))->property("success").toBool());
        QCOMPARE(textInside(ios, QStringLiteral("outcomeMessage")), QStringLiteral("Couldn't delete iOS 17.2: simctl: the runtime is in use"));

        fakes.searchGate->close(); // the re-scan stays running
        h.click(QStringLiteral("scanButton"));
        QVERIFY(dev(h).isScanning());
        // Pressing Scan hides both outcomes at once, while the runtime row itself stays until the
        // new results arrive.
        QVERIFY(!h.isShown(QStringLiteral("dockerOutcome")));
        QVERIFY(!shownInside(ios, QStringLiteral("rowOutcome")));
        QVERIFY(h.item(QStringLiteral("runtimeRow:iOS 17.2")));
        fakes.searchGate->open();
        // Opening the gate and waiting lets the scan end before the test's objects are destroyed.
        QTRY_VERIFY_WITH_TIMEOUT(!dev(h).isScanning(), 20000);
    }

    // From the keyboard: Tab reaches every action, each named for what it does and
    // showing its focus ring, and the screen scrolls so that the control with the
    // focus is in sight.
    void tabReachesEveryActionInSight()
    {
        TestEnv env;
        DevCleanFakes fakes(env);
        fakes.setDockerReport("{\"Reclaimable\":\"1.5GB\"}\n");
        fakes.setXcrunFile(QStringLiteral("runtimes.json"), runtimesJson());
        fakes.setXcrunFile(QStringLiteral("devices.json"), DevCleanFakes::devices(2));
        // Four 300 MB projects in a window 480 px tall, so the list must scroll for every button
        // to come into sight.
        for (const QString project : {QStringLiteral("shop"), QStringLiteral("site"), QStringLiteral("blog"), QStringLiteral("docs")})
            fakes.findings->append(finding(env.inHome(QStringLiteral("code/") + project + QStringLiteral("/node_modules")), 300'000'000, fixedNow()));
        ScreenHarness h(fakes.options());
        QVERIFY(showScreen(h, {900, 480}));
        QVERIFY(scan(h));
        QQuickItem *view = h.item(QStringLiteral("devCleanScroll"));

        QStringList names;
        // Presses Tab up to 30 times and stops at the first name seen twice, which marks one full
        // round of the focus chain.
        for (int i = 0; i < 30; ++i) {
            QTest::keyClick(h.window(), Qt::Key_Tab);
            QQuickItem *focused = h.window()->activeFocusItem();
            QVERIFY(focused);
            // Every focused item must have a non-empty accessible name. On failure its class name
            // is printed.
            const QString name = QAccessible::queryAccessibleInterface(focused)->text(QAccessible::Name);
            QVERIFY2(!name.isEmpty(), focused->metaObject()->className());
            if (names.contains(name))
                break; // round the chain
            names << name;
            const QRectF inView = focused->mapRectToItem(view, QRectF(0, 0, focused->width(), focused->height()));
            // The focused item's rectangle, mapped into the scroll view, must lie between 0 and
            // the view's height; otherwise it was not scrolled into sight.
            QVERIFY2(inView.top() >= 0 && inView.bottom() <= view->height(), qPrintable(name));
        }
        // The chain comes round; read it from the scan button, which the click left focused.
        const qsizetype start = names.indexOf(QStringLiteral("Re-scan"));
        QVERIFY(start >= 0);
        // Rotates the list so it starts at "Re-scan". For example, [shop, site, Re-scan] becomes
        // [Re-scan, shop, site].
        names = names.mid(start) + names.mid(0, start);
        QCOMPARE(names, (QStringList{QStringLiteral("Re-scan"), QStringLiteral("Delete node_modules of shop"),
                                     QStringLiteral("Delete node_modules of site"), QStringLiteral("Delete node_modules of blog"),
                                     QStringLiteral("Delete node_modules of docs"), QStringLiteral("Prune Docker"),
                                     QStringLiteral("Remove orphaned simulator devices"), QStringLiteral("Delete iOS 17.2")}));
        VERIFY_FOCUS_RINGS(h);
    }

    // The real node_modules search over a small home, through the screen: found, sized,
    // dated, then deleted to the Trash and, with immediate deletion on, outright once
    // confirmed.
    void realSearchOverAFixtureHome()
    {
        TestEnv env;
        DevCleanFakes fakes(env);
        // Turns off the fixed findings, so the service's own search walks the files made under the
        // test home.
        fakes.fixedFindings = false;
        fakes.dockerInstalled = false;
        // shop's node_modules holds 60 MiB and old's holds 55 MiB, so shop is listed first. tiny
        // holds 1 MiB and must not get a row at all.
        const qint64 mib = 1024 * 1024;
        TestEnv::allocateFile(env.inHome(QStringLiteral("code/shop/node_modules/react/index.js")), 60 * mib);
        TestEnv::makeFile(env.inHome(QStringLiteral("code/shop/package.json")), 200);
        TestEnv::allocateFile(env.inHome(QStringLiteral("Documents/old/node_modules/lodash/lodash.js")), 55 * mib);
        const QString oldPackage = env.inHome(QStringLiteral("Documents/old/package.json"));
        TestEnv::makeFile(oldPackage, 200);
        {
            QFile f(oldPackage);
            QVERIFY(f.open(QIODevice::ReadWrite));
            // Backdating old's package.json to 200 days before fixedNow() is what makes that row
            // stale and read "6 mo. ago" below.
            QVERIFY(f.setFileTime(fixedNow().addDays(-200), QFileDevice::FileModificationTime));
        }
        TestEnv::allocateFile(env.inHome(QStringLiteral("code/tiny/node_modules/a.js")), 1 * mib);
        ScreenHarness h(fakes.options());
        QVERIFY(showScreen(h));
        QVERIFY(scan(h));

        QQuickItem *shop = h.item(QStringLiteral("nodeModulesRow:shop"));
        QQuickItem *old = h.item(QStringLiteral("nodeModulesRow:old"));
        QVERIFY(shop && old);
        QVERIFY(!h.item(QStringLiteral("nodeModulesRow:tiny")));
        QVERIFY(shop->y() < old->y());
        QCOMPARE(textInside(shop, QStringLiteral("folderPath")), QStringLiteral("~/code/shop/node_modules"));
        QVERIFY(!shownInside(shop, QStringLiteral("staleBadge")));
        QVERIFY(shownInside(old, QStringLiteral("staleBadge")));
        QCOMPARE(textInside(old, QStringLiteral("lastTouched")), QStringLiteral("project last touched 6 mo. ago"));
        QVERIFY(h.isShown(QStringLiteral("dockerNotInstalled")));

        // To the Trash, without a question.
        h.click(inside(shop, QStringLiteral("deleteNodeModules")));
        QVERIFY(!confirm(h)->property("visible").toBool());
        // The row disappears and the folder leaves the project, turns up under the test Trash, and
        // leaves package.json in place.
        QTRY_VERIFY(!h.item(QStringLiteral("nodeModulesRow:shop")));
        QVERIFY(!QFileInfo::exists(env.inHome(QStringLiteral("code/shop/node_modules"))));
        QVERIFY(QFileInfo::exists(env.trashFiles() + QStringLiteral("/node_modules")));
        QVERIFY(QFileInfo::exists(env.inHome(QStringLiteral("code/shop/package.json"))));

        // Outright: asked first; cancelled, the folder stays.
        h.settings().setDeleteImmediately(true);
        const QString oldFolder = env.inHome(QStringLiteral("Documents/old/node_modules"));
        h.click(inside(old, QStringLiteral("deleteNodeModules")));
        QVERIFY(confirmOpen(h));
        h.click(QStringLiteral("confirmCancel"));
        h.settle();
        QVERIFY(QFileInfo::exists(oldFolder));
        // A cancel leaves the folder, with no job working and no result recorded for it.
        QVERIFY(!dev(h).actionStatus()->isWorking(oldFolder));
        QVERIFY(!dev(h).actionStatus()->hasResult(oldFolder));
        h.click(inside(old, QStringLiteral("deleteNodeModules")));
        QVERIFY(confirmOpen(h));
        h.click(QStringLiteral("confirmAccept"));
        QTRY_VERIFY(!h.item(QStringLiteral("nodeModulesRow:old")));
        QVERIFY(!QFileInfo::exists(oldFolder));
        QVERIFY(QFileInfo::exists(oldPackage));
        // With both qualifying folders gone, the card shows its all-clear panel.
        QVERIFY(h.isShown(QStringLiteral("nodeModulesAllClear")));
    }
};

QTEST_MAIN(TestDevClean)
#include "tst_devclean.moc"
