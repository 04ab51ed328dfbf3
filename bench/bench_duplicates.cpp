// Times the duplicate finder against `jdupes -r`, `rmlint` and `fdupes -r` on one
// generated tree (warm cache), checks that all find the same groups, and prints
// the ratios.
// Usage: bench_duplicates [folder] [runs]   (default /tmp/halvery-bench-duplicates, 5;
// the tree is generated once, about 7 GB)
#include "FinderBench.h"
#include "finders/DuplicateFinder.h"

#include <QCoreApplication>
#include <QSet>

#include <memory>
#include <set>
#include <string>

using namespace finderbench;

namespace {

// Sizes for the tree: duplicates, same-size pairs and unique files all fall between 1 and 2 MiB.
constexpr qint64 MiB = 1024 * 1024;
using GroupSet = std::set<std::vector<std::string>>;

struct Plan
{
    // Early pairs differ from their first byte on. Late pairs share their first 512 KiB and differ
    // only after it.
    int duplicateGroups2 = 300, duplicateGroups3 = 100, duplicateGroups4 = 25; // 1,000 files
    int pairsDifferingEarly = 500, pairsDifferingLate = 250;                      // 1,500 same-size files
    int uniqueFiles = 1500;
    int smallFiles = 20000;
};

// Spreads files over 400 folders, d0 to d39 each with e0 to e9. For example, n = 123 gives d3/e3
// (123 % 40 = 3, 123 / 40 = 3).
QString folderFor(const QString &tree, quint64 n)
{
    return tree + QStringLiteral("/d%1/e%2").arg(n % 40).arg((n / 40) % 10);
}

void generate(const QString &tree)
{
    const Plan plan;
    Random random(42);
    std::set<qint64> used;
    // Draws sizes until it gets one not used before. Only the copies inside one group or pair then
    // share a size, and the finder cannot match files by size alone.
    auto freshSize = [&](qint64 lo, qint64 hi) {
        for (;;) {
            const qint64 s = lo + qint64(random.next() % quint64(hi - lo));
            if (used.insert(s).second)
                return s;
        }
    };
    // Large enough for the biggest file, whose size is below 2 MiB.
    std::unique_ptr<char[]> buffer(new char[2 * MiB + 16]);
    quint64 placed = 0;
    // With a shared prefix, the first sharedPrefix bytes come from prefixSeed and the rest from
    // seed. Otherwise the whole file comes from seed.
    auto write = [&](const QString &name, qint64 size, quint64 seed, qint64 sharedPrefix = 0, quint64 prefixSeed = 0) {
        if (sharedPrefix > 0) {
            Random(prefixSeed).fill(buffer.get(), size_t(sharedPrefix));
            Random(seed).fill(buffer.get() + sharedPrefix, size_t(size - sharedPrefix));
        } else {
            Random(seed).fill(buffer.get(), size_t(size));
        }
        // The folder is drawn from the tree's random sequence, not from the file's seed, so copies
        // of one group land in scattered folders.
        const QString dir = folderFor(tree, random.next());
        QDir().mkpath(dir);
        if (!writeAll(dir + QLatin1Char('/') + name, buffer.get(), size_t(size)))
            std::perror(qPrintable(name));
        if (++placed % 500 == 0)
            std::printf("  %llu files…\n", static_cast<unsigned long long>(placed));
    };
    std::printf("generating the tree under %s …\n", qPrintable(tree));
    int group = 0;
    // `group` keeps counting across the 2-, 3- and 4-copy groups, which keeps names and seeds
    // distinct: dup0 to dup424.
    for (auto [count, copies] : {std::pair{plan.duplicateGroups2, 2}, {plan.duplicateGroups3, 3}, {plan.duplicateGroups4, 4}})
        for (int g = 0; g < count; ++g, ++group) {
            const qint64 size = freshSize(MiB, 2 * MiB);
            for (int c = 0; c < copies; ++c)
                write(QStringLiteral("dup%1-%2.bin").arg(group).arg(c), size, 1000000 + quint64(group));
        }
    for (int p = 0; p < plan.pairsDifferingEarly; ++p) {
        const qint64 size = freshSize(MiB, 2 * MiB);
        for (int c = 0; c < 2; ++c)
            write(QStringLiteral("early%1-%2.bin").arg(p).arg(c), size, 2000000 + quint64(p) * 2 + quint64(c));
    }
    for (int p = 0; p < plan.pairsDifferingLate; ++p) {
        const qint64 size = freshSize(MiB, 2 * MiB);
        for (int c = 0; c < 2; ++c)
            write(QStringLiteral("late%1-%2.bin").arg(p).arg(c), size, 3000000 + quint64(p) * 2 + quint64(c), 512 * 1024,
                  4000000 + quint64(p));
    }
    for (int u = 0; u < plan.uniqueFiles; ++u)
        write(QStringLiteral("unique%1.bin").arg(u), freshSize(MiB, 2 * MiB), 5000000 + quint64(u));
    for (int s = 0; s < plan.smallFiles; ++s)
        write(QStringLiteral("small%1.dat").arg(s), freshSize(1024, 64 * 1024), 6000000 + quint64(s));
}

// Reads output in which groups are blocks of paths separated by blank lines. Relative paths are
// prefixed with `prefix`, blocks of fewer than two paths are dropped, and each block is sorted so
// that comparisons ignore order.
GroupSet parseGroups(const QByteArray &output, const QString &prefix)
{
    GroupSet groups;
    std::vector<std::string> current;
    for (const QByteArray &line : output.split('\n')) {
        if (line.trimmed().isEmpty()) {
            if (current.size() >= 2) {
                std::sort(current.begin(), current.end());
                groups.insert(current);
            }
            current.clear();
            continue;
        }
        QByteArray path = line;
        if (!path.startsWith('/'))
            path = QFile::encodeName(prefix) + '/' + path;
        current.push_back(path.toStdString());
    }
    // Handles a final block that has no blank line after it.
    if (current.size() >= 2) {
        std::sort(current.begin(), current.end());
        groups.insert(current);
    }
    return groups;
}

// Converts the finder's groups to the same sorted byte-path form, so they compare directly with
// the tools' groups.
GroupSet ourGroups(const QList<DuplicateGroup> &groups)
{
    GroupSet set;
    for (const auto &g : groups) {
        std::vector<std::string> files;
        for (const auto &f : g.files)
            files.push_back(QFile::encodeName(f).toStdString());
        std::sort(files.begin(), files.end());
        set.insert(files);
    }
    return set;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QString root = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("/tmp/halvery-bench-duplicates");
    // Clamped to at least 1, so median always gets a value.
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    const QString tree = root + QStringLiteral("/tree");
    const QString marker = root + QStringLiteral("/generated-v1");
    if (!QFile::exists(marker)) {
        QDir(tree).removeRecursively();
        QDir().mkpath(tree);
        generate(tree);
        QFile m(marker);
        m.open(QIODevice::WriteOnly);
    }

    // Warm the cache with one untimed run, then time ours.
    QList<DuplicateGroup> groups;
    qsizetype candidates = 0;
    auto scan = [&] {
        // Only files of at least kMinBytes enter the index. Its size is reported as the candidate
        // count.
        const auto index = DuplicateFinder::buildIndex({tree}, DuplicateFinder::kMinBytes);
        candidates = index.size();
        groups = DuplicateFinder::hashAndGroup(index, {});
    };
    // An untimed scan warms the cache before the timed runs.
    scan();
    std::vector<double> ours;
    for (int i = 0; i < runs; ++i)
        ours.push_back(seconds(scan));
    const double oursMedian = median(ours);
    // The groups from the last timed run become the reference for every tool.
    const GroupSet expected = ourGroups(groups);
    std::printf("\nDuplicateFinder: %lld candidates, %lld groups, median of %d runs: %.3f s\n",
                static_cast<long long>(candidates), static_cast<long long>(groups.size()), runs, oursMedian);

    struct Tool
    {
        const char *label;
        const char *name;
        QStringList arguments;
        QString outputFile; // where the tool writes its groups, else standard output
    };
    const QString rmlintOut = root + QStringLiteral("/rmlint.fdupes");
    // rmlint writes its groups in fdupes form to a file. jdupes and fdupes print theirs on
    // standard output.
    const QList<Tool> tools{
        {"jdupes -r", "jdupes", {QStringLiteral("-r"), QStringLiteral("-q"), tree}, {}},
        {"rmlint -T df", "rmlint", {QStringLiteral("-T"), QStringLiteral("df"), QStringLiteral("-o"),
                                    QStringLiteral("fdupes:") + rmlintOut, tree}, rmlintOut},
        {"fdupes -r", "fdupes", {QStringLiteral("-r"), QStringLiteral("-q"), tree}, {}},
    };
    std::printf("\nstandard tools (median of %d runs after one warm-up run each):\n", std::min(runs, 3));
    for (const Tool &t : tools) {
        const QString program = tool(t.name);
        if (program.isEmpty()) {
            std::printf("  %-34s not installed (make bench installs it)\n", t.label);
            continue;
        }
        const bool toStdout = t.outputFile.isEmpty();
        // The first call is the warm-up. If it fails, the timed loop is skipped and the tool is
        // reported as failed.
        ToolRun last = runTool(program, t.arguments, toStdout);
        std::vector<double> times;
        // At most 3 timed runs, stopping at the first failure.
        for (int i = 0; i < std::min(runs, 3) && last.ok; ++i) {
            last = runTool(program, t.arguments, toStdout);
            times.push_back(last.seconds);
        }
        if (!last.ok) {
            std::printf("  %-34s failed to run\n", t.label);
            continue;
        }
        QByteArray output = last.output;
        // For file-writing tools, the groups come from the file the last run wrote.
        if (!toStdout) {
            QFile f(t.outputFile);
            f.open(QIODevice::ReadOnly);
            output = f.readAll();
        }
        const GroupSet found = parseGroups(output, tree);
        printRatio(t.label, oursMedian, median(times));
        // Reports whether the tool's groups match the finder's exactly, not just in count.
        std::printf("  %-34s %zu groups, %s\n", "", found.size(), found == expected ? "same groups" : "DIFFERENT groups");
    }
    return 0;
}
