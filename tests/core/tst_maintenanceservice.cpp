/*
 * Tests MaintenanceService: parsing the utility's snapshot listing and stamp dates, loading
 * snapshots into a list and a model, reclaiming space and measuring the gain from two free-space
 * readings, and computing purgeable bytes. FakeTool sets environment variables naming a call log,
 * a listing file and a command to fail, and replaces the volume query with a deque of scripted
 * free-space readings. Each test builds a TestEnv, then a FakeTool, then the service, so the
 * service is destroyed first and FakeTool's destructor clears the environment and the query
 * afterwards. Asynchronous methods are driven to completion with QCoro::waitFor.
 */
#include "TestEnv.h"

#include "core/MaintenanceService.h"
#include "platform/VolumeStats.h"

#include <QCoro/QCoroTask>
#include <QAbstractItemModelTester>
#include <QFile>
#include <QSignalSpy>
#include <QtTest>

#include <deque>
#include <memory>

using Snapshot = MaintenanceService::LocalSnapshot;
using Snapshots = QList<Snapshot>;

namespace {

// The same instant in two forms, so rows can check the text parse against the expected UTC date.
const QString kStamp = QStringLiteral("2024-01-15-123456");
const QDateTime kStampDate(QDate(2024, 1, 15), QTime(12, 34, 56), Qt::UTC);

// Fills the first two snapshot fields with the same text, the shape every parsed entry in these
// rows is expected to have.
Snapshot stamped(const QString &name, std::optional<QDateTime> date) { return Snapshot{name, name, date}; }

// The fake utility plus a free-space query that answers from a script of readings.
struct FakeTool
{
    // Both files sit under the test's own root, so each TestEnv starts with no log and no listing.
    explicit FakeTool(TestEnv &env)
        : log(env.root() + QStringLiteral("/tmutil.log"))
        , output(env.root() + QStringLiteral("/tmutil.out"))
    {
        // These name the files that calls() reads the logged calls from and setListing() writes
        // the listing into, for the program at path().
        qputenv("FAKE_TMUTIL_LOG", QFile::encodeName(log));
        qputenv("FAKE_TMUTIL_OUTPUT", QFile::encodeName(output));
        // The process environment outlives each test, so a failure command set by an earlier row
        // must be cleared here.
        qunsetenv("FAKE_TMUTIL_FAIL");
        // The query ignores the path and consumes readings front first but keeps the last: with
        // {1000, 3000} the first call gives 1000 and every later call gives 3000. An empty deque
        // or a nullopt entry reads as a failed query.
        platform::volume::setQueryForTesting([this](const QString &) -> std::optional<platform::VolumeFigures> {
            if (readings.empty())
                return std::nullopt;
            const auto free = readings.front();
            // Popping only while more than one reading remains is what makes the last reading
            // repeat.
            if (readings.size() > 1)
                readings.pop_front();
            if (!free)
                return std::nullopt;
            return platform::VolumeFigures{1000000, *free};
        });
    }
    // The installed query captures this, so it is removed here before the object it points to is
    // gone.
    ~FakeTool()
    {
        qunsetenv("FAKE_TMUTIL_LOG");
        qunsetenv("FAKE_TMUTIL_OUTPUT");
        qunsetenv("FAKE_TMUTIL_FAIL");
        platform::volume::setQueryForTesting({});
    }

    static QString path() { return TestEnv::fixture(QStringLiteral("bin/tmutil")); }

