// Times the outright deletions the program makes against `rm -rf` of the same tree,
// measured in the same run:
//
//   bench_removal [folder] [files] [rounds] [which]
//
// which: "move" (the deletion of a moved folder's original, the last stage of a move
// with "delete immediately" on: every file looked at again right before it goes, asked
// whether a program still holds it open for writing, moved into its folder's staging
// folder and compared, then unlinked), "clean-top" (a cache folder holding every file
// at its top emptied as a clean with "delete immediately" empties it: each item
// listed, sized, checked and staged), "clean-deeper" (the same files one folder down),
// or "all" (the default).
//
// Each template (default under /tmp/halvery-bench-removal, 200,000 small files) is
// made once. Each round copies it twice with `cp -a` (untimed), then times `rm -rf` of
// one copy (for a clean: then made again, empty) and our deletion of the
// other. The two alternate in order from round to round. Medians are printed, with the
// ratio. Run it on a quiet machine: both are bound by the file system.

#include "FinderBench.h"

#include "core/CleanupService.h"
#include "platform/FileSystem.h"
#include "platform/Removal.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <cstdio>
#include <functional>
#include <limits>
#include <vector>

namespace {

// `files` small files under `root`: in folders of 100 ("move"), all at the top
// ("top"), or all in one folder below the top ("deeper").
bool generate(const QString &root, int files, const QString &layout)
{
    std::printf("generating %d files under %s …\n", files, qPrintable(root));
    constexpr int kFilesPerFolder = 100;
    for (int i = 0; i < files; ++i) {
        QString dir = root;
        if (layout == QLatin1String("move"))
            dir += QStringLiteral("/part%1/folder%2").arg(i / (kFilesPerFolder * 40)).arg(i / kFilesPerFolder);
        else if (layout == QLatin1String("deeper"))
            dir += QStringLiteral("/cache-entries");
        if (i % kFilesPerFolder == 0 && !QDir().mkpath(dir))
            return false;
        QFile f(dir + QStringLiteral("/file%1.txt").arg(i));
        if (!f.open(QIODevice::WriteOnly) || f.write(QByteArray(64 + i % 512, char('a' + i % 26))) < 0)
            return false;
    }
    return true;
}

bool copyTree(const QString &from, const QString &to)
{
    return finderbench::runTool(QStringLiteral("cp"), {QStringLiteral("-a"), from, to}, false).ok;
}

// `rm -rf` of the folder, made again empty: what a clean leaves, one rmdir and mkdir
// apart (a glob of its contents would not fit a command line).
double timeRmContents(const QString &folder)
{
    return finderbench::runTool(QStringLiteral("sh"),
                                {QStringLiteral("-c"), QStringLiteral("rm -rf -- \"$1\" && mkdir -- \"$1\""),
                                 QStringLiteral("sh"), folder},
                                false)
        .seconds;
}

struct Row
{
    QString name;
    QString layout;
    bool contents; // a clean: the folder's contents go, the folder stays
    std::function<bool(const QString &copy, const QString &source)> ours;
};

void run(const Row &row, const QString &folder, int files, int rounds)
{
    const QString source = folder + QStringLiteral("/template-%1-%2").arg(row.layout).arg(files);
    if (!QDir(source).exists() && !generate(source, files, row.layout)) {
        std::fprintf(stderr, "could not make the template\n");
        return;
    }
    const QString forRm = folder + QStringLiteral("/for-rm");
    const QString forUs = folder + QStringLiteral("/for-halvery");
    std::vector<double> rm, ours;
    for (int round = 0; round < rounds; ++round) {
        if (!copyTree(source, forRm) || !copyTree(source, forUs)) {
            std::fprintf(stderr, "could not copy the template\n");
            return;
        }
        ::sync();
        auto timeRm = [&] {
            rm.push_back(row.contents ? timeRmContents(forRm)
                                      : finderbench::runTool(QStringLiteral("rm"), {QStringLiteral("-rf"), forRm}, false)
                                            .seconds);
        };
        auto timeOurs = [&] {
            bool done = false;
            ours.push_back(finderbench::seconds([&] { done = row.ours(forUs, source); }));
            if (!done)
                std::fprintf(stderr, "round %d: not everything was removed\n", round);
        };
        if (round % 2) {
            timeOurs();
            timeRm();
        } else {
            timeRm();
            timeOurs();
        }
        std::printf("%s, round %d: rm -rf %.2fs, ours %.2fs\n", qPrintable(row.name), round, rm.back(), ours.back());
        QDir(forRm).removeRecursively();
        QDir(forUs).removeRecursively();
    }
    const double rmMedian = finderbench::median(rm);
    const double ourMedian = finderbench::median(ours);
    std::printf("%s: %d files, median of %d rounds: rm -rf %.2fs, ours %.2fs, ratio %.2f (%.1f µs more per file)\n",
                qPrintable(row.name), files, rounds, rmMedian, ourMedian, ourMedian / rmMedian,
                (ourMedian - rmMedian) / files * 1e6);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const QString folder = args.size() > 1 ? args.at(1) : QStringLiteral("/tmp/halvery-bench-removal");
    const int files = args.size() > 2 ? args.at(2).toInt() : 200'000;
    const int rounds = args.size() > 3 ? args.at(3).toInt() : 5;
    const QString which = args.size() > 4 ? args.at(4) : QStringLiteral("all");

    const auto emptied = [](const QString &copy, const QString &) {
        const CleanupService::TrashResult r = CleanupService::emptyFolders({copy}, true, &CleanupService::removeEntry);
        return r.failedCount == 0 && QDir(copy).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    };
    const QList<Row> rows = {
        {QStringLiteral("move"), QStringLiteral("move"), false,
         [](const QString &copy, const QString &source) {
             // Nothing changed since it was copied: the limit is later than every change.
             return platform::fs::removeTreeUnchanged(QFile::encodeName(copy), std::nullopt,
                                                      std::numeric_limits<qint64>::max(), QFile::encodeName(source),
                                                      platform::fs::HeldFiles::kept)
                 .gone;
         }},
        {QStringLiteral("clean-top"), QStringLiteral("top"), true, emptied},
        {QStringLiteral("clean-deeper"), QStringLiteral("deeper"), true, emptied},
    };
    for (const Row &row : rows) {
        if (which == QLatin1String("all") || which == row.name)
            run(row, folder, files, rounds);
    }
    return 0;
}
