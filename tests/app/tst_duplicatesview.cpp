/*
 * Tests the Duplicates tab by showing its QML view through ScreenHarness and driving the
 * DuplicateFinder read from the view's finder property. Real scans run over files that TestEnv
 * creates in the home folder. Figures, cards and their text are read by object name. Cards are
 * keyed by the finder's groups, so a scan must finish before card or keepButton is called. The
 * shared CleanupHistoryStore is reset around every test. PoolHold freezes the work pool so the
 * screen can be inspected mid-scan.
 */
#include "PoolHold.h"
#include "core/WorkPool.h"
#include "RecordingWorkspace.h"
#include "ScreenHarness.h"
#include "TestEnv.h"

#include "core/CleanupHistoryStore.h"
#include "finders/DuplicateFinder.h"

#include <QDir>
#include <QFile>
#include <QtTest>

// The Duplicates tab over its own finder, run for real over files in the home
// folder: the figures and cards, the arithmetic of copies, keeping one file with
// the outcome shown, and the state while a scan runs.
class TestDuplicatesView : public QObject
{
    Q_OBJECT

    static constexpr qint64 MiB = 1024 * 1024;

    // Three copies of a 2 MiB report in Documents, two of a 3 MiB song in Music and
    // a loose file of each size.
    static void makeDuplicates(TestEnv &env)
    {
        // The three reports share the same size and third argument, as do the two songs. other.raw
        // matches the songs' size with a different third argument, and the scans here expect it in
        // no group.
        for (const char *name : {"Report.pdf", "Report copy.pdf", "Report 2.pdf"})
            TestEnv::makeFile(env.inHome(QStringLiteral("Documents/") + QLatin1String(name)), 2 * MiB, 'r');
        TestEnv::makeFile(env.inHome("Music/song.mp3"), 3 * MiB, 's');
        TestEnv::makeFile(env.inHome("Downloads/song copy.mp3"), 3 * MiB, 's');
        TestEnv::makeFile(env.inHome("Pictures/other.raw"), 3 * MiB, 'o');
    }
    // Loads DuplicatesView from the Halvery.Tools module at 980×900.
    static QQuickItem *showTab(ScreenHarness &h) { return h.show(QStringLiteral("Halvery.Tools"), QStringLiteral("DuplicatesView"), {980, 900}); }
    static DuplicateFinder *finderOf(ScreenHarness &h)
    {
        // Reading the finder back from the view means the test acts on the same instance the
        // screen binds to.
        return qobject_cast<DuplicateFinder *>(h.root()->property("finder").value<QObject *>());
    }
    static bool scan(ScreenHarness &h)
    {
        DuplicateFinder *finder = finderOf(h);
        h.click(QStringLiteral("scanButton"));
        // Done only when scanning has stopped and the progress reads "Done", within 20 seconds.
        // Settling afterwards lets bindings update. A timeout returns false so the caller's
        // QVERIFY fails.
        const bool done = QTest::qWaitFor([finder] { return !finder->isScanning() && finder->scanProgress() == QLatin1String("Done"); }, 20000);
        h.settle();
        return done;
    }
    static QString figure(ScreenHarness &h, const QString &name) { return h.find(name)->property("value").toString(); }
    static QObject *card(ScreenHarness &h, int row)
    {
        // Each card's object name is "groupCard:" plus keyOf of the group at that row. An
        // out-of-range row passes a default group from value().
        return h.find(QStringLiteral("groupCard:") + DuplicateFinder::keyOf(finderOf(h)->groups().value(row)));
    }
    static QString textIn(QObject *root, const QString &name)
    {
        QObject *o = ScreenHarness::findIn(root, name);
        return o ? o->property("text").toString() : QStringLiteral("<none>");
    }
    static void open(ScreenHarness &h, QObject *card)
    {
        // Clicks only when the card is collapsed, because clicking an open card's summary closes
        // it.
        if (!card->property("expanded").toBool())
            h.click(qobject_cast<QQuickItem *>(ScreenHarness::findIn(card, "groupSummary")));
    }
    // The keep button of the file whose path ends in `name`, in an open card.
    static QQuickItem *keepButton(ScreenHarness &h, QObject *card, const QString &name)
    {
        open(h, card);
        const auto paths = card->property("files").toStringList();
        // Pairs each keep button with the card's files by index. Only one card is open at a time,
        // so the buttons found on screen belong to that card. Returns nullptr when no path ends in
        // the name.
        const QList<QObject *> buttons = h.findAll(QStringLiteral("keepButton"));
        for (int i = 0; i < paths.size() && i < buttons.size(); ++i)
            if (paths[i].endsWith(QLatin1Char('/') + name))
                return qobject_cast<QQuickItem *>(buttons[i]);
        return nullptr;
    }

private slots:
    // Resetting before and after keeps history counts starting at zero and stops entries leaking
    // into other tests.
    void init() { CleanupHistoryStore::resetSharedForTesting(); }
    void cleanup() { CleanupHistoryStore::resetSharedForTesting(); }