    // Truncation lets a shorter or empty listing fully replace the one written before it.
    void setListing(const QByteArray &bytes) const
    {
        QFile f(output);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }
    // One logged call per line, its arguments joined by tabs; when no call was ever made the log
    // does not exist and the result is an empty list.
    QStringList calls() const
    {
        QFile f(log);
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    QString log;
    QString output;
    std::deque<std::optional<qint64>> readings; // the last one repeats
};

// The header line holds no marker, so only the two marker lines yield snapshots.
const QByteArray kTwoSnapshots = "Snapshots for disk /:\n"
                                 "com.apple.TimeMachine.2024-01-15-123456.local\n"
                                 "com.apple.TimeMachine.2024-01-16-080000.local\n";

} // namespace

class TestMaintenanceService : public QObject
{
    Q_OBJECT
private slots:
    // A default-built service points at a fixed system path and starts no work, so every state
    // reads as idle and empty.
    void startsEmpty()
    {
        const MaintenanceService service;
        QCOMPARE(service.toolPath(), QStringLiteral("/usr/bin/tmutil"));
        QVERIFY(service.localSnapshots().isEmpty());
        QVERIFY(!service.isLoadingSnapshots());
        QVERIFY(!service.isReclaiming());
        QCOMPARE(service.lastReclaimedBytes(), 0);
        QVERIFY(!service.lastError());
    }

    // The utility's output is untrusted text: only marker lines count.
    void parseSnapshotList_data()
    {
        QTest::addColumn<QString>("output");
        QTest::addColumn<Snapshots>("expected");
        const Snapshot a = stamped(kStamp, kStampDate);
        const Snapshot b = stamped(QStringLiteral("2024-01-16-080000"), QDateTime(QDate(2024, 1, 16), QTime(8, 0), Qt::UTC));
        QTest::newRow("empty output") << QString() << Snapshots{};
        QTest::newRow("no marker anywhere") << QStringLiteral("Snapshots for disk /:\nnothing here\n\n") << Snapshots{};
        // Whitespace around a line is trimmed before the marker and suffix are removed.
        QTest::newRow("padded line") << QStringLiteral("   com.apple.TimeMachine.2024-01-15-123456.local  ") << Snapshots{a};
        QTest::newRow("tabs and wide spaces trimmed")
            << QStringLiteral("\t\u3000com.apple.TimeMachine.2024-01-15-123456.local\u00a0\t") << Snapshots{a};
        QTest::newRow("header and two") << QString::fromUtf8(kTwoSnapshots) << Snapshots{a, b};
        // Duplicates are not merged; each marker line gives its own entry.
        QTest::newRow("listed twice stays twice")
            << QStringLiteral("com.apple.TimeMachine.2024-01-15-123456.local\ncom.apple.TimeMachine.2024-01-15-123456.local")
            << Snapshots{a, a};
        // Only the ".local" suffix is stripped, and the text left after the stamp makes the date
        // parse fail.
        QTest::newRow("other suffix kept, no date")
            << QStringLiteral("com.apple.TimeMachine.2024-01-15-123456.backup")
            << Snapshots{stamped(QStringLiteral("2024-01-15-123456.backup"), std::nullopt)};
        QTest::newRow("marker in another case is ignored")
            << QStringLiteral("COM.APPLE.TIMEMACHINE.2024-01-15-123456.local") << Snapshots{};
        // The marker is removed wherever it sits and the text around it is joined, so anything
        // else on the line survives into the name.
        QTest::newRow("marker with garbage")
            << QStringLiteral("junk com.apple.TimeMachine.\u0001;rm -rf") << Snapshots{stamped(QStringLiteral("junk \u0001;rm -rf"), std::nullopt)};
        // Every occurrence of the marker and of the suffix is removed, so the nested form
        // collapses to the plain stamp.
        QTest::newRow("every marker and suffix removed")
            << QStringLiteral("com.apple.TimeMachine.com.apple.TimeMachine.2024-01-15-123456.local.local") << Snapshots{a};
        // A line holding only the marker still yields an entry, with an empty name and no date.
        QTest::newRow("marker alone gives an empty name") << QStringLiteral("com.apple.TimeMachine.") << Snapshots{stamped(QString(), std::nullopt)};
        QTest::newRow("CR LF") << QStringLiteral("x\r\ncom.apple.TimeMachine.2024-01-15-123456.local\r\n") << Snapshots{a};
        // Lone CR, VT and FF each break a line, and the empty pieces they leave are dropped.
        QTest::newRow("lone CR, VT, FF")
            << QStringLiteral("com.apple.TimeMachine.2024-01-15-123456.local\rcom.apple.TimeMachine.2024-01-16-080000.local\v\f")
            << Snapshots{a, b};
        // Unicode line breaks split lines as well.
        QTest::newRow("NEL, LS and PS")
            << QStringLiteral("com.apple.TimeMachine.2024-01-15-123456.local\u0085com.apple.TimeMachine.2024-01-16-080000.local\u2028\u2029")
            << Snapshots{a, b};
    }
    void parseSnapshotList()
    {
        QFETCH(QString, output);
        QFETCH(Snapshots, expected);
        QCOMPARE(MaintenanceService::parseSnapshotList(output), expected);
    }

