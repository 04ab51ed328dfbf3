/*
 * Drives the History tab's QML screen through ScreenHarness, recording entries straight into the
 * shared CleanupHistoryStore and then reading texts, badges, figures and visibility off named
 * items. Trashed items are real files moved to the Trash of a temporary TestEnv home, so restores
 * act on the disk, and blocking one only takes a file recreated at its old path. The helpers build
 * items, record entries, show the tab and open a row's detail. init and cleanup reset the store so
 * that no entry carries over from one test to the next.
 */
#include "ActivityTestSupport.h"
#include "ScreenHarness.h"
#include "TestEnv.h"

#include "app/ui/RelativeClock.h"
#include "core/CleanupHistoryStore.h"
#include "platform/FileSystem.h"
#include "platform/Removal.h"
#include "platform/Trash.h"

#include <QDir>
#include <QScopeGuard>
#include <QtTest>

// The History tab over the real history store, with Trash fixtures in a temporary home.
class TestHistoryView : public QObject
{
    Q_OBJECT

    using Kind = CleanupHistoryEntry::Kind;
    using Status = CleanupHistoryEntry::Status;
    using Item = CleanupHistoryEntry::Item;

    // Makes a 10-byte file under the home, moves it to the Trash and returns an item holding both
    // its original and its Trash path, with no external path; the size recorded matches the file
    // made.
    static Item trashed(const TestEnv &env, const QString &name)
    {
        const QString path = env.inHome(name);
        TestEnv::makeFile(path, 10);
        const auto o = platform::trash::moveToTrash(path);
        return Item::make(path, o.trashedPath, std::nullopt, 10);
    }

    // Builds an entry and stores it in the shared store that the shown tab reads. The status is
    // overwritten only when one is given, otherwise it stays as make set it; bytes defaults to
    // 1000.
    static void record(const QString &summary, QList<Item> items, Kind kind = Kind::profileCleanup,
                       std::optional<Status> status = std::nullopt, qint64 bytes = 1000)
    {
        auto e = CleanupHistoryEntry::make(kind, summary, bytes, std::move(items));
        if (status)
            e.status = *status;
        CleanupHistoryStore::shared().record(e);
    }

    // Shows the HistoryView component in a 900 by 1400 window with the harness's services as its
    // services property; callers wrap it in QVERIFY because it returns null when the screen cannot
    // be shown.
    static QQuickItem *showHistory(ScreenHarness &h)
    {
        return h.show(QStringLiteral("Halvery.Activity"), QStringLiteral("HistoryView"), {900, 1400},
                      {{QStringLiteral("services"), QVariant::fromValue<QObject *>(&h.services())}});
    }

    // Rows are found by a name prefix plus the entry's summary, so summaries must be unique within
    // a test.
    static QQuickItem *row(ScreenHarness &h, const QString &summary)
    {
        return h.item(QStringLiteral("historyRow:") + summary);
    }

    // Clicking the summary toggles the detail, so it is clicked only when the detail is closed;
    // otherwise opening an already open row would close it. A failing QVERIFY here returns from
    // this helper only, not from the calling test.
    static void open(ScreenHarness &h, const QString &summary)
    {
        QQuickItem *r = row(h, summary);
        QVERIFY(r);
        if (!shownIn(r, QStringLiteral("historyDetail")))
            clickIn(h, r, QStringLiteral("historySummary"));
        QVERIFY(shownIn(r, QStringLiteral("historyDetail")));
    }

private slots:
    // The store is shared across the process, so it is reset before and after each test to keep
    // one test's entries out of the next.
    void init() { CleanupHistoryStore::resetSharedForTesting(); }
    void cleanup() { CleanupHistoryStore::resetSharedForTesting(); }

    void emptyHistory()
    {
        TestEnv env;
        ScreenHarness h;
        QVERIFY(showHistory(h));
        QVERIFY(h.isShown(QStringLiteral("historyEmpty")));
        // With no entries, the reclaimed figure spells out "Zero KB" rather than showing a digit.
        QCOMPARE(h.find(QStringLiteral("figureReclaimed"))->property("value").toString(), QStringLiteral("Zero KB"));
        QCOMPARE(h.find(QStringLiteral("figureOperations"))->property("value").toString(), QStringLiteral("0"));
        QCOMPARE(h.find(QStringLiteral("figureRestorable"))->property("value").toString(), QStringLiteral("0"));
        // The actions menu, which holds the clear command, is hidden while there is nothing to
        // clear.
        QVERIFY(!h.isShown(QStringLiteral("historyActions")));
        QVERIFY(!h.isShown(QStringLiteral("historySaveError")));
    }

