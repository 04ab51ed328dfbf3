// Times the node_modules search over a generated tree of projects against
// `find ROOTS -maxdepth 6 -name node_modules -prune` on the same tree, and prints
// the ratio. Usage: bench_nodemodules [projects-per-root] (default 40: ~110,000 files).
#include "finders/NodeModulesFinding.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTextStream>

#include <algorithm>
#include <cstdio>
#include <functional>

namespace {

// Counts only the files `touch` actually wrote, so the summary line reports what exists on disk,
// not what was asked for.
int g_files = 0;

// Writes `bytes` copies of 'x'; the parent folder must already exist, so every caller runs mkpath
// first, and a failed open is skipped without counting.
void touch(const QString &path, int bytes)
{
    QFile f(path);
    if (f.open(QIODevice::WriteOnly)) {
        f.write(QByteArray(bytes, 'x'));
        ++g_files;
    }
}

// One JavaScript project: a little source, and a node_modules folder of packages,
// some with nested node_modules of their own.
void makeProject(const QString &dir, int seed)
{
    // One mkpath makes the project folder, `src` and `src/components`, so the package.json and
    // source files below can be opened.
    QDir().mkpath(dir + QStringLiteral("/src/components"));
    touch(dir + QStringLiteral("/package.json"), 300);
    for (int i = 0; i < 12; ++i)
        touch(dir + QStringLiteral("/src/components/c%1.js").arg(i), 200);
    for (int i = 0; i < 6; ++i)
        touch(dir + QStringLiteral("/src/m%1.js").arg(i), 200);
    const QString nm = dir + QStringLiteral("/node_modules");
    // Gives 30 to 39 packages; a seed of 1003 gives 33.
    const int packages = 30 + seed % 10;
    for (int p = 0; p < packages; ++p) {
        const QString pkg = nm + QStringLiteral("/pkg%1/lib").arg(p);
        // Making `pkgN/lib` also makes `node_modules` and `pkgN`, which the package.json on the
        // next line needs.
        QDir().mkpath(pkg);
        touch(nm + QStringLiteral("/pkg%1/package.json").arg(p), 150);
        for (int f = 0; f < 10; ++f)
            touch(pkg + QStringLiteral("/f%1.js").arg(f), 100);
        // Packages 0, 7, 14 and so on get a nested node_modules; with 33 packages that is five.
        // Since `find -prune` never descends into the outer folder, find never lists these.
        if (p % 7 == 0) {
            const QString nested = nm + QStringLiteral("/pkg%1/node_modules/dep").arg(p);
            QDir().mkpath(nested);
            for (int f = 0; f < 5; ++f)
                touch(nested + QStringLiteral("/d%1.js").arg(f), 100);
        }
    }
}

// A folder of documents with no project in it, a few levels deep.
void makeDocuments(const QString &dir)
{
    for (int a = 0; a < 4; ++a) {
        for (int b = 0; b < 4; ++b) {
            // Sixteen leaf folders four levels below `archive`, eight notes each, 128 files per
            // root with no node_modules.
            const QString d = dir + QStringLiteral("/a%1/b%2/c/d").arg(a).arg(b);
            QDir().mkpath(d);
            for (int f = 0; f < 8; ++f)
                touch(d + QStringLiteral("/note%1.txt").arg(f), 50);
        }
    }
}

QStringList generate(const QString &home, int projectsPerRoot)
{
    const QStringList roots = nodemodules::searchRootNames();
    for (int r = 0; r < roots.size(); ++r) {
        const QString root = home + QLatin1Char('/') + roots.at(r);
        for (int p = 0; p < projectsPerRoot; ++p) {
            // Projects at depths 1 to 4 below the root, so the found folders sit at 2 to 5.
            QString dir = root;
            // The project's index picks the depth: project 5 has one level, so it lands at
            // root/group0/project5 and its node_modules at depth 3.
            for (int level = 0; level < p % 4; ++level)
                dir += QStringLiteral("/group%1").arg(level);
            // Since 1000 is a multiple of 10, seed % 10 equals p % 10, so the package count
            // depends only on the project's index.
            makeProject(dir + QStringLiteral("/project%1").arg(p), r * 1000 + p);
        }
        makeDocuments(root + QStringLiteral("/archive"));
    }
    // The timed searches start from the roots the library derives for this home, not from the
    // paths built above.
    return nodemodules::searchRoots(home);
}

// Best of `runs` wall-clock times in milliseconds, after one warm-up run.
double bestOf(int runs, const std::function<int()> &work, int *result)
{
    *result = work();
    // Any timed run replaces this start value; with `runs` of 0 it would be returned as is.
    double best = 1e300;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        t.start();
        *result = work();
        best = std::min(best, t.nsecsElapsed() / 1e6);
    }
    return best;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // A non-numeric argument makes atoi return 0, which is raised to 1.
    const int projectsPerRoot = argc > 1 ? std::max(1, atoi(argv[1])) : 40;
    // The process id keeps concurrent runs in separate trees, and any leftover tree is cleared
    // first.
    const QString home = QStringLiteral("/tmp/halvery-bench-nodemodules-%1").arg(QCoreApplication::applicationPid());
    QDir(home).removeRecursively();

    QElapsedTimer gen;
    gen.start();
    const QStringList roots = generate(home, projectsPerRoot);
    std::printf("tree: %s, %d files, %d projects, made in %.1f s\n", qPrintable(home), g_files,
                int(roots.size()) * projectsPerRoot, gen.elapsed() / 1000.0);

    const int runs = 5;
    int ours = 0, theirs = 0, full = 0;
    // `ours` ends up holding the count from the last run.
    const double oursMs = bestOf(runs, [&] { return int(nodemodules::locate(roots).size()); }, &ours);
    const double findMs = bestOf(runs, [&] {
        QProcess find;
        // Every generated node_modules sits 2 to 5 levels down, within -maxdepth 6; -prune prints
        // each match without entering it, so one line is printed per outer folder.
        find.start(QStringLiteral("find"), QStringList(roots) << QStringLiteral("-maxdepth") << QStringLiteral("6")
                                                              << QStringLiteral("-name") << QStringLiteral("node_modules")
                                                              << QStringLiteral("-prune"));
        find.waitForFinished(-1);
        return int(find.readAllStandardOutput().count('\n'));
    }, &theirs);
    // Searches from the whole home; its count is only printed and takes no part in the exit
    // status.
    const double fullMs = bestOf(runs, [&] { return int(nodemodules::findNodeModules(home).size()); }, &full);

    std::printf("search (halvery):           %8.1f ms, %d node_modules folders\n", oursMs, ours);
    std::printf("find -maxdepth 6 -prune:    %8.1f ms, %d node_modules folders\n", findMs, theirs);
    std::printf("ratio halvery/find:         %8.2f  (1.00 or less: no slower than find)\n", oursMs / findMs);
    std::printf("full search with sizing and last activity: %.1f ms (%d above 50 MiB)\n", fullMs, full);

    QDir(home).removeRecursively();
    // The exit status is 0 only when our count equals find's, so a mismatch fails the run.
    return ours == theirs ? 0 : 1;
}
