/*
 * Tests for the app storage scanner and the helpers around it. They cover reading a bundle's
 * Info.plist into an identifier, display name and name variants, and listing .app bundles across
 * several folders in order. They also cover matching Library entries to apps, mapping storage
 * locations with their sizes, and the scan coroutine's progress texts and item model. Small
 * helpers copy fixture trees into a temporary home, measure a path's allocated bytes, and build
 * binary property lists byte by byte, so the reader can be fed deep, shared, cyclic or
 * out-of-range structures. A last test checks that ProgressRelay drops text sent after a run has
 * finished.
 */
#include "TestEnv.h"

#include "finders/AppStorageScanner.h"
#include "core/PropertyList.h"
#include "finders/ProgressRelay.h"

#include <QCoro/QCoroTask>
#include <QAbstractItemModelTester>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QtTest>

#include <sys/stat.h>

namespace {

void copyTree(const QString &from, const QString &to)
{
    QDir().mkpath(to);
    // Hidden is included so dot files in fixtures are copied too; each result's path is rebuilt
    // under the target by cutting off the source prefix, which keeps the leading slash.
    QDirIterator it(from, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString source = it.next();
        const QString target = to + source.mid(from.size());
        if (it.fileInfo().isDir())
            QDir().mkpath(target);
        else
            QVERIFY(QFile::copy(source, target));
    }
}

// Allocated bytes as lstat sees them: st_blocks counts 512-byte units, and a link is measured
// itself rather than its target. A path that cannot be read gives -1, so it never equals a real
// size.
qint64 blocksOf(const QString &path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? qint64(st.st_blocks) * 512 : -1;
}

// A binary property list whose objects are written as given; object i is at index i,
// references are 4 bytes wide.
QByteArray binaryList(const QList<QByteArray> &objects, quint64 top = 0)
{
    // The header is followed by each object in order; offsets records where each one starts,
    // counted from the first byte of the header.
    QByteArray body("bplist00");
    QList<quint32> offsets;
    for (const auto &o : objects) {
        offsets.append(quint32(body.size()));
        body += o;
    }
    // The offset table comes straight after the last object, one 4-byte big-endian offset per
    // object.
    const quint64 tableAt = quint64(body.size());
    for (quint32 off : offsets) {
        const quint32 be = qToBigEndian(off);
        body.append(reinterpret_cast<const char *>(&be), 4);
    }
    // The trailer is six zero bytes, the offset width and the reference width (both 4), then three
    // 8-byte big-endian fields: object count, top object index and table position. For example,
    // {dict, key, value} of 9, 2 and 3 bytes lie at 8, 17 and 19, the table at 22, and the whole
    // list is 22 + 12 + 32 = 66 bytes.
    QByteArray trailer(6, '\0');
    trailer.append(char(4));
    trailer.append(char(4));
    for (quint64 v : {quint64(objects.size()), top, tableAt}) {
        const quint64 be = qToBigEndian(v);
        trailer.append(reinterpret_cast<const char *>(&be), 8);
    }
    return body + trailer;
}

QByteArray arrayOf(QList<quint32> refs)
{
    // The element count is packed into the low bits of the marker byte, so callers here pass at
    // most two references; each reference is an object index written as 4 big-endian bytes.
    QByteArray o(1, char(0xA0 | refs.size()));
    for (quint32 r : refs) {
        const quint32 be = qToBigEndian(r);
        o.append(reinterpret_cast<const char *>(&be), 4);
    }
    return o;
}

// Returns a pointer into apps, so it is valid only while that list lives unchanged; the first app
// with the id wins.
const AppStorage *findApp(const QList<AppStorage> &apps, const QString &id)
{
    for (const auto &a : apps)
        if (a.id == id)
            return &a;
    return nullptr;
}

} // namespace

