/*
 * Tests DiskForecast, which records disk usage samples into the user defaults under kKey, keeps at
 * most 30 of them, and fits a line to predict bytes per day and days until usage reaches a
 * fraction of the total. Fixture hands the forecast a clock closure, so each test moves "now" by
 * hand before calling record. store() writes an encoded series straight into the defaults. Tests
 * call it before building a Fixture because the stored series is what a new forecast starts from.
 * Each test creates a TestEnv before it touches the store.
 */
#include "TestEnv.h"

#include "core/DiskForecast.h"
#include "platform/UserDefaults.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QtTest>

#include <cmath>
#include <limits>

using Sample = DiskForecast::Sample;

namespace {

const QString kKey = QStringLiteral("HalveryForecast.samples");
constexpr qint64 MiB = qint64(1) << 20;
constexpr qint64 GB = 1000000000;

// A fixed UTC moment that every sample offset and every "now" is measured from.
const QDateTime kStart = QDateTime(QDate(2024, 3, 1), QTime(9, 0), Qt::UTC);

// A forecast whose "now" the test moves by hand.
struct Fixture
{
    QDateTime now = kStart;
    // The closure captures this, so the forecast reads whatever now holds at each call. The 30 is
    // the sample cap that keepsTheNewestThirty checks.
    DiskForecast forecast{kKey, 30, [this] { return now; }};
};

// (seconds after kStart, used bytes), total fixed.
using Points = QList<QPair<double, qint64>>;

// Seconds become whole milliseconds and any finer fraction is truncated: 0.001 gives 1 ms and
// 86400 gives 86400000 ms.
QList<Sample> samplesAt(const Points &points, qint64 total)
{
    QList<Sample> samples;
    for (const auto &[seconds, used] : points)
        samples.append(Sample{kStart.addMSecs(qint64(seconds * 1000)), used, total});
    return samples;
}

void store(const QList<Sample> &samples)
{
    // Bypasses record, so no spacing rule or cap applies to what is written here.
    platform::UserDefaults::standard().setData(kKey, DiskForecast::encodeSamples(samples));
}

} // namespace

class TestDiskForecast : public QObject
{
    Q_OBJECT
private slots:
    // With nothing stored, the first record is kept unconditionally. It emits samplesChanged once
    // and writes the series to the store.
    void firstSampleIsAlwaysTaken()
    {
        TestEnv env;
        Fixture f;
        QVERIFY(f.forecast.samples().isEmpty());
        QSignalSpy changed(&f.forecast, &DiskForecast::samplesChanged);
        f.forecast.record(100 * GB, 200 * GB);
        QCOMPARE(f.forecast.samples(), (QList<Sample>{{kStart, 100 * GB, 200 * GB}}));
        QCOMPARE(changed.count(), 1);
        QVERIFY(platform::UserDefaults::standard().contains(kKey));
    }

    // The rows pin the rule down. A sample is taken when usage moved by at least 512 MiB either
    // way, or when at least 21600 s (6 h) have passed. 511 MiB down or 21599 s unchanged is
    // skipped, and so is a "now" earlier than the last sample.
    void spacingRule_data()
    {
        QTest::addColumn<qint64>("secondsLater");
        QTest::addColumn<qint64>("usageChange");
        QTest::addColumn<bool>("taken");
        QTest::newRow("1 h, +100 MiB") << qint64(3600) << 100 * MiB << false;
        QTest::newRow("1 h, +600 MiB") << qint64(3600) << 600 * MiB << true;
        QTest::newRow("1 h, exactly +512 MiB") << qint64(3600) << 512 * MiB << true;
        QTest::newRow("1 h, -600 MiB") << qint64(3600) << -600 * MiB << true;
        QTest::newRow("1 h, -511 MiB") << qint64(3600) << -511 * MiB << false;
        QTest::newRow("just under 6 h, unchanged") << qint64(21599) << qint64(0) << false;
        QTest::newRow("exactly 6 h, unchanged") << qint64(21600) << qint64(0) << true;
        QTest::newRow("last sample in the future, unchanged") << qint64(-7200) << qint64(0) << false;
    }
    void spacingRule()
    {
        QFETCH(qint64, secondsLater);
        QFETCH(qint64, usageChange);
        QFETCH(bool, taken);
        TestEnv env;
        Fixture f;
        f.forecast.record(100 * GB, 200 * GB);
        // Captured after the first record, so a skipped sample can be shown to leave the stored
        // bytes identical, not merely the same count.
        const QByteArray storedBefore = *platform::UserDefaults::standard().dataValue(kKey);
        f.now = kStart.addSecs(secondsLater);
        f.forecast.record(100 * GB + usageChange, 200 * GB);
        QCOMPARE(f.forecast.samples().size(), taken ? 2 : 1);
        if (taken)
            QCOMPARE(f.forecast.samples().constLast(), (Sample{f.now, 100 * GB + usageChange, 200 * GB}));
        else
            QCOMPARE(*platform::UserDefaults::standard().dataValue(kKey), storedBefore);
    }

