#include "TestEnv.h"

#include "core/ByteFormatter.h"
#include "core/CleanupHistoryStore.h"
#include "finders/DevDeepClean.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QFile>
#include <QtTest>

#include <limits>

namespace {

// Expected result wherever a size or a sum would go past what a qint64 holds: the parsers clamp to
// this rather than wrap.
constexpr qint64 kMax = std::numeric_limits<qint64>::max();

// The fake client of tests/fixtures/bin/docker, with its texts and call log in a
// folder of the test's own.
class FakeDocker
{
public:
    // The folder and mode go into process-wide environment variables, so only one FakeDocker
    // should be alive at a time; the mode picks which scripted behaviour the client plays out, for
    // example "notrunning", "denied", "flood" or "prunefail".
    explicit FakeDocker(const TestEnv &env, const QByteArray &mode = "ready")
        : m_dir(env.root() + QStringLiteral("/fake-docker"))
    {
        QDir().mkpath(m_dir);
        qputenv("HALVERY_FAKE_DOCKER_DIR", QFile::encodeName(m_dir));
        setMode(mode);
    }
    // Unsets both variables so that a later test case, which may expect no client at all, does not
    // inherit this one's setup.
    ~FakeDocker()
    {
        qunsetenv("HALVERY_FAKE_DOCKER_DIR");
        qunsetenv("HALVERY_FAKE_DOCKER_MODE");
    }
    void setMode(const QByteArray &mode) { qputenv("HALVERY_FAKE_DOCKER_MODE", mode); }
    void setDf(const QByteArray &text) { write(QStringLiteral("df.txt"), text); }
    void setPrune(const QByteArray &text) { write(QStringLiteral("prune.txt"), text); }
    // One entry per invocation, with the arguments as the client received them; a missing log
    // yields an empty list, which is how a test shows the client was never started.
    QStringList calls() const
    {
        QFile f(m_dir + QStringLiteral("/calls.log"));
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    static QString path() { return TestEnv::fixture(QStringLiteral("bin/docker")); }

private:
    // Truncates on each call, so setting a text twice leaves only the last; a failed open fails
    // the running test and returns before writing.
    void write(const QString &name, const QByteArray &text)
    {
        QFile f(m_dir + QLatin1Char('/') + name);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text);
    }
    QString m_dir;
};

// Sums to 1.5 GB + 200 MB + 0 B = 1,700,000,000 bytes in decimal units; the "(30%)" after the
// images figure must be ignored by the parser.
const QByteArray kThreeLineReport = R"json({"Active":"2","Reclaimable":"1.5GB (30%)","Size":"5GB","Type":"Images"}
{"Active":"0","Reclaimable":"200MB","Size":"200MB","Type":"Containers"}
{"Active":"0","Reclaimable":"0B","Size":"0B","Type":"Local Volumes"}
)json";

// xcrun points at a path that does not exist, so a scan has no simulator tool to run and only the
// Docker candidates matter.
DevDeepClean::Tools toolsWithDocker(QStringList candidates)
{
    DevDeepClean::Tools tools;
    tools.dockerCandidates = std::move(candidates);
    tools.xcrun = QStringLiteral("/nonexistent/xcrun");
    return tools;
}

} // namespace


class TestDevDeepCleanDocker : public QObject
{
    Q_OBJECT

private slots:
    // History entries are shared process-wide; clearing them before each case lets a test assert
    // that an action logged nothing.
    void init() { CleanupHistoryStore::resetSharedForTesting(); }

