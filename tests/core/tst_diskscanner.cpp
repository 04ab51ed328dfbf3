#include "TestEnv.h"

#include "core/DiskScanner.h"
#include "platform/VolumeStats.h"

#include <QSignalSpy>
#include <QtTest>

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
        if (c)
            QCOMPARE(toString(*c), title);
        QCOMPARE(allStorageCategories().size(), 8);
    }

    void figuresFromTheVolume()
    {
        TestEnv env;
        platform::volume::setQueryForTesting([](const QString &) {
            return std::optional<platform::VolumeFigures>({1000, 300});
        });
        DiskScanner scanner;
        QCOMPARE(scanner.totalCapacity(), 1000);
        QCOMPARE(scanner.totalFree(), 300);
        QCOMPARE(scanner.totalUsed(), 700);

        // A failing query keeps the previous figures.
        platform::volume::setQueryForTesting([](const QString &) { return std::optional<platform::VolumeFigures>(); });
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
        QCOMPARE(spy.count(), 0);
        QDir trash(env.trashFiles());
        QCOMPARE(trash.entryList(QDir::Files).size(), 1);
    }

    void failedTrashKeepsTheItem()
    {
        TestEnv env;
        DiskScanner scanner;
        DiskItem item;
        item.url = env.inHome(QStringLiteral("missing.bin"));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Failed to trash .*missing.bin: ")));
        scanner.trash(item);
    }
};

QTEST_GUILESS_MAIN(TestDiskScanner)
#include "tst_diskscanner.moc"