    // What each restore reports, and what the entry shows afterwards.
    void restoreMessages_data()
    {
        QTest::addColumn<int>("back");      // items in the Trash whose place is free
        QTest::addColumn<int>("blocked");   // items in the Trash whose place is taken
        QTest::addColumn<int>("deleted");   // items deleted outright
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("badge");
        // restoreStays tells whether the restore button is still offered after the press, which
        // also sets the restorable figure checked at the end.
        QTest::addColumn<bool>("restoreStays");
        QTest::newRow("one item") << 1 << 0 << 0 << "Restored 1 item from Trash." << "Restored" << false;
        QTest::newRow("three items") << 3 << 0 << 0 << "Restored 3 items from Trash." << "Restored" << false;
        // Any failure next to a success gives the partial message and keeps the entry restorable
        // for a retry.
        QTest::newRow("two back, one blocked")
            << 2 << 1 << 0 << "Restored 2, couldn't restore 1 (originals may now exist)." << "Partially restored" << true;
        QTest::newRow("one back, one deleted")
            << 1 << 0 << 1 << "Restored 1, couldn't restore 1 (originals may now exist)." << "Partially restored" << true;
        // Deleted outright, yet still marked as in the Trash: it offers a restore,
        // which says that nothing came back, and then it is final.
        QTest::newRow("all deleted outright")
            << 0 << 0 << 2
            << "Couldn't restore — items may have been emptied from Trash or the original locations now exist." << "Final"
            << false;
        // When nothing comes back, the entry becomes final and the button goes, whether the items
        // were blocked or were never in the Trash.
        QTest::newRow("all blocked")
            << 0 << 2 << 0
            << "Couldn't restore — items may have been emptied from Trash or the original locations now exist." << "Final"
            << false;
    }
    void restoreMessages()
    {
        QFETCH(int, back);
        QFETCH(int, blocked);
        QFETCH(int, deleted);
        QFETCH(QString, message);
        QFETCH(QString, badge);
        QFETCH(bool, restoreStays);
        TestEnv env;
        QList<Item> items;
        for (int i = 0; i < back; ++i)
            items << trashed(env, QStringLiteral("back%1").arg(i));
        // A blocked item is trashed and then a new 3-byte file is made at its original path, so
        // the restore finds its place taken.
        for (int i = 0; i < blocked; ++i) {
            items << trashed(env, QStringLiteral("blocked%1").arg(i));
            TestEnv::makeFile(env.inHome(QStringLiteral("blocked%1").arg(i)), 3, 'n');
        }
        // An item deleted outright carries no Trash path at all.
        for (int i = 0; i < deleted; ++i)
            items << Item::make(env.inHome(QStringLiteral("deleted%1").arg(i)), std::nullopt, std::nullopt, 10);
        record(QStringLiteral("Cleanup"), items);
        ScreenHarness h;
        QVERIFY(showHistory(h));
        QQuickItem *r = row(h, QStringLiteral("Cleanup"));
        // Before the press the entry counts as restorable, even when every item in it was deleted
        // outright.
        QCOMPARE(textIn(r, QStringLiteral("historyBadge")), QStringLiteral("In Trash · restorable"));
        QCOMPARE(h.find(QStringLiteral("figureRestorable"))->property("value").toString(), QStringLiteral("1"));
        // No feedback line shows before any restore has been tried.
        QVERIFY(!shownIn(r, QStringLiteral("restoreFeedback")));

        open(h, QStringLiteral("Cleanup"));
        clickIn(h, r, QStringLiteral("restoreFromTrash"));
        QCOMPARE(textIn(r, QStringLiteral("restoreFeedback")), message);
        QVERIFY(shownIn(r, QStringLiteral("restoreFeedback")));
        QCOMPARE(textIn(r, QStringLiteral("historyBadge")), badge);
        QCOMPARE(shownIn(r, QStringLiteral("restoreFromTrash")), restoreStays);
        QCOMPARE(h.find(QStringLiteral("figureRestorable"))->property("value").toString(),
                 restoreStays ? QStringLiteral("1") : QStringLiteral("0"));
        // Each item whose place was free is back at its original path on disk.
        for (int i = 0; i < back; ++i)
            QVERIFY(QFile::exists(env.inHome(QStringLiteral("back%1").arg(i))));
        // The message stays under its entry when the entry is closed.
        clickIn(h, r, QStringLiteral("historySummary"));
        QVERIFY(shownIn(r, QStringLiteral("restoreFeedback")));
    }

