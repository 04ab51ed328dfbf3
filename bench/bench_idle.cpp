// What the window costs while nobody uses it: frames drawn and CPU time per idle
// minute, in the situations a window sits in, against the same window with the
// backdrop's drift off (reduce motion on).
// Usage: bench_idle [seconds per measurement [situation]]   (default 60, all situations)
//
// Each situation runs in a child process of its own (one application object per
// process) with a temporary home, no session bus and the offscreen platform unless
// QT_QPA_PLATFORM says otherwise; run under xvfb-run with QT_QPA_PLATFORM=xcb to
// measure an X server's path.
#include "ProgramBench.h"

#include "app/HalveryApp.h"
#include "app/ui/Motion.h"
#include "app/ui/UserActivity.h"
#include "platform/DesktopApplication.h"
#include "platform/UserDefaults.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <sys/resource.h>

namespace {

struct Situation
{
    const char *name;
    const char *label;
    bool tour;        // first start: the welcome tour is open over the window
    bool still;       // reduce motion on: the backdrop does not drift
    bool background;  // another window is in front
    bool minimised;
    bool afterRest;   // measured from when the user has been away longer than the rest time
    bool driftOnly;   // measured only while the drift runs (before it rests)
};

const Situation kSituations[] = {
    {"overview-still", "Overview, backdrop off (reduce motion)", false, true, false, false, false, false},
    {"overview-drifting", "Overview, active, while drifting", false, false, false, false, false, true},
    {"overview", "Overview, active, first idle minute", false, false, false, false, false, false},
    {"overview-rested", "Overview, active, later idle minute", false, false, false, false, true, false},
    {"tour", "Welcome tour open, first idle minute", true, false, false, false, false, false},
    {"background", "Overview, another window in front", false, false, true, false, false, false},
    {"minimised", "Overview, minimised", false, false, false, true, false, false},
};

double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage); // every thread of the process: the render thread too
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

QQuickWindow *mainWindow()
{
    for (QWindow *w : QGuiApplication::topLevelWindows())
        if (auto *quick = qobject_cast<QQuickWindow *>(w); quick && quick->isVisible())
            return quick;
    return nullptr;
}

// Child: runs the program in one situation and prints "frames cpu-seconds wall-seconds".
int measure(int argc, char **argv, const Situation &s, int seconds)
{
    platform::captureLaunchToken();
    platform::UserDefaults::standard().setBool(QStringLiteral("HalveryOnboardingCompletedV1"), !s.tour);
    platform::UserDefaults::standard().sync();
    Motion::instance()->setReduceMotion(s.still);
    HalveryApp app(argc, argv);

    int frames = 0;
    double cpuAtStart = 0;
    QElapsedTimer wall;
    QWindow other; // the window in front, for "background"
    constexpr int kSettleMs = 4000; // start-up and the window's first frames are not idle time

    QTimer::singleShot(0, &app, [&] {
        QQuickWindow *window = mainWindow();
        if (!window) {
            std::fprintf(stderr, "no window\n");
            app.exit(1);
            return;
        }
        QObject::connect(window, &QQuickWindow::frameSwapped, &app, [&frames] { ++frames; });
        window->requestActivate();
        if (s.background) {
            other.resize(200, 200);
            other.show();
            other.requestActivate();
        }
        if (s.minimised)
            window->showMinimized();
        const int restMs = UserActivity::instance()->restAfterMs();
        const int before = kSettleMs + (s.afterRest ? restMs : 0);
        const int forMs = s.driftOnly ? std::min(seconds * 1000, restMs - 1000) : seconds * 1000;
        // The user's last touch: just before the measurement (or the rest) begins.
        QTimer::singleShot(kSettleMs - 100, &app, [] { UserActivity::instance()->touched(); });
        QTimer::singleShot(before, &app, [&, forMs] {
            frames = 0;
            cpuAtStart = cpuSeconds();
            wall.start();
            QTimer::singleShot(forMs, &app, [&] {
                std::printf("%d %.4f %.4f\n", frames, cpuSeconds() - cpuAtStart, wall.elapsed() / 1000.0);
                std::fflush(stdout);
                app.quit();
            });
        });
    });
    return app.run();
}

} // namespace

int main(int argc, char **argv)
{
    if (argc >= 4 && std::strcmp(argv[1], "--situation") == 0) {
        for (const Situation &s : kSituations)
            if (std::strcmp(argv[2], s.name) == 0)
                return measure(argc, argv, s, std::atoi(argv[3]));
        return 2;
    }

    const int seconds = argc > 1 ? std::max(5, std::atoi(argv[1])) : 60;
    QCoreApplication app(argc, argv);
    std::printf("Idle cost of the main window, %d s per situation, per idle minute\n", seconds);
    std::printf("%-40s %10s %12s %9s %8s\n", "situation", "frames/min", "CPU s/min", "% core", "ratio");
    double baseline = -1;
    for (const Situation &s : kSituations) {
        if (argc > 2 && std::strcmp(argv[2], s.name) != 0)
            continue;
        QTemporaryDir home;
        const QProcessEnvironment env = programbench::isolatedEnvironment(home);
        QProcess child;
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--situation"), QString::fromLatin1(s.name), QString::number(seconds)});
        child.waitForFinished(-1);
        int frames = 0;
        double cpu = 0, wall = 0;
        const QByteArray line = child.readAllStandardOutput().trimmed().split('\n').last();
        if (std::sscanf(line.constData(), "%d %lf %lf", &frames, &cpu, &wall) != 3 || wall <= 0) {
            std::printf("%-40s failed\n", s.label);
            continue;
        }
        const double perMinute = 60.0 / wall;
        const double cpuPerMinute = cpu * perMinute;
        if (s.still)
            baseline = cpuPerMinute;
        std::printf("%-40s %10.0f %12.2f %8.2f%% ", s.label, frames * perMinute, cpuPerMinute, 100.0 * cpu / wall);
        if (baseline > 0)
            std::printf("%7.2fx\n", cpuPerMinute / baseline);
        else
            std::printf("%8s\n", "-");
        std::fflush(stdout);
    }
    std::printf("ratio: CPU against the same window with the backdrop off (the first row)\n");
    return 0;
}