    // Extreme stored values must not overflow the "moved by 512 MiB" test.
    void spacingRuleWithExtremeUsage()
    {
        TestEnv env;
        // Stored usage is qint64 min and the new one is qint64 max, so a plain subtraction would
        // overflow. The sample must still count as having moved far enough, 60 s later.
        store(samplesAt({{0, std::numeric_limits<qint64>::min()}}, 1));
        Fixture f;
        f.now = kStart.addSecs(60);
        f.forecast.record(std::numeric_limits<qint64>::max(), 1);
        QCOMPARE(f.forecast.samples().size(), 2);
    }

    void keepsTheNewestThirty()
    {
        TestEnv env;
        Fixture f;
        // One day apart, so the 6 h rule takes every sample. The 31st pushes out the oldest
        // (usedBytes 0), leaving 1 to 30.
        for (int i = 0; i < 31; ++i) {
            f.now = kStart.addDays(i);
            f.forecast.record(i, 1000);
        }
        QCOMPARE(f.forecast.samples().size(), 30);
        QCOMPARE(f.forecast.samples().constFirst().usedBytes, 1);
        QCOMPARE(f.forecast.samples().constLast().usedBytes, 30);
        // The stored copy is trimmed too, not only the in-memory list.
        const auto stored = DiskForecast::decodeSamples(*platform::UserDefaults::standard().dataValue(kKey));
        QVERIFY(stored);
        QCOMPARE(*stored, f.forecast.samples());
    }

    void longStoredSeriesLoadsWholeAndIsCutAtTheNextSample()
    {
        TestEnv env;
        Points points;
        for (int i = 0; i < 40; ++i)
            points.append({i * 86400.0, i});
        store(samplesAt(points, 1000));
        Fixture f;
        // Loading applies no cap, so all 40 stored samples show.
        QCOMPARE(f.forecast.samples().size(), 40);
        f.now = kStart.addDays(50);
        f.forecast.record(50, 1000);
        QCOMPARE(f.forecast.samples().size(), 30);
        // The next record makes 41 samples (0 to 39, then 50). Dropping the 11 oldest leaves 11
        // first.
        QCOMPARE(f.forecast.samples().constFirst().usedBytes, 11);
    }

    void samplesSurviveARestart()
    {
        TestEnv env;
        {
            Fixture f;
            // A 250 ms fraction shows that millisecond precision survives encoding and decoding.
            f.now = QDateTime(QDate(2024, 3, 1), QTime(9, 0, 0, 250), Qt::UTC);
            f.forecast.record(5, 10);
            f.now = f.now.addDays(1);
            f.forecast.record(7, 10);
        }
        // A new forecast built after the first is gone reads the series back from the store.
        Fixture again;
        QCOMPARE(again.forecast.samples().size(), 2);
        QCOMPARE(again.forecast.samples().at(0),
                 (Sample{QDateTime(QDate(2024, 3, 1), QTime(9, 0, 0, 250), Qt::UTC), 5, 10}));
    }

    // Seconds since 2001-01-01 UTC, with a fraction, as a compact JSON array.
    void storedForm()
    {
        // 2001-01-02 00:00:00.500 UTC is 86400.5 s after the 2001 epoch. qint64 max would lose
        // precision as a double, so it checks that bytes are kept exact.
        const QList<Sample> samples{{QDateTime(QDate(2001, 1, 2), QTime(0, 0, 0, 500), Qt::UTC),
                                     std::numeric_limits<qint64>::max(), 3}};
        const QByteArray bytes = DiskForecast::encodeSamples(samples);
        // No newline or space in the output means the JSON was written compactly.
        QVERIFY(!bytes.contains('\n') && !bytes.contains(' '));
        const QJsonObject object = QJsonDocument::fromJson(bytes).array().at(0).toObject();
        QCOMPARE(object.value(QLatin1String("timestamp")).toDouble(), 86400.5);
        QCOMPARE(object.value(QLatin1String("usedBytes")).toInteger(), std::numeric_limits<qint64>::max());
        QCOMPARE(DiskForecast::decodeSamples(bytes), std::optional(samples));
    }

