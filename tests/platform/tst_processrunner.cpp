/*
 * Runs a ProcessRunner against small fixture programs and checks each field of the ProcessResult
 * it returns: started, exitCode, crashed, timedOut, outputTooLarge, decodeFailed, the captured
 * text of both pipes, and the ok() summary. Most tests are data-driven by Mode, so each assertion
 * is checked once through the awaited coroutine and once through the blocking call. Each test
 * creates a TestEnv before any run. The last two tests call the runner directly, from pool threads
 * and after the runner has been destroyed.
 */
#include "TestEnv.h"

#include "platform/ProcessRunner.h"

#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QtConcurrent>
#include <QtTest>

#include <memory>

using namespace platform;
using namespace std::chrono_literals;

namespace {

// Selects which entry point runWith uses; addModes turns it into one test row per value.
enum class Mode { awaited, blocking };

// Builds a fresh runner for each call. The awaited path hands the task to QCoro::waitFor, which
// drives it to completion, so both modes give the test a finished result synchronously. The
// timeout defaults to 30 s.
ProcessResult runWith(Mode mode, const QString &program, const QStringList &arguments,
                      std::chrono::milliseconds timeout = 30s)
{
    const ProcessRunner runner(program);
    if (mode == Mode::blocking)
        return runner.runBlocking(arguments, timeout);
    return QCoro::waitFor(runner.run(arguments, timeout));
}

// Adds the "mode" column with one row per Mode, so a test whose _data slot calls this runs twice.
void addModes()
{
    QTest::addColumn<Mode>("mode");
    QTest::newRow("awaited") << Mode::awaited;
    QTest::newRow("blocking") << Mode::blocking;
}

} // namespace

// Needed so Mode can be a QTest column type and read back with QFETCH.
Q_DECLARE_METATYPE(Mode)

