// Times the file search index on a generated tree of 1,000,000 files: its build
// against `find -type f` over the same tree, its memory per entry, its median
// query against `plocate` on a database of the same tree (built with updatedb), and
// typing into the Search tab's result list: how long each keystroke holds the UI
// thread, against how long a filter run on that thread would hold it.
// Usage: bench_search [folder] [files]   (default /tmp/halvery-bench-search, 1000000;
// the tree of empty-looking sparse files is generated once)
#include "FinderBench.h"
#include "finders/SearchIndex.h"
#include "finders/SearchResultModel.h"
#include "finders/UniversalSearchService.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QThread>

#include <sys/stat.h>

using namespace finderbench;

namespace {

// Indexed with r % 20 below, so it must hold exactly 20 stems.
const char *const kStems[] = {"report", "IMG_", "invoice", "photo", "Screenshot 2024-", "notes", "backup",
                              "draft", "Résumé", "data", "song", "movie", "archive", "Budget", "scan",
                              "meeting notes ", "DSC", "export", "Übersicht", "thesis"};
// Indexed with % 15 below, so it must hold exactly 15 extensions.
const char *const kExtensions[] = {".pdf", ".jpg", ".JPG", ".txt", ".mp4", ".zip", ".docx", ".png", ".mov",
                                   ".csv", ".json", ".h", ".cpp", ".md", ".wav"};

void generate(const QString &tree, int files)
{
    std::printf("generating %d files under %s …\n", files, qPrintable(tree));
    Random random(7);
    const int perFolder = 10;
    for (int f = 0; f < files; f += perFolder) {
        const int folder = f / perFolder;
        // Ten files per leaf folder; f = 123450 gives folder 12345, so p45/q23/r12345. A million
        // files make 100,000 leaf folders.
        const QString dir = tree + QStringLiteral("/p%1/q%2/r%3").arg(folder % 100).arg((folder / 100) % 100).arg(folder);
        QDir().mkpath(dir);
        // The last folder stops short when `files` is not a multiple of ten: 25 files give folders
        // of 10, 10 and 5.
        for (int i = 0; i < perFolder && f + i < files; ++i) {
            const quint64 r = random.next();
            // Each part of the name comes from different bits of the one random value: the low
            // bits choose the stem, bits from 8 up a number below 100,000, bits from 32 up the
            // extension.
            const QString name = QString::fromUtf8(kStems[r % 20]) + QString::number((r >> 8) % 100000)
                               + QString::fromLatin1(kExtensions[(r >> 32) % 15]);
            const int fd = ::open(QFile::encodeName(dir + QLatin1Char('/') + name).constData(),
                                  O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            // A file that cannot be created is skipped, so the tree can hold fewer than `files`
            // entries.
            if (fd < 0)
                continue;
            // Sizes spread from bytes to gigabytes; sparse, so the disk holds nothing.
            const int shift = int((r >> 40) % 32);
            // The size is a count below 1024 shifted left by 0 to 31, so 3 shifted by 10 gives
            // 3072 bytes and the largest is 1023 × 2^31.
            if (::ftruncate(fd, off_t((r >> 48) % 1024) << shift) != 0)
                std::perror("ftruncate");
            ::close(fd);
        }
        // Prints once per 10,000 folders, which is every 100,000 files.
        if (folder % 10000 == 0)
            std::printf("  %d files…\n", f);
    }
}

// The second field of /proc/self/statm is resident pages; multiplying by the page size gives
// bytes, and 0 is returned when it cannot be read.
long residentBytes()
{
    QFile f(QStringLiteral("/proc/self/statm"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = f.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toLong() * sysconf(_SC_PAGESIZE) : 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QString root = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("/tmp/halvery-bench-search");
    const int files = argc > 2 ? std::max(10, std::atoi(argv[2])) : 1'000'000;
    const QString tree = root + QStringLiteral("/tree");
    // The marker's name holds the file count, so another count wipes the root (tree and any
    // plocate database) and generates again.
    const QString marker = root + QStringLiteral("/generated-v1-%1").arg(files);
    if (!QFile::exists(marker)) {
        QDir(root).removeRecursively();
        QDir().mkpath(tree);
        generate(tree, files);
        QFile m(marker);
        m.open(QIODevice::WriteOnly);
    }
    const int runs = 3;
    const QString find = tool("find");
    // Untimed: it loads the tree's metadata into the cache so the first timed build and find are
    // not slowed by the disk.
    runTool(find, {tree, QStringLiteral("-type"), QStringLiteral("f")}, false); // warm the cache

    // Build: ours against find, side by side, median of three.
    std::vector<double> builds, finds;
    qsizetype entries = 0;
    size_t memory = 0;
    long resident = 0;
    for (int i = 0; i < runs; ++i) {
        // Taken while no index from this iteration exists; the growth is read while `index` still
        // holds the new build.
        const long before = residentBytes();
        SearchIndex index;
        // The assignment sits inside the timed lambda, so the move into `index` counts toward the
        // build time.
        builds.push_back(seconds([&] { index = SearchIndex::build({tree}); }));
        resident = residentBytes() - before;
        entries = index.size();
        memory = index.memoryBytes();
        // Runs right after our build each time, so both see the same warm cache.
        finds.push_back(runTool(find, {tree, QStringLiteral("-type"), QStringLiteral("f")}, false).seconds);
    }
    std::printf("\nindex build: %lld entries, median %.3f s; find -type f: median %.3f s; build/find = %.2f\n",
                static_cast<long long>(entries), median(builds), median(finds), median(builds) / median(finds));
    // std::max with 1 keeps an empty index from dividing by zero.
    std::printf("memory: %.1f bytes per entry in the index's tables (resident growth %.1f bytes per entry)\n",
                double(memory) / double(std::max<qsizetype>(1, entries)),
                double(resident) / double(std::max<qsizetype>(1, entries)));

    // Queries through the service, as the Search tab runs them.
    UniversalSearchService service({tree});
    // waitFor blocks until the rebuild coroutine finishes, so the queries below run against a
    // built index.
    QCoro::waitFor(service.rebuildIndex());
    const QStringList queries{QStringLiteral("report"), QStringLiteral("img_12"), QStringLiteral("PDF"),
                              QStringLiteral(".mov"), QStringLiteral("screenshot 2024-1"), QStringLiteral("résumé"),
                              QStringLiteral("not-there-at-all"), QStringLiteral("a"), QStringLiteral("e"),
                              QStringLiteral("backup9"), QStringLiteral("2024"), QStringLiteral("draft"),
                              QStringLiteral("meeting notes"), QStringLiteral("übersicht"), QStringLiteral("dsc0"),
                              QStringLiteral("thesis1234"), QStringLiteral("json"), QStringLiteral("budget")};
    std::vector<double> ours, oursSized;
    for (int rep = 0; rep < 5; ++rep)
        for (const QString &q : queries) {
            // Each query runs once with 0 and once with 50 as the second argument, 500 as the
            // limit; five passes give 90 samples each.
            ours.push_back(seconds([&] { service.search(q, 0, 500); }) * 1000);
            oursSized.push_back(seconds([&] { service.search(q, 50, 500); }) * 1000);
        }
    std::vector<double> empty;
    for (int rep = 0; rep < 5; ++rep)
        empty.push_back(seconds([&] { service.search(QString(), 50, 500); }) * 1000);
    std::printf("\nqueries (%lld names, limit 500): median %.2f ms at 0 MB, %.2f ms at 50 MB; empty query at 50 MB %.2f ms\n",
                static_cast<long long>(queries.size()), median(ours), median(oursSized), median(empty));

    // Typing "meeting notes 2" into the result list, a key every 50 ms: the UI thread
    // only hands each text over; the rows follow once the search of the latest text ends.
    SearchResultModel *model = service.results();
    // Pumps events until the model says no search is running; the short sleep keeps the loop from
    // spinning at full speed.
    const auto settle = [model] {
        while (model->isSearching()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            QThread::usleep(200);
        }
    };
    model->setMinMB(0);
    settle();
    const QString typed = QStringLiteral("meeting notes 2");
    std::vector<double> keystrokes, synchronous;
    for (int rep = 0; rep < 3; ++rep) {
        // Resets to an empty query each pass, so every pass types the text from its first letter.
        model->setQuery(QString());
        settle();
        for (qsizetype n = 1; n <= typed.size(); ++n) {
            const QString text = typed.left(n);
            // Only the setQuery call is timed on this thread; the search of the same text right
            // after shows what running it here would cost.
            keystrokes.push_back(seconds([&] { model->setQuery(text); }) * 1000);
            synchronous.push_back(seconds([&] { service.search(text, 0, 500); }) * 1000);
            QElapsedTimer gap;
            gap.start();
            // Events are handled during the 50 ms gap, so results of earlier keystrokes can reach
            // the model before the next key.
            while (gap.elapsed() < 50)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        settle();
    }
    // After sorting, back() is the longest sample.
    std::sort(keystrokes.begin(), keystrokes.end());
    std::sort(synchronous.begin(), synchronous.end());
    std::printf("typing into the result list: longest keystroke on the UI thread %.3f ms (median %.3f ms); "
                "filtering on that thread would hold it up to %.2f ms (median %.2f ms); %d rows at the end\n",
                keystrokes.back(), median(keystrokes), synchronous.back(), median(synchronous), model->rowCount());

    const QString updatedb = tool("updatedb");
    const QString plocate = tool("plocate");
    // An empty path from `tool` is taken to mean the program is not installed.
    if (updatedb.isEmpty() || plocate.isEmpty()) {
        std::printf("plocate not installed (make bench installs it)\n");
        return 0;
    }
    const QString db = root + QStringLiteral("/plocate.db");
    // -U limits the database to the tree, -l 0 turns off the visibility check, and the empty prune
    // lists keep any path, name or file system from being left out.
    const ToolRun built = runTool(updatedb, {QStringLiteral("-U"), tree, QStringLiteral("-o"), db, QStringLiteral("-l"),
                                             QStringLiteral("0"), QStringLiteral("--prunepaths"), QString(),
                                             QStringLiteral("--prunenames"), QString(), QStringLiteral("--prunefs"), QString()},
                                  false);
    if (!built.ok || !QFile::exists(db)) {
        std::printf("updatedb failed\n");
        return 0;
    }
    // Our median build is set against one updatedb run.
    std::printf("plocate database built by updatedb in %.3f s (our build/updatedb = %.2f)\n", built.seconds,
                median(builds) / built.seconds);
    std::vector<double> theirs;
    for (int rep = 0; rep < 5; ++rep)
        for (const QString &q : queries)
            theirs.push_back(runTool(plocate, {QStringLiteral("-d"), db, QStringLiteral("-i"), QStringLiteral("-b"),
                                               QStringLiteral("-l"), QStringLiteral("500"), q},
                                     false)
                                 .seconds
                             * 1000);
    // Compared with our queries at 0, the first set of samples.
    std::printf("plocate -i -b -l 500 (a process per query): median %.2f ms; ours/plocate = %.2f\n", median(theirs),
                median(ours) / median(theirs));
    return 0;
}
