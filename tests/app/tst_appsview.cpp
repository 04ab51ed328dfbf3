/*
 * Drives the Apps tab through ScreenHarness over an AppStorageScanner that scans a temporary
 * fixture for real. makeApp builds .app bundles, TestEnv adds Library files, and withApps points
 * the scanner at the fixture's Applications folder. showScanned then shows the tab and waits for
 * the scan that showing it starts. Each test compares what the scanner found with what the tab
 * displays, reading properties of objects found by objectName. One test holds the shared work pool
 * with PoolHold to inspect the tab mid-scan, then releases it.
 */
#include "PoolHold.h"
#include "core/WorkPool.h"
#include "RecordingWorkspace.h"
#include "ScreenHarness.h"
#include "TestEnv.h"

#include "app/ui/Format.h"
#include "finders/AppStorageScanner.h"

#include <QDir>
#include <QFile>
#include <QtTest>

// The Apps tab over its own scanner, run for real over a fixture of application
// bundles and Library folders: the figures, the sixty rows, a row's texts and
// locations, and opening rows.
class TestAppsView : public QObject
{
    Q_OBJECT

    // An application bundle with `bytes` of content, and an identifier when given.
    static void makeApp(const QString &folder, const QString &name, qint64 bytes, const QString &identifier = {})
    {
        // The bundle is folder/name.app, and the executable inside it carries all the content
        // bytes, so `bytes` alone sets the bundle's size.
        const QString bundle = folder + QLatin1Char('/') + name + QStringLiteral(".app");
        TestEnv::makeFile(bundle + QStringLiteral("/Contents/MacOS/") + name, bytes);
        // Without an identifier no Info.plist is written; such an app's row is then keyed by its
        // bare name, as appRow:Painter is below.
        if (identifier.isEmpty())
            return;
        QFile plist(bundle + QStringLiteral("/Contents/Info.plist"));
        // QVERIFY here returns only from this helper; the failure is still recorded against the
        // running test.
        QVERIFY(plist.open(QIODevice::WriteOnly));
        plist.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                    "<key>CFBundleIdentifier</key><string>"
                    + identifier.toUtf8() + "</string></dict></plist>\n");
    }
    // Replaces the default application folders with just this one, so only fixture apps are
    // scanned; the workspace stays null unless a recording one is passed.
    static ServiceOptions withApps(const QString &folder, platform::Workspace *workspace = nullptr)
    {
        ServiceOptions options = ScreenHarness::defaultOptions();
        options.applicationFolders = {folder};
        options.workspace = workspace;
        return options;
    }
    static AppStorageScanner *scannerOf(ScreenHarness &h)
    {
        // The tab exposes its scanner as the root's "scanner" property; the cast yields null when
        // that property is missing or holds another type.
        return qobject_cast<AppStorageScanner *>(h.root()->property("scanner").value<QObject *>());
    }
    // Shows the tab and waits for the scan it starts on appearance.
    static AppStorageScanner *showScanned(ScreenHarness &h)
    {
        // Every failure returns null, so callers need only QVERIFY the result.
        if (!h.show(QStringLiteral("Halvery.Tools"), QStringLiteral("AppsView"), {980, 900}))
            return nullptr;
        AppStorageScanner *scanner = scannerOf(h);
        // Polls for up to 20 seconds for the scan to end; a scan still running after that counts
        // as a failure.
        if (!scanner || !QTest::qWaitFor([scanner] { return !scanner->isScanning(); }, 20000))
            return nullptr;
        h.settle();
        return scanner;
    }
    static QString figure(ScreenHarness &h, const QString &name)
    {
        QObject *f = h.find(name);
        // Gives an empty string when no such figure exists, which never equals any expected text.
        return f ? f->property("value").toString() : QString();
    }
    static QString textIn(QObject *root, const QString &name)
    {
        QObject *o = ScreenHarness::findIn(root, name);
        return o ? o->property("text").toString() : QStringLiteral("<none>");
    }

