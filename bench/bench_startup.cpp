// Start-up: the time from starting the program until its window's first frame is
// drawn, against a minimal Qt Quick window (startup_minimal_window) started the same
// way. The two alternate run by run, so a busy machine weighs on both alike; the
// medians and their ratio are printed.
// Usage: bench_startup [runs [program]]   (default 15 runs of the program built here)
//
// Each run starts a fresh process with a temporary home (the welcome tour already
// seen), no session bus and the offscreen platform unless QT_QPA_PLATFORM says
// otherwise; run under xvfb-run with QT_QPA_PLATFORM=xcb to measure an X server's
// path. The first frame is read from the scene graph's own timing log, which both
// programs write when asked to.
#include "FinderBench.h"
#include "ProgramBench.h"

#include "platform/UserDefaults.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <vector>

#if !defined(HALVERY_PROGRAM) || !defined(MINIMAL_WINDOW_PROGRAM)
#error "The programs' paths are set by the build"
#endif

namespace {

constexpr int kTimeoutMs = 60000;

// Seconds from starting `program` until it has drawn its first frame, or none when
// it ended or took too long first.
std::optional<double> secondsToFirstFrame(const QString &program, const QProcessEnvironment &env)
{
    QProcess process;
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::SeparateChannels);
    QElapsedTimer clock;
    clock.start();
    process.start(program, {});
    std::optional<double> seconds;
    QByteArray pending;
    while (!seconds && clock.elapsed() < kTimeoutMs && process.state() != QProcess::NotRunning) {
        process.waitForReadyRead(20);
        pending += process.readAllStandardError();
        // The basic and software loops say "Frame rendered" once a frame is drawn; the
        // threaded loop says "Frame prepared" when the first frame drawn lets the
        // window go on.
        if (pending.contains("Frame rendered") || pending.contains("Frame prepared"))
            seconds = clock.nsecsElapsed() / 1e9;
        // Only the unfinished last line is kept.
        pending = pending.mid(pending.lastIndexOf('\n') + 1);
    }
    process.kill();
    process.waitForFinished(10000);
    return seconds;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
    const QString program = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QStringLiteral(HALVERY_PROGRAM);
    const QString minimal = QStringLiteral(MINIMAL_WINDOW_PROGRAM);
    if (!QFileInfo(program).isExecutable() || !QFileInfo(minimal).isExecutable()) {
        std::fprintf(stderr, "bench_startup: %s or %s is missing\n", qPrintable(program), qPrintable(minimal));
        return 2;
    }

    QTemporaryDir home;
    QProcessEnvironment env = programbench::isolatedEnvironment(home);
    env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("qt.scenegraph.time.renderloop.debug=true"));

    // The tour has been seen, as on every start but the first.
    for (const char *name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME"})
        qputenv(name, env.value(QString::fromLatin1(name)).toLocal8Bit());
    platform::UserDefaults::standard().setBool(QStringLiteral("HalveryOnboardingCompletedV1"), true);
    platform::UserDefaults::standard().sync();

    std::printf("Start-up to the first frame, %d runs each, alternating (%s)\n", runs,
                qPrintable(env.value(QStringLiteral("QT_QPA_PLATFORM"))));
    // One start of each first: the disk cache then holds both programs' libraries.
    secondsToFirstFrame(program, env);
    secondsToFirstFrame(minimal, env);
    std::vector<double> programTimes, minimalTimes;
    for (int run = 0; run < runs; ++run) {
        const std::optional<double> a = secondsToFirstFrame(program, env);
        const std::optional<double> b = secondsToFirstFrame(minimal, env);
        if (!a || !b) {
            std::fprintf(stderr, "bench_startup: run %d drew no frame (%s)\n", run + 1, !a ? "program" : "minimal window");
            return 1;
        }
        programTimes.push_back(*a);
        minimalTimes.push_back(*b);
        std::printf("run %2d: program %.3f s, minimal window %.3f s\n", run + 1, *a, *b);
        std::fflush(stdout);
    }
    const double programMedian = finderbench::median(programTimes);
    const double minimalMedian = finderbench::median(minimalTimes);
    std::printf("median: program %.3f s, minimal window %.3f s, ratio %.2fx\n", programMedian, minimalMedian,
                programMedian / minimalMedian);
    return 0;
}