    void freshScreen()
    {
        TestEnv env;
        ScreenHarness h;
        QVERIFY(showTab(h));
        QCOMPARE(figure(h, "duplicateGroups"), QStringLiteral("0"));
        QCOMPARE(figure(h, "reclaimableNow"), QStringLiteral("Zero KB"));
        QVERIFY(!h.isShown(QStringLiteral("scanProgressColumn")));
        QVERIFY(h.isShown(QStringLiteral("duplicatesEmpty")));
        QCOMPARE(h.text(QStringLiteral("emptyLabel")), QStringLiteral("No duplicates found yet"));
        QCOMPARE(h.text(QStringLiteral("emptyDescription")),
                 QStringLiteral("Click \"Scan for duplicates\" to compare files in Downloads, Documents, Desktop, Movies, "
                                "Music and Pictures by content hash. Identical files are surfaced here for safe cleanup."));
        QVERIFY(h.find(QStringLiteral("scanButton"))->property("enabled").toBool());
        // Showing the tab must not start a scan.
        QVERIFY(!finderOf(h)->isScanning()); // nothing runs on appearance
    }

    // Cards in order of what they free, their copies lines and the figures.
    void scanShowsGroupsLargestSavingFirst()
    {
        TestEnv env;
        makeDuplicates(env);
        RecordingWorkspace workspace;
        ServiceOptions options = ScreenHarness::defaultOptions();
        options.workspace = &workspace;
        ScreenHarness h(options);
        QVERIFY(showTab(h));
        QVERIFY(scan(h));
        QCOMPARE(figure(h, "duplicateGroups"), QStringLiteral("2"));
        // Reports free 2 × 2 MiB and the songs 1 × 3 MiB. That is 7 MiB = 7,340,032 bytes, shown
        // as 7.3 MB.
        QCOMPARE(figure(h, "reclaimableNow"), QStringLiteral("7.3 MB")); // 2 × 2 MiB + 3 MiB
        QVERIFY(!h.isShown(QStringLiteral("duplicatesEmpty")));
        QVERIFY(!h.isShown(QStringLiteral("scanProgressColumn")));

        // Row 0 is the reports because 4.2 MB is more than the songs' 3.1 MB.
        QObject *reports = card(h, 0);
        // 2 MiB = 2,097,152 bytes, shown as 2.1 MB each.
        QCOMPARE(textIn(reports, "copiesLine"), QStringLiteral("3 identical copies, 2.1 MB each"));
        QCOMPARE(textIn(reports, "groupReclaimable"), QStringLiteral("4.2 MB reclaimable"));
        // "Report 2.pdf" comes first, consistent with paths in sorted order (Report 2, Report
        // copy, Report.pdf).
        QCOMPARE(textIn(reports, "firstName"), QStringLiteral("Report 2.pdf"));
        QObject *songs = card(h, 1);
        QCOMPARE(textIn(songs, "copiesLine"), QStringLiteral("2 identical copies, 3.1 MB each"));
        QCOMPARE(textIn(songs, "groupReclaimable"), QStringLiteral("3.1 MB reclaimable"));

        // One card open at a time, its files as "~/…", each revealable.
        open(h, songs);
        QStringList paths;
        for (QObject *p : h.findAll(QStringLiteral("filePath")))
            paths << p->property("text").toString();
        QCOMPARE(paths, (QStringList{"~/Downloads/song copy.mp3", "~/Music/song.mp3"}));
        open(h, reports);
        QVERIFY(!songs->property("expanded").toBool());
        QCOMPARE(h.findAll(QStringLiteral("filePath")).size(), 3);
        // In that order, index 2 is Report.pdf, which is the file expected to be revealed.
        h.click(qobject_cast<QQuickItem *>(h.findAll(QStringLiteral("revealFile")).at(2)));
        QCOMPARE(workspace.revealed, QStringList{env.inHome("Documents/Report.pdf")});
        // Clicking the open card's summary again must collapse it.
        h.click(qobject_cast<QQuickItem *>(ScreenHarness::findIn(reports, "groupSummary")));
        QVERIFY(!reports->property("expanded").toBool());
    }