    void parseSnapshotDate_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<std::optional<QDateTime>>("date");
        QTest::newRow("stamp") << kStamp << std::optional(kStampDate);
        QTest::newRow("leap day") << QStringLiteral("2024-02-29-000000")
                                  << std::optional(QDateTime(QDate(2024, 2, 29), QTime(0, 0), Qt::UTC));
        // The date must exist in the calendar: 2023 has no 29 February, while 2024 in the row
        // above does.
        QTest::newRow("no such day") << QStringLiteral("2023-02-29-000000") << std::optional<QDateTime>();
        QTest::newRow("hour 24") << QStringLiteral("2024-01-15-240000") << std::optional<QDateTime>();
        // The whole text must match the stamp pattern; trailing text rejects it.
        QTest::newRow("text behind") << QStringLiteral("2024-01-15-123456.backup") << std::optional<QDateTime>();
        QTest::newRow("short field") << QStringLiteral("2024-1-15-123456") << std::optional<QDateTime>();
        // Only ASCII digits are accepted.
        QTest::newRow("other digits") << QStringLiteral("٢٠٢٤-01-15-123456") << std::optional<QDateTime>();
        QTest::newRow("empty") << QString() << std::optional<QDateTime>();
    }
    void parseSnapshotDate()
    {
        QFETCH(QString, text);
        QFETCH(std::optional<QDateTime>, date);
        const auto parsed = MaintenanceService::parseSnapshotDate(text);
        QCOMPARE(parsed, date);
        // QDateTime equality compares instants, so the UTC spec is checked on its own.
        if (parsed)
            QCOMPARE(parsed->timeSpec(), Qt::UTC);
    }

