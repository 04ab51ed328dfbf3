/*
 * Tests the snapshot-thinning card and the disk-fill forecast warning in the Smart Scan service. A
 * fake Time Machine utility, steered by environment variables, lists a set number of snapshots,
 * logs each call and can fail one command. A fake volume query turns those logged calls into
 * changing free space, so the apply path can be checked end to end. Forecast tests call the static
 * builders directly, or seed stored samples, scan, and read the resulting card.
 */
#include "ScanWorld.h"

#include "core/ByteFormatter.h"
#include "core/MaintenanceService.h"
#include "core/Palette.h"
#include "platform/UserDefaults.h"
#include "platform/VolumeStats.h"

#include <QtTest>

namespace {
// Decimal gigabyte; card savings are checked in binary units (5 << 30), so the two must not be
// mixed.
const qint64 GB = 1'000'000'000;

// The fake Time Machine utility, with its listing, its log and a failing command.
struct FakeTmutil
{
    // Path of the log the fixture tool appends each call to; both checkers below read it back.
    QString log;
    // Path of the file holding the snapshot listing the fixture tool prints.
    QString output;
    // An empty `failing` still sets FAKE_TMUTIL_FAIL, to an empty value, and the fixture then
    // fails no command.
    explicit FakeTmutil(const TestEnv &env, int snapshots, const QByteArray &failing = {})
        : log(env.root() + "/tmutil.log")
        , output(env.root() + "/tmutil.out")
    {
        // The header line is written even when `snapshots` is zero, so the scan sees a valid
        // listing with no entries.
        QFile f(output);
        if (f.open(QIODevice::WriteOnly)) {
            f.write("Snapshots for disk /:\n");
            for (int i = 0; i < snapshots; ++i)
                f.write("com.apple.TimeMachine.2024-01-1" + QByteArray::number(i) + "-123456.local\n");
        }
        // The fixture tool reads all three variables at run time, so they must be set before any
        // scan launches it.
        qputenv("FAKE_TMUTIL_LOG", QFile::encodeName(log));
        qputenv("FAKE_TMUTIL_OUTPUT", QFile::encodeName(output));
        qputenv("FAKE_TMUTIL_FAIL", failing);
    }
    // Unsetting keeps a later test row from inheriting this row's log, listing or failing command.
    ~FakeTmutil()
    {
        qunsetenv("FAKE_TMUTIL_LOG");
        qunsetenv("FAKE_TMUTIL_OUTPUT");
        qunsetenv("FAKE_TMUTIL_FAIL");
    }
    // True once any logged call mentions the thinning command, whether it succeeded or not.
    bool thinned() const
    {
        QFile f(log);
        return f.open(QIODevice::ReadOnly) && f.readAll().contains("thinLocalSnapshots");
    }
    // A missing log, meaning the tool was never run, reads as empty instead of failing the test.
    QByteArray calls() const
    {
        QFile f(log);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
};

// Free space that changes by `gain` once the utility has been asked to thin, and by
// whatever other programs add to `elsewhere`.
void freeSpaceAfterThinning(const FakeTmutil &tool, qint64 before, qint64 gain,
                            std::shared_ptr<qint64> elsewhere = std::make_shared<qint64>(0))
{
    // Copied out so the lambda does not hold a reference to `tool`, which may go out of scope
    // first.
    const QString log = tool.log;
    // Each query reopens the log, so free space jumps by `gain` only after the thin call is
    // logged. The shared pointer lets the test change `elsewhere` after installing the query.
    // Example: before 100 GB, elsewhere 5 GB, gain 3 GB gives 105 GB before thinning and 108 GB
    // after.
    platform::volume::setQueryForTesting([log, before, gain, elsewhere](const QString &) {
        QFile f(log);
        const bool thinned = f.open(QIODevice::ReadOnly) && f.readAll().contains("thinLocalSnapshots");
        // The first figure is a fixed 1000 GB; the second is the free space the service sees.
        return std::optional<platform::VolumeFigures>(
            platform::VolumeFigures{1000 * GB, before + *elsewhere + (thinned ? gain : 0)});
    });
}
} // namespace

// Each test builds its own ScanWorld, so no state carries over between rows.
class TestSnapshotForecast : public QObject
{
    Q_OBJECT
private slots:
    // Zero snapshots must give no card at all; one and three check the singular and plural
    // wording.
    void snapshotTitleCountsSnapshots_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("title");
        QTest::newRow("none") << 0 << QString();
        QTest::newRow("one") << 1 << "Free hidden snapshot space (1 snapshot)";
        QTest::newRow("three") << 3 << "Free hidden snapshot space (3 snapshots)";
    }
    // Only the third keepOnly flag is set, so the single expected card is the snapshot one.
    void snapshotTitleCountsSnapshots()
    {
        QFETCH(int, count);
        QFETCH(QString, title);
        ScanWorld w;
        FakeTmutil tool(w.env, count);
        // Points the service at the fixture tool, which reads the variables set by `tool` above.
        w.service.setMaintenanceToolForTesting(TestEnv::fixture("bin/tmutil"));
        w.keepOnly(false, false, true, false);
        QCoro::waitFor(w.service.scan());
        const auto recs = w.service.recommendations();
        if (title.isEmpty()) {
            QVERIFY(recs.isEmpty());
            return;
        }
        QCOMPARE(recs.size(), 1);
        const auto &r = recs.first();
        QCOMPARE(r.title, title);
        QCOMPARE(toString(r.kind), QStringLiteral("maintenance"));
        // The savings estimate is a flat 5 GiB (5368709120 bytes), whatever the snapshot count.
        QCOMPARE(r.estimatedSavings, qint64(5) << 30);
        QCOMPARE(toString(r.riskLevel), QStringLiteral("safe"));
        QCOMPARE(r.icon, QStringLiteral("externaldrive.fill.badge.timemachine"));
        QCOMPARE(r.tint, Palette::indigo());
        // The card concerns the volume, not a path, yet it carries an apply action.
        QVERIFY(!r.subjectPath);
        QVERIFY(r.apply);
        QVERIFY(r.explanation().contains("the system may keep \"local snapshots\" of your data"));
    }