    // Keeping one file: the others go to the Trash (never deleted) and into the
    // history; the outcome shows; files that could not be moved stay listed.
    void keepThisTrashOthers_data()
    {
        QTest::addColumn<QString>("failing");   // a file whose move fails ("" for none)
        QTest::addColumn<bool>("keptChanged");  // the kept file changed since the scan
        QTest::addColumn<QString>("outcome");
        QTest::addColumn<int>("trashed");
        QTest::addColumn<int>("groupsLeft");
        QTest::addColumn<QString>("reclaimableLeft");
        // Both other reports go to the Trash; the song group remains at 3.1 MB.
        QTest::newRow("all moved") << "" << false << "Kept Report copy.pdf, trashed the rest." << 2 << 1 << "3.1 MB";
        // Report.pdf is refused and Report 2.pdf is trashed. The reports keep 2 copies, freeing 2
        // MiB, plus the songs' 3 MiB: 5 MiB = 5,242,880 bytes, shown as 5.2 MB.
        QTest::newRow("one move fails") << "Report.pdf" << false
                                        << "Some files could not be moved to the Trash and stay in the group." << 1 << 2
                                        << "5.2 MB"; // 2 MiB + 3 MiB
        // Nothing moves, so both groups and the full 7.3 MB remain.
        QTest::newRow("kept file changed") << "" << true
                                           << "The file to keep has changed since the scan. Nothing was moved." << 0 << 2
                                           << "7.3 MB";
    }
    void keepThisTrashOthers()
    {
        QFETCH(QString, failing);
        QFETCH(bool, keptChanged);
        QFETCH(QString, outcome);
        QFETCH(int, trashed);
        QFETCH(int, groupsLeft);
        QFETCH(QString, reclaimableLeft);
        TestEnv env;
        makeDuplicates(env);
        ScreenHarness h;
        QVERIFY(showTab(h));
        QVERIFY(scan(h));
        DuplicateFinder *finder = finderOf(h);
        if (!failing.isEmpty())
            finder->setTrashFunctionForTesting([failing](const QString &path, platform::fs::Identity checked) {
                if (path.endsWith(QLatin1Char('/') + failing))
                    return platform::trash::Outcome{false, {}, QStringLiteral("refused")};
                return platform::trash::moveToTrash(path, checked);
            });
        const QString kept = env.inHome("Documents/Report copy.pdf");
        // Rewriting the kept file with a different third argument after the scan makes it differ
        // from what was scanned.
        if (keptChanged)
            TestEnv::makeFile(kept, 2 * MiB, 'x');
        QQuickItem *keep = keepButton(h, card(h, 0), QStringLiteral("Report copy.pdf"));
        QVERIFY(keep);
        QVERIFY(!h.isShown(QStringLiteral("keepOutcome")));
        h.click(keep);
        // Waits for the keep work to finish before the outcome and figures are read.
        QTRY_VERIFY(!finder->isWorking());
        h.settle();

        QCOMPARE(textIn(h.find(QStringLiteral("keepOutcome")), "outcomeMessage"), outcome);
        QVERIFY(h.isShown(QStringLiteral("keepOutcome")));
        // Counts the files that arrived in the test's Trash folder.
        QCOMPARE(QDir(env.trashFiles()).entryList(QDir::Files).size(), trashed);
        QVERIFY(QFile::exists(kept));
        QCOMPARE(figure(h, "duplicateGroups"), QString::number(groupsLeft));
        QCOMPARE(figure(h, "reclaimableNow"), reclaimableLeft);
        // A history entry is expected only when something was trashed, and exactly one per keep.
        QCOMPARE(CleanupHistoryStore::shared().entries().size(), trashed > 0 ? 1 : 0);
        if (!failing.isEmpty()) {
            // The card stays with the kept file and the one that could not be moved.
            QCOMPARE(finder->groups().value(0).files,
                     (QStringList{env.inHome("Documents/Report copy.pdf"), env.inHome("Documents/Report.pdf")}));
            QCOMPARE(textIn(card(h, 0), "copiesLine"), QStringLiteral("2 identical copies, 2.1 MB each"));
        }
    }