    void loadSnapshotsPublishesTheList()
    {
        TestEnv env;
        FakeTool tool(env);
        tool.setListing(kTwoSnapshots);
        MaintenanceService service(FakeTool::path());
        // The tester checks the model's rows and signals for consistency while the list is
        // published.
        QAbstractItemModelTester check(service.snapshotModel(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy loading(&service, &MaintenanceService::isLoadingSnapshotsChanged);
        QSignalSpy changed(&service, &MaintenanceService::localSnapshotsChanged);
        QCoro::waitFor(service.loadSnapshots());
        QCOMPARE(service.localSnapshots().size(), 2);
        QCOMPARE(service.localSnapshots().at(0), stamped(kStamp, kStampDate));
        QCOMPARE(service.snapshotModel()->items<MaintenanceService::LocalSnapshot>(), service.localSnapshots());
        QCOMPARE(service.snapshotModel()->keyAt(0), kStamp);
        // The loading flag changes twice, to true and back to false, while the list changes once.
        QCOMPARE(loading.count(), 2);
        QVERIFY(!service.isLoadingSnapshots());
        QCOMPARE(changed.count(), 1);
        // A load makes exactly one call to the utility, with the root volume as its argument.
        QCOMPARE(tool.calls(), QStringList{QStringLiteral("listlocalsnapshots\t/")});
        // The blocking form lists the same.
        QCOMPARE(service.listLocalSnapshots(), service.localSnapshots());
    }

    // Whatever goes wrong with the utility, the next load shows an empty list.
    void failedListingReadsAsEmpty_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QByteArray>("listing");
        QTest::addColumn<bool>("fails");
        // Rows cover a missing program, an error exit, undecodable output and empty output; the
        // first column picks which program the service under test runs.
        const QString fake = FakeTool::path();
        QTest::newRow("missing tool") << QStringLiteral("/nonexistent/tmutil") << kTwoSnapshots << false;
        QTest::newRow("error exit") << fake << kTwoSnapshots << true;
        // Valid lines followed by invalid UTF-8 still yield nothing; the whole output is rejected,
        // not just the bad line.
        QTest::newRow("invalid UTF-8") << fake << QByteArray(kTwoSnapshots + "\xff\xfe\n") << false;
        QTest::newRow("empty output") << fake << QByteArray() << false;
    }
    void failedListingReadsAsEmpty()
    {
        QFETCH(QString, program);
        QFETCH(QByteArray, listing);
        QFETCH(bool, fails);
        TestEnv env;
        FakeTool tool(env);
        // The control service first loads two snapshots so that its later empty result proves the
        // list was replaced.
        tool.setListing(kTwoSnapshots);
        MaintenanceService service(program);
        MaintenanceService good(FakeTool::path());
        QCoro::waitFor(good.loadSnapshots());
        QCOMPARE(good.localSnapshots().size(), 2);

        tool.setListing(listing);
        if (fails)
            qputenv("FAKE_TMUTIL_FAIL", "listlocalsnapshots");
        QCoro::waitFor(good.loadSnapshots());
        QCoro::waitFor(service.loadSnapshots());
        if (program == FakeTool::path())
            QVERIFY(good.localSnapshots().isEmpty()); // the old list is replaced
        QVERIFY(service.localSnapshots().isEmpty());
        QVERIFY(service.listLocalSnapshots().isEmpty());
        QVERIFY(!service.isLoadingSnapshots());
    }

    void reclaimMeasuresTheGain_data()
    {
        QTest::addColumn<qint64>("before");
        QTest::addColumn<qint64>("after");
        QTest::addColumn<qint64>("gain");
        // The gain is the second reading minus the first, never below zero: 1000 then 5000 gives
        // 4000, 5000 then 1000 gives 0.
        QTest::newRow("space released") << qint64(1000) << qint64(5000) << qint64(4000);
        QTest::newRow("space fell meanwhile") << qint64(5000) << qint64(1000) << qint64(0);
        QTest::newRow("unchanged") << qint64(5000) << qint64(5000) << qint64(0);
    }
    void reclaimMeasuresTheGain()
    {
        QFETCH(qint64, before);
        QFETCH(qint64, after);
        QFETCH(qint64, gain);
        TestEnv env;
        FakeTool tool(env);
        tool.setListing(kTwoSnapshots);
        tool.readings = {before, after};
        MaintenanceService service(FakeTool::path());
        QSignalSpy reclaiming(&service, &MaintenanceService::isReclaimingChanged);
        QSignalSpy loading(&service, &MaintenanceService::isLoadingSnapshotsChanged);
        // After the thin call the service reloads snapshots, which explains the second logged
        // call, the two loading changes and the two listed snapshots.
        QCoro::waitFor(service.reclaimPurgeable(53687091200));
        QCOMPARE(tool.calls(), (QStringList{QStringLiteral("thinLocalSnapshots\t/\t53687091200\t4"),
                                            QStringLiteral("listlocalsnapshots\t/")}));
        QCOMPARE(service.lastReclaimedBytes(), gain);
        QVERIFY(!service.lastError());
        QCOMPARE(service.localSnapshots().size(), 2);
        QCOMPARE(reclaiming.count(), 2);
        QCOMPARE(loading.count(), 2);
        QVERIFY(!service.isReclaiming());
    }

    // No gain is claimed unless the utility ran cleanly and both readings are real.
    void reclaimWithoutATrustworthyGain_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QByteArray>("failingCommand");
        QTest::addColumn<std::optional<qint64>>("before");
        QTest::addColumn<std::optional<qint64>>("after");
        QTest::addColumn<MaintenanceError>("error");
        const QString fake = FakeTool::path();
        using R = std::optional<qint64>;
        // The path names a directory rather than a program, so it exists but cannot start; unlike
        // a missing program this is reported as an error.
        QTest::newRow("utility there but cannot start") << TestEnv::fixture(QStringLiteral("bin")) << QByteArray() << R(1000)
                                                        << R(9000) << MaintenanceError::toolUnavailable;
        QTest::newRow("utility fails") << fake << QByteArray("thinLocalSnapshots") << R(1000) << R(9000)
                                       << MaintenanceError::toolFailed;
        QTest::newRow("first reading fails") << fake << QByteArray() << R() << R(9000)
                                             << MaintenanceError::freeSpaceUnreadable;
        QTest::newRow("second reading fails") << fake << QByteArray() << R(1000) << R()
                                              << MaintenanceError::freeSpaceUnreadable;
    }
    void reclaimWithoutATrustworthyGain()
    {
        QFETCH(QString, program);
        QFETCH(QByteArray, failingCommand);
        QFETCH(std::optional<qint64>, before);
        QFETCH(std::optional<qint64>, after);
        QFETCH(MaintenanceError, error);
        TestEnv env;
        FakeTool tool(env);
        tool.setListing(kTwoSnapshots);
        MaintenanceService service(program);

        // A first, clean reclaim leaves a gain and snapshots behind.
        tool.readings = {1000, 3000};
        {
            MaintenanceService fine(FakeTool::path());
            QCoro::waitFor(fine.reclaimPurgeable(10));
            QCOMPARE(fine.lastReclaimedBytes(), 2000);
        }
        // The deque was left holding only 3000, which would repeat, so it is refilled.
        tool.readings = {1000, 3000};
        // With the fixture program the service under test gets a gain of 2000 first, so the 0
        // checked later proves the failure cleared it.
        if (program == FakeTool::path())
            QCoro::waitFor(service.reclaimPurgeable(10));

        if (!failingCommand.isEmpty())
            qputenv("FAKE_TMUTIL_FAIL", failingCommand);
        tool.readings = {before, after};
        QSignalSpy errors(&service, &MaintenanceService::lastErrorChanged);
        QCoro::waitFor(service.reclaimPurgeable(53687091200));
        QCOMPARE(service.lastReclaimedBytes(), 0);
        // The error is both stored and shown as the text of message(error) for the expected kind.
        QCOMPARE(service.lastError(), std::optional(message(error)));
        QCOMPARE(service.lastErrorText(), message(error));
        // At least once, since setting and clearing the error can each emit.
        QVERIFY(errors.count() >= 1);
        QVERIFY(!service.isReclaiming());
        QVERIFY(!service.isLoadingSnapshots());
        // A program that never ran leaves the list as it was at construction: empty.
        if (program != FakeTool::path())
            QVERIFY(service.localSnapshots().isEmpty());

        // The next clean reclaim clears the error.
        if (program == FakeTool::path()) {
            qunsetenv("FAKE_TMUTIL_FAIL");
            // The second reading minus the first: 1500 - 1000 = 500.
            tool.readings = {1000, 1500};
            QCoro::waitFor(service.reclaimPurgeable(10));
            QVERIFY(!service.lastError());
            QCOMPARE(service.lastReclaimedBytes(), 500);
        }
    }

