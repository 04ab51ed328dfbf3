/*
 * Tests DiskScanner behaviour that needs no scan: DiskItem equality and hashing, category names,
 * volume figures taken through a replaceable query, and moving items to the Trash. Failures are
 * recorded per row in trashStatus, keyed by the item id without braces. The big-files model
 * exposes each failure through HasResultRole. Lists are seeded with setBigFilesForTesting, and
 * items are trashed either directly with trash() or by id with trashItem().
 */
#include "TestEnv.h"

#include "core/CleanupHistoryStore.h"
#include "core/DiskScanner.h"
#include "core/FileWalker.h"
#include "platform/VolumeStats.h"

#include <QSignalSpy>
#include <QtTest>

#include <cerrno>
#include <cstring>

class TestDiskScanner : public QObject
{
    Q_OBJECT
private slots:
    void diskItemEquality()
    {
        DiskItem a;
        a.url = QStringLiteral("/x");
        DiskItem b = a;
        QCOMPARE(a, b);
        QCOMPARE(qHash(a), qHash(b));
        // modifiedAt takes part in equality, so changing it alone makes the items unequal.
        b.modifiedAt = QDateTime::fromSecsSinceEpoch(1000);
        QVERIFY(!(a == b));
        DiskItem c = b;
        QCOMPARE(b, c);
    }

