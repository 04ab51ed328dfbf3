/*
 * Tests full scans. DiskScanner::scan returns a QCoro task, and the tests block on it with
 * waitFor. A scan fills the big-files list and a per-category breakdown that the tests expect
 * sorted largest first. The rows show 520 MB files listed and a 499,990,000-byte file not listed.
 * Other tests cover folder-to-category mapping, links, hard links, the Trash, refusal of a second
 * concurrent scan, model updates on trash, refusing to trash a file whose path has changed under
 * it, rescans, and deleting the scanner mid-scan.
 */
#include "TestEnv.h"

#include "core/DiskScanner.h"
#include "platform/Trash.h"

#include <QAbstractItemModelTester>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QtTest>

#include <QCoro/QCoroTask>

#include <unistd.h>

class TestDiskScannerScan : public QObject
{
    Q_OBJECT

    static qint64 bytesOf(const DiskScanner &scanner, StorageCategory category)
    {
        // A category absent from the breakdown reads as 0, the same as one with no bytes.
        for (const auto &b : scanner.breakdown())
            if (b.category == category)
                return b.bytes;
        return 0;
    }

private slots:
    void categoryOfLocations_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("category");
        QTest::newRow("home itself") << "" << "Other";
        QTest::newRow("applications") << "Applications/Tool.app/Contents" << "Applications";
        QTest::newRow("xcode") << "Library/Developer/Xcode/DerivedData" << "Developer";
        QTest::newRow("gradle wrapper") << ".gradle/wrapper" << "Developer";
        // The more specific location wins over its parent, for both .gradle and Library.
        QTest::newRow("gradle caches beat gradle") << ".gradle/caches/modules" << "Caches";
        QTest::newRow("library caches beat library") << "Library/Caches/Firefox" << "Caches";
        QTest::newRow("adobe media cache") << "Library/Application Support/Adobe/Common/Media Cache" << "Caches";
        QTest::newRow("rest of library") << "Library/Preferences" << "System";
        QTest::newRow("movies") << "Movies/Trip" << "Media";
        QTest::newRow("desktop") << "Desktop" << "Documents";
        QTest::newRow("downloads") << "Downloads/x" << "Downloads";
        // Only whole names match: a folder that merely starts like a location does not.
        QTest::newRow("prefix of a name") << "Moviesque" << "Other";
        QTest::newRow("library lookalike") << "LibraryOld/Caches" << "Other";
    }
    void categoryOfLocations()
    {
        QFETCH(QString, folder);
        QFETCH(QString, category);
        // Folders are given relative to the home folder; empty means home itself.
        QCOMPARE(toString(DiskScanner::categoryOf(folder)), category);
    }

    void scanFillsBigFilesAndBreakdown()
    {
        TestEnv env;
        TestEnv::allocateFile(env.inHome("Movies/trip.mov"), 700'000'000);
        TestEnv::allocateFile(env.inHome(".hidden/disk.img"), 520'000'000);
        TestEnv::allocateFile(env.inHome("Downloads/almost.zip"), 499'990'000); // under 500 MB on disk
        TestEnv::makeFile(env.inHome("Library/Caches/app/blob"), 40'000);
        TestEnv::makeFile(env.inHome("Library/Preferences/app.plist"), 8'000);
        TestEnv::makeFile(env.inHome("Desktop/note.txt"), 4'000);
        TestEnv::makeFile(env.inHome("loose.txt"), 4'000);
        // A big file behind a link is neither listed nor counted.
        QTemporaryDir outside;
        TestEnv::allocateFile(outside.path() + "/elsewhere.bin", 600'000'000);
        QVERIFY(TestEnv::makeSymlink(outside.path(), env.inHome("Documents/linked")));
        // Nor is a big file already in the Trash.
        TestEnv::allocateFile(platform::trash::homeTrashFilesPath() + "/old.iso", 800'000'000);

        DiskScanner scanner;
        QSignalSpy scanning(&scanner, &DiskScanner::isScanningChanged);
        QCoro::waitFor(scanner.scan());

        // Two changes: one when the scan starts and one when it ends.
        QCOMPARE(scanning.count(), 2);
        QVERIFY(!scanner.isScanning());
        QCOMPARE(scanner.scanProgress(), QStringLiteral("Done"));

        const auto big = scanner.bigFiles();
        // almost.zip is under the threshold, and the linked and trashed files are excluded,
        // leaving two.
        QCOMPARE(big.size(), 2);
        // 700 MB before 520 MB: the list is biggest first.
        QCOMPARE(big[0].url, env.inHome("Movies/trip.mov"));
        QCOMPARE(big[1].url, env.inHome(".hidden/disk.img"));
        QVERIFY(big[0].bytes >= 700'000'000);
        QVERIFY(!big[0].isDirectory);
        QVERIFY(big[0].modifiedAt.isValid());

        QVERIFY(bytesOf(scanner, StorageCategory::Media) >= 700'000'000);
        QVERIFY(bytesOf(scanner, StorageCategory::Downloads) >= 499'990'000);
        QVERIFY(bytesOf(scanner, StorageCategory::Caches) >= 40'000);
        QVERIFY(bytesOf(scanner, StorageCategory::System) >= 8'000);
        QVERIFY(bytesOf(scanner, StorageCategory::Documents) >= 4'000);
        QVERIFY(bytesOf(scanner, StorageCategory::Documents) < 600'000'000); // the link was not followed
        // Largest first.
        const auto breakdown = scanner.breakdown();
        for (qsizetype i = 1; i < breakdown.size(); ++i)
            QVERIFY(breakdown[i - 1].bytes >= breakdown[i].bytes);
        // The 520 MB hidden image plus the 800 MB in the Trash make Other the largest. So Trash
        // bytes are counted in the breakdown even though they are not listed.
        QCOMPARE(toString(breakdown.first().category), QStringLiteral("Other")); // .hidden and the Trash
    }

    // One file under two names: its bytes count once in the breakdown and it is
    // listed once among the big files, under the first of its paths.
    void aHardLinkedFileIsCountedAndListedOnce()
    {
        TestEnv env;
        TestEnv::allocateFile(env.inHome("Movies/trip.mov"), 520'000'000);
        TestEnv::makeDir(env.inHome("Downloads"));
        // ::link gives the same file a second name, so one set of blocks has two paths.
        QCOMPARE(::link(QFile::encodeName(env.inHome("Movies/trip.mov")).constData(),
                        QFile::encodeName(env.inHome("Downloads/trip-again.mov")).constData()),
                 0);
        const qint64 blocks = QFileInfo(env.inHome("Movies/trip.mov")).size();
        DiskScanner scanner;
        QCoro::waitFor(scanner.scan());

        const auto big = scanner.bigFiles();
        QCOMPARE(big.size(), 1);
        QCOMPARE(big[0].url, env.inHome("Downloads/trip-again.mov"));
        const qint64 counted = bytesOf(scanner, StorageCategory::Media) + bytesOf(scanner, StorageCategory::Downloads);
        // Counting once lands between one and two times the file size. Counting each name would
        // reach twice.
        QVERIFY2(counted >= blocks && counted < 2 * blocks, qPrintable(QString::number(counted)));
    }

    void secondScanWhileRunningReturnsAtOnce()
    {
        TestEnv env;
        for (int i = 0; i < 200; ++i)
            TestEnv::makeFile(env.inHome(QStringLiteral("Documents/d%1/f").arg(i % 20)) + QString::number(i), 10);
        DiskScanner scanner;
        // The first scan is left running. The second call must come back at once instead of
        // waiting for it.
        auto first = scanner.scan();
        QVERIFY(scanner.isScanning());
        auto second = scanner.scan();
        QVERIFY(second.isReady()); // refused without waiting
        QCoro::waitFor(std::move(first));
        QVERIFY(!scanner.isScanning());
        QVERIFY(bytesOf(scanner, StorageCategory::Documents) > 0);
    }

    // The screen's list follows the scan and loses a trashed row, and only that row.
    void bigFilesModelFollowsScansAndTrash()
    {
        TestEnv env;
        TestEnv::allocateFile(env.inHome("Movies/a.mov"), 700'000'000);
        TestEnv::allocateFile(env.inHome("Movies/b.mov"), 600'000'000);
        DiskScanner scanner;
        GadgetListModel *model = scanner.bigFilesModel();
        // Checks the model's signals and indexes for consistency through the scan's update and the
        // removal.
        QAbstractItemModelTester check(model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QCoro::waitFor(scanner.scan());
        QCOMPARE(model->items<DiskItem>(), scanner.bigFiles());
        QCOMPARE(model->count(), 2);
        const DiskItem kept = scanner.bigFiles().at(0);
        const DiskItem trashed = scanner.bigFiles().at(1);
        // Model keys are item ids without braces, the same form trashStatus uses.
        QCOMPARE(model->keyAt(1), trashed.id.toString(QUuid::WithoutBraces));
        // A persistent index survives only if the model removes the single row rather than
        // resetting.
        const QPersistentModelIndex keptRow(model->index(0));
        QSignalSpy removed(model, &QAbstractItemModel::rowsRemoved);

        scanner.trashItem(trashed.id);
        QVERIFY(!QFile::exists(trashed.url));
        QCOMPARE(removed.count(), 1);
        QCOMPARE(model->items<DiskItem>(), QList<DiskItem>{kept});
        QVERIFY(keptRow.isValid());
        QCOMPARE(keptRow.data(model->roleNames().key("url")).toString(), kept.url);
    }

    // Trashing a listed big file takes that very file: another file put at its path,
    // or its folder swapped for a link, since the scan stays where it is.
    void trashTakesOnlyTheListedFile_data()
    {
        QTest::addColumn<QString>("change");
        QTest::newRow("another file at its path") << "replaced";
        QTest::newRow("its folder swapped for a link") << "folder link";
    }
    void trashTakesOnlyTheListedFile()
    {
        QFETCH(QString, change);
        TestEnv env;
        const QString movie = env.inHome("Movies/a.mov");
        TestEnv::allocateFile(movie, 600'000'000);
        DiskScanner scanner;
        QCoro::waitFor(scanner.scan());
        QCOMPARE(scanner.bigFiles().size(), 1);
        const DiskItem listed = scanner.bigFiles().first();
        if (change == QLatin1String("replaced")) {
            // The listed file moves aside and a new 10-byte file takes its path, so the path no
            // longer leads to what was scanned.
            QVERIFY(QFile::rename(movie, movie + QStringLiteral(".old")));
            TestEnv::makeFile(movie, 10, 'n');
        } else {
            TestEnv::makeFile(env.inHome("Private/a.mov"), 10, 'p');
            // Movies is swapped for a link to Private, so the listed path now reaches
            // Private/a.mov.
            QVERIFY(TestEnv::swapForLink(env.inHome("Movies"), env.inHome("Movies-aside"), env.inHome("Private")));
        }
        // Taken before the attempt so the comparison proves nothing under Private was touched.
        const auto before = TestEnv::snapshot(env.home() + QStringLiteral("/Private"));

        QVERIFY(!scanner.trashItem(listed.id));
        QCOMPARE(scanner.bigFiles(), QList<DiskItem>{listed});
        QVERIFY(QFileInfo::exists(movie));
        QCOMPARE(TestEnv::snapshot(env.home() + QStringLiteral("/Private")), before);
        // The Trash is either absent or empty, so nothing at all was moved.
        QVERIFY(!QDir(env.trashFiles()).exists() || QDir(env.trashFiles()).isEmpty());
    }

    void rescanReplacesTheLists()
    {
        TestEnv env;
        TestEnv::allocateFile(env.inHome("Movies/a.mov"), 600'000'000);
        DiskScanner scanner;
        QCoro::waitFor(scanner.scan());
        QCOMPARE(scanner.bigFiles().size(), 1);
        QFile::remove(env.inHome("Movies/a.mov"));
        QCoro::waitFor(scanner.scan());
        // A rescan replaces the lists rather than merging, so the removed file and its Media bytes
        // are gone.
        QVERIFY(scanner.bigFiles().isEmpty());
        QCOMPARE(bytesOf(scanner, StorageCategory::Media), 0);
    }

    void scannerDeletedDuringScan()
    {
        TestEnv env;
        for (int i = 0; i < 300; ++i)
            TestEnv::makeFile(env.inHome(QStringLiteral("Music/%1/f").arg(i % 30)) + QString::number(i), 10);
        // Created on the heap so it can be deleted while its scan task is still pending.
        auto *scanner = new DiskScanner;
        auto task = scanner->scan();
        delete scanner;
        // The walk stops and the scan ends without touching the deleted scanner.
        QCoro::waitFor(std::move(task));
    }
};

QTEST_GUILESS_MAIN(TestDiskScannerScan)
#include "tst_diskscanner_scan.moc"