    // Without the utility (as on a system with no snapshots) a reclaim is a quiet
    // no-op: no gain is claimed from free space that other programs changed, and no
    // error is shown.
    void reclaimWithoutTheUtilityIsANoOp()
    {
        TestEnv env;
        FakeTool tool(env);
        tool.readings = {1000, 9000};
        MaintenanceService service(env.root() + QStringLiteral("/no-such/tmutil"));
        QSignalSpy reclaiming(&service, &MaintenanceService::isReclaimingChanged);
        QSignalSpy errors(&service, &MaintenanceService::lastErrorChanged);
        QCoro::waitFor(service.reclaimPurgeable(53687091200));
        QCOMPARE(service.lastReclaimedBytes(), 0);
        QVERIFY(!service.lastError());
        QCOMPARE(errors.count(), 0);
        QCOMPARE(reclaiming.count(), 2);
        QVERIFY(!service.isReclaiming());
        QVERIFY(!service.isLoadingSnapshots());
        QVERIFY(service.localSnapshots().isEmpty());
        // Nothing was logged, so the utility never ran; had the readings been used, 1000 then 9000
        // would have given a gain of 8000.
        QVERIFY(tool.calls().isEmpty());
    }

    // A screen may drop its service while the utility still runs.
    void serviceDeletedDuringAReclaim()
    {
        TestEnv env;
        FakeTool tool(env);
        tool.readings = {1000, 2000};
        auto service = std::make_unique<MaintenanceService>(FakeTool::path());
        // The task is kept and not yet awaited; the reclaiming flag is already set when the call
        // returns.
        auto task = service->reclaimPurgeable(10);
        QVERIFY(service->isReclaiming());
        // The service is destroyed while its task is still pending; finishing the task next must
        // not depend on it.
        service.reset();
        QCoro::waitFor(std::move(task));
        // Only the thin call is logged: no reload follows once the service is gone.
        QCOMPARE(tool.calls(), QStringList{QStringLiteral("thinLocalSnapshots\t/\t10\t4")});
    }