class TestAppStorageScanner : public QObject
{
    Q_OBJECT
private slots:
    void readsInstalledApps_data()
    {
        QTest::addColumn<QString>("bundle");
        // A QString column cannot hold an absent value, so "-" stands for no identifier and is
        // compared through value_or below.
        QTest::addColumn<QString>("identifier"); // "-" for none
        QTest::addColumn<QString>("displayName");
        QTest::addColumn<QStringList>("variants");
        QTest::newRow("xml, identifier only") << "Writer.app" << "aa.bb.Writer" << "Writer"
                                              << QStringList{"Writer", "aa.bb.Writer"};
        QTest::newRow("binary, display name wins") << "Painter.app" << "com.example.Painter" << "Paint Studio"
                                                   << QStringList{"Paint Studio", "Painter", "com.example.Painter"};
        QTest::newRow("wrong types count as missing; empty name is found")
            << "Typed.app" << "-" << "" << QStringList{"", "Typed"};
        QTest::newRow("non-text display name falls to CFBundleName") << "Named.app" << "-" << "Named Tool"
                                                                     << QStringList{"Named Tool", "Named"};
        QTest::newRow("truncated binary list") << "Broken.app" << "-" << "Broken" << QStringList{"Broken"};
        QTest::newRow("top level not a dictionary") << "Listed.app" << "-" << "Listed" << QStringList{"Listed"};
        QTest::newRow("no Info.plist") << "Bare.app" << "-" << "Bare" << QStringList{"Bare"};
    }
    void readsInstalledApps()
    {
        QFETCH(QString, bundle);
        QFETCH(QString, identifier);
        QFETCH(QString, displayName);
        QFETCH(QStringList, variants);
        const auto app = AppStorageScanner::readInstalledApp(TestEnv::fixture(QStringLiteral("finders/apps/") + bundle));
        QCOMPARE(app.bundleIdentifier.value_or(QStringLiteral("-")), identifier);
        QCOMPARE(app.displayName, displayName);
        QCOMPARE(app.nameVariants, variants);
    }

    void listsOnlyDotAppInFolderOrder()
    {
        TestEnv env;
        const QString first = env.inHome(QStringLiteral("sys"));
        const QString second = env.inHome(QStringLiteral("Applications"));
        copyTree(TestEnv::fixture(QStringLiteral("finders/apps")), first);
        TestEnv::makeDir(second + QStringLiteral("/Later.app/Contents"));
        TestEnv::makeDir(first + QStringLiteral("/Utilities")); // a plain folder, passed over
        // A folder that does not exist, placed between the two real ones, must be skipped without
        // ending the listing.
        const auto apps = AppStorageScanner::installedApps({first, env.inHome(QStringLiteral("missing")), second});
        QStringList names;
        for (const auto &a : apps)
            names << a.bundleURL.section(QLatin1Char('/'), -1);
        // The fixture bundles plus Later.app make eight; a name with an upper-case .APP suffix is
        // not listed, and Later.app is last because its folder is given last.
        QCOMPARE(names.size(), 8);
        QVERIFY(!names.contains(QStringLiteral("Tool.APP")));
        QCOMPARE(names.last(), QStringLiteral("Later.app"));
    }

    void matchesEntries_data()
    {
        QTest::addColumn<QString>("entry");
        // byID selects the sources matched by bundle identifier; false means sources matched by
        // the app's names.
        QTest::addColumn<bool>("byID");
        QTest::addColumn<bool>("expected");
        QTest::newRow("preferences plist") << "aa.bb.Writer.plist" << true << true;
        QTest::newRow("saved state") << "aa.bb.Writer.savedState" << true << true;
        QTest::newRow("container prefix without boundary") << "aa.bb.WriterHelper.x" << true << true;
        QTest::newRow("container whose extension eats the name") << "aa.bb.Writer" << true << false;
        QTest::newRow("support folder") << "Writer" << false << true;
        QTest::newRow("cache with extension") << "Writer.ShipIt" << false << true;
        QTest::newRow("log with dotted suffix") << "Writer.Agent.log" << false << true;
        QTest::newRow("longer name") << "WriterPro" << false << false;
        QTest::newRow("upper case folder") << "WRITER" << false << true;
        QTest::newRow("identifier rule alone in ID sources") << "Writer.plist" << true << false;
    }
    void matchesEntries()
    {
        QFETCH(QString, entry);
        QFETCH(bool, byID);
        QFETCH(bool, expected);
        const auto writer = AppStorageScanner::readInstalledApp(TestEnv::fixture(QStringLiteral("finders/apps/Writer.app")));
        QCOMPARE(writer.matches(AppStorageScanner::entryName(entry), byID), expected);
    }

    // With no identifier, the name variants stand in for it even in identifier sources, without
    // regard to case, but only as a whole name: "sketch.plist" matches Sketch while
    // "sketchbook.plist" does not.
    void appWithoutIdentifierUsesNamesInIdSources()
    {
        AppStorageScanner::InstalledApp app;
        app.displayName = QStringLiteral("Sketch");
        app.nameVariants = {QStringLiteral("Sketch")};
        QVERIFY(app.matches(AppStorageScanner::entryName(QStringLiteral("sketch.plist")), true));
        QVERIFY(!app.matches(AppStorageScanner::entryName(QStringLiteral("sketchbook.plist")), true));
    }