    // Each row gives the free-space change from thinning, space freed elsewhere between scan and
    // apply, an optional failing command, and the expected toast and session total.
    void snapshotAction_data()
    {
        QTest::addColumn<qint64>("gain");
        QTest::addColumn<qint64>("elsewhere"); // freed by other programs after the scan
        QTest::addColumn<QByteArray>("failing");
        QTest::addColumn<QString>("toast"); // empty: a failure
        QTest::addColumn<qint64>("reclaimed");
        const QString asked = QStringLiteral("Asked the system to thin snapshots. Some systems return the space in the "
                                             "background — re-check disk meter in a minute.");
        QTest::newRow("space came back") << 3 * GB << qint64(0) << QByteArray()
                                         << "Reclaimed " + formatBytes(3 * GB) + " of hidden snapshot space." << 3 * GB;
        QTest::newRow("nothing visible yet") << qint64(0) << qint64(0) << QByteArray() << asked << qint64(0);
        // A negative gain means free space shrank, which must not count as a negative reclaim.
        QTest::newRow("disk filled meanwhile") << -GB << qint64(0) << QByteArray() << asked << qint64(0);
        QTest::newRow("utility failed") << qint64(0) << qint64(0) << QByteArray("thinLocalSnapshots") << QString()
                                        << qint64(0);
        // Space another program gave back after the last reading is not the snapshots'.
        QTest::newRow("freed elsewhere before") << 3 * GB << 5 * GB << QByteArray()
                                                << "Reclaimed " + formatBytes(3 * GB) + " of hidden snapshot space."
                                                << 3 * GB;
        QTest::newRow("freed elsewhere, none by the utility") << qint64(0) << 5 * GB << QByteArray() << asked << qint64(0);
    }
    // The scan reading is 100 GB free; `elsewhere` is added only after the scan, just before
    // apply. In "freed elsewhere before" the service must report 3 GB, not 8 GB. So its baseline
    // is a reading taken at apply time, 105 GB, which is then compared with 108 GB after thinning.
    void snapshotAction()
    {
        QFETCH(qint64, gain);
        QFETCH(qint64, elsewhere);
        QFETCH(QByteArray, failing);
        QFETCH(QString, toast);
        QFETCH(qint64, reclaimed);
        ScanWorld w;
        FakeTmutil tool(w.env, 2, failing);
        auto freedElsewhere = std::make_shared<qint64>(0);
        freeSpaceAfterThinning(tool, 100 * GB, gain, freedElsewhere);
        // Takes the first volume reading through the fake query, before any thinning is logged.
        w.scanner.refreshVolume();
        w.service.setMaintenanceToolForTesting(TestEnv::fixture("bin/tmutil"));
        w.keepOnly(false, false, true, false);
        QCoro::waitFor(w.service.scan());
        const auto r = w.service.recommendations().first();
        *freedElsewhere = elsewhere;
        QCoro::waitFor(w.service.apply(r));

        // Checks the exact tab-separated call line, so the service's arguments are pinned down.
        QVERIFY(tool.calls().contains("thinLocalSnapshots\t/\t53687091200\t4\n"));
        QCOMPARE(w.service.totalReclaimedThisSession(), reclaimed);
        // Thinning moves nothing to the Trash, so nothing is pending there.
        QCOMPARE(w.service.totalPendingInTrash(), 0);
        if (toast.isEmpty()) {
            // The utility never did the work: shown as a failure, the card stays.
            QVERIFY(!w.service.lastToast());
            const auto status = w.service.applyStatus(r.id);
            // The card's apply status holds the same message the tool-failure error maps to.
            QVERIFY(status && status->kind == SmartScanApplyStatus::Kind::failed);
            QCOMPARE(status->text, message(MaintenanceError::toolFailed));
            QCOMPARE(w.service.visibleRecommendations().size(), 1);
        } else {
            QCOMPARE(w.service.lastToast()->title, toast);
            QVERIFY(w.service.visibleRecommendations().isEmpty());
        }
    }