    // While the first scan runs: no empty state, the busy button and the progress.
    void stateWhileScanning()
    {
        TestEnv env;
        makeDuplicates(env);
        ScreenHarness h;
        QVERIFY(showTab(h));
        DuplicateFinder *finder = finderOf(h);
        {
            // While the hold lives, the work pool cannot run the scan, so the in-progress state
            // stays on screen. Leaving the block releases it.
            PoolHold hold(workPool());
            h.click(QStringLiteral("scanButton"));
            QVERIFY(finder->isScanning());
            h.settle();
            QVERIFY(!h.isShown(QStringLiteral("duplicatesEmpty")));
            QVERIFY(h.isShown(QStringLiteral("scanProgressColumn")));
            QCOMPARE(h.text(QStringLiteral("scanProgress")), QStringLiteral("Building file index…"));
            QObject *button = h.find(QStringLiteral("scanButton"));
            QVERIFY(!button->property("enabled").toBool());
            QCOMPARE(textIn(button, "workLabel"), QStringLiteral("Scanning…"));
        }
        // Once the pool is released, the scan runs to completion.
        QTRY_VERIFY(!finder->isScanning());
        h.settle();
        QVERIFY(!h.isShown(QStringLiteral("scanProgressColumn")));
        QCOMPARE(figure(h, "duplicateGroups"), QStringLiteral("2"));
        QCOMPARE(textIn(h.find(QStringLiteral("scanButton")), "workLabel"), QStringLiteral("Scan for duplicates"));
    }

    void scanFindingNothingEndsEmpty()
    {
        TestEnv env;
        // Same size but different third arguments, so the scan is expected to find no group.
        TestEnv::makeFile(env.inHome("Documents/one.bin"), 2 * MiB, 'a');
        TestEnv::makeFile(env.inHome("Documents/two.bin"), 2 * MiB, 'b');
        ScreenHarness h;
        QVERIFY(showTab(h));
        QVERIFY(scan(h));
        QVERIFY(h.isShown(QStringLiteral("duplicatesEmpty")));
        QCOMPARE(figure(h, "duplicateGroups"), QStringLiteral("0"));
    }
};

// Creates the application and runs every private slot; init and cleanup wrap each one.
QTEST_MAIN(TestDuplicatesView)
#include "tst_duplicatesview.moc"
