// Pictures of the Explore section: each tab with a full list, empty, at work and
// with a failure.

#include "PoolHold.h"
#include "core/WorkPool.h"
#include "Shots.h"
#include "TestEnv.h"

#include "finders/AppStorageScanner.h"
#include "finders/DuplicateFinder.h"
#include "finders/UniversalSearchService.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Builds screenshots of the Explore tools by feeding fake data into a ScreenHarness and saving
// pictures through shoot. Each SHOTS body opens one harness per scene in its own block, so each
// picture starts from a fresh window and that harness is gone before the next block begins.
// Helpers seed the scanner with a fixed big-file list, lay out application bundles and Library
// folders on disk, and wait up to thirty seconds for a service to go idle. Steps fold into ok with
// &=, so every picture is still attempted after a failure, and the shot reports false if any step
// failed.
constexpr QSize kTab{1000, 700};

QString home() { return QDir::homePath(); }

// Builds one row of the big-file list. A negative daysAgo leaves modifiedAt unset, so -1 gives the
// installer image no date, while 12 gives a time twelve days before now.
DiskItem bigFile(const QString &path, qint64 bytes, int daysAgo)
{
    DiskItem item;
    item.url = path;
    item.bytes = bytes;
    if (daysAgo >= 0)
        item.modifiedAt = QDateTime::currentDateTime().addDays(-daysAgo);
    return item;
}