    // Units are decimal, so "1.5GB" traces to 1.5 × 1,000,000,000 = 1,500,000,000; any text that
    // does not fully match a number followed directly by a known unit yields 0, not an error.
    void sizeText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint64>("bytes");
        QTest::newRow("gigabytes") << QStringLiteral("1.5GB") << qint64(1'500'000'000);
        QTest::newRow("percentage after") << QStringLiteral("12.3kB (45%)") << qint64(12'300);
        QTest::newRow("bytes") << QStringLiteral("512B") << qint64(512);
        QTest::newRow("zero") << QStringLiteral("0B") << qint64(0);
        QTest::newRow("terabytes") << QStringLiteral("9.3TB") << qint64(9'300'000'000'000);
        QTest::newRow("lower-case unit") << QStringLiteral("2mb") << qint64(2'000'000);
        QTest::newRow("tabs and spaces trimmed") << QStringLiteral(" \t2MB\t ") << qint64(2'000'000);
        QTest::newRow("trailing point") << QStringLiteral("1.KB") << qint64(1'000);
        QTest::newRow("leading point") << QStringLiteral(".5KB") << qint64(500);
        // Each row from here to "exponent" is rejected outright: the number and unit must touch,
        // the unit must be one of B, kB/KB, MB, GB or TB in any case, and the number is plain
        // digits with at most one point.
        QTest::newRow("space before unit") << QStringLiteral("1.2 GB") << qint64(0);
        QTest::newRow("binary unit") << QStringLiteral("1.5GiB") << qint64(0);
        QTest::newRow("no unit") << QStringLiteral("7") << qint64(0);
        QTest::newRow("unknown unit") << QStringLiteral("3PB") << qint64(0);
        QTest::newRow("empty") << QString() << qint64(0);
        QTest::newRow("lone point") << QStringLiteral(".GB") << qint64(0);
        QTest::newRow("two points") << QStringLiteral("1.2.3GB") << qint64(0);
        QTest::newRow("no number") << QStringLiteral("GB") << qint64(0);
        // Only spaces and tabs are trimmed, so a leading newline makes the whole text invalid.
        QTest::newRow("newline is not trimmed") << QStringLiteral("\n1GB") << qint64(0);
        QTest::newRow("exponent is not a number") << QStringLiteral("1e3KB") << qint64(0);
        // The first two clamp rows straddle the qint64 limit: this value comes back exactly, while
        // 2^63 and anything larger become kMax.
        QTest::newRow("largest that fits") << QStringLiteral("9223372036854774784B") << qint64(9'223'372'036'854'774'784);
        QTest::newRow("beyond 64 bits, clamped") << QStringLiteral("99999999999TB") << kMax;
        QTest::newRow("exactly 2^63, clamped") << QStringLiteral("9223372036854775808B") << kMax;
        // Four hundred nines overflow even a double, which must still clamp rather than turn into
        // infinity or 0; the next row underflows to 0.
        QTest::newRow("beyond a double, clamped") << QString(QString(400, QLatin1Char('9')) + QStringLiteral("KB")) << kMax;
        QTest::newRow("too small for a double") << QString(QStringLiteral("0.") + QString(400, QLatin1Char('0')) + QStringLiteral("1GB"))
                                                << qint64(0);
    }
    void sizeText()
    {
        QFETCH(QString, text);
        QFETCH(qint64, bytes);
        QCOMPARE(docker::parseDockerSize(text), bytes);
    }

    // CR LF counts as one break while a lone CR, U+2028, U+0085, U+2029, vertical tab and form
    // feed each break too; empty lines are dropped, so the trailing "\n\n" adds nothing.
    void linesBreakAtEveryKindOfNewline()
    {
        const QString text = QStringLiteral("a\r\nb\rc\u2028d\u0085e\u2029f\vg\fh\n\n");
        QCOMPARE(docker::splitLines(text), (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"),
                                                        QStringLiteral("d"), QStringLiteral("e"), QStringLiteral("f"),
                                                        QStringLiteral("g"), QStringLiteral("h")}));
    }

    // The report is one JSON object per line, and the parser sums only their string "Reclaimable"
    // fields.
    void reclaimableReport_data()
    {
        QTest::addColumn<QString>("report");
        QTest::addColumn<qint64>("bytes");
        QTest::newRow("three lines") << QString::fromUtf8(kThreeLineReport) << qint64(1'700'000'000);
        // Plain text, an array, a numeric Reclaimable and an object without the key are all
        // skipped, leaving 1KB + 2KB = 3,000 bytes.
        QTest::newRow("odd lines skipped")
            << QStringLiteral("not json\n[1,2]\n{\"Reclaimable\":123}\n{\"Reclaimable\":\"1KB\"}\n{\"Other\":\"5GB\"}\n"
                              "{\"Reclaimable\":\"2KB\"}")
            << qint64(3'000);
        // Each 9,000,000,000GB is 9 × 10^18 bytes and fits on its own, but their sum does not, so
        // the total clamps to kMax.
        QTest::newRow("sum clamped") << QStringLiteral("{\"Reclaimable\":\"9000000000GB\"}\n{\"Reclaimable\":\"9000000000GB\"}")
                                     << kMax;
        QTest::newRow("empty") << QString() << qint64(0);
    }
    void reclaimableReport()
    {
        QFETCH(QString, report);
        QFETCH(qint64, bytes);
        QCOMPARE(docker::parseDockerReclaimable(report), bytes);
    }

    // The reclaimed figure comes from the last line starting "Total reclaimed space:", matched
    // with case, and goes through the same size parser.
    void pruneOutput_data()
    {
        QTest::addColumn<QString>("output");
        QTest::addColumn<qint64>("bytes");
        QTest::newRow("last line") << QStringLiteral("Deleted Images:\nuntagged: a\n\nTotal reclaimed space: 2.5GB\n")
                                   << qint64(2'500'000'000);
        QTest::newRow("last of two") << QStringLiteral("Total reclaimed space: 1GB\nTotal reclaimed space: 3MB") << qint64(3'000'000);
        QTest::newRow("zero") << QStringLiteral("Total reclaimed space: 0B") << qint64(0);
        QTest::newRow("nothing after the colon") << QStringLiteral("Total reclaimed space:") << qint64(0);
        QTest::newRow("no such line") << QStringLiteral("Deleted Containers:\nabc\n") << qint64(0);
        QTest::newRow("case matters") << QStringLiteral("total reclaimed space: 1GB") << qint64(0);
    }
    void pruneOutput()
    {
        QFETCH(QString, output);
        QFETCH(qint64, bytes);
        QCOMPARE(docker::parsePruneReclaimed(output), bytes);
    }

    // The first candidate that exists wins; when none exists the first candidate is still
    // returned, so the caller gets a path to try rather than an empty string.
    void clientIsLookedForInOrder()
    {
        TestEnv env;
        const QString first = env.inHome(QStringLiteral("bin1/docker"));
        const QString second = env.inHome(QStringLiteral("bin2/docker"));
        QCOMPARE(docker::dockerExecutable({first, second}), first); // nothing anywhere: the first
        TestEnv::makeFile(second, 1);
        QCOMPARE(docker::dockerExecutable({first, second}), second);
        TestEnv::makeFile(first, 1);
        QCOMPARE(docker::dockerExecutable({first, second}), first);
        QCOMPARE(docker::defaultClientPaths().first(), QStringLiteral("/usr/bin/docker"));
    }

    // A status counts as ready only when the client succeeds and prints a non-empty report without
    // an error text; anything else, including a failure whose output looks valid, reads as not
    // running.
    void status_data()
    {
        QTest::addColumn<QByteArray>("mode");
        QTest::addColumn<QByteArray>("report");
        QTest::addColumn<DockerStatus>("expected");
        QTest::newRow("ready") << QByteArray("ready") << kThreeLineReport << DockerStatus::ready(1'700'000'000);
        QTest::newRow("ready, nothing reclaimable") << QByteArray("ready") << QByteArray("{\"Reclaimable\":\"0B\"}\n")
                                                    << DockerStatus::ready(0);
        QTest::newRow("empty report") << QByteArray("ready") << QByteArray() << DockerStatus::notRunning();
        QTest::newRow("report mentions an error") << QByteArray("ready") << QByteArray("ERROR: daemon busy\n")
                                                  << DockerStatus::notRunning();
        QTest::newRow("cannot connect") << QByteArray("notrunning") << QByteArray() << DockerStatus::notRunning();
        // Says neither "error" nor "cannot connect", but the client failed: no figures.
        QTest::newRow("permission denied") << QByteArray("denied") << kThreeLineReport << DockerStatus::notRunning();
        // The client floods stdout and stderr with over 1 MB each, and the report must still come
        // through intact.
        QTest::newRow("over 1 MB on both pipes") << QByteArray("flood") << kThreeLineReport
                                                 << DockerStatus::ready(1'700'000'000);
    }
    // Status is read straight from a candidate list, without a DevDeepClean, and the client is
    // started exactly once, for `system df`.
    void status()
    {
        QFETCH(QByteArray, mode);
        QFETCH(QByteArray, report);
        QFETCH(DockerStatus, expected);
        TestEnv env;
        FakeDocker fake(env, mode);
        fake.setDf(report);
        // The client is found at a later path when the earlier ones hold nothing.
        const DockerStatus status = QCoro::waitFor(
            DevDeepClean::dockerStatus({env.inHome(QStringLiteral("none/docker")), FakeDocker::path()}));
        QCOMPARE(status, expected);
        // Compared on its own too, so a mismatch in the figure shows up even if the status
        // comparison alone would pass.
        QCOMPARE(status.reclaimableBytes, expected.reclaimableBytes);
        QCOMPARE(fake.calls(), QStringList{QStringLiteral("system df --format {{json .}}")});
    }

    // No candidate file exists, so the status is notInstalled and nothing is executed; the empty
    // call log proves that.
    void missingClientIsNeverRun()
    {
        TestEnv env;
        FakeDocker fake(env);
        DevDeepClean dev(env.home(), toolsWithDocker({env.inHome(QStringLiteral("a/docker")), env.inHome(QStringLiteral("b/docker"))}));
        QCoro::waitFor(dev.scan());
        QCOMPARE(dev.docker(), DockerStatus::notInstalled());
        QCOMPARE(fake.calls(), QStringList());
    }

    // The success message shows the parsed total through formatBytes; a zero total or no total
    // line both read as nothing to remove, while a failing client gives a failure carrying the
    // daemon's text.
    void prune_data()
    {
        QTest::addColumn<QByteArray>("mode");
        QTest::addColumn<QByteArray>("output");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("success");
        const QString reclaimed = QStringLiteral("Docker reclaimed ") + formatBytes(2'500'000'000)
                                + QStringLiteral(". To shrink the disk image file itself, lower the disk limit in "
                                                 "Docker Desktop → Settings → Resources.");
        QTest::newRow("reclaimed") << QByteArray("ready")
                                   << QByteArray("Deleted Images:\ndeleted: sha256:1\n\nTotal reclaimed space: 2.5GB\n")
                                   << reclaimed << true;
        QTest::newRow("nothing") << QByteArray("ready") << QByteArray("Total reclaimed space: 0B\n")
                                 << QStringLiteral("Prune ran — nothing unused to remove.") << true;
        QTest::newRow("no total line") << QByteArray("ready") << QByteArray("Deleted Containers:\n")
                                       << QStringLiteral("Prune ran — nothing unused to remove.") << true;
        QTest::newRow("over 1 MB on both pipes") << QByteArray("flood") << QByteArray("Total reclaimed space: 2.5GB\n")
                                                 << reclaimed << true;
        // A failing prune is a failure, not "nothing unused".
        QTest::newRow("prune fails") << QByteArray("prunefail") << QByteArray("Total reclaimed space: 0B\n")
                                     << QStringLiteral("Couldn't prune Docker: Error response from daemon: a prune "
                                                       "operation is already running")
                                     << false;
    }
    // A prune needs a ready status from a prior scan, then runs `system prune -af` and reads
    // `system df` again, so the df text is changed in between to show that the second read is what
    // gets published.
    void prune()
    {
        QFETCH(QByteArray, mode);
        QFETCH(QByteArray, output);
        QFETCH(QString, message);
        QFETCH(bool, success);
        TestEnv env;
        FakeDocker fake(env, mode);
        fake.setDf(kThreeLineReport);
        fake.setPrune(output);
        DevDeepClean dev(env.home(), toolsWithDocker({FakeDocker::path()}));
        QCoro::waitFor(dev.scan());
        QCOMPARE(dev.docker(), DockerStatus::ready(1'700'000'000));

        fake.setDf("{\"Reclaimable\":\"1MB\"}\n"); // what is left afterwards
        QCoro::Task<> first = dev.pruneDocker();
        // While the first prune is still pending, its id is marked as working; the second call
        // sees that and returns an already finished task.
        QCOMPARE(dev.actionStatus()->workingIdList(), QStringList{DevDeepClean::dockerId});
        QVERIFY(dev.pruneDocker().isReady()); // a second prune while one runs does nothing
        QCoro::waitFor(std::move(first));

        QCOMPARE(dev.actionStatus()->results().value(DevDeepClean::dockerId), (DevDeepClean::Outcome{message, success}));
        QCOMPARE(dev.docker(), DockerStatus::ready(1'000'000)); // read again
        QVERIFY(dev.actionStatus()->workingIds().isEmpty());
        const QStringList df{QStringLiteral("system df --format {{json .}}")};
        // Exactly three client runs in order: the scan's df, the prune, and the df re-read after
        // it.
        QCOMPARE(fake.calls(), df + QStringList{QStringLiteral("system prune -af")} + df);
        // A Docker prune writes no cleanup history entry.
        QVERIFY(CleanupHistoryStore::shared().entries().isEmpty());
    }

    void pruneNeedsAReadyDocker_data()
    {
        QTest::addColumn<QByteArray>("mode");
        QTest::newRow("not running") << QByteArray("notrunning");
        QTest::newRow("permission denied") << QByteArray("denied");
    }
    // With the daemon not running or access denied, pruneDocker returns at once and leaves no
    // result and no working id; the only client run is the scan's df.
    void pruneNeedsAReadyDocker()
    {
        QFETCH(QByteArray, mode);
        TestEnv env;
        FakeDocker fake(env, mode);
        DevDeepClean dev(env.home(), toolsWithDocker({FakeDocker::path()}));
        QCoro::waitFor(dev.scan());
        QCOMPARE(dev.docker(), DockerStatus::notRunning());
        QVERIFY(dev.pruneDocker().isReady());
        QVERIFY(dev.actionStatus()->results().isEmpty());
        QVERIFY(dev.actionStatus()->workingIds().isEmpty());
        QCOMPARE(fake.calls(), QStringList{QStringLiteral("system df --format {{json .}}")});
    }
};

// The tests need an event loop for the coroutines but no GUI.
QTEST_GUILESS_MAIN(TestDevDeepCleanDocker)
#include "tst_devdeepclean_docker.moc"
