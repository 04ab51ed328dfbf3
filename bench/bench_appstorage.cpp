// Times the application storage scan on a generated fixture of 200 bundles and a
// Library that holds their files, against one plain walk of the same folders by
// the shared walker and against `du -s` (the scan should be bounded by the walk).
// Usage: bench_appstorage [folder]   (default /tmp/halvery-bench-apps; generated once)
#include "FinderBench.h"
#include "core/FileWalker.h"
#include "finders/AppStorageScanner.h"

#include <QCoreApplication>

#include <plist/plist.h>

using namespace finderbench;

namespace {

// Each of the 200 bundles also gets a fixed set of Library entries, so this one count sets the
// size of the whole fixture.
constexpr int kApps = 200;

// Builds a dictionary with the bundle identifier, the name and version 1.0, and serialises it as a
// binary or an XML property list depending on `binary`. The serialised bytes are released with
// free and the dictionary with plist_free once written.
void writeInfo(const QString &path, const QString &identifier, const QString &name, bool binary)
{
    plist_t dict = plist_new_dict();
    plist_dict_set_item(dict, "CFBundleIdentifier", plist_new_string(identifier.toUtf8().constData()));
    plist_dict_set_item(dict, "CFBundleName", plist_new_string(name.toUtf8().constData()));
    plist_dict_set_item(dict, "CFBundleShortVersionString", plist_new_string("1.0"));
    char *data = nullptr;
    uint32_t length = 0;
    if (binary)
        plist_to_bin(dict, &data, &length);
    else
        plist_to_xml(dict, &data, &length);
    writeAll(path, data, length);
    free(data);
    plist_free(dict);
}

// Writes files f0 to f(count-1) in `dir`, each 4096 bytes plus a random remainder below 60 KiB.
// The largest possible size is 4096 + 61439 = 65535 bytes, which still fits the 64 KiB buffer that
// generate passes in.
void files(const QString &dir, int count, Random &random, char *buffer)
{
    QDir().mkpath(dir);
    for (int i = 0; i < count; ++i)
        writeAll(dir + QStringLiteral("/f%1").arg(i), buffer, size_t(4096 + random.next() % (60 * 1024)));
}

// Lays out an Applications folder of bundles and a home Library holding entries named after each
// bundle's identifier or name. The random sizes come from a Random seeded with 3.
void generate(const QString &root)
{
    std::printf("generating %d bundles and their Library entries under %s …\n", kApps, qPrintable(root));
    Random random(3);
    std::vector<char> buffer(64 * 1024, 'a');
    const QString apps = root + QStringLiteral("/Applications");
    const QString lib = root + QStringLiteral("/home/Library");
    for (int a = 0; a < kApps; ++a) {
        const QString name = QStringLiteral("App%1").arg(a);
        const QString id = QStringLiteral("com.example.app%1").arg(a);
        const QString bundle = apps + QLatin1Char('/') + name + QStringLiteral(".app/Contents");
        QDir().mkpath(bundle);
        // Even-numbered apps get a binary Info.plist and odd ones an XML one, so the scan has to
        // read both forms.
        writeInfo(bundle + QStringLiteral("/Info.plist"), id, name, a % 2 == 0);
        files(bundle + QStringLiteral("/MacOS"), 2, random, buffer.data());
        files(bundle + QStringLiteral("/Resources"), 40, random, buffer.data());
        files(bundle + QStringLiteral("/Frameworks/Kit.framework/Versions/A"), 10, random, buffer.data());
        files(bundle + QStringLiteral("/Library/LoginItems/Helper.app/Contents/MacOS"), 5, random, buffer.data());
        files(lib + QStringLiteral("/Caches/") + id, 20, random, buffer.data());
        files(lib + QStringLiteral("/Application Support/") + name, 10, random, buffer.data());
        files(lib + QStringLiteral("/Logs/") + name, 3, random, buffer.data());
        QDir().mkpath(lib + QStringLiteral("/Preferences"));
        writeInfo(lib + QStringLiteral("/Preferences/") + id + QStringLiteral(".plist"), id, name, true);
        // Only odd-numbered apps get a Containers entry, so half the bundles lack that location.
        if (a % 2)
            files(lib + QStringLiteral("/Containers/") + id + QStringLiteral("/Data"), 10, random, buffer.data());
        files(lib + QStringLiteral("/Saved Application State/") + id + QStringLiteral(".savedState"), 2, random,
              buffer.data());
        // These cache folders carry names that match no bundle identifier or name.
        files(lib + QStringLiteral("/Caches/unrelated%1").arg(a), 5, random, buffer.data());
    }
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QString root = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("/tmp/halvery-bench-apps");
    // The marker is written only after generate returns. An interrupted generation therefore
    // leaves no marker, and the next start wipes root and builds the fixture again.
    const QString marker = root + QStringLiteral("/generated-v1");
    if (!QFile::exists(marker)) {
        QDir(root).removeRecursively();
        generate(root);
        QFile m(marker);
        m.open(QIODevice::WriteOnly);
    }
    const QString apps = root + QStringLiteral("/Applications");
    const QString home = root + QStringLiteral("/home");
    // Set before any scan runs, so the Library walked is the fixture's and not the user's.
    qputenv("HOME", QFile::encodeName(home)); // the Library folders are read under HOME

    const int runs = 5;
    std::vector<double> scans, walks, dus;
    qsizetype mapped = 0;
    qint64 total = 0;
    const QString du = tool("du");
    // Runs runs + 1 rounds and drops round 0, so each median covers 5 rounds on a warm cache.
    for (int i = 0; i < runs + 1; ++i) { // the first round warms the cache
        QList<AppStorage> result;
        const double scan = seconds([&] {
            // Lists the bundles under the fixture's Applications folder, then maps their storage
            // locations with an empty second argument.
            result = AppStorageScanner::mapLocations(AppStorageScanner::installedApps({apps}), {});
        });
        const double walk = seconds([&] {
            walker::allocatedSize(apps);
            walker::allocatedSize(home + QStringLiteral("/Library"));
        });
        // When du is not found its time is 0 and no du ratio is printed. -B1 makes du count in
        // bytes.
        const double duTime = du.isEmpty() ? 0 : runTool(du, {QStringLiteral("-s"), QStringLiteral("-B1"), apps, home + QStringLiteral("/Library")}, false).seconds;
        if (i == 0)
            continue;
        scans.push_back(scan);
        walks.push_back(walk);
        dus.push_back(duTime);
        // Overwritten every round, so the printed app count and byte total come from the last
        // round.
        mapped = result.size();
        total = 0;
        for (const auto &a : result)
            total += a.totalBytes;
    }
    std::printf("\napplication storage scan: %lld apps, %lld bytes, median of %d runs %.3f s\n",
                static_cast<long long>(mapped), static_cast<long long>(total), runs, median(scans));
    printRatio("one walk of the same folders", median(scans), median(walks));
    if (!du.isEmpty())
        printRatio("du -s -B1 of the same folders", median(scans), median(dus));
    return 0;
}