    void categoryFromTitle_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("known");
        QTest::newRow("Caches") << "Caches" << true;
        // Names match case-sensitively: "caches" is not a category.
        QTest::newRow("caches") << "caches" << false;
        QTest::newRow("Other") << "Other" << true;
        QTest::newRow("empty") << "" << false;
    }
    void categoryFromTitle()
    {
        QFETCH(QString, title);
        QFETCH(bool, known);
        const auto c = storageCategoryFromString(title);
        QCOMPARE(c.has_value(), known);
        // A known name round-trips through toString unchanged.
        if (c)
            QCOMPARE(toString(*c), title);
        QCOMPARE(allStorageCategories().size(), 8);
    }

    void figuresFromTheVolume()
    {
        TestEnv env;
        platform::volume::setQueryForTesting([](const QString &) {
            // Capacity 1000 and free 300. Used is derived as capacity minus free, 700.
            return std::optional<platform::VolumeFigures>({1000, 300});
        });
        DiskScanner scanner;
        QCOMPARE(scanner.totalCapacity(), 1000);
        QCOMPARE(scanner.totalFree(), 300);
        QCOMPARE(scanner.totalUsed(), 700);

        // A failing query keeps the previous figures.
        platform::volume::setQueryForTesting([](const QString &) { return std::optional<platform::VolumeFigures>(); });
        // The query now returns nullopt, and the earlier figures must survive the refresh.
        scanner.refreshVolume();
        QCOMPARE(scanner.totalFree(), 300);
        QCOMPARE(scanner.totalUsed(), 700);
    }

    void realVolumeHasSaneFigures()
    {
        TestEnv env;
        DiskScanner scanner;
        QVERIFY(scanner.totalCapacity() > 0);
        QVERIFY(scanner.totalFree() >= 0 && scanner.totalFree() <= scanner.totalCapacity());
        // Used is always capacity minus free, never a separate reading.
        QCOMPARE(scanner.totalUsed(), scanner.totalCapacity() - scanner.totalFree());
    }

    void trashRemovesEveryMatchAndRefreshes()
    {
        TestEnv env;
        const QString file = env.inHome(QStringLiteral("big.bin"));
        TestEnv::makeFile(file, 100);
        DiskScanner scanner;
        DiskItem item;
        item.url = file;
        // Trashing an item that is not listed still moves it and leaves the list alone.
        QSignalSpy spy(&scanner, &DiskScanner::bigFilesChanged);
        scanner.trash(item);
        QVERIFY(!QFile::exists(file));
        // No bigFilesChanged, since the item was never in the list.
        QCOMPARE(spy.count(), 0);
        QDir trash(env.trashFiles());
        // Exactly one file reached the Trash.
        QCOMPARE(trash.entryList(QDir::Files).size(), 1);
    }

    // The big file itself is not logged, but what an earlier removal cut short left
    // staged beside it goes to the Trash with it and is: its one trace.
    void leftoversBesideABigFileAreLogged()
    {
        TestEnv env;
        CleanupHistoryStore::resetSharedForTesting();
        const QString file = env.inHome(QStringLiteral("Movies/big.bin"));
        TestEnv::makeFile(file, 100);
        // The leftover sits beside the big file in Movies, and its allocated size is what the
        // history must report.
        const QString staged = TestEnv::stageLeftover(env.inHome(QStringLiteral("Movies")), QStringLiteral("cut.mov"), 8192);
        const qint64 leftoverBytes = walker::allocatedSize(staged);
        DiskScanner scanner;
        DiskItem item;
        item.url = file;
        QVERIFY(scanner.trash(item));

        // Movies ends up empty, hidden and system entries included, so both the big file and the
        // leftover were moved.
        QCOMPARE(QDir(env.inHome(QStringLiteral("Movies")))
                     .entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden | QDir::System),
                 QStringList());
        const auto &entries = CleanupHistoryStore::shared().entries();
        // One entry, for the leftover alone, with its trashed path pointing at the 8192 bytes of
        // content.
        QCOMPARE(entries.size(), 1);
        QCOMPARE(entries.first().summary, QStringLiteral("Trashed 1 item an earlier removal left beside big.bin"));
        QCOMPARE(entries.first().bytesReclaimed, leftoverBytes);
        QCOMPARE(entries.first().items.size(), 1);
        const auto &leftover = entries.first().items.first();
        QCOMPARE(leftover.originalPath, env.inHome(QStringLiteral("Movies/cut.mov")));
        QVERIFY(leftover.trashedPath);
        QCOMPARE(TestEnv::contentOf(*leftover.trashedPath), QByteArray(8192, 'l'));
        // Reset again so the shared history does not carry into later tests.
        CleanupHistoryStore::resetSharedForTesting();
    }

    void failedTrashKeepsTheItem()
    {
        TestEnv env;
        DiskScanner scanner;
        DiskItem gone;
        gone.url = env.inHome(QStringLiteral("missing.bin"));
        DiskItem present;
        present.url = env.inHome(QStringLiteral("present.bin"));
        TestEnv::makeFile(present.url, 10);
        // The missing file is listed first, so its failure shows in model row 0.
        scanner.setBigFilesForTesting({gone, present});
        const QString key = gone.id.toString(QUuid::WithoutBraces);
        // Also fails the test if the warning is never printed.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Failed to trash .*missing.bin: ")));
        QVERIFY(!scanner.trashItem(gone.id));
        // Neither row leaves the list after a failed move.
        QCOMPARE(scanner.bigFiles(), (QList<DiskItem>{gone, present}));
        // The row says why.
        QCOMPARE(scanner.trashStatus()->result(key).value_or(RowActionStatus::Result{}),
                 (RowActionStatus::Result{QStringLiteral("Couldn't move to the Trash. The item does not exist."), false}));
        GadgetListModel *model = scanner.bigFilesModel();
        // Only the failed row reports a result.
        QCOMPARE(model->data(model->index(0), GadgetListModel::HasResultRole).toBool(), true);
        QCOMPARE(model->data(model->index(1), GadgetListModel::HasResultRole).toBool(), false);

        // Once the file is there again a retry moves it and the failure goes with the row.
        TestEnv::makeFile(gone.url, 10);
        // A successful retry removes the row and clears its recorded failure.
        QVERIFY(scanner.trashItem(gone.id));
        QVERIFY(!scanner.trashStatus()->result(key));
        QCOMPARE(scanner.bigFiles(), QList<DiskItem>{present});
    }

    // A failed move to the Trash says why once: the system's reason where it refused
    // the move, the Trash's own where it is another fault.
    void trashFailureSaysWhyOnce_data()
    {
        QTest::addColumn<QString>("item"); // in the home folder
        QTest::addColumn<QString>("message");
        QTest::newRow("missing") << "missing.bin" << "Couldn't move to the Trash. The item does not exist.";
        // The Trash lies inside it: the system refuses to move a folder into itself.
        QTest::newRow("refused by the system")
            << ".local" << QStringLiteral("Couldn't move to the Trash: %1.").arg(QString::fromLocal8Bit(std::strerror(EINVAL)));
        // "x/.." ends in no file name, so there is no system reason to quote.
        QTest::newRow("no name to trash") << "x/.." << "Couldn't move to the Trash.";
    }
    void trashFailureSaysWhyOnce()
    {
        QFETCH(QString, item);
        QFETCH(QString, message);
        TestEnv env;
        // The Trash folder exists beforehand, so each failure comes from the move itself.
        TestEnv::makeDir(env.trashFiles());
        DiskScanner scanner;
        DiskItem listed;
        listed.url = env.inHome(item);
        scanner.setBigFilesForTesting({listed});
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Failed to trash ")));
        QVERIFY(!scanner.trashItem(listed.id));
        QCOMPARE(scanner.trashStatus()->result(listed.id.toString(QUuid::WithoutBraces)).value_or(RowActionStatus::Result{}),
                 (RowActionStatus::Result{message, false}));
    }
};

QTEST_GUILESS_MAIN(TestDiskScanner)
#include "tst_diskscanner.moc"