    // A second press retries only what is still in the Trash.
    void restoringAgainCountsOnlyWhatWasLeft()
    {
        TestEnv env;
        // Three items, and c's place is then taken, so the first press restores a and b and leaves
        // c in the Trash.
        record(QStringLiteral("Cleanup"), {trashed(env, QStringLiteral("a")), trashed(env, QStringLiteral("b")),
                                           trashed(env, QStringLiteral("c"))});
        TestEnv::makeFile(env.inHome(QStringLiteral("c")), 3, 'n');
        ScreenHarness h;
        QVERIFY(showHistory(h));
        QQuickItem *r = row(h, QStringLiteral("Cleanup"));
        open(h, QStringLiteral("Cleanup"));
        clickIn(h, r, QStringLiteral("restoreFromTrash"));
        QCOMPARE(textIn(r, QStringLiteral("restoreFeedback")),
                 QStringLiteral("Restored 2, couldn't restore 1 (originals may now exist)."));
        // Freeing c's place lets the second press succeed. Its message counts 1, not 3, so items
        // already restored are not tried again.
        QFile::remove(env.inHome(QStringLiteral("c")));
        clickIn(h, r, QStringLiteral("restoreFromTrash"));
        QCOMPARE(textIn(r, QStringLiteral("restoreFeedback")), QStringLiteral("Restored 1 item from Trash."));
        QCOMPARE(textIn(r, QStringLiteral("historyBadge")), QStringLiteral("Restored"));
        // Once everything is back, the entry is fully restored and offers no restore.
        QVERIFY(!shownIn(r, QStringLiteral("restoreFromTrash")));
    }

    // "33 seconds ago" moves on while the tab stays open, on one slow clock that
    // ticks only while a screen with such times is shown.
    void relativeTimesMoveOnWhileShown()
    {
        TestEnv env;
        // The clock reads the time through the lambda from now, so changing now and calling tick
        // moves the shown text without waiting on any timer.
        const QDateTime start = QDateTime::currentDateTimeUtc();
        QDateTime now = start;
        RelativeClock &clock = *RelativeClock::instance();
        clock.setSourceForTesting([&now] { return now; });
        // The guard clears the test source even when a failed check returns early, so later tests
        // get the real clock back.
        auto reset = qScopeGuard([&clock] { clock.setSourceForTesting({}); });
        auto e = CleanupHistoryEntry::make(Kind::profileCleanup, QStringLiteral("Cleanup"), 10, {});
        // Backdating by 33 seconds gives the first expected text.
        e.timestamp = start.addSecs(-33);
        CleanupHistoryStore::shared().record(e);

        ScreenHarness h;
        // Before any screen with such times is shown, the clock is idle.
        QVERIFY(!clock.ticking());
        QVERIFY(showHistory(h));
        QQuickItem *r = row(h, QStringLiteral("Cleanup"));
        QCOMPARE(textIn(r, QStringLiteral("historyWhen")), QStringLiteral("33 seconds ago"));
        QVERIFY(clock.ticking());

        // Five minutes on, one manual tick refreshes the row's text.
        now = start.addSecs(5 * 60);
        clock.tick();
        QCOMPARE(textIn(r, QStringLiteral("historyWhen")), QStringLiteral("5 minutes ago"));

        // Hidden, the clock rests; shown again, the time is told afresh at once.
        h.window()->hide();
        // QTRY polls, since the clock may notice the window change only once events have been
        // processed.
        QTRY_VERIFY(!clock.ticking());
        // Time moves while the window is hidden and no tick is called, so the "3 hours ago" text
        // on showing must come from a refresh when ticking resumes.
        now = start.addSecs(3 * 3600);
        h.window()->show();
        QTRY_VERIFY(clock.ticking());
        QCOMPARE(textIn(r, QStringLiteral("historyWhen")), QStringLiteral("3 hours ago"));
        // A minimized window counts as not shown too.
        h.window()->showMinimized();
        QTRY_VERIFY(!clock.ticking());
    }

