// Times a full Smart Scan of a generated home folder against `du -s` of the same tree.
//
//   bench_smartscan [folder] [files]
//
// The home is generated once under the folder (default /tmp/halvery-bench-home) with
// at least `files` files (default 220000), laid out like a developer's home: build
// data, caches, Gradle caches, projects with node_modules, documents and media. Both
// sides run with a warm cache; each is timed several times and the best run counts.

#include "core/DiskForecast.h"
#include "core/DiskScanner.h"
#include "moves/ExternalDestinationStore.h"
#include "moves/ExternalDriveManager.h"
#include "platform/UserDefaults.h"
#include "smartscan/SmartScanService.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <cstdio>

namespace {

struct Area
{
    const char *path;
    int share; // parts of the files that go here
};

// Catalogue folders and move candidates hold most of the files, as on a real
// developer's disk, so every walk of the scan has work to do.
const Area kAreas[] = {
    {"Library/Developer/Xcode/DerivedData", 20},
    {"Library/Developer/CoreSimulator/Devices", 8},
    {"Library/Caches/com.apple.Safari", 5},
    {"Library/Caches/Homebrew", 4},
    {"Library/Caches/Google/Chrome", 5},
    {"Library/Application Support/Code", 6},
    {".gradle/caches", 10},
    {".npm", 6},
    {"Projects/web/node_modules", 16},
    {"Projects/app/src", 6},
    {"Documents", 6},
    {"Pictures/Library", 4},
    {"Movies", 1},
    {"Downloads", 3},
};

bool writeFile(const QString &path, qint64 bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    static const QByteArray chunk(8192, 'h');
    while (bytes > 0) {
        const qint64 n = std::min<qint64>(bytes, chunk.size());
        f.write(chunk.constData(), n);
        bytes -= n;
    }
    return true;
}

// Folders of 40 files, three levels deep, in each area.
qint64 generate(const QString &home, qint64 wanted)
{
    int totalShare = 0;
    for (const Area &a : kAreas)
        totalShare += a.share;
    qint64 made = 0;
    for (const Area &a : kAreas) {
        const qint64 files = wanted * a.share / totalShare + 1;
        const QString base = home + QLatin1Char('/') + QString::fromUtf8(a.path);
        for (qint64 i = 0; i < files; ++i) {
            const QString dir = base + QStringLiteral("/p%1/q%2/r%3").arg(i / 4000).arg((i / 400) % 10).arg((i / 40) % 10);
            if (i % 40 == 0)
                QDir().mkpath(dir);
            // Mostly small files, a few larger ones.
            const qint64 size = (i % 97 == 0) ? 256 * 1024 : 200 + (i * 37) % 6000;
            if (!writeFile(dir + QStringLiteral("/f%1.dat").arg(i), size))
                return made;
            ++made;
        }
    }
    return made;
}

double timeDu(const QString &home)
{
    QElapsedTimer t;
    t.start();
    QProcess du;
    du.start(QStringLiteral("du"), {QStringLiteral("-s"), home});
    du.waitForFinished(-1);
    return double(t.nsecsElapsed()) / 1e9;
}

double timeScan()
{
    DiskScanner scanner;
    ExternalDriveManager drives;
    DiskForecast forecast;
    ExternalDestinationStore destinations;
    SmartScanService service(&scanner, &drives, &forecast, &destinations);
    QElapsedTimer t;
    t.start();
    QCoro::waitFor(service.scan());
    return double(t.nsecsElapsed()) / 1e9;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const QString root = args.size() > 1 ? args[1] : QStringLiteral("/tmp/halvery-bench-home");
    const qint64 wanted = args.size() > 2 ? args[2].toLongLong() : 220000;
    const QString home = root + QStringLiteral("/home");
    const QString marker = root + QStringLiteral("/generated-") + QString::number(wanted);

    if (!QFile::exists(marker)) {
        QDir(root).removeRecursively();
        QDir().mkpath(home);
        std::printf("generating %lld files under %s …\n", static_cast<long long>(wanted), qPrintable(home));
        std::fflush(stdout);
        const qint64 made = generate(home, wanted);
        if (made < wanted) {
            std::fprintf(stderr, "could only make %lld files\n", static_cast<long long>(made));
            return 1;
        }
        QFile(marker).open(QIODevice::WriteOnly);
    }

    // The scan sees only the generated home; its settings, history and Trash stay in
    // a temporary folder.
    QTemporaryDir state;
    qputenv("HOME", QFile::encodeName(home));
    qputenv("XDG_DATA_HOME", QFile::encodeName(state.path() + QStringLiteral("/data")));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(state.path() + QStringLiteral("/config")));
    platform::UserDefaults::setFilePathForTesting(state.path() + QStringLiteral("/Halvery.conf"));

    // Warm the cache for both sides.
    timeDu(home);
    timeScan();

    const int runs = 5;
    double du = 1e9, scan = 1e9;
    for (int i = 0; i < runs; ++i) {
        du = std::min(du, timeDu(home));
        scan = std::min(scan, timeScan());
    }
    std::printf("files: %lld (generated)\n", static_cast<long long>(wanted));
    std::printf("du -s:          %.3f s (best of %d)\n", du, runs);
    std::printf("Smart Scan:     %.3f s (best of %d)\n", scan, runs);
    std::printf("ratio scan/du:  %.2f (goal <= 1.5)\n", scan / du);
    return 0;
}
