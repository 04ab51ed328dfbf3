// Times the outright deletion of a moved folder's original, the last stage of a move
// with "delete immediately" on, against `rm -rf` of the same tree.
//
//   bench_removal [folder] [files] [rounds]
//
// The template (default under /tmp/halvery-bench-removal, 200,000 small files in
// 2,000 folders) is made once. Each round copies it twice with `cp -a` (untimed), then
// times `rm -rf` of one copy and the deletion of the other as a move makes it: every
// file looked at again right before it goes, asked whether a program still holds it
// open for writing, moved into its folder's staging folder and compared, then
// unlinked. The two alternate in order from round to round. Medians are printed, with
// the ratio. Run it on a quiet machine: both are bound by the file system.

#include "FinderBench.h"

#include "platform/FileSystem.h"
#include "platform/Removal.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <cstdio>
#include <limits>
#include <vector>

namespace {

bool generate(const QString &root, int files)
{
    std::printf("generating %d files under %s …\n", files, qPrintable(root));
    constexpr int kFilesPerFolder = 100;
    for (int i = 0; i < files; ++i) {
        const QString dir = root + QStringLiteral("/part%1/folder%2").arg(i / (kFilesPerFolder * 40)).arg(i / kFilesPerFolder);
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

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const QString folder = args.size() > 1 ? args.at(1) : QStringLiteral("/tmp/halvery-bench-removal");
    const int files = args.size() > 2 ? args.at(2).toInt() : 200'000;
    const int rounds = args.size() > 3 ? args.at(3).toInt() : 5;
    const QString source = folder + QStringLiteral("/template-%1").arg(files);
    if (!QDir(source).exists() && !generate(source, files)) {
        std::fprintf(stderr, "could not make the template\n");
        return 1;
    }
    const QString forRm = folder + QStringLiteral("/for-rm");
    const QString forUs = folder + QStringLiteral("/for-halvery");
    std::vector<double> rm, ours;
    for (int round = 0; round < rounds; ++round) {
        if (!copyTree(source, forRm) || !copyTree(source, forUs)) {
            std::fprintf(stderr, "could not copy the template\n");
            return 1;
        }
        ::sync();
        auto timeRm = [&] {
            const auto run = finderbench::runTool(QStringLiteral("rm"), {QStringLiteral("-rf"), forRm}, false);
            rm.push_back(run.seconds);
        };
        auto timeOurs = [&] {
            // Nothing changed since it was copied: the limit is later than every change.
            bool gone = false;
            ours.push_back(finderbench::seconds([&] {
                gone = platform::fs::removeTreeUnchanged(QFile::encodeName(forUs), std::nullopt,
                                                         std::numeric_limits<qint64>::max(), QFile::encodeName(source),
                                                         platform::fs::HeldFiles::kept)
                           .gone;
            }));
            if (!gone)
                std::fprintf(stderr, "round %d: the tree was not all removed\n", round);
        };
        if (round % 2) {
            timeOurs();
            timeRm();
        } else {
            timeRm();
            timeOurs();
        }
        std::printf("round %d: rm -rf %.2fs, deletion %.2fs\n", round, rm.back(), ours.back());
    }
    const double rmMedian = finderbench::median(rm);
    const double ourMedian = finderbench::median(ours);
    std::printf("%d files, median of %d rounds: rm -rf %.2fs, deletion %.2fs, ratio %.2f (%.1f µs more per file)\n",
                files, rounds, rmMedian, ourMedian, ourMedian / rmMedian, (ourMedian - rmMedian) / files * 1e6);
    return 0;
}
