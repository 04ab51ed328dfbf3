// Times moving a 1 GB folder of mixed files through FolderMover against `cp -a` of the
// same folder to the same target.
//
//   bench_move [folder] [target] [rounds]
//
// The template folder is generated once under `folder` (default /tmp/halvery-bench-move):
// 12,000 small files (1 to 24 KB) in 300 folders, 8 files of 96 MB, and one sparse
// file of 4 GB holding 8 MB of data. Each round times, every time on a fresh copy of
// the template (made and removed untimed):
//   - `cp -a` of the source to the target, and `cp -a` followed by `sync -f` (the mover
//     flushes the drive before the original leaves its place);
//   - the move with the original sent to the Trash (copy, verification, catch-up,
//     flush, link; the Trash is a rename);
//   - the move with the original deleted, against `cp -a`, `sync -f` and `rm -rf` of
//     the source, which is what a move across drives comes to.
// The target (default `folder`/target) may lie on another drive. Medians are printed,
// with the ratios. The program's own state (the history, the journal, the Trash) lives
// in a temporary folder, never in the real home.
//
// First, depth: a chain of 3,000 nested folders (a small file in each, about 6,000
// bytes of path at its bottom) against 3,000 folders side by side holding the same,
// each moved with the original sent to the Trash, alternating; the medians, their
// ratio, and how much the process's peak memory grew while the chains moved.
// `--depth` runs only that part.

#include "FinderBench.h"

#include "core/CleanupHistoryStore.h"
#include "moves/FolderMover.h"
#include "platform/FileSystem.h"
#include "platform/Removal.h"
#include "platform/UserDefaults.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QCoro/QCoroTask>

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kSmallFiles = 12'000;
constexpr int kFolders = 300;
constexpr int kLargeFiles = 8;
constexpr qint64 kLargeBytes = 96LL << 20;
constexpr qint64 kSparseBytes = 4LL << 30;

bool writeFile(const QString &path, qint64 bytes, char fill)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    const QByteArray chunk(1 << 20, fill);
    for (qint64 left = bytes; left > 0; left -= chunk.size()) {
        if (f.write(chunk.constData(), std::min<qint64>(left, chunk.size())) < 0)
            return false;
    }
    return true;
}

bool generate(const QString &root)
{
    std::printf("generating the template under %s …\n", qPrintable(root));
    for (int i = 0; i < kSmallFiles; ++i) {
        const QString dir = root + QStringLiteral("/src/module%1/part%2").arg(i % kFolders).arg(i % 7);
        QDir().mkpath(dir);
        if (!writeFile(dir + QStringLiteral("/file%1.dat").arg(i), 1024 + (i * 7919) % (23 * 1024), char('a' + i % 26)))
            return false;
    }
    QDir().mkpath(root + QStringLiteral("/media"));
    for (int i = 0; i < kLargeFiles; ++i) {
        if (!writeFile(root + QStringLiteral("/media/clip%1.mov").arg(i), kLargeBytes, char('A' + i)))
            return false;
    }
    QFile sparse(root + QStringLiteral("/disk.img"));
    if (!sparse.open(QIODevice::WriteOnly) || !sparse.resize(kSparseBytes))
        return false;
    const QByteArray data(1 << 20, 'd');
    for (int i = 0; i < 8; ++i) {
        sparse.seek(qint64(i) * (kSparseBytes / 8));
        sparse.write(data);
    }
    for (int i = 0; i < 20; ++i)
        QFile::link(QStringLiteral("media/clip%1.mov").arg(i % kLargeFiles), root + QStringLiteral("/src/link%1").arg(i));
    return true;
}

double run(const QString &program, const QStringList &arguments)
{
    QElapsedTimer t;
    t.start();
    QProcess p;
    p.start(program, arguments);
    p.waitForFinished(-1);
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        std::fprintf(stderr, "%s failed: %s\n", qPrintable(program), p.readAllStandardError().constData());
    return t.nsecsElapsed() / 1e9;
}