class TestProcessRunner : public QObject
{
    Q_OBJECT
private slots:
    void argumentsReachTheToolUnchanged_data() { addModes(); }
    void argumentsReachTheToolUnchanged()
    {
        QFETCH(Mode, mode);
        TestEnv env;
        // No shell: none of these may be expanded, split or run.
        const QStringList args{QStringLiteral("two words"), QStringLiteral("$HOME"), QStringLiteral("; touch pwned"),
                               QStringLiteral("'quoted'\""), QStringLiteral("*"), QStringLiteral("été")};
        // The expected output is the arguments joined by newlines with a trailing newline. It
        // matches only if each argument reaches the tool as one intact entry, including the
        // non-ASCII one. Standard error is captured separately and must not mix into standard
        // output.
        const ProcessResult r = runWith(mode, TestEnv::fixture(QStringLiteral("bin/print-args")), args);
        QVERIFY(r.ok());
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.standardOutput, args.join(QLatin1Char('\n')) + QLatin1Char('\n'));
        QCOMPARE(r.standardError, QStringLiteral("note on standard error\n"));
    }

    void exitStatusIsReturned_data() { addModes(); }
    void exitStatusIsReturned()
    {
        QFETCH(Mode, mode);
        TestEnv env;
        // Set before the run so the child inherits it, and unset straight after so later tests
        // start without it.
        qputenv("FAKE_EXIT_CODE", "3");
        const ProcessResult r = runWith(mode, TestEnv::fixture(QStringLiteral("bin/print-args")), {QStringLiteral("x")});
        qunsetenv("FAKE_EXIT_CODE");
        QVERIFY(r.started);
        QCOMPARE(r.exitCode, 3);
        // A non-zero exit alone makes ok() false, yet the output is still captured.
        QVERIFY(!r.ok());
        QCOMPARE(r.standardOutput, QStringLiteral("x\n"));

        // A crash must be reported as crashed, not as timedOut, so callers can tell the two apart.
        const ProcessResult crash = runWith(mode, TestEnv::fixture(QStringLiteral("bin/crash")), {});
        QVERIFY(crash.started);
        QVERIFY(crash.crashed);
        QVERIFY(!crash.timedOut);
        QVERIFY(!crash.ok());
    }

    void toolThatCannotStart_data()
    {
        QTest::addColumn<Mode>("mode");
        QTest::addColumn<QString>("program");
        // Two ways to fail at start for each mode: a path that does not exist, and a path that is
        // a folder.
        for (const auto &[name, mode] : {std::pair{"awaited", Mode::awaited}, std::pair{"blocking", Mode::blocking}}) {
            QTest::addRow("%s, missing", name) << mode << QStringLiteral("/nonexistent/tmutil");
            QTest::addRow("%s, a folder", name) << mode << TestEnv::fixture(QStringLiteral("bin"));
        }
    }
    void toolThatCannotStart()
    {
        QFETCH(Mode, mode);
        QFETCH(QString, program);
        TestEnv env;
        const ProcessResult r = runWith(mode, program, {QStringLiteral("listlocalsnapshots")});
        QVERIFY(!r.started);
        QVERIFY(!r.ok());
        // When the tool never started, no output is reported.
        QVERIFY(r.standardOutput.isEmpty());
    }

    // A tool that fills standard error before writing its output would block for
    // ever on a runner that reads one pipe only.
    void heavyOutputOnBothPipes_data() { addModes(); }
    void heavyOutputOnBothPipes()
    {
        QFETCH(Mode, mode);
        TestEnv env;
        // The longer 60 s timeout leaves room for 2,000,000 characters on each pipe.
        const ProcessResult r = runWith(mode, TestEnv::fixture(QStringLiteral("bin/big-output")), {}, 60s);
        QVERIFY(r.started);
        QVERIFY(!r.timedOut);
        QCOMPARE(r.exitCode, 7);
        // Exact sizes on both pipes show that nothing was lost while the two were drained
        // together.
        QCOMPARE(r.standardOutput.size(), 2000000);
        QCOMPARE(r.standardError.size(), 2000000);
        QVERIFY(r.standardOutput.startsWith(QStringLiteral("output line\noutput line\n")));
        QVERIFY(r.standardError.startsWith(QStringLiteral("error line.\n")));
    }

    void aToolThatNeverEndsIsKilled_data() { addModes(); }
    void aToolThatNeverEndsIsKilled()
    {
        QFETCH(Mode, mode);
        TestEnv env;
        QElapsedTimer clock;
        clock.start();
        // The 300 ms timeout must end in a kill. The 5000 ms bound below allows for the kill and
        // the wait that follows it.
        const ProcessResult r = runWith(mode, TestEnv::fixture(QStringLiteral("bin/never-exits")), {}, 300ms);
        QVERIFY(r.started);
        QVERIFY(r.timedOut);
        QVERIFY(!r.crashed);
        QVERIFY(!r.ok());
        QVERIFY2(clock.elapsed() < 5000, "the kill did not end the wait");
    }

    // Output is read as it arrives and capped: a tool that writes more than the limit
    // on either pipe is stopped and reported, not kept in memory.
    void outputBeyondTheLimitStopsTheTool_data()
    {
        QTest::addColumn<Mode>("mode");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("tooLarge");
        // Sizes are passed as text arguments to endless-output. Rows without a size make it write
        // without end.
        const QString limit = QString::number(kMaxOutputBytes);
        const QString overLimit = QString::number(kMaxOutputBytes + 1);
        for (const auto &[name, mode] : {std::pair{"awaited", Mode::awaited}, std::pair{"blocking", Mode::blocking}}) {
            // Boundary: exactly kMaxOutputBytes is accepted, and kMaxOutputBytes + 1 is rejected,
            // on either pipe.
            QTest::addRow("%s, exactly the limit", name) << mode << QStringList{"stdout", limit} << false;
            QTest::addRow("%s, one byte over", name) << mode << QStringList{"stdout", overLimit} << true;
            QTest::addRow("%s, error output one byte over", name) << mode << QStringList{"stderr", overLimit} << true;
            QTest::addRow("%s, never stops writing", name) << mode << QStringList{"stdout"} << true;
            QTest::addRow("%s, never stops writing errors", name) << mode << QStringList{"stderr"} << true;
        }
    }
    void outputBeyondTheLimitStopsTheTool()
    {
        QFETCH(Mode, mode);
        QFETCH(QStringList, arguments);
        QFETCH(bool, tooLarge);
        TestEnv env;
        QElapsedTimer clock;
        clock.start();
        // The 120 s timeout is well above the 60 s bound checked below, and timedOut must be
        // false. A pass therefore shows that the limit, not the timeout, stopped the tool.
        const ProcessResult r = runWith(mode, TestEnv::fixture(QStringLiteral("bin/endless-output")), arguments, 120s);
        QVERIFY(r.started);
        QVERIFY(!r.timedOut);
        QVERIFY(!r.crashed);
        QCOMPARE(r.outputTooLarge, tooLarge);
        QCOMPARE(r.ok(), !tooLarge);
        if (tooLarge) {
            // A tool stopped for size reports exitCode -1 and has both outputs cleared, not
            // truncated. It is also not counted as crashed.
            QCOMPARE(r.exitCode, -1);
            QVERIFY(r.standardOutput.isEmpty());
            QVERIFY(r.standardError.isEmpty());
        } else {
            // At exactly the limit the whole output is kept.
            QCOMPARE(r.standardOutput.size(), kMaxOutputBytes);
        }
        QVERIFY2(clock.elapsed() < 60000, "the tool was not stopped");
    }

    void standardInputIsEmpty_data() { addModes(); }
    void standardInputIsEmpty()
    {
        QFETCH(Mode, mode);
        TestEnv env;
        // "input ended" shows the tool saw end of input. The 10 s timeout turns a standard input
        // left open into a timedOut failure rather than a hang.
        const ProcessResult r = runWith(mode, TestEnv::fixture(QStringLiteral("bin/read-stdin")), {}, 10s);
        QVERIFY(!r.timedOut);
        QVERIFY(r.ok());
        QCOMPARE(r.standardOutput, QStringLiteral("input ended\n"));
    }

    void outputIsStrictUtf8_data()
    {
        QTest::addColumn<Mode>("mode");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("decodeFailed");
        QTest::addColumn<QString>("text");
        for (const auto &[name, mode] : {std::pair{"awaited", Mode::awaited}, std::pair{"blocking", Mode::blocking}}) {
            // The kind is passed to print-bytes. Only "valid" and "empty" decode; "empty" expects
            // an empty string with decodeFailed false.
            QTest::addRow("%s, valid", name) << mode << "valid" << false << QStringLiteral("café ✓\n");
            QTest::addRow("%s, empty", name) << mode << "empty" << false << QString();
            QTest::addRow("%s, invalid bytes", name) << mode << "invalid" << true << QString();
            QTest::addRow("%s, cut-off sequence at the end", name) << mode << "truncated" << true << QString();
            QTest::addRow("%s, overlong encoding", name) << mode << "overlong" << true << QString();
            QTest::addRow("%s, encoded surrogate", name) << mode << "surrogate" << true << QString();
        }
    }
    void outputIsStrictUtf8()
    {
        QFETCH(Mode, mode);
        QFETCH(QString, kind);
        QFETCH(bool, decodeFailed);
        QFETCH(QString, text);
        TestEnv env;
        // Every row exits with 0, so decodeFailed alone decides ok(). On a failed decode,
        // standardOutput is empty rather than partly decoded.
        const ProcessResult r = runWith(mode, TestEnv::fixture(QStringLiteral("bin/print-bytes")), {kind});
        QVERIFY(r.started);
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.decodeFailed, decodeFailed);
        QCOMPARE(r.ok(), !decodeFailed);
        QCOMPARE(r.standardOutput, text);
    }

    // The blocking form is meant for pool threads, which have no event loop running.
    void blockingRunOnAPoolThread()
    {
        TestEnv env;
        const ProcessRunner heavy(TestEnv::fixture(QStringLiteral("bin/big-output")));
        const ProcessRunner stuck(TestEnv::fixture(QStringLiteral("bin/never-exits")));
        // Each lambda captures its runner by copy, and both runs proceed at the same time on pool
        // threads. a.result() and b.result() block the test thread until each run ends.
        QFuture<ProcessResult> a = QtConcurrent::run([heavy] { return heavy.runBlocking({}, 60s); });
        QFuture<ProcessResult> b = QtConcurrent::run([stuck] { return stuck.runBlocking({}, 300ms); });
        const ProcessResult big = a.result();
        QCOMPARE(big.exitCode, 7);
        QCOMPARE(big.standardError.size(), 2000000);
        QVERIFY(b.result().timedOut);
    }

    // The awaited run owns what it needs: the runner may be gone before it ends.
    void runOutlivesTheRunner()
    {
        TestEnv env;
        auto runner = std::make_unique<ProcessRunner>(TestEnv::fixture(QStringLiteral("bin/print-args")));
        // No timeout is passed here, so run's default applies.
        auto task = runner->run({QStringLiteral("still here")});
        // The runner is destroyed after the task is created but before it is awaited.
        runner.reset();
        const ProcessResult r = QCoro::waitFor(std::move(task));
        QVERIFY(r.ok());
        QCOMPARE(r.standardOutput, QStringLiteral("still here\n"));
    }
};

// Uses a QCoreApplication without a GUI. The awaited runs get their event processing from
// QCoro::waitFor.
QTEST_GUILESS_MAIN(TestProcessRunner)
#include "tst_processrunner.moc"
