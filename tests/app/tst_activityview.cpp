/*
 * Shows ActivityView on its own, or inside the main window, through ScreenHarness and checks its
 * Moves and History tabs. The tests cover which view is shown, that choosing the other pill
 * destroys the old view and builds a new one, and that whatever a tab held is gone after a switch.
 * init and cleanup reset the shared CleanupHistoryStore around each test, so an entry recorded in
 * one test is not seen by another.
 */
#include "ActivityTestSupport.h"
#include "ScreenHarness.h"
#include "TestEnv.h"

#include "app/SidebarSection.h"
#include "core/CleanupHistoryStore.h"
#include "platform/Trash.h"
#include "platform/UserDefaults.h"

#include <QPointer>
#include <QtTest>

// The Activity section: its pill bar, and each switch building the chosen tab afresh.
class TestActivityView : public QObject
{
    Q_OBJECT

    static QQuickItem *showActivity(ScreenHarness &h)
    {
        return h.show(QStringLiteral("Halvery.Activity"), QStringLiteral("ActivityView"), {900, 900});
    }

    // Clicks the pill whose objectName is "pill:" followed by the tab's title.
    static void choose(ScreenHarness &h, const QString &tab) { h.click(QStringLiteral("pill:") + tab); }

private slots:
    void init() { CleanupHistoryStore::resetSharedForTesting(); }
    void cleanup() { CleanupHistoryStore::resetSharedForTesting(); }

    void startsOnMovesAndSwitches()
    {
        TestEnv env;
        ScreenHarness h;
        QQuickItem *root = showActivity(h);
        QVERIFY(root);
        // subTab 0, the first pill, is Moves.
        QCOMPARE(root->property("subTab").toInt(), 0);
        QVERIFY(h.isShown(QStringLiteral("movesView")));
        // History is not built at all until it is chosen; it is not merely hidden.
        QVERIFY(!h.item(QStringLiteral("historyView")));
        // The QPointer turns null once the Moves view is destroyed, which is how the rebuild is
        // detected.
        QPointer<QQuickItem> moves = h.item(QStringLiteral("movesView"));

        // The chosen pill again: nothing is rebuilt.
        choose(h, QStringLiteral("Moves"));
        QCOMPARE(h.item(QStringLiteral("movesView")), moves.data());

        choose(h, QStringLiteral("History"));
        QVERIFY(h.isShown(QStringLiteral("historyView")));
        // QTRY is used because the old view may be deleted some time after the switch.
        QTRY_VERIFY(!moves);

        // From the keyboard: the arrows walk the pills.
        h.item(QStringLiteral("activityTabs"))->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(h.window(), Qt::Key_Left);
        h.settle();
        QVERIFY(h.isShown(QStringLiteral("movesView")));
        // A new Moves view, not the destroyed one brought back.
        QVERIFY(h.item(QStringLiteral("movesView")) != moves.data());
        QTest::keyClick(h.window(), Qt::Key_Right);
        h.settle();
        QVERIFY(h.isShown(QStringLiteral("historyView")));
    }

    // Leaving a tab forgets its state: the open entry and restore message of History,
    // the scan of Moves.
    void switchingForgetsTheTabsState()
    {
        TestEnv env;
        const QString path = env.inHome(QStringLiteral("a.txt"));
        TestEnv::makeFile(path, 10);
        const auto trashed = platform::trash::moveToTrash(path);
        // One recorded cleanup of a real 10-byte file moved to the trash gives History a Cleanup
        // row with something to restore.
        CleanupHistoryStore::shared().record(CleanupHistoryEntry::make(
            CleanupHistoryEntry::Kind::profileCleanup, QStringLiteral("Cleanup"), 10,
            {CleanupHistoryEntry::Item::make(path, trashed.trashedPath, std::nullopt, 10)}));
        ScreenHarness h;
        QVERIFY(showActivity(h));
        h.click(QStringLiteral("offloadScan"));
        // The button reads Re-scan once a scan is done. "Find candidates", checked after switching
        // back, is its label before any scan.
        QTRY_COMPARE(h.text(QStringLiteral("offloadScan")), QStringLiteral("Re-scan"));

        choose(h, QStringLiteral("History"));
        QQuickItem *row = h.item(QStringLiteral("historyRow:Cleanup"));
        QVERIFY(row);
        clickIn(h, row, QStringLiteral("historySummary"));
        clickIn(h, row, QStringLiteral("restoreFromTrash"));
        // The restore message is now showing, so the switch below has state to forget.
        QVERIFY(shownIn(row, QStringLiteral("restoreFeedback")));

        choose(h, QStringLiteral("Moves"));
        QCOMPARE(h.text(QStringLiteral("offloadScan")), QStringLiteral("Find candidates"));
        choose(h, QStringLiteral("History"));
        row = h.item(QStringLiteral("historyRow:Cleanup"));
        QVERIFY(row);
        // The rebuilt row opens closed, with neither its detail nor the restore message showing.
        QVERIFY(!shownIn(row, QStringLiteral("historyDetail")));
        QVERIFY(!shownIn(row, QStringLiteral("restoreFeedback")));
    }

    // In the window: the Activity section opens on Moves every time.
    void sectionOpensOnMoves()
    {
        TestEnv env;
        // Set before show(), so Main is shown with onboarding done and the advanced mode on.
        platform::UserDefaults::standard().setBool(QStringLiteral("HalveryOnboardingCompletedV1"), true);
        ScreenHarness h;
        h.settings().setInterfaceMode(QStringLiteral("advanced"));
        QVERIFY(h.show(QStringLiteral("Halvery"), QStringLiteral("Main"), {1100, 760}));
        h.click(QStringLiteral("sidebarRow:Activity"));
        QVERIFY(h.isShown(QStringLiteral("activityView")));
        QVERIFY(h.isShown(QStringLiteral("movesView")));
        choose(h, QStringLiteral("History"));
        QVERIFY(h.isShown(QStringLiteral("historyView")));
        // Leaving for Overview and coming back builds Activity again on Moves, with no History
        // view left over.
        h.click(QStringLiteral("sidebarRow:Overview"));
        h.click(QStringLiteral("sidebarRow:Activity"));
        QVERIFY(h.isShown(QStringLiteral("movesView")));
        QVERIFY(!h.item(QStringLiteral("historyView")));
    }
};

QTEST_MAIN(TestActivityView)
#include "tst_activityview.moc"