    void freeSpace()
    {
        TestEnv env;
        FakeTool tool(env);
        tool.readings = {123456};
        // A failed query reads as 0 rather than as an error.
        QCOMPARE(MaintenanceService::freeSpace(), 123456);
        tool.readings = {std::nullopt};
        QCOMPARE(MaintenanceService::freeSpace(), 0);
    }

    void purgeable_data()
    {
        QTest::addColumn<std::optional<qint64>>("available");
        QTest::addColumn<std::optional<qint64>>("important");
        QTest::addColumn<qint64>("purgeable");
        using R = std::optional<qint64>;
        // Purgeable is important minus available when positive: 5000 - 1000 = 4000, otherwise 0.
        QTest::newRow("important above available") << R(1000) << R(5000) << qint64(4000);
        QTest::newRow("important below available") << R(5000) << R(1000) << qint64(0);
        QTest::newRow("equal") << R(5000) << R(5000) << qint64(0);
        // A missing available figure counts as zero, so the whole important figure is purgeable.
        QTest::newRow("available missing") << R() << R(5000) << qint64(5000);
        QTest::newRow("important missing") << R(5000) << R() << qint64(0);
        // Subtracting the minimum from the maximum would overflow qint64; the expected result is
        // 0.
        QTest::newRow("extremes do not overflow") << R(std::numeric_limits<qint64>::min()) << R(std::numeric_limits<qint64>::max())
                                                  << qint64(0);
    }
    void purgeable()
    {
        QFETCH(std::optional<qint64>, available);
        QFETCH(std::optional<qint64>, important);
        QFETCH(qint64, purgeable);
        QCOMPARE(MaintenanceService::purgeableFrom(available, important), purgeable);
    }

    void purgeableOfTheHomeVolumeIsZero()
    {
        TestEnv env;
        // Both an existing folder and a missing path in the test environment are expected to yield
        // 0.
        QCOMPARE(MaintenanceService::purgeableBytes(env.home()), 0);
        QCOMPARE(MaintenanceService::purgeableBytes(env.inHome(QStringLiteral("missing/folder"))), 0);
    }
};

// A core application without a GUI is created, which provides the event loop the awaited tasks run
// on.
QTEST_GUILESS_MAIN(TestMaintenanceService)
#include "tst_maintenanceservice.moc"