    // The day count is truncated, not rounded: 1.9 gives "in 1 day" and 7.5 gives "about 7".
    // Anything under one day, including zero, reads "today".
    void forecastWhenText_data()
    {
        QTest::addColumn<double>("days");
        QTest::addColumn<QString>("text");
        QTest::newRow("already there") << 0.0 << "today";
        QTest::newRow("0.4") << 0.4 << "today";
        QTest::newRow("1.9") << 1.9 << "in 1 day";
        QTest::newRow("7.5") << 7.5 << "in about 7 days";
        QTest::newRow("29.99") << 29.99 << "in about 29 days";
    }
    void forecastWhenText()
    {
        QFETCH(double, days);
        QFETCH(QString, text);
        // The same text must also appear in the title the list builder produces.
        QCOMPARE(SmartScanService::forecastWhenText(days), text);
        const auto list = SmartScanService::forecastRecommendationsFrom(days, 123);
        QCOMPARE(list.size(), 1);
        QCOMPARE(list.first().title, "Heads up — disk will hit 95% " + text);
    }

    // The warning appears only when the forecast is strictly under 30 days; exactly 30 and no
    // forecast give nothing.
    void forecastHorizon_data()
    {
        QTest::addColumn<std::optional<double>>("days");
        QTest::addColumn<std::optional<qint64>>("rate");
        QTest::addColumn<QString>("oneLiner"); // empty: no warning
        QTest::newRow("no forecast") << std::optional<double>() << std::optional<qint64>(5) << QString();
        QTest::newRow("exactly 30 days") << std::optional<double>(30.0) << std::optional<qint64>(5) << QString();
        QTest::newRow("just under 30") << std::optional<double>(29.999) << std::optional<qint64>(2 * GB)
                                       << "At your current rate (" + formatBytes(2 * GB) + "/day), your disk fills up soon.";
        // A missing rate still yields a warning, with the rate shown as zero bytes.
        QTest::newRow("no rate") << std::optional<double>(3.0) << std::optional<qint64>()
                                 << "At your current rate (" + formatBytes(0) + "/day), your disk fills up soon.";
    }
    // A warning card is informational: no savings, no apply action, no subject path.
    void forecastHorizon()
    {
        QFETCH(std::optional<double>, days);
        QFETCH(std::optional<qint64>, rate);
        QFETCH(QString, oneLiner);
        const auto list = SmartScanService::forecastRecommendationsFrom(days, rate);
        QCOMPARE(list.size(), oneLiner.isEmpty() ? 0 : 1);
        if (list.isEmpty())
            return;
        const auto &r = list.first();
        QCOMPARE(r.oneLiner, oneLiner);
        QCOMPARE(toString(r.kind), QStringLiteral("info"));
        QCOMPARE(r.estimatedSavings, 0);
        QCOMPARE(r.icon, QStringLiteral("chart.line.uptrend.xyaxis"));
        QCOMPARE(r.tint, standardOrange());
        QVERIFY(!r.apply);
        QVERIFY(!r.subjectPath);
    }

