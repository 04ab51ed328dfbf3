/*
 * Checks how an ExternalDrive value judges its format, how its equality and hash treat every
 * field, and how ExternalDriveManager lists, sorts and publishes drives. FakeDrives inside a
 * TestEnv stands in for the mount table. Hooks set per test replace the volume query or the whole
 * enumeration. The manager tests use QTRY to wait until a refresh ends before checking, since
 * refreshes finish asynchronously and both models must match the manager's lists at each step.
 */
#include "MovesTestSupport.h"

#include "moves/ExternalDrive.h"
#include "moves/ExternalDriveManager.h"
#include "platform/VolumeStats.h"

#include <QAbstractItemModelTester>
#include <QScopeGuard>
#include <QSemaphore>
#include <QSignalSpy>
#include <atomic>
#include <QCoro/QCoroTask>

class TestExternalDrives : public QObject
{
    Q_OBJECT
private slots:
    // Each row pairs a format label with whether a drive in that format may host symlinked data;
    // only the FAT32, exFAT and NTFS rows are refused.
    void supportDependsOnTheFormat_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<bool>("supported");
        QTest::newRow("apfs") << "APFS" << true;
        QTest::newRow("journaled hfs+") << "Mac OS Extended (Journaled)" << true;
        QTest::newRow("case-sensitive hfs") << "HFS+ case-sensitive" << true;
        QTest::newRow("ext4") << "ext4" << true;
        QTest::newRow("btrfs") << "Btrfs" << true;
        QTest::newRow("xfs") << "XFS" << true;
        QTest::newRow("fat32") << "MS-DOS (FAT32)" << false;
        QTest::newRow("exfat") << "ExFAT" << false;
        QTest::newRow("ntfs") << "NTFS" << false;
    }

    void supportDependsOnTheFormat()
    {
        QFETCH(QString, format);
        QFETCH(bool, supported);
        // The capacity and free figures are arbitrary here; only the format decides support.
        const auto d = ExternalDrive::make(QStringLiteral("/media/x"), QStringLiteral("x"), 10, 5, format);
        QCOMPARE(d.isSupported, supported);
        QCOMPARE(d.unsupportedReason.has_value(), !supported);
        // The reason begins with the format label exactly as given, so the row's string must
        // appear verbatim before the fixed advice.
        if (!supported)
            QCOMPARE(*d.unsupportedReason,
                     format + QStringLiteral(" drives can't reliably host symlinked app data. Format as ext4, Btrfs or XFS to use this drive."));
    }

    void missingFormatReadsUnknown()
    {
        // With no format at all, the label becomes Unknown, the drive is refused under that label,
        // and its id is expected to equal its mount point.
        const auto d = ExternalDrive::make(QStringLiteral("/media/x"), QStringLiteral("x"), 0, 0, std::nullopt);
        QCOMPARE(d.fileSystem, QStringLiteral("Unknown"));
        QVERIFY(!d.isSupported);
        QCOMPARE(d.unsupportedReasonText(),
                 QStringLiteral("Unknown drives can't reliably host symlinked app data. Format as ext4, Btrfs or XFS to use this drive."));
        QCOMPARE(d.id, d.mountPoint);
        QCOMPARE(d.mountPath(), QStringLiteral("/media/x"));
    }

    void equalityAndHashCoverEveryField()
    {
        const auto a = ExternalDrive::make(QStringLiteral("/media/x"), QStringLiteral("x"), 10, 5, QStringLiteral("ext4"));
        auto b = a;
        QCOMPARE(a, b);
        // Equal values must hash alike, and changing a single field must break equality.
        QCOMPARE(qHash(a), qHash(b));
        b.freeBytes = 6;
        QVERIFY(a != b);
        auto c = a;
        c.unsupportedReason = QString();
        QVERIFY(a != c); // an empty reason is not an absent one
        // The hashes must differ too, so the hash has to tell an engaged empty reason from an
        // absent one.
        QVERIFY(qHash(a) != qHash(c));
    }

    // Of five mounts, only three come back: the one named Internal and the read-only one are left
    // out, and the volume hook gives no figures for either.
    void enumerationListsWritableExternalVolumesByFreeSpace()
    {
        TestEnv env;
        FakeDrives drives(env);
        const QString small = drives.add(QStringLiteral("Small"), QStringLiteral("ext4"), QStringLiteral("8:17"));
        const QString big = drives.add(QStringLiteral("Big"), QStringLiteral("vfat"), QStringLiteral("179:1"));
        const QString tie = drives.add(QStringLiteral("Tie"), QStringLiteral("btrfs"), QStringLiteral("8:49"));
        drives.add(QStringLiteral("Internal"), QStringLiteral("ext4"), QStringLiteral("8:1"));
        drives.add(QStringLiteral("Locked"), QStringLiteral("ext4"), QStringLiteral("8:33"), "ro");
        // Big reports 900 free bytes and the other two report 100 each, so Big sorts first and
        // Small and Tie tie.
        platform::volume::setQueryForTesting([&](const QString &path) -> std::optional<platform::VolumeFigures> {
            if (path == big)
                return platform::VolumeFigures{1000, 900};
            if (path == small || path == tie)
                return platform::VolumeFigures{1000, 100};
            return std::nullopt;
        });

        const auto list = ExternalDriveManager::enumerateDrives();
        QStringList names;
        for (const auto &d : list)
            names << d.name;
        // Equal free space keeps the mount table's order.
        QCOMPARE(names, (QStringList{QStringLiteral("Big"), QStringLiteral("Small"), QStringLiteral("Tie")}));
        // The vfat mount is shown under the FAT32 label and is refused, yet it is still listed.
        QCOMPARE(list.at(0).fileSystem, QStringLiteral("MS-DOS (FAT32)"));
        QVERIFY(!list.at(0).isSupported);
        QCOMPARE(list.at(1).totalBytes, 1000);
        QCOMPARE(list.at(1).mountPath(), small);
    }

    void managerRefreshesOnMountAndUnmount()
    {
        TestEnv env;
        FakeDrives drives(env);
        ExternalDriveManager manager;
        // Each tester checks its model's signals and indexes on every change, and reports failures
        // through QtTest.
        QAbstractItemModelTester allCheck(manager.driveModel(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        QAbstractItemModelTester supportedCheck(manager.supportedDriveModel(),
                                                QAbstractItemModelTester::FailureReportingMode::QtTest);
        // The screens' lists hold what the manager holds, keyed by volume URL.
        const auto modelsInStep = [&manager] {
            QCOMPARE(manager.driveModel()->items<ExternalDrive>(), manager.drives());
            QCOMPARE(manager.supportedDriveModel()->items<ExternalDrive>(), manager.supportedDrives());
            // Row keys must follow the manager's order, one per drive, each being the string form
            // of the drive's id.
            for (int i = 0; i < manager.driveModel()->count(); ++i)
                QCOMPARE(manager.driveModel()->keyAt(i), manager.drives().at(i).id.toString());
        };
        // Construction starts a refresh; waiting for it to end keeps later counts from racing that
        // first enumeration.
        QTRY_VERIFY(!manager.isRefreshing());
        QVERIFY(manager.drives().isEmpty());
        QVERIFY(manager.supportedDrives().isEmpty());

        // A default add makes a supported drive, so both lists grow by one.
        const QString a = drives.add(QStringLiteral("A"));
        QTRY_COMPARE(manager.drives().size(), 1);
        QCOMPARE(manager.supportedDrives().size(), 1);
        QCOMPARE(manager.drives().first().mountPath(), a);
        QTRY_VERIFY(!manager.isRefreshing());
        modelsInStep();

        // The exFAT card is listed but refused, so only the full list and its model grow.
        drives.add(QStringLiteral("Card"), QStringLiteral("exfat"), QStringLiteral("179:1"));
        QTRY_COMPARE(manager.drives().size(), 2);
        QTRY_VERIFY(!manager.isRefreshing());
        QCOMPARE(manager.supportedDrives().size(), 1);
        QCOMPARE(manager.driveModel()->count(), 2);
        QCOMPARE(manager.supportedDriveModel()->count(), 1);
        modelsInStep();

        // Unmounting A leaves only the card, which is unsupported, so the supported list and its
        // model empty.
        drives.unmount(a);
        QTRY_COMPARE(manager.drives().size(), 1);
        QTRY_VERIFY(!manager.isRefreshing());
        QVERIFY(manager.supportedDrives().isEmpty());
        QCOMPARE(manager.supportedDriveModel()->count(), 0);
        modelsInStep();
    }

    void aLateOlderRefreshNeverOverwritesANewerList()
    {
        TestEnv env;
        FakeDrives drives(env);
        ExternalDriveManager manager;
        QTRY_VERIFY(!manager.isRefreshing());

        // The first enumeration is held up until the second has published.
        QSemaphore releaseOlder;
        std::atomic<int> calls{0};
        const auto stale = ExternalDrive::make(QStringLiteral("/media/old"), QStringLiteral("Old"), 1, 1, QStringLiteral("ext4"));
        const auto fresh = ExternalDrive::make(QStringLiteral("/media/new"), QStringLiteral("New"), 1, 1, QStringLiteral("ext4"));
        // The first call blocks on the semaphore and then returns the stale list; every later call
        // returns the fresh one at once.
        ExternalDriveManager::setEnumeratorForTesting([&]() -> QList<ExternalDrive> {
            if (calls.fetch_add(1) == 0) {
                releaseOlder.acquire();
                return {stale};
            }
            return {fresh};
        });
        // However the test ends, the held-up worker is let go.
        const auto letGo = qScopeGuard([&] {
            releaseOlder.release();
            ExternalDriveManager::setEnumeratorForTesting({});
        });
        // The two refreshes overlap: the newer one publishes while the older one is still blocked,
        // and the older one's late result must be dropped.
        auto older = manager.refresh();
        QTRY_COMPARE(calls.load(), 1); // the older enumeration is under way before the newer starts
        auto newer = manager.refresh();
        QVERIFY(manager.isRefreshing());
        QCoro::waitFor(std::move(newer));
        QCOMPARE(manager.drives(), QList<ExternalDrive>{fresh});
        QVERIFY(manager.isRefreshing()); // the older one still runs
        releaseOlder.release();
        QCoro::waitFor(std::move(older));
        ExternalDriveManager::setEnumeratorForTesting({});
        // Refreshing ends only once the last outstanding refresh has finished.
        QVERIFY(!manager.isRefreshing());
        QCOMPARE(manager.drives(), QList<ExternalDrive>{fresh});
    }
};

// A QCoreApplication is enough, since the tests need an event loop but no GUI.
QTEST_GUILESS_MAIN(TestExternalDrives)
#include "tst_externaldrives.moc"