    void mapsStorageToApps()
    {
        TestEnv env;
        const QString sys = env.inHome(QStringLiteral("sys"));
        const QString user = env.inHome(QStringLiteral("Applications"));
        copyTree(TestEnv::fixture(QStringLiteral("finders/apps")), sys);
        // The same identifier in the user's folder, read later: it wins.
        copyTree(TestEnv::fixture(QStringLiteral("finders/apps/Writer.app")), user + QStringLiteral("/Writer.app"));
        TestEnv::makeFile(user + QStringLiteral("/Writer.app/Contents/Resources/big.bin"), 300 * 1024);
        // A second app whose name also matches "Writer" entries, found after the first.
        TestEnv::makeDir(user + QStringLiteral("/Writer 2.app/Contents"));
        QFile info(user + QStringLiteral("/Writer 2.app/Contents/Info.plist"));
        QVERIFY(info.open(QIODevice::WriteOnly));
        info.write("<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>CFBundleName</key>"
                   "<string>Writer</string></dict></plist>");
        info.close();

        const QString lib = env.inHome(QStringLiteral("Library"));
        TestEnv::makeFile(lib + QStringLiteral("/Caches/Writer.ShipIt/blob"), 2 * 1024 * 1024);
        TestEnv::makeFile(lib + QStringLiteral("/Caches/Writer.ShipIt/.hidden"), 8192);
        TestEnv::makeFile(lib + QStringLiteral("/Caches/.Writer/ignored"), 4 * 1024 * 1024);
        TestEnv::makeFile(lib + QStringLiteral("/Caches/WriterPro/ignored"), 4096);
        TestEnv::makeFile(lib + QStringLiteral("/Application Support/WRITER/data"), 4096);
        TestEnv::makeFile(lib + QStringLiteral("/Preferences/aa.bb.Writer.plist"), 100);
        TestEnv::makeFile(lib + QStringLiteral("/Logs/Writer.Agent.log"), 100);
        TestEnv::makeFile(lib + QStringLiteral("/Saved Application State/aa.bb.Writer.savedState/w"), 100);
        TestEnv::makeFile(lib + QStringLiteral("/Containers/aa.bb.Writer/ignored"), 4096);
        TestEnv::makeFile(lib + QStringLiteral("/Containers/com.example.painter.helper/x"), 16384);

        // The Utilities folder lies inside sys and is listed as a folder of its own as well.
        AppStorageScanner scanner({sys, sys + QStringLiteral("/Utilities"), user});
        // The tester checks the model's invariants on every change the scan makes to it.
        QAbstractItemModelTester check(scanner.appModel(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy progress(&scanner, &AppStorageScanner::scanProgressChanged);
        QStringList texts;
        connect(&scanner, &AppStorageScanner::scanProgressChanged, this,
                [&] { texts << scanner.scanProgress(); });
        // scan() starts the task and marks the scanner busy at once; the second call at the next
        // line must not start another run.
        auto task = scanner.scan();
        QVERIFY(scanner.isScanning());
        scanner.scan(); // ignored while running
        QCoro::waitFor(task);
        QVERIFY(!scanner.isScanning());

        // One text per stage, the Library folders in alphabetical order, then Done.
        const QStringList expected{"Reading installed apps…", "Mapping storage locations…",
                                   "Scanning Application Support…", "Scanning Caches…",
                                   "Scanning Containers…", "Scanning Group Containers…", "Scanning Logs…",
                                   "Scanning Preferences…", "Scanning Saved Application State…", "Done"};
        QCOMPARE(texts, expected);
        // Queued progress left over from the run must not replace the final Done once events are
        // delivered.
        QCoreApplication::processEvents();
        QCOMPARE(scanner.scanProgress(), QStringLiteral("Done"));

        const auto &apps = scanner.apps();
        // Apps come sorted by total size, largest first; equal sizes are allowed.
        for (qsizetype i = 1; i < apps.size(); ++i)
            QVERIFY(apps[i - 1].totalBytes >= apps[i].totalBytes);

        const AppStorage *writer = findApp(apps, QStringLiteral("aa.bb.Writer"));
        QVERIFY(writer);
        QCOMPARE(writer->appBundleURL.value_or(QString()), user + QStringLiteral("/Writer.app"));
        // The 2 MiB cache outweighs the 300 KiB bundle and comes first.
        QCOMPARE(toString(writer->locations.first().kind), toString(AppStorage::Kind::cache));
        QStringList urls;
        qint64 sum = 0;
        for (const auto &l : writer->locations) {
            urls << l.url.mid(env.home().size() + 1);
            sum += l.bytes;
        }
        QCOMPARE(writer->totalBytes, sum);
        QVERIFY(urls.contains("Library/Application Support/WRITER"));
        QVERIFY(urls.contains("Library/Preferences/aa.bb.Writer.plist"));
        QVERIFY(urls.contains("Library/Logs/Writer.Agent.log"));
        QVERIFY(urls.contains("Library/Saved Application State/aa.bb.Writer.savedState"));
        // A hidden folder, a longer name (WriterPro) and a container named by the bare identifier
        // are all left out.
        QVERIFY(!urls.contains("Library/Caches/.Writer"));
        QVERIFY(!urls.contains("Library/Caches/WriterPro"));
        QVERIFY(!urls.contains("Library/Containers/aa.bb.Writer"));
        QVERIFY(!urls.contains("sys/Writer.app")); // replaced by the later bundle
        // Hidden files inside a counted folder count.
        const qint64 cache = blocksOf(lib + QStringLiteral("/Caches/Writer.ShipIt/blob"))
                           + blocksOf(lib + QStringLiteral("/Caches/Writer.ShipIt/.hidden"));
        QCOMPARE(writer->locations.first().bytes, cache);

        const AppStorage *painter = findApp(apps, QStringLiteral("com.example.Painter"));
        QVERIFY(painter);
        QCOMPARE(painter->displayName, QStringLiteral("Paint Studio"));
        QCOMPARE(toString(painter->locations.first().kind), toString(AppStorage::Kind::container));

        // Entries that both apps match count for the one found first only.
        const AppStorage *second = findApp(apps, QStringLiteral("Writer"));
        QVERIFY(second);
        QCOMPARE(second->locations.size(), 1);
        QCOMPARE(toString(second->locations.first().kind), toString(AppStorage::Kind::appBundle));
        QVERIFY(!findApp(apps, QStringLiteral("Tool")));

        // The screen's rows, keyed by app id, each with its own locations.
        GadgetListModel *model = scanner.appModel();
        QCOMPARE(model->items<AppStorage>(), apps);
        // A row is found by app id, and its locations role carries the same location list as the
        // app.
        const QModelIndex row = model->index(model->indexOf(QStringLiteral("aa.bb.Writer")));
        const QVariantList locations = row.data(model->roleNames().key("locations")).toList();
        QCOMPARE(locations.size(), writer->locations.size());
        QCOMPARE(locations.first().value<AppStorageLocation>(), writer->locations.first());
    }

    void emptyBundleIsDropped()
    {
        TestEnv env;
        const QString apps = env.inHome(QStringLiteral("Applications"));
        TestEnv::makeDir(apps + QStringLiteral("/Empty.app/Contents"));
        // A bundle with only an empty Contents folder has nothing to measure, so mapping drops it
        // entirely.
        const auto mapped = AppStorageScanner::mapLocations(AppStorageScanner::installedApps({apps}), {});
        QVERIFY(mapped.isEmpty());
    }

    void allocatedSizeSkipsNestedPackagesAndLinks()
    {
        TestEnv env;
        const QString app = env.inHome(QStringLiteral("Big.app"));
        TestEnv::makeFile(app + QStringLiteral("/Contents/MacOS/Big"), 64 * 1024);
        TestEnv::makeFile(app + QStringLiteral("/Contents/.hidden"), 8192);
        TestEnv::makeFile(app + QStringLiteral("/Contents/Library/LoginItems/Helper.app/Contents/MacOS/H"), 512 * 1024);
        TestEnv::makeFile(app + QStringLiteral("/Contents/Frameworks/Kit.framework/Kit"), 16384);
        QVERIFY(TestEnv::makeSymlink(env.home(), app + QStringLiteral("/Contents/home-link")));
        // Only the main binary, the hidden file and the framework's file count: the nested
        // Helper.app is skipped, and the link to the home folder is not followed.
        const qint64 expected = blocksOf(app + QStringLiteral("/Contents/MacOS/Big"))
                              + blocksOf(app + QStringLiteral("/Contents/.hidden"))
                              + blocksOf(app + QStringLiteral("/Contents/Frameworks/Kit.framework/Kit"));
        QCOMPARE(AppStorageScanner::allocatedSize(app), expected);
        QCOMPARE(AppStorageScanner::allocatedSize(app + QStringLiteral("/Contents/home-link")), 0);
        QCOMPARE(AppStorageScanner::allocatedSize(app + QStringLiteral("/Contents/MacOS/Big")),
                 blocksOf(app + QStringLiteral("/Contents/MacOS/Big")));
        QCOMPARE(AppStorageScanner::allocatedSize(env.inHome(QStringLiteral("nothing"))), 0);
    }

    void largeItemIsMeasuredWhole()
    {
        TestEnv env;
        const QString app = env.inHome(QStringLiteral("Large.app"));
        qint64 expected = 0;
        // One folder more than AppStorageScanner::kQuickFolders, each with a small file; the
        // nested .app in r0 must still be left out of the total.
        for (int i = 0; i <= AppStorageScanner::kQuickFolders; ++i) {
            const QString file = app + QStringLiteral("/Contents/Resources/r%1/f").arg(i);
            TestEnv::makeFile(file, 100);
            expected += blocksOf(file);
        }
        TestEnv::makeFile(app + QStringLiteral("/Contents/Resources/r0/Nested.app/x"), 64 * 1024);
        QCOMPARE(AppStorageScanner::allocatedSize(app), expected);
    }

    // Only caches, logs and saved window state count as reclaimable, however large
    // the other locations are.
    void reclaimableBytesCountThreeKinds_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("counts");
        QTest::newRow("bundle") << "appBundle" << false;
        QTest::newRow("support") << "applicationSupport" << false;
        QTest::newRow("cache") << "cache" << true;
        QTest::newRow("container") << "container" << false;
        QTest::newRow("group") << "groupContainer" << false;
        QTest::newRow("preferences") << "preferences" << false;
        QTest::newRow("logs") << "logs" << true;
        QTest::newRow("saved state") << "savedState" << true;
    }
    void reclaimableBytesCountThreeKinds()
    {
        QFETCH(QString, kind);
        QFETCH(bool, counts);
        AppStorage app;
        // Five billion bytes exceeds 32 bits, so a counting kind must give 5'000'000'001, while
        // any other kind leaves only the 1-byte cache.
        app.locations = {{QUuid::createUuid(), QStringLiteral("/a"), *appStorageKindFromString(kind), 5'000'000'000},
                         {QUuid::createUuid(), QStringLiteral("/b"), AppStorage::Kind::cache, 1}};
        QCOMPARE(app.reclaimableBytes(), counts ? 5'000'000'001 : 1);
    }

    void kindRawValues()
    {
        const QStringList names{"appBundle", "applicationSupport", "cache",  "container",
                                "groupContainer", "preferences", "logs", "savedState"};
        // Kind values 0 to 7 map to these names in order; parsing is case-sensitive and rejects
        // numbers and the empty string.
        for (int i = 0; i < names.size(); ++i) {
            QCOMPARE(toString(AppStorage::Kind(i)), names[i]);
            QCOMPARE(appStorageKindFromString(names[i]), std::optional(AppStorage::Kind(i)));
        }
        QVERIFY(!appStorageKindFromString(QStringLiteral("Cache")));
        QVERIFY(!appStorageKindFromString(QStringLiteral("3")));
        QVERIFY(!appStorageKindFromString(QString()));
    }

    void hostilePropertyListsAreRefused_data()
    {
        QTest::addColumn<QByteArray>("data");
        // 100,000 nested one-element arrays: libplist would recurse once per level.
        QList<QByteArray> deep;
        // Object i refers only to object i + 1, and the last object is an empty array.
        for (quint32 i = 0; i + 1 < 100000; ++i)
            deep.append(arrayOf({i + 1}));
        deep.append(arrayOf({}));
        QTest::newRow("deep nesting") << binaryList(deep);
        // 40 levels of two references to the same child: 2^40 nodes once expanded.
        QList<QByteArray> shared;
        // Each of 39 arrays refers twice to the next one, and the chain ends in a single non-array
        // object.
        for (quint32 i = 0; i + 1 < 40; ++i)
            shared.append(arrayOf({i + 1, i + 1}));
        shared.append(QByteArray("\x10\x01", 2));
        QTest::newRow("shared sub-trees") << binaryList(shared);
        // Object 0 refers to 1, and 1 refers back to 0.
        QTest::newRow("cycle") << binaryList({arrayOf({1}), arrayOf({0})});
        // The only object refers to index 7 in a list that holds one object.
        QTest::newRow("reference out of range") << binaryList({arrayOf({7})});
        // A trailer of 0xff bytes gives widths, counts and offsets far beyond the 48-byte data.
        QTest::newRow("bad trailer") << QByteArray("bplist00") + QByteArray(40, '\xff');
    }
    void hostilePropertyListsAreRefused()
    {
        QFETCH(QByteArray, data);
        QElapsedTimer timer;
        timer.start();
        // Both the bound check and the dictionary reader must refuse, and the two-second limit
        // shows neither expands the shared or deep structure.
        QVERIFY(!PropertyList::binaryListIsBounded(data));
        QVERIFY(!PropertyList::dictionaryTextsFromData(data));
        QVERIFY(timer.elapsed() < 2000);
    }

    void boundedBinaryListIsRead()
    {
        // A shallow dictionary with a shared value is fine.
        const QByteArray key("\x51k", 2);
        const QByteArray value("\x52vv", 3);
        // A dictionary of one pair: reference 1 is the key object and reference 2 the value
        // object, so the expected result is k mapped to vv.
        QByteArray dict("\xD1", 1);
        for (quint32 r : {1u, 2u}) {
            const quint32 be = qToBigEndian(r);
            dict.append(reinterpret_cast<const char *>(&be), 4);
        }
        const QByteArray data = binaryList({dict, key, value});
        QVERIFY(PropertyList::binaryListIsBounded(data));
        const auto texts = PropertyList::dictionaryTextsFromData(data);
        QVERIFY(texts);
        QCOMPARE(texts->value(QStringLiteral("k")), QStringLiteral("vv"));
    }

    void oversizedOrSpecialInfoFilesAreNotRead()
    {
        TestEnv env;
        const QString big = env.inHome(QStringLiteral("Big.app/Contents/Info.plist"));
        QByteArray xml("<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>CFBundleName</key><string>");
        // The string alone is maxFileBytes long, so the file exceeds the limit; the name then
        // falls back to the bundle's own name, Big.
        xml += QByteArray(PropertyList::maxFileBytes, 'a') + "</string></dict></plist>";
        TestEnv::makeDir(env.inHome(QStringLiteral("Big.app/Contents")));
        QFile f(big);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(xml);
        f.close();
        QCOMPARE(AppStorageScanner::readInstalledApp(env.inHome(QStringLiteral("Big.app"))).displayName,
                 QStringLiteral("Big"));

        // A FIFO in place of the file would block a plain open for ever.
        TestEnv::makeDir(env.inHome(QStringLiteral("Pipe.app/Contents")));
        // Reading a FIFO with no writer would block, so the reader must not read it and must fall
        // back to the bundle name, Pipe.
        QCOMPARE(::mkfifo(QFile::encodeName(env.inHome(QStringLiteral("Pipe.app/Contents/Info.plist"))).constData(), 0600), 0);
        QCOMPARE(AppStorageScanner::readInstalledApp(env.inHome(QStringLiteral("Pipe.app"))).displayName,
                 QStringLiteral("Pipe"));
    }

    void lateProgressNeverOverwritesFinalText()
    {
        QObject owner;
        QString shown;
        ProgressRelay relay;
        // Each start returns a callback bound to that run and owner; starting again makes earlier
        // callbacks stale.
        auto first = relay.start(&owner, [&](const QString &t) { shown = t; });
        first(QStringLiteral("first run"));
        auto second = relay.start(&owner, [&](const QString &t) { shown = t; }); // supersedes the first
        second(QStringLiteral("second run"));
        // After finish, even the current run's callback must not reach the handler, so the Done
        // set at the next line survives the late call and the event flush.
        relay.finish();
        shown = QStringLiteral("Done");
        second(QStringLiteral("late"));
        QCoreApplication::processEvents();
        QCOMPARE(shown, QStringLiteral("Done"));

        auto third = relay.start(&owner, [&](const QString &t) { shown = t; });
        third(QStringLiteral("live"));
        // A new run after finish delivers again; QTRY_COMPARE allows for delivery that happens on
        // a later event pass.
        QTRY_COMPARE(shown, QStringLiteral("live"));
    }
};

QTEST_GUILESS_MAIN(TestAppStorageScanner)
#include "tst_appstoragescanner.moc"