// Nine rows, eight under the home folder and one outside it. The list is built fresh on each call,
// so every date is relative to the moment of the call.
QList<DiskItem> bigFiles()
{
    const QString h = home();
    return {bigFile(h + "/Movies/Final Cut Projects/Wedding 4K master.mov", 48'300'000'000, 12),
            bigFile(h + "/Downloads/ubuntu-24.04-desktop-amd64.iso", 8'114'000'000, 40),
            bigFile(h + "/Library/Developer/Xcode/iOS DeviceSupport/iPhone15,2 17.4.ipsw", 7'420'000'000, 95),
            bigFile(h + "/Documents/Backups/photos-2023.tar.gz", 3'870'000'000, 200),
            bigFile(h + "/Music/Live Sessions/set-02.wav", 2'210'000'000, 3),
            bigFile(h + "/Pictures/Panorama.PSD", 1'640'000'000, 1),
            bigFile(h + "/Downloads/Install Tool.dmg", 1'050'000'000, -1),
            bigFile("/srv/shared/render-cache.bin", 812'000'000, 400),
            bigFile(h + "/Documents/Scans/archive.pdf", 540'000'000, 30)};
}

// Puts the window in advanced mode, then shows the tool page of the given type at kTab (1000 by
// 700). Returns true when show hands back an item.
bool showTab(ScreenHarness &h, const QString &type)
{
    prepareWindow(h, QStringLiteral("advanced"));
    return h.show(QStringLiteral("Halvery.Tools"), type, kTab) != nullptr;
}

// Application bundles and Library folders of a dozen apps, under `folder` and the home.
void makeApps(const QString &folder)
{
    // One application: its name, an optional bundle identifier, and the byte counts of its
    // executable and its cache.
    struct App
    {
        const char *name;
        const char *identifier;
        qint64 bundle;
        qint64 cache;
    };
    const App apps[] = {{"Photo Studio", "com.example.PhotoStudio", 96'000'000, 41'000'000},
                        {"Code Editor", "dev.example.CodeEditor", 64'000'000, 12'000'000},
                        {"Music Maker", "com.example.MusicMaker", 72'000'000, 0},
                        {"Mail Client", "org.example.Mail", 22'000'000, 18'000'000},
                        {"Browser", "org.example.Browser", 38'000'000, 26'000'000},
                        {"Notes", "com.example.Notes", 9'000'000, 1'500'000},
                        {"Chat", nullptr, 31'000'000, 7'000'000},
                        {"Terminal", "org.example.Terminal", 4'000'000, 0}};
    // For each app this makes the executable inside the bundle, an Info.plist when it has an
    // identifier, a cache only when cache is above zero, and a preferences file. It also makes an
    // Application Support file a third of the bundle size, e.g. 96'000'000 / 3 = 32'000'000 for
    // the first app.
    for (const App &app : apps) {
        const QString name = QString::fromUtf8(app.name);
        const QString bundle = folder + QLatin1Char('/') + name + QStringLiteral(".app");
        TestEnv::allocateFile(bundle + QStringLiteral("/Contents/MacOS/") + name, app.bundle);
        // Without an identifier the app's name is used as the key, so Chat's cache and preferences
        // are filed under Chat and its bundle gets no Info.plist.
        const QString key = app.identifier ? QString::fromLatin1(app.identifier) : name;
        if (app.identifier) {
            QFile plist(bundle + QStringLiteral("/Contents/Info.plist"));
            plist.open(QIODevice::WriteOnly);
            plist.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                        "<key>CFBundleIdentifier</key><string>" + key.toUtf8() + "</string></dict></plist>\n");
        }
        if (app.cache > 0)
            TestEnv::allocateFile(home() + QStringLiteral("/Library/Caches/") + key + QStringLiteral("/Cache.db"), app.cache);
        TestEnv::makeFile(home() + QStringLiteral("/Library/Preferences/") + key + QStringLiteral(".plist"), 6'000);
        TestEnv::allocateFile(home() + QStringLiteral("/Library/Application Support/") + name + QStringLiteral("/data"),
                              app.bundle / 3);
    }
    // Extra leftovers tied to the first app only: one in Logs by name, one in Saved Application
    // State by identifier.
    TestEnv::allocateFile(home() + QStringLiteral("/Library/Logs/Photo Studio.log"), 2'400'000);
    TestEnv::allocateFile(home() + QStringLiteral("/Library/Saved Application State/com.example.PhotoStudio.savedState/w"), 300'000);
}

// Removes the whole Library folder under the home, taking everything makeApps put there along with
// anything else it holds.
void removeAppsLibrary()
{
    QDir(home() + QStringLiteral("/Library")).removeRecursively();
}

// Polls idle until it returns true or 30000 ms pass. A timeout yields false, which callers fold
// into ok.
bool waitIdle(const std::function<bool()> &idle) { return QTest::qWaitFor(idle, 30000); }

} // namespace

SHOTS(exploreBigFiles)
{
    bool ok = true;
    {
        ScreenHarness h;
        prepareWindow(h, QStringLiteral("advanced"));
        // The list is given before show, so the Explore page opens already filled.
        h.scanner().setBigFilesForTesting(bigFiles());
        ok &= h.show(QStringLiteral("Halvery"), QStringLiteral("Main"), {1100, 720}) != nullptr;
        // Reaches Explore through the sidebar, unlike the other blocks, which show the tab page on
        // its own.
        h.click(QStringLiteral("sidebarRow:Explore"));
        ok &= shoot(h, folder, QStringLiteral("explore-big-files-in-window.png"));
    }
    {
        ScreenHarness h;
        // No big files are set here, so the tab is shown without a list.
        ok &= showTab(h, QStringLiteral("BigFilesView"));
        ok &= shoot(h, folder, QStringLiteral("explore-big-files-empty.png"));
    }
    {
        ScreenHarness h;
        // Kept in a named list so the third row's id can still be passed to trashItem after the
        // list is handed over.
        QList<DiskItem> files = bigFiles();
        h.scanner().setBigFilesForTesting(files);
        ok &= showTab(h, QStringLiteral("BigFilesView"));
        // The third file is not where the scan saw it: its move to the Trash fails.
        h.scanner().trashItem(files[2].id);
        h.settle();
        ok &= shoot(h, folder, QStringLiteral("explore-big-files-failed-trash.png"));
        // Finds the trash button inside the row for archive.pdf and clicks it. The next picture
        // shows what that click brings up.
        h.click(qobject_cast<QQuickItem *>(ScreenHarness::findIn(h.find(QStringLiteral("bigFileRow:archive.pdf")),
                                                                 QStringLiteral("trashButton"))));
        h.settle();
        ok &= shoot(h, folder, QStringLiteral("explore-big-files-confirm.png"));
    }
    return ok;
}

SHOTS(exploreApps)
{
    bool ok = true;
    // The temporary folder is removed when applications goes out of scope at the end of the
    // function, after both harnesses are gone.
    QTemporaryDir applications;
    makeApps(applications.path());
    ServiceOptions options = ScreenHarness::defaultOptions();
    // Both harnesses look for applications only in the temporary folder.
    options.applicationFolders = {applications.path()};
    {
        ScreenHarness h(options);
        ok &= showTab(h, QStringLiteral("AppsView"));
        // The scanner is read from the page's scanner property, so the wait watches the same
        // object the view drives.
        auto *scanner = qobject_cast<AppStorageScanner *>(h.root()->property("scanner").value<QObject *>());
        // Waits for the scan to end so the full picture shows every app.
        ok &= waitIdle([scanner] { return !scanner->isScanning(); });
        h.settle();
        ok &= shoot(h, folder, QStringLiteral("explore-apps-full.png"));
        h.click(qobject_cast<QQuickItem *>(ScreenHarness::findIn(h.find(QStringLiteral("appRow:com.example.PhotoStudio")),
                                                                 QStringLiteral("appSummary"))));
        ok &= shoot(h, folder, QStringLiteral("explore-apps-open.png"));
    }
    {
        ScreenHarness h(options);
        // hold is made before the tab is shown and lives to the end of the block, so the picture
        // named scanning is taken while it exists.
        PoolHold hold(workPool());
        ok &= showTab(h, QStringLiteral("AppsView"));
        ok &= shoot(h, folder, QStringLiteral("explore-apps-scanning.png"));
    }
    // Runs after both blocks, when no harness is left.
    removeAppsLibrary();
    return ok;
}

SHOTS(exploreDuplicates)
{
    bool ok = true;
    const QString h0 = home();
    // Nine files in four sets: three PDFs, then three pairs. Files in a set share a size and fill
    // character, while the sets differ in both.
    const QStringList made{h0 + "/Documents/Taxes/2023 return.pdf", h0 + "/Downloads/2023 return.pdf",
                           h0 + "/Desktop/2023 return (1).pdf", h0 + "/Movies/Trip/clip-0042.mov",
                           h0 + "/Downloads/clip-0042.mov", h0 + "/Music/Demos/take 3.wav",
                           h0 + "/Music/Demos/take 3 copy.wav", h0 + "/Pictures/Export/IMG_2291.HEIC",
                           h0 + "/Downloads/IMG_2291.HEIC"};
    // sizes and fills line up with made by index.
    const qint64 sizes[] = {3'500'000, 3'500'000, 3'500'000, 9'800'000, 9'800'000, 5'200'000, 5'200'000, 2'100'000, 2'100'000};
    const char fills[] = {'t', 't', 't', 'm', 'm', 'w', 'w', 'p', 'p'};
    for (int i = 0; i < made.size(); ++i)
        TestEnv::makeFile(made[i], sizes[i], fills[i]);
    {
        ScreenHarness h;
        ok &= showTab(h, QStringLiteral("DuplicatesView"));
        ok &= shoot(h, folder, QStringLiteral("explore-duplicates-empty.png"));
        // The finder is taken from the page, so the waits and the trash hook act on what the view
        // shows.
        auto *finder = qobject_cast<DuplicateFinder *>(h.root()->property("finder").value<QObject *>());
        {
            // The inner block ends hold right after the scanning picture and before waitIdle, so
            // the scan can then run to its end.
            PoolHold hold(workPool());
            h.click(QStringLiteral("scanButton"));
            ok &= shoot(h, folder, QStringLiteral("explore-duplicates-scanning.png"));
        }
        ok &= waitIdle([finder] { return !finder->isScanning(); });
        h.settle();
        ok &= shoot(h, folder, QStringLiteral("explore-duplicates-full.png"));
        // Keep one photo: one copy cannot be moved, so the card stays and says so.
        finder->setTrashFunctionForTesting(
            [](const QString &, platform::fs::Identity) { return platform::trash::Outcome{false, {}, QStringLiteral("refused")}; });
        QObject *card = nullptr;
        // Finds the group whose first file ends in .HEIC. If several match, the last one wins; if
        // none does, card stays null and both clicks are skipped.
        for (const DuplicateGroup &g : finder->groups())
            if (g.files.first().endsWith(QLatin1String(".HEIC")))
                card = h.find(QStringLiteral("groupCard:") + DuplicateFinder::keyOf(g));
        if (card) {
            h.click(qobject_cast<QQuickItem *>(ScreenHarness::findIn(card, QStringLiteral("groupSummary"))));
            h.click(qobject_cast<QQuickItem *>(h.findAll(QStringLiteral("keepButton")).value(0)));
            ok &= waitIdle([finder] { return !finder->isWorking(); });
            h.settle();
        }
        // Runs whether or not card was found.
        ok &= shootLightAndDark(h, folder, QStringLiteral("explore-duplicates-failed-keep.png"));
    }
    // Only the files are removed; the folders made for them stay.
    for (const QString &file : made)
        QFile::remove(file);
    return ok;
}

SHOTS(exploreSearch)
{
    bool ok = true;
    QTemporaryDir applications;
    // All files go under one folder of their own in the home, so a single recursive removal clears
    // them at the end.
    const QString h0 = home() + QStringLiteral("/search-shots");
    // Seven files under h0 and one in the temporary folder, one for each search root.
    const QList<QPair<QString, qint64>> files{
        {h0 + "/Movies/Wedding 4K master.mov", 48'300'000'000}, {h0 + "/Downloads/ubuntu-24.04.iso", 6'114'000'000},
        {h0 + "/Music/Library.musiclibrary.db", 1'200'000'000}, {h0 + "/Documents/Report final.pdf", 84'000'000},
        {h0 + "/Documents/Report draft.pdf", 71'000'000},     {h0 + "/Pictures/Report cover.psd", 230'000'000},
        {h0 + "/Downloads/report-data.csv", 96'000'000},      {applications.path() + "/Tool installer.dmg", 310'000'000}};
    for (const auto &[path, bytes] : files) {
        // Parent folders are made first, since QFile does not create them.
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.resize(bytes); // sparse: the index reads the logical size
    }
    ServiceOptions options = ScreenHarness::defaultOptions();
    // The index covers only these two roots.
    options.searchRoots = {applications.path(), h0};
    {
        ScreenHarness h(options);
        ok &= showTab(h, QStringLiteral("SearchView"));
        ok &= shoot(h, folder, QStringLiteral("explore-search-placeholder.png"));
        auto *search = qobject_cast<UniversalSearchService *>(h.root()->property("search").value<QObject *>());
        {
            PoolHold hold(workPool());
            // The reindex starts while hold lives, and the inner block ends hold once the indexing
            // picture is taken.
            h.click(QStringLiteral("reindexButton"));
            ok &= shoot(h, folder, QStringLiteral("explore-search-indexing.png"));
        }
        // Waits first for indexing to end, then for the result list to finish searching, before
        // the full picture.
        ok &= waitIdle([search] { return !search->isIndexing(); });
        ok &= waitIdle([search] { return !search->results()->isSearching(); });
        h.settle();
        ok &= shoot(h, folder, QStringLiteral("explore-search-full.png"));
        // Setting text on the filter field starts a new search. Each filter change is followed by
        // a wait for searching to end and a settle before its picture.
        h.find(QStringLiteral("filterField"))->setProperty("text", QStringLiteral("report"));
        ok &= waitIdle([search] { return !search->results()->isSearching(); });
        h.settle();
        ok &= shoot(h, folder, QStringLiteral("explore-search-filtered.png"));
        // A filter meant to match none of the eight names, for the no-match picture.
        h.find(QStringLiteral("filterField"))->setProperty("text", QStringLiteral("nothing like this"));
        ok &= waitIdle([search] { return !search->results()->isSearching(); });
        h.settle();
        ok &= shoot(h, folder, QStringLiteral("explore-search-no-match.png"));
    }
    // Removes the made files; the temporary folder goes with applications when the function
    // returns.
    QDir(h0).removeRecursively();
    return ok;
}