void removeTree(const QString &path)
{
    if (platform::fs::existsNoFollow(path))
        platform::fs::removeRecursively(QFile::encodeName(path));
}

// The template copied to a fresh source, settled on disk so no round pays for another's writes.
void prepare(const QString &templ, const QString &source)
{
    removeTree(source);
    run(QStringLiteral("cp"), {QStringLiteral("-a"), templ, source});
    ::sync();
}

double timeCp(const QString &source, const QString &target, bool flush, bool removeSource)
{
    const QString copy = target + QStringLiteral("/cp-copy");
    removeTree(copy);
    QElapsedTimer t;
    t.start();
    run(QStringLiteral("cp"), {QStringLiteral("-a"), source, copy});
    if (flush)
        run(QStringLiteral("sync"), {QStringLiteral("-f"), copy});
    if (removeSource)
        run(QStringLiteral("rm"), {QStringLiteral("-rf"), source});
    const double seconds = t.nsecsElapsed() / 1e9;
    removeTree(copy);
    return seconds;
}

double timeMove(const QString &source, const QString &target, bool deleteOriginal, const QString &trash)
{
    const QString folder = target + QStringLiteral("/Halvery Storage");
    QDir().mkpath(folder);
    bool done = false;
    QString failure;
    QElapsedTimer t;
    t.start();
    QCoro::waitFor(FolderMover().move(source, folder, deleteOriginal, [&](const MoveProgress &p) {
        done = done || p.kind == MoveProgress::Kind::done;
        if (p.kind == MoveProgress::Kind::failed)
            failure = p.error->errorDescription();
    }));
    const double seconds = t.nsecsElapsed() / 1e9;
    if (!done)
        std::fprintf(stderr, "the move failed: %s\n", qPrintable(failure));
    QFile::remove(source); // the link
    removeTree(folder + QLatin1Char('/') + QFileInfo(source).fileName());
    removeTree(trash);
    return seconds;
}

constexpr int kDepth = 3'000;