    // 95% of 200 GB is 190 GB. From 110 GB used at 10 GB a day, the remaining 80 GB takes 8 days,
    // which is the title checked below.
    void forecastProducerReadsTheForecast()
    {
        ScanWorld w;
        // Two samples a day apart: 100 GB then 110 GB used of 200 GB: 95 % in 8 days.
        const QDateTime t0 = QDateTime::currentDateTimeUtc().addDays(-1);
        const QList<DiskForecast::Sample> samples = {{t0, 100 * GB, 200 * GB}, {t0.addDays(1), 110 * GB, 200 * GB}};
        // Seeds stored samples under the forecast's own key, then load() reads them back before
        // the scan.
        platform::UserDefaults::standard().setData(w.forecast.key(), DiskForecast::encodeSamples(samples));
        w.forecast.load();
        // The scan's own sample matches the last one, so the series stays as it is.
        platform::volume::setQueryForTesting([](const QString &) {
            // Total 200 GB with 90 GB free means 110 GB used, which equals the last seeded sample.
            return std::optional<platform::VolumeFigures>(platform::VolumeFigures{200 * GB, 90 * GB});
        });
        // Only the fourth keepOnly flag is set, so the forecast producer makes the only card.
        w.keepOnly(false, false, false, true);
        QCoro::waitFor(w.service.scan());
        // A second sample still means the scan's reading did not add a third entry.
        QCOMPARE(w.forecast.samples().size(), 2);
        const auto recs = w.service.recommendations();
        QCOMPARE(recs.size(), 1);
        QCOMPARE(recs.first().title, QStringLiteral("Heads up — disk will hit 95% in about 8 days"));
        QCOMPARE(recs.first().oneLiner,
                 "At your current rate (" + formatBytes(10 * GB) + "/day), your disk fills up soon.");
    }

    // Applying an informational card must do nothing visible: no status entry and no toast.
    void forecastWarningCannotBeApplied()
    {
        ScanWorld w;
        const auto r = SmartScanService::forecastRecommendationsFrom(0.5, 1).first();
        QCoro::waitFor(w.service.apply(r));
        QVERIFY(w.service.actionStatus()->isEmpty());
        QVERIFY(!w.service.lastToast());
    }
};

// Runs without a GUI; QCoro::waitFor still spins an event loop for the async service calls.
QTEST_GUILESS_MAIN(TestSnapshotForecast)
#include "tst_snapshotforecast.moc"