private slots:
    // The figures cover all 75 apps; the list shows the largest 60.
    void figuresCoverEveryAppAndTheListStopsAtSixty()
    {
        TestEnv env;
        const QString apps = env.root() + QStringLiteral("/Applications");
        // Sizes grow with the index: App00 has 16384 bytes and App74 has 75 x 16384 = 1,228,800.
        // The width-2 '0' fill yields names App00 through App74.
        for (int i = 0; i < 75; ++i)
            makeApp(apps, QStringLiteral("App%1").arg(i, 2, 10, QLatin1Char('0')), (i + 1) * 16384);
        // Caches and logs count as reclaimable, preferences never, however large;
        // App00 and App01 are among the smallest, beyond the sixty rows.
        TestEnv::makeFile(env.inHome("Library/Caches/App00/blob"), 4'000);
        TestEnv::makeFile(env.inHome("Library/Logs/App01.log"), 4'000);
        TestEnv::makeFile(env.inHome("Library/Saved Application State/App70.savedState/data"), 9'000);
        // At 3,000,000 bytes, the prefs raise App72's total but add nothing to the reclaimable
        // figure.
        TestEnv::makeFile(env.inHome("Library/Preferences/App72.plist"), 3'000'000);
        ScreenHarness h(withApps(apps));
        AppStorageScanner *scanner = showScanned(h);
        QVERIFY(scanner);

        // Sums are taken from the scanner's own results, and the figures are checked against those
        // sums rather than against fixed numbers.
        const QList<AppStorage> found = scanner->apps();
        QCOMPARE(found.size(), 75);
        qint64 total = 0;
        qint64 reclaimable = 0;
        for (const AppStorage &app : found) {
            total += app.totalBytes;
            // Only cache, logs and saved-state locations count; from the fixture that is 4,000 +
            // 4,000 + 9,000 = 17,000.
            for (const auto &location : app.locations)
                if (location.kind == AppStorage::Kind::cache || location.kind == AppStorage::Kind::logs
                    || location.kind == AppStorage::Kind::savedState)
                    reclaimable += location.bytes;
        }
        // This is a lower bound, so it holds whatever more the scanner measures for those
        // locations.
        QVERIFY(reclaimable >= 17'000);
        QCOMPARE(figure(h, "appsTracked"), QStringLiteral("75"));
        QCOMPARE(figure(h, "totalFootprint"), Format::bytes(double(total)));
        QCOMPARE(figure(h, "reclaimableFromCaches"), Format::bytes(double(reclaimable)));
        QObject *list = h.find(QStringLiteral("appList"));
        // 75 apps were found but only 60 are rows; the other 15 appear in the figures alone.
        QCOMPARE(list->property("count").toInt(), 60);
        // The rows listed are the first sixty of the scanner's order: the smallest
        // apps, with their reclaimable bytes, are counted but not listed.
        QCOMPARE(found.last().id, QStringLiteral("App00"));
        // The listed rows begin with the scanner's first app, whose row is keyed by its id.
        QVERIFY(h.find(QStringLiteral("appRow:") + found.first().id));
    }

    // Before anything is listed: the card reads 0 and zero bytes.
    void scanningPlaceholderAndEmptyFigures()
    {
        TestEnv env;
        const QString apps = env.root() + QStringLiteral("/Applications");
        makeApp(apps, QStringLiteral("Writer"), 16384);
        ScreenHarness h(withApps(apps));
        // The hold lasts until release() below, and the tab is inspected in between while the scan
        // is still in progress.
        PoolHold hold(workPool()); // the scan cannot get far
        QVERIFY(h.show(QStringLiteral("Halvery.Tools"), QStringLiteral("AppsView")));
        AppStorageScanner *scanner = scannerOf(h);
        QVERIFY(scanner->isScanning()); // shown with nothing listed: it scans
        QVERIFY(h.isShown(QStringLiteral("appsScanning")));
        QVERIFY(h.item(QStringLiteral("appsScanning"))->height() >= 220);
        QCOMPARE(h.text(QStringLiteral("emptyLabel")), QStringLiteral("Scanning your installed apps…"));
        QCOMPARE(figure(h, "appsTracked"), QStringLiteral("0"));
        QCOMPARE(figure(h, "totalFootprint"), QStringLiteral("Zero KB"));
        QCOMPARE(figure(h, "reclaimableFromCaches"), QStringLiteral("Zero KB"));
        QObject *rescan = h.find(QStringLiteral("rescanButton"));
        // While the scan runs, the rescan button is disabled and labelled Scanning…; once the scan
        // ends it is enabled and labelled Rescan.
        QVERIFY(!rescan->property("enabled").toBool());
        QCOMPARE(ScreenHarness::findIn(rescan, "workLabel")->property("text").toString(), QStringLiteral("Scanning…"));
        hold.release();
        // QTRY_VERIFY polls for up to its default five seconds.
        QTRY_VERIFY(!scanner->isScanning());
        h.settle();
        QVERIFY(!h.isShown(QStringLiteral("appsScanning")));
        QVERIFY(rescan->property("enabled").toBool());
        QCOMPARE(ScreenHarness::findIn(rescan, "workLabel")->property("text").toString(), QStringLiteral("Rescan"));
        QCOMPARE(figure(h, "appsTracked"), QStringLiteral("1"));
    }

    void rowTexts_data()
    {
        // Each case gives the Library files to create (5,000 bytes each) beside the Writer bundle,
        // the expected location-count text, and whether the reclaimable text shows.
        QTest::addColumn<QStringList>("libraryFiles"); // relative to the home folder
        QTest::addColumn<QString>("count");
        QTest::addColumn<bool>("reclaimableShown");
        // The bundle is itself a location, so the count is one more than the files listed, in the
        // singular when it is one.
        QTest::newRow("bundle only") << QStringList{} << "1 location" << false;
        QTest::newRow("preferences are never reclaimable")
            << QStringList{"Library/Preferences/com.example.Writer.plist"} << "2 locations" << false;
        // Cache and log are both reclaimable kinds, making three locations in all.
        QTest::newRow("one cache byte is shown")
            << QStringList{"Library/Caches/Writer/x", "Library/Logs/Writer.log"} << "3 locations" << true;
    }
    void rowTexts()
    {
        QFETCH(QStringList, libraryFiles);
        QFETCH(QString, count);
        QFETCH(bool, reclaimableShown);
        TestEnv env;
        const QString apps = env.root() + QStringLiteral("/Applications");
        // Writer has an identifier, so its row is keyed appRow:com.example.Writer.
        makeApp(apps, QStringLiteral("Writer"), 300'000, QStringLiteral("com.example.Writer"));
        for (const QString &file : libraryFiles)
            TestEnv::makeFile(env.inHome(file), 5'000);
        ScreenHarness h(withApps(apps));
        AppStorageScanner *scanner = showScanned(h);
        QVERIFY(scanner);
        QObject *row = h.find(QStringLiteral("appRow:com.example.Writer"));
        QVERIFY(row);
        // value(0) yields a default AppStorage instead of crashing if nothing was found; Writer is
        // the only app.
        const AppStorage app = scanner->apps().value(0);
        QCOMPARE(textIn(row, "appName"), QStringLiteral("Writer"));
        QCOMPARE(textIn(row, "appBundleId"), QStringLiteral("com.example.Writer"));
        QCOMPARE(textIn(row, "locationCount"), count);
        QCOMPARE(textIn(row, "appTotal"), Format::bytes(double(app.totalBytes)));
        // Visibility is checked in every case, but the text only where it shows: the formatted
        // reclaimable bytes followed by " reclaimable".
        QCOMPARE(ScreenHarness::findIn(row, "appReclaimable")->property("visible").toBool(), reclaimableShown);
        if (reclaimableShown)
            QCOMPARE(textIn(row, "appReclaimable"), Format::bytes(double(app.reclaimableBytes())) + QStringLiteral(" reclaimable"));
    }

    // One row open at a time; each location says its kind and where it is, and reveals it.
    void openingRowsAndTheirLocations()
    {
        TestEnv env;
        RecordingWorkspace workspace;
        const QString apps = env.root() + QStringLiteral("/Applications");
        makeApp(apps, QStringLiteral("Writer"), 400'000, QStringLiteral("com.example.Writer"));
        // Painter has no identifier, so its row is keyed by its name.
        makeApp(apps, QStringLiteral("Painter"), 200'000);
        // Caches are matched by name: the extension-like ".Writer" of an identifier would be cut.
        TestEnv::makeFile(env.inHome("Library/Caches/Writer/x"), 100'000);
        // Prefs and saved state are named after the full identifier and still appear as Writer's
        // locations.
        TestEnv::makeFile(env.inHome("Library/Preferences/com.example.Writer.plist"), 50'000);
        TestEnv::makeFile(env.inHome("Library/Saved Application State/com.example.Writer.savedState/w"), 20'000);
        ScreenHarness h(withApps(apps, &workspace));
        QVERIFY(showScanned(h));
        QObject *writer = h.find(QStringLiteral("appRow:com.example.Writer"));
        QObject *painter = h.find(QStringLiteral("appRow:Painter"));
        QVERIFY(writer && painter);
        const auto summary = [](QObject *row) { return qobject_cast<QQuickItem *>(ScreenHarness::findIn(row, "appSummary")); };
        const auto isOpen = [](QObject *row) { return row->property("expanded").toBool(); };

        h.click(summary(writer));
        QVERIFY(isOpen(writer) && !isOpen(painter));
        // With only Writer open, the chips and paths read are Writer's: the bundle first with its
        // absolute path, then the Library ones shortened to ~.
        QStringList chips, paths;
        for (QObject *chip : h.findAll(QStringLiteral("kindChip")))
            chips << chip->property("text").toString();
        for (QObject *path : h.findAll(QStringLiteral("locationPath")))
            paths << path->property("text").toString();
        QCOMPARE(chips, (QStringList{"App", "Cache", "Prefs", "Saved state"}));
        QCOMPARE(paths, (QStringList{apps + "/Writer.app", "~/Library/Caches/Writer",
                                     "~/Library/Preferences/com.example.Writer.plist",
                                     "~/Library/Saved Application State/com.example.Writer.savedState"}));
        // Index 1 is the Cache location, and its reveal hands the workspace the full path rather
        // than the ~ form.
        h.click(qobject_cast<QQuickItem *>(h.findAll(QStringLiteral("revealLocation")).at(1)));
        QCOMPARE(workspace.revealed, QStringList{env.inHome("Library/Caches/Writer")});

        h.click(summary(painter)); // moves the opening
        QVERIFY(!isOpen(writer) && isOpen(painter));
        // From the keyboard: Space on the focused summary closes it.
        summary(painter)->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(h.window(), Qt::Key_Space);
        QVERIFY(!isOpen(writer) && !isOpen(painter));
    }
};

QTEST_MAIN(TestAppsView)
#include "tst_appsview.moc"