// Writes a small file `name` into the open folder `dir`.
bool smallFile(int dir, const char *name)
{
    const int fd = ::openat(dir, name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    const bool ok = fd >= 0 && ::write(fd, "some bytes\n", 11) == 11;
    return ::close(fd) == 0 && ok;
}

// `kDepth` folders, each inside the one before (`nested`) or all side by side, each
// holding a small file: the same entries, at depths that differ.
bool makeLevels(const QString &root, bool nested)
{
    QDir().mkpath(root);
    int dir = ::open(QFile::encodeName(root).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const int top = dir;
    bool ok = dir >= 0;
    for (int i = 0; ok && i < kDepth; ++i) {
        const QByteArray name = nested ? QByteArray("d") : "d" + QByteArray::number(i);
        ok = ::mkdirat(dir, name.constData(), 0755) == 0;
        const int next = ok ? ::openat(dir, name.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
        ok = next >= 0 && smallFile(next, "f");
        if (nested) {
            if (dir != top)
                ::close(dir);
            dir = next;
        } else if (next >= 0) {
            ::close(next);
        }
    }
    if (dir != top)
        ::close(dir);
    ::close(top);
    return ok;
}

long peakKilobytes()
{
    struct rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// The depth part (see the top of the file).
void benchDepth(const QString &root, const QString &target, int rounds, const QString &trash)
{
    const QString source = root + QStringLiteral("/Levels");
    std::vector<double> deep, flat;
    long deepGrowth = 0;
    for (int i = 0; i < rounds; ++i) {
        for (const bool nested : {true, false}) {
            removeTree(source);
            if (!makeLevels(source, nested)) {
                std::fprintf(stderr, "couldn't make the folders\n");
                return;
            }
            ::sync();
            const long before = peakKilobytes();
            const double seconds = timeMove(source, target, false, trash);
            (nested ? deep : flat).push_back(seconds);
            if (nested)
                deepGrowth = std::max(deepGrowth, peakKilobytes() - before);
        }
        std::printf("depth round %d: %d levels %.2fs, %d folders side by side %.2fs\n", i + 1, kDepth, deep.back(), kDepth,
                    flat.back());
        std::fflush(stdout);
        CleanupHistoryStore::shared().setEntries({});
    }
    removeTree(source);
    using finderbench::median;
    std::printf("depth, medians of %d: %d levels %.2fs, side by side %.2fs, ratio %.2f; peak memory grew by %ld KB "
                "while the chain moved\n",
                rounds, kDepth, median(deep), median(flat), median(deep) / median(flat), deepGrowth);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments();
    const bool depthOnly = args.removeAll(QStringLiteral("--depth")) > 0;
    const QString root = args.size() > 1 ? args.at(1) : QStringLiteral("/tmp/halvery-bench-move");
    const QString target = args.size() > 2 ? args.at(2) : root + QStringLiteral("/target");
    const int rounds = args.size() > 3 ? std::max(1, args.at(3).toInt()) : 5;

    // The program's state goes to a temporary folder, never to the real home.
    QTemporaryDir state;
    qputenv("HOME", QFile::encodeName(state.path()));
    qputenv("XDG_DATA_HOME", QFile::encodeName(state.path() + QStringLiteral("/data")));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(state.path() + QStringLiteral("/config")));
    platform::UserDefaults::setFilePathForTesting(state.path() + QStringLiteral("/Halvery.conf"));

    const QString trashFolder = state.path() + QStringLiteral("/data/Trash");
    QDir().mkpath(target);
    benchDepth(root, target, rounds, trashFolder);
    if (depthOnly)
        return 0;

    const QString templ = root + QStringLiteral("/template");
    if (!QDir(templ).exists() && !generate(templ)) {
        std::fprintf(stderr, "couldn't generate the template\n");
        return 1;
    }
    QDir().mkpath(target);
    const QString source = root + QStringLiteral("/Project");

    const QString trash = state.path() + QStringLiteral("/data/Trash");
    std::vector<double> cp, cpSync, moveTrash, cpSyncRm, moveDelete;
    for (int i = 0; i < rounds; ++i) {
        prepare(templ, source);
        cp.push_back(timeCp(source, target, false, false));
        cpSync.push_back(timeCp(source, target, true, false));
        moveTrash.push_back(timeMove(source, target, false, trash));
        prepare(templ, source);
        cpSyncRm.push_back(timeCp(source, target, true, true));
        prepare(templ, source);
        moveDelete.push_back(timeMove(source, target, true, trash));
        std::printf("round %d: cp -a %.2fs, cp -a + sync %.2fs, move (to the Trash) %.2fs; "
                    "cp -a + sync + rm -rf %.2fs, move (deleted) %.2fs\n",
                    i + 1, cp.back(), cpSync.back(), moveTrash.back(), cpSyncRm.back(), moveDelete.back());
        std::fflush(stdout);
        CleanupHistoryStore::shared().setEntries({});
    }
    removeTree(source);
    using finderbench::median;
    const double c = median(cp), cs = median(cpSync), mt = median(moveTrash), csr = median(cpSyncRm),
                 md = median(moveDelete);
    std::printf("medians of %d: cp -a %.2fs, cp -a + sync -f %.2fs, move to the Trash %.2fs, "
                "cp -a + sync -f + rm -rf %.2fs, move deleting the original %.2fs\n",
                rounds, c, cs, mt, csr, md);
    std::printf("ratios: move (Trash) / cp -a %.2f, move (Trash) / (cp -a + sync) %.2f, "
                "move (deleted) / (cp -a + sync + rm -rf) %.2f\n",
                mt / c, mt / cs, md / csr);
    return 0;
}
