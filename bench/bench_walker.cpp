// Times the shared walker against `du -s -B1` on one generated tree.
// Usage: bench_walker [folder]   (default: /tmp/halvery-bench-walker; generated when missing)
#include "core/FileWalker.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {
// Gives 20,000 folders of 10 files each, 200,000 files in all.
constexpr int kFolders = 20'000;
constexpr int kFilesPerFolder = 10;

void generate(const QString &root)
{
    std::printf("generating %d files in %d folders under %s …\n", kFolders * kFilesPerFolder, kFolders, qPrintable(root));
    // The largest size equals the buffer length, so every write reads within the buffer.
    const int sizes[] = {0, 100, 3000, 5000, 20'000, 70'000};
    std::vector<char> buffer(70'000, 'x');
    for (int d = 0; d < kFolders; ++d) {
        // Folders three levels deep so both wide and deep parts exist.
        const QString dir = root + QStringLiteral("/a%1/b%2/c%3").arg(d % 20).arg(d % 400).arg(d);
        QDir().mkpath(dir);
        for (int f = 0; f < kFilesPerFolder; ++f) {
            const QByteArray path = QFile::encodeName(dir + QStringLiteral("/f%1").arg(f));
            const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (fd < 0)
                continue;
            // Spreads sizes over folders and files: d = 1, f = 2 gives (7 + 2) % 6 = 3, a
            // 5000-byte file.
            const int size = sizes[(d * 7 + f) % 6];
            if (size > 0 && ::write(fd, buffer.data(), size_t(size)) < 0)
                std::perror("write");
            ::close(fd);
        }
        // Every hundredth folder gets one, 200 links in all, each aimed at the root, so a walk
        // that followed links would loop.
        if (d % 100 == 0) // some links, one of them pointing back up the tree
            ::symlink(QFile::encodeName(root).constData(), QFile::encodeName(dir + QStringLiteral("/up")).constData());
    }
}

// Adds up the allocated bytes of the root, its folders and its links; the printout adds this to
// the walker's file total before comparing with du.
qint64 folderBlocks(const QString &root)
{
    // One total is shared by every visitor call, so the additions must be atomic.
    std::atomic<qint64> total{0};
    struct stat st;
    ::lstat(QFile::encodeName(root).constData(), &st);
    // st_blocks counts 512-byte units, so this gives bytes, matching du -B1.
    total += qint64(st.st_blocks) * 512;
    walker::walk(root, {}, [&](const walker::Entry &e) {
        if (e.kind == walker::Kind::Directory || e.kind == walker::Kind::Symlink) {
            // One status per call: the visitor runs on several threads at once.
            struct stat entry;
            if (e.statAgain(entry))
                total += qint64(entry.st_blocks) * 512;
        }
        return walker::Visit::Continue;
    });
    return total;
}

// Writing 3 asks Linux to drop the page cache and the dentry and inode caches; sync runs first so
// dirty pages are written out and can be dropped too. Returns false when the file cannot be opened
// or written.
bool dropCaches()
{
    ::sync();
    QFile f(QStringLiteral("/proc/sys/vm/drop_caches"));
    return f.open(QIODevice::WriteOnly) && f.write("3\n") == 2;
}

struct Run
{
    double seconds;
    qint64 bytes;
};

Run timeWalker(const QString &root, int threads)
{
    QElapsedTimer t;
    t.start();
    // Thread count 0 is the run the output calls parallel, 1 the single-thread run.
    const qint64 bytes = walker::allocatedSize(root, threads);
    return {t.nsecsElapsed() / 1e9, bytes};
}

Run timeDu(const QString &root)
{
    QElapsedTimer t;
    t.start();
    QProcess du;
    du.start(QStringLiteral("du"), {QStringLiteral("-s"), QStringLiteral("-B1"), root});
    du.waitForFinished(-1);
    // du prints the byte count, a tab, then the path; only the first field is parsed, and text
    // that is not a number gives 0.
    const qint64 bytes = du.readAllStandardOutput().split('\t').first().toLongLong();
    return {t.nsecsElapsed() / 1e9, bytes};
}

// Takes the vector by value so the caller's order is kept; with 7 samples it returns the one at
// index 3.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QString root = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("/tmp/halvery-bench-walker");
    if (!QDir(root).exists())
        generate(root);

    const Run du = timeDu(root);
    const Run walk = timeWalker(root, 0);
    const qint64 dirs = folderBlocks(root);
    std::printf("sizes: walker (files) %lld + folders and links %lld = %lld; du -s -B1 %lld; %s\n",
                (long long)walk.bytes, (long long)dirs, (long long)(walk.bytes + dirs), (long long)du.bytes,
                walk.bytes + dirs == du.bytes ? "agree" : "DIFFER");

    const bool cold = dropCaches();
    // The cache is dropped before each cold run so each one starts with nothing cached.
    if (cold) {
        const Run c1 = timeWalker(root, 0);
        dropCaches();
        const Run c2 = timeDu(root);
        dropCaches();
        const Run c3 = timeWalker(root, 1);
        std::printf("cold: walker parallel %.3fs, walker 1 thread %.3fs, du %.3fs; ratio parallel/du %.2f, one core/du %.2f\n",
                    c1.seconds, c3.seconds, c2.seconds, c1.seconds / c2.seconds, c3.seconds / c2.seconds);
    } else {
        std::printf("cold: cannot drop the page cache here (needs root and a writable /proc/sys); warm runs only\n");
    }

    std::vector<double> par, one, dus;
    // Interleaving the three tools within each round spreads any drift in machine load evenly over
    // them.
    for (int i = 0; i < 7; ++i) {
        par.push_back(timeWalker(root, 0).seconds);
        one.push_back(timeWalker(root, 1).seconds);
        dus.push_back(timeDu(root).seconds);
    }
    const double p = median(par), o = median(one), d = median(dus);
    std::printf("warm medians of 7: walker parallel %.3fs, walker 1 thread %.3fs, du %.3fs\n", p, o, d);
    std::printf("ratio walker/du: parallel %.2f, one core %.2f\n", p / d, o / d);
    return 0;
}