    // The badge and the buttons of each kind of entry; every stop of the Tab chain
    // shows its focus ring.
    void badgesAndButtons_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("inTrash");   // the item has a Trash path
        QTest::addColumn<bool>("external");  // the item has an external path
        QTest::addColumn<QString>("kindTitle");
        QTest::addColumn<QString>("badge");
        QTest::addColumn<bool>("restore");
        QTest::addColumn<bool>("reveal");
        QTest::newRow("cleanup in the Trash") << int(Kind::profileCleanup) << int(Status::active) << true << false
                                              << "Profile cleanup" << "In Trash · restorable" << true << false;
        // An active entry offers restore even when its item has no Trash path, matching the
        // deleted-outright case of the restore tests.
        QTest::newRow("deleted outright") << int(Kind::smartCleanup) << int(Status::active) << false << false
                                          << "Smart cleanup" << "In Trash · restorable" << true << false;
        QTest::newRow("part restored") << int(Kind::bigFileTrash) << int(Status::partiallyRestored) << true << false
                                       << "Big file trashed" << "Partially restored" << true << false;
        QTest::newRow("restored") << int(Kind::profileCleanup) << int(Status::fullyRestored) << false << false
                                  << "Profile cleanup" << "Restored" << false << false;
        // A move to external storage is final and offers reveal instead of restore.
        QTest::newRow("move") << int(Kind::moveToExternal) << int(Status::unrestorable) << true << true
                              << "Moved to external" << "Final" << false << true;
    }
    void badgesAndButtons()
    {
        QFETCH(int, kind);
        QFETCH(int, status);
        QFETCH(bool, inTrash);
        QFETCH(bool, external);
        QFETCH(QString, kindTitle);
        QFETCH(QString, badge);
        QFETCH(bool, restore);
        QFETCH(bool, reveal);
        TestEnv env;
        // A RecordingWorkspace stands in as the services' workspace, so the reveal click can be
        // checked through workspace.revealed.
        RecordingWorkspace workspace;
        ServiceOptions options = ScreenHarness::defaultOptions();
        options.workspace = &workspace;
        const QString drivePath = env.root() + QStringLiteral("/Volumes/Drive/Halvery Storage/Old");
        // The Trash path only names a spot in the test Trash folder; no file is put there, since
        // no restore is pressed.
        record(QStringLiteral("Entry"),
               {Item::make(env.inHome(QStringLiteral("Old")), inTrash ? std::optional<QString>(env.trashFiles() + "/Old") : std::nullopt,
                           external ? std::optional<QString>(drivePath) : std::nullopt, 10)},
               Kind(kind), Status(status));
        ScreenHarness h(options);
        QVERIFY(showHistory(h));
        QQuickItem *r = row(h, QStringLiteral("Entry"));
        QCOMPARE(textIn(r, QStringLiteral("historyKind")), kindTitle);
        QCOMPARE(textIn(r, QStringLiteral("historyBadge")), badge);
        QCOMPARE(h.find(QStringLiteral("figureRestorable"))->property("value").toString(),
                 restore ? QStringLiteral("1") : QStringLiteral("0"));
        open(h, QStringLiteral("Entry"));
        QCOMPARE(shownIn(r, QStringLiteral("restoreFromTrash")), restore);
        QCOMPARE(shownIn(r, QStringLiteral("revealExternal")), reveal);
        // It runs with the detail open, so the detail's buttons are part of the Tab chain that is
        // checked.
        VERIFY_FOCUS_RINGS(h);
        if (reveal) {
            clickIn(h, r, QStringLiteral("revealExternal"));
            // Reveal is handed the external path, not the original home path.
            QCOMPARE(workspace.revealed, QStringList{drivePath});
        }
    }

    // An open entry lists at most ten files, as the user knows their paths.
    void itemLines_data()
    {
        // Every item here is a bare path with no Trash or external path, so none of them needs a
        // file on disk.
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("lines");
        QTest::addColumn<QString>("countText");
        QTest::addColumn<QString>("more"); // empty: no "more" line
        QTest::newRow("none") << 0 << 0 << "0 items" << "";
        QTest::newRow("one") << 1 << 1 << "1 item" << "";
        QTest::newRow("ten") << 10 << 10 << "10 items" << "";
        // The row's count always names every item; only the lines in the open detail stop at ten,
        // and the rest go into the more line: 25 items give 10 lines and 25 - 10 = 15 more.
        QTest::newRow("eleven") << 11 << 10 << "11 items" << "…and 1 more";
        QTest::newRow("twenty-five") << 25 << 10 << "25 items" << "…and 15 more";
    }
    void itemLines()
    {
        QFETCH(int, count);
        QFETCH(int, lines);
        QFETCH(QString, countText);
        QFETCH(QString, more);
        TestEnv env;
        QList<Item> items;
        for (int i = 0; i < count; ++i)
            items << Item::make(env.inHome(QStringLiteral("f%1").arg(i)), std::nullopt, std::nullopt, 10);
        record(QStringLiteral("Many"), items);
        ScreenHarness h;
        QVERIFY(showHistory(h));
        QQuickItem *r = row(h, QStringLiteral("Many"));
        QCOMPARE(textIn(r, QStringLiteral("historyItemCount")), countText);
        open(h, QStringLiteral("Many"));
        // The lines are counted across the whole screen, which holds only this one entry.
        const auto found = h.findAll(QStringLiteral("historyItemLine"));
        QCOMPARE(int(found.size()), lines);
        QCOMPARE(shownIn(r, QStringLiteral("historyMoreItems")), !more.isEmpty());
        if (!more.isEmpty())
            QCOMPARE(textIn(r, QStringLiteral("historyMoreItems")), more);
    }

    void displayPaths_data()
    {
        QTest::addColumn<QString>("relative"); // HOME: the home folder's path
        QTest::addColumn<bool>("shortened");
        QTest::newRow("inside the home folder") << "HOME/Library/Caches/x" << true;
        // HOME-old begins with the home's path as text but is a different folder, so it must not
        // become "~-old".
        QTest::newRow("a sibling whose name extends the home folder's") << "HOME-old/x" << false;
        QTest::newRow("elsewhere") << "/opt/data/x" << false;
    }
    void displayPaths()
    {
        QFETCH(QString, relative);
        QFETCH(bool, shortened);
        TestEnv env;
        QString path = relative;
        // The placeholder is swapped for the temporary home at run time, because that path is
        // known only once TestEnv exists.
        path.replace(QStringLiteral("HOME"), env.home());
        record(QStringLiteral("Paths"), {Item::make(path, std::nullopt, std::nullopt, 10)});
        ScreenHarness h;
        QVERIFY(showHistory(h));
        open(h, QStringLiteral("Paths"));
        const QString shown = h.text(QStringLiteral("historyItemPath"));
        // When shortened, the home prefix becomes "~" and the rest is kept: HOME/Library/Caches/x
        // shows as ~/Library/Caches/x.
        QCOMPARE(shown, shortened ? QStringLiteral("~") + path.mid(env.home().size()) : path);
    }

    // One entry open at a time, from the mouse or the keyboard.
    void oneEntryOpenAtATime()
    {
        TestEnv env;
        // These paths do not exist; showing and opening entries does not need them.
        record(QStringLiteral("First"), {Item::make(QStringLiteral("/a"), std::nullopt, std::nullopt, 1)});
        record(QStringLiteral("Second"), {Item::make(QStringLiteral("/b"), std::nullopt, std::nullopt, 1)});
        ScreenHarness h;
        QVERIFY(showHistory(h));
        QQuickItem *first = row(h, QStringLiteral("First"));
        QQuickItem *second = row(h, QStringLiteral("Second"));
        open(h, QStringLiteral("First"));
        open(h, QStringLiteral("Second"));
        // Opening the second entry closed the first.
        QVERIFY(!shownIn(first, QStringLiteral("historyDetail")));
        // Space on the focused summary line closes the open one.
        inside(second, QStringLiteral("historySummary"))->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(h.window(), Qt::Key_Space);
        // settle lets the screen handle the key before the check.
        h.settle();
        QVERIFY(!shownIn(second, QStringLiteral("historyDetail")));
        // Return opens the entry again, so both keys toggle the detail.
        QTest::keyClick(h.window(), Qt::Key_Return);
        h.settle();
        QVERIFY(shownIn(second, QStringLiteral("historyDetail")));
    }

    // Clearing asks first, names what goes, saves the empty list and shows when it could not.
    void clearHistory_data()
    {
        QTest::addColumn<bool>("confirm");
        QTest::addColumn<bool>("saveFails");
        // Cancelled keeps both entries and the file untouched; cleared empties both; save failed
        // empties the shown list and shows the error.
        QTest::newRow("cancelled") << false << false;
        QTest::newRow("cleared") << true << false;
        QTest::newRow("save failed") << true << true;
    }
    void clearHistory()
    {
        QFETCH(bool, confirm);
        QFETCH(bool, saveFails);
        TestEnv env;
        // One entry is a move, which makes the confirmation mention the Moves tab.
        record(QStringLiteral("Moved Movies"),
               {Item::make(QStringLiteral("/h/Movies"), std::nullopt, QStringLiteral("/d/Movies"), 1)},
               Kind::moveToExternal);
        record(QStringLiteral("Cleanup"), {Item::make(QStringLiteral("/a"), std::nullopt, std::nullopt, 1)});
        const QString file = CleanupHistoryStore::historyFilePath();
        // The file's bytes before the tab is shown, for the cancelled case to compare against;
        // empty if the file cannot be read.
        const QByteArray before = [&] {
            QFile f(file);
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        }();
        if (saveFails) {
            // A file where the data folder's parent should be: no folder, so no file.
            QVERIFY(platform::fs::removeRecursively(env.dataHome()));
            // Both entries were saved before this, so the file read above holds them, while every
            // later save fails.
            TestEnv::writeRaw(QFile::encodeName(env.dataHome()), "not a folder");
        }
        ScreenHarness h;
        QVERIFY(showHistory(h));
        h.click(QStringLiteral("historyActions"));
        // QTRY waits for the menu item to show before it is clicked.
        QTRY_VERIFY(h.isShown(QStringLiteral("clearHistoryItem")));
        h.click(QStringLiteral("clearHistoryItem"));
        QObject *sheet = h.find(QStringLiteral("confirmClearHistory"));
        QTRY_VERIFY(sheet->property("opened").toBool());
        // The confirmation counts every recorded entry, here 2.
        QVERIFY(h.text(QStringLiteral("confirmMessage")).contains(QStringLiteral("All 2 logged actions")));
        QVERIFY(h.text(QStringLiteral("confirmMessage")).contains(QStringLiteral("moved folders leave the Moves tab too")));
        h.click(confirm ? QStringLiteral("confirmAccept") : QStringLiteral("confirmCancel"));
        QTRY_VERIFY(!sheet->property("visible").toBool());

        auto &store = CleanupHistoryStore::shared();
        // The in-memory list is emptied even when saving fails.
        QCOMPARE(store.count(), confirm ? 0 : 2);
        QCOMPARE(h.isShown(QStringLiteral("historyEmpty")), confirm);
        QCOMPARE(h.isShown(QStringLiteral("historyActions")), !confirm);
        QCOMPARE(h.isShown(QStringLiteral("historySaveError")), saveFails);
        // After a failed save there is no file to read back, so the check ends with the message.
        if (saveFails) {
            QCOMPARE(h.find(QStringLiteral("historySaveError"))->property("message").toString(),
                     CleanupHistoryStore::saveFailedMessage());
            return;
        }
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray after = f.readAll();
        // An accepted clear leaves a file that decodes to zero entries; a cancel leaves its bytes
        // exactly as they were.
        if (confirm)
            QCOMPARE(decodeHistory(after)->size(), 0);
        else
            QCOMPARE(after, before);
    }

    // An entry recorded elsewhere while the tab shows comes in at the top at once.
    void newEntriesArriveAtOnce()
    {
        // The tab is shown before the entry is recorded, so the row must come from the store
        // notifying the view rather than from the first load.
        TestEnv env;
        ScreenHarness h;
        QVERIFY(showHistory(h));
        // These 2048 bytes are what the reclaimed figure totals, shown as "2 KB".
        record(QStringLiteral("Fresh"), {Item::make(QStringLiteral("/a"), std::nullopt, std::nullopt, 1)}, Kind::smartCleanup,
               std::nullopt, 2048);
        h.settle();
        QVERIFY(row(h, QStringLiteral("Fresh")));
        QVERIFY(!h.isShown(QStringLiteral("historyEmpty")));
        QCOMPARE(h.find(QStringLiteral("figureOperations"))->property("value").toString(), QStringLiteral("1"));
        QCOMPARE(h.find(QStringLiteral("figureReclaimed"))->property("value").toString(), QStringLiteral("2 KB"));
    }
};

// The full GUI main is used because the tab is a QML screen shown in a real window.
QTEST_MAIN(TestHistoryView)
#include "tst_historyview.moc"