    // Stored bytes are untrusted: anything malformed reads as an empty series.
    void decoding_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("count"); // -1: rejected as a whole
        QTest::newRow("valid") << QByteArray(R"([{"timestamp":1.5,"usedBytes":1,"totalBytes":2}])") << 1;
        QTest::newRow("empty list") << QByteArray("[]") << 0;
        QTest::newRow("unknown member ignored")
            << QByteArray(R"([{"timestamp":0,"usedBytes":1,"totalBytes":2,"extra":"x"}])") << 1;
        // 1.0e3 is accepted because it is a whole number, 1000.
        QTest::newRow("whole number written as a float")
            << QByteArray(R"([{"timestamp":0,"usedBytes":1.0e3,"totalBytes":2}])") << 1;
        QTest::newRow("largest 64-bit value")
            << QByteArray(R"([{"timestamp":0,"usedBytes":9223372036854775807,"totalBytes":2}])") << 1;
        // One bad element rejects the whole array, not just that sample.
        QTest::newRow("one sample lacks totalBytes")
            << QByteArray(R"([{"timestamp":0,"usedBytes":1,"totalBytes":2},{"timestamp":1,"usedBytes":1}])") << -1;
        QTest::newRow("date as text")
            << QByteArray(R"([{"timestamp":"2024-01-01T00:00:00Z","usedBytes":1,"totalBytes":2}])") << -1;
        QTest::newRow("bytes as text") << QByteArray(R"([{"timestamp":0,"usedBytes":"1","totalBytes":2}])") << -1;
        QTest::newRow("fractional bytes") << QByteArray(R"([{"timestamp":0,"usedBytes":1.5,"totalBytes":2}])") << -1;
        // 1e19 is above qint64 max (about 9.22e18).
        QTest::newRow("bytes beyond 64 bits")
            << QByteArray(R"([{"timestamp":0,"usedBytes":1e19,"totalBytes":2}])") << -1;
        QTest::newRow("null member") << QByteArray(R"([{"timestamp":null,"usedBytes":1,"totalBytes":2}])") << -1;
        // 1e300 seconds cannot be turned into a date, so the row is rejected rather than clamped.
        QTest::newRow("date far out of range")
            << QByteArray(R"([{"timestamp":1e300,"usedBytes":1,"totalBytes":2}])") << -1;
        QTest::newRow("element not an object") << QByteArray(R"([{"timestamp":0,"usedBytes":1,"totalBytes":2},7])") << -1;
        QTest::newRow("object, not a list") << QByteArray(R"({"timestamp":0,"usedBytes":1,"totalBytes":2})") << -1;
        QTest::newRow("not JSON") << QByteArray("\xff\xfe garbage") << -1;
        QTest::newRow("truncated JSON") << QByteArray(R"([{"timestamp":0,"usedBytes":1,)") << -1;
        QTest::newRow("empty bytes") << QByteArray() << -1;
    }
    void decoding()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, count);
        const auto decoded = DiskForecast::decodeSamples(bytes);
        // A count of -1 expects nullopt, and any other count expects that many samples.
        QCOMPARE(decoded.has_value(), count >= 0);
        if (decoded)
            QCOMPARE(decoded->size(), count);

        // Through the store: a rejected value loads as an empty series, and the next
        // accepted sample replaces it.
        TestEnv env;
        platform::UserDefaults::standard().setData(kKey, bytes);
        Fixture f;
        // A rejected value loads as an empty series, hence max(count, 0).
        QCOMPARE(f.forecast.samples().size(), std::max(count, 0));
        // Thirty years on, the 6 h rule takes the new sample whatever was stored. The store must
        // then decode again, so a malformed value is overwritten.
        f.now = kStart.addYears(30);
        f.forecast.record(1, 2);
        QVERIFY(DiskForecast::decodeSamples(*platform::UserDefaults::standard().dataValue(kKey)));
    }

    void forecast_data()
    {
        QTest::addColumn<Points>("points");
        QTest::addColumn<qint64>("total");
        QTest::addColumn<double>("fraction");
        QTest::addColumn<std::optional<double>>("days");
        QTest::addColumn<std::optional<qint64>>("perDay");
        using D = std::optional<double>;
        using B = std::optional<qint64>;
        const qint64 total = 200 * GB;
        // Worked example: the slope is 10 GB per day and the threshold is 0.95 × 200 GB = 190 GB.
        // From the last sample at 110 GB that is (190 − 110) / 10 = 8 days.
        QTest::newRow("worked example") << Points{{0, 100 * GB}, {86400, 110 * GB}} << total << 0.95 << D(8.0)
                                        << B(10 * GB);
        // Fewer than two samples give neither figure.
        QTest::newRow("no samples") << Points{} << total << 0.95 << D() << B();
        QTest::newRow("one sample, disk full") << Points{{0, 200 * GB}} << total << 0.95 << D() << B();
        // 195 GB is already past 190 GB, so the answer is 0 days rather than none. The slope is
        // still 45 GB per day.
        QTest::newRow("already past the threshold")
            << Points{{0, 150 * GB}, {86400, 195 * GB}} << total << 0.95 << D(0.0) << B(45 * GB);
        // With flat or falling usage the threshold is never reached, so there is no day count, but
        // the slope is still reported, including 0 or a negative value.
        QTest::newRow("flat usage") << Points{{0, 100 * GB}, {86400, 100 * GB}} << total << 0.95 << D() << B(0);
        QTest::newRow("falling usage") << Points{{0, 110 * GB}, {86400, 100 * GB}} << total << 0.95 << D()
                                       << B(-10 * GB);
        // Two samples at the same time give no time span, so there is no slope at all.
        QTest::newRow("same time") << Points{{0, 100 * GB}, {0, 110 * GB}} << total << 0.95 << D() << B();
        QTest::newRow("daily growth drops its fraction")
            << Points{{0, 0}, {3 * 86400.0, 10}} << total << 0.95 << D((0.95 * 200 * GB - 10) / (10.0 / 3)) << B(3);
        // A few milliseconds apart with a big change: a slope far beyond 64 bits.
        QTest::newRow("slope beyond 64 bits")
            << Points{{0, 0}, {0.001, 4000000000000000}} << std::numeric_limits<qint64>::max() << 0.95
            << D((0.95 * 9223372036854775807.0 - 4e15) / (4e15 * 86400000.0)) << B();
        // 1e308 × total overflows a double, so no day count comes back. The slope is unaffected.
        QTest::newRow("threshold beyond any number")
            << Points{{0, 100 * GB}, {86400, 110 * GB}} << total << 1e308 << D() << B(10 * GB);
        // A NaN fraction likewise yields no days but keeps the slope.
        QTest::newRow("fraction not a number")
            << Points{{0, 100 * GB}, {86400, 110 * GB}} << total << std::nan("") << D() << B(10 * GB);
    }
    void forecast()
    {
        QFETCH(Points, points);
        QFETCH(qint64, total);
        QFETCH(double, fraction);
        QFETCH(std::optional<double>, days);
        QFETCH(std::optional<qint64>, perDay);
        TestEnv env;
        store(samplesAt(points, total));
        Fixture f;
        const auto gotDays = f.forecast.daysUntil(fraction);
        QCOMPARE(gotDays.has_value(), days.has_value());
        if (days)
            QVERIFY2(qFuzzyCompare(1.0 + *gotDays, 1.0 + *days), qPrintable(QString::number(*gotDays)));
        QCOMPARE(f.forecast.bytesPerDay(), perDay);
    }

    // Only the newest ten samples shape the line.
    void fitUsesTheNewestTen()
    {
        TestEnv env;
        Points tail;
        // Ten samples on days 2 to 11, each 1 GB above the last, give a slope of exactly 1 GB per
        // day.
        for (int i = 0; i < 10; ++i)
            tail.append({(i + 2) * 86400.0, 100 * GB + i * GB});
        store(samplesAt(tail, 200 * GB));
        const Fixture ten;
        const auto days = ten.forecast.daysUntil(0.95);
        const auto perDay = ten.forecast.bytesPerDay();
        QCOMPARE(perDay, std::optional<qint64>(GB));

        // Two older samples whose usage swings from 190 GB down to 5 GB would bend the line if
        // fitted. Identical results below show they are ignored.
        Points twelve{{0, 190 * GB}, {86400, 5 * GB}};
        twelve.append(tail);
        store(samplesAt(twelve, 200 * GB));
        const Fixture f;
        // All twelve load, so only the fit, not loading, drops the two oldest.
        QCOMPARE(f.forecast.samples().size(), 12);
        QCOMPARE(f.forecast.daysUntil(0.95), days);
        QCOMPARE(f.forecast.bytesPerDay(), perDay);
    }
};

QTEST_GUILESS_MAIN(TestDiskForecast)
#include "tst_diskforecast.moc"
