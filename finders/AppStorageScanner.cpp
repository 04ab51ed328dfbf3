/*
 * Finds the application bundles directly inside the given folders, reads each one's Info.plist for
 * its identifier and names, then assigns entries of seven Library folders to apps by those names
 * and measures everything. scan runs the two steps in order on the work pool, checks after each
 * wait that the scanner still exists, then sorts the apps by total and hands them to the model.
 * Progress text from the second step goes through m_progress, which is started before the work and
 * finished before the results are published. Sizes come from a one-thread walk that is redone with
 * several threads once an item proves to hold many folders.
 */
#include "finders/AppStorageScanner.h"
#include "core/WorkPool.h"

#include "core/FileWalker.h"
#include "core/PackageNames.h"
#include "finders/ParallelFor.h"
#include "core/PropertyList.h"
#include "platform/FileSystem.h"
#include "platform/Paths.h"

#include <QFile>
#include <QPointer>
#include <QtConcurrent/QtConcurrent>

#include <QCoro/QCoroFuture>

#include <algorithm>

namespace {

// "aa.bb.Writer.plist" -> "aa.bb.Writer"; a leading dot is not an extension.
QString withoutExtension(const QString &name)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot > 0 ? name.left(dot) : name;
}

// The names an application is matched by, lower-cased once per scan.
struct Matcher
{
    // Absent when the bundle has no identifier; matching then falls back to the name variants even
    // in sources that match by identifier.
    std::optional<QString> identifier;
    QStringList variants;

    explicit Matcher(const AppStorageScanner::InstalledApp &app)
    {
        if (app.bundleIdentifier)
            identifier = app.bundleIdentifier->toLower();
        for (const QString &variant : app.nameVariants)
            variants << variant.toLower();
    }

    // `entryName` must already be lower-cased, as entryName() returns it; only the stored names
    // are lower-cased here.
    bool matches(const QString &entryName, bool matchByID) const
    {
        if (matchByID && identifier) {
            // The identifier decides alone here; no "." boundary is needed.
            return entryName.startsWith(*identifier);
        }
        for (const QString &v : variants) {
            if (entryName == v)
                return true;
            // A variant matches the whole name or a prefix ending at a dot: "writer" matches
            // "writer" and "writer.savedstate" but not "writers".
            if (entryName.size() > v.size() && entryName.startsWith(v) && entryName.at(v.size()) == QLatin1Char('.'))
                return true;
        }
        return false;
    }
};

// Sizes of several items, measured side by side.
std::vector<qint64> sizesOf(const QList<QByteArray> &paths)
{
    // Every slot starts at 0 and each index is written by one call only, so the slots need no
    // locking; the second lambda argument is ignored.
    std::vector<qint64> sizes(size_t(paths.size()), 0);
    parallel::forEach(sizes.size(), [&](size_t i, int) { sizes[i] = AppStorageScanner::allocatedSize(paths[qsizetype(i)]); });
    return sizes;
}

// The entry `name` of the folder `folder`, both as the file system's bytes.
QByteArray rawPathIn(const QByteArray &folder, const QByteArray &name)
{
    // Keeps a single slash when the folder already ends with one: "/" and "x" give "/x".
    return folder.endsWith('/') ? folder + name : folder + '/' + name;
}

} // namespace

AppStorageScanner::AppStorageScanner(QObject *parent)
    : AppStorageScanner(defaultApplicationFolders(), parent)
{
}

AppStorageScanner::AppStorageScanner(QStringList applicationFolders, QObject *parent)
    : QObject(parent)
    , m_folders(std::move(applicationFolders))
    , m_appModel(GadgetListModel::create<AppStorage>(this))
{
}

QStringList AppStorageScanner::defaultApplicationFolders()
{
    return {QStringLiteral("/Applications"), QStringLiteral("/Applications/Utilities"),
            platform::appendPath(platform::homePath(), QStringLiteral("Applications"))};
}

QList<AppStorageScanner::Source> AppStorageScanner::sources(const QString &home)
{
    using K = AppStorage::Kind;
    const auto at = [&home](const char *rel) { return platform::appendPath(home, QLatin1String(rel)); };
    // The third field is matchByID: in Containers, Group Containers, Preferences and Saved
    // Application State an app with an identifier is matched by identifier prefix alone; the other
    // three folders match by name variants.
    return {
        {at("Library/Application Support"), K::applicationSupport, false},
        {at("Library/Caches"), K::cache, false},
        {at("Library/Containers"), K::container, true},
        {at("Library/Group Containers"), K::groupContainer, true},
        {at("Library/Logs"), K::logs, false},
        {at("Library/Preferences"), K::preferences, true},
        {at("Library/Saved Application State"), K::savedState, true},
    };
}

bool AppStorageScanner::InstalledApp::matches(const QString &entryName, bool matchByID) const
{
    // Builds a Matcher, and so lower-cases every name, on each call; mapLocations builds one per
    // app per scan instead.
    return Matcher(*this).matches(entryName, matchByID);
}

// "Writer.savedState" gives "writer" and "aa.bb.Writer.plist" gives "aa.bb.writer".
QString AppStorageScanner::entryName(const QString &fileName) { return withoutExtension(fileName).toLower(); }

AppStorageScanner::InstalledApp AppStorageScanner::readInstalledApp(const QString &bundlePath)
{
    return readInstalledApp(QFile::encodeName(bundlePath));
}

AppStorageScanner::InstalledApp AppStorageScanner::readInstalledApp(const QByteArray &rawBundlePath)
{
    InstalledApp app;
    app.rawBundlePath = rawBundlePath;
    app.bundleURL = QFile::decodeName(rawBundlePath);
    const QString fileName = app.bundleURL.section(QLatin1Char('/'), -1);
    const QString baseName = withoutExtension(fileName);
    // When the plist cannot be read, every key reads as absent and the display name falls back to
    // the bundle's base name.
    const auto info = PropertyList::readDictionaryTexts(rawBundlePath + "/Contents/Info.plist");
    const auto text = [&info](const char *key) -> std::optional<QString> {
        if (!info)
            return std::nullopt;
        const auto it = info->constFind(QLatin1String(key));
        if (it == info->constEnd())
            return std::nullopt;
        return *it;
    };
    app.bundleIdentifier = text("CFBundleIdentifier");
    // Display name, then bundle name, then the file name without ".app":
    // "/Applications/Writer.app" with neither key gives "Writer".
    app.displayName = text("CFBundleDisplayName").value_or(text("CFBundleName").value_or(baseName));

    // The duplicate check is case-sensitive, so "Writer" and "writer" are both kept; Matcher
    // lower-cases both, so the extra entry changes no match.
    const auto add = [&app](const QString &variant) {
        if (!app.nameVariants.contains(variant))
            app.nameVariants.append(variant);
    };
    add(app.displayName);
    add(baseName);
    if (app.bundleIdentifier) {
        add(*app.bundleIdentifier);
        // The identifier's last part, "Writer" for "aa.bb.Writer", is added as one more name to
        // match.
        const QStringList parts = app.bundleIdentifier->split(QLatin1Char('.'), Qt::SkipEmptyParts);
        if (!parts.isEmpty())
            add(parts.last());
    }
    return app;
}

QList<AppStorageScanner::InstalledApp> AppStorageScanner::installedApps(const QStringList &folders)
{
    QList<InstalledApp> apps;
    for (const QString &folder : folders) {
        const QByteArray rawFolder = QFile::encodeName(folder);
        const auto names = platform::fs::listRawNames(rawFolder, false);
        // A folder that cannot be listed is skipped and contributes no apps.
        if (!names)
            continue;
        for (const QByteArray &name : *names) {
            const qsizetype dot = name.lastIndexOf('.');
            // A name that is only ".app" and any extension in other letter case, such as
            // "Writer.APP", are skipped.
            if (dot <= 0 || name.mid(dot + 1) != "app")
                continue;
            apps.append(readInstalledApp(rawPathIn(rawFolder, name)));
        }
    }
    return apps;
}

qint64 AppStorageScanner::allocatedSize(const QString &path) { return allocatedSize(QFile::encodeName(path)); }

qint64 AppStorageScanner::allocatedSize(const QByteArray &path)
{
    // Most items are small and measure fastest on one thread (no threads to start);
    // one that turns out to hold many folders is measured again with several.
    int folders = 0;
    bool large = false;
    const qint64 quick = walker::allocatedSize(path, 1, [&](std::string_view name) {
        // Past kQuickFolders names the callback answers true for every later one, as for a
        // package, and marks the item large so the quick figure is thrown away.
        if (large || ++folders > kQuickFolders) {
            large = true;
            return true;
        }
        return packages::isPackageName(name);
    });
    if (!large)
        return quick;
    return walker::allocatedSize(path, 0, [](std::string_view name) { return packages::isPackageName(name); });
}

QList<AppStorage> AppStorageScanner::mapLocations(const QList<InstalledApp> &apps,
                                                   const std::function<void(const QString &)> &progress)
{
    struct Record
    {
        InstalledApp app;
        QList<AppStorage::Location> locations;
        qint64 total = 0;
    };
    QList<Record> records;
    // Maps an app's key to its record's index, so a duplicate key reuses the slot where it was
    // first seen.
    QHash<QString, qsizetype> byKey;

    QList<QByteArray> bundles;
    for (const InstalledApp &app : apps)
        bundles << app.rawBundlePath;
    const std::vector<qint64> bundleSizes = sizesOf(bundles);
    for (qsizetype i = 0; i < apps.size(); ++i) {
        const InstalledApp &app = apps[i];
        const qint64 bytes = bundleSizes[size_t(i)];
        // The bundle itself is each record's first location and starts its total.
        Record record{app,
                      {{QUuid::createUuid(), app.bundleURL, AppStorage::Kind::appBundle, bytes, app.rawBundlePath}},
                      bytes};
        const auto it = byKey.constFind(app.key());
        if (it != byKey.constEnd()) {
            // Two bundles with the same identifier in different folders keep one record, holding
            // the later bundle, in the earlier one's slot.
            records[*it] = std::move(record); // a later bundle with the same key wins
        } else {
            byKey.insert(app.key(), records.size());
            records.append(std::move(record));
        }
    }

    std::vector<Matcher> matchers;
    for (const InstalledApp &app : apps)
        matchers.emplace_back(app);
    for (const Source &source : sources(platform::homePath())) {
        // Reports each folder by its last component, such as "Scanning Caches…".
        if (progress)
            progress(QStringLiteral("Scanning ") + source.url.section(QLatin1Char('/'), -1) + QStringLiteral("…"));
        const QByteArray rawSource = QFile::encodeName(source.url);
        const auto names = platform::fs::listRawNames(rawSource, true);
        if (!names)
            continue;
        QList<QByteArray> entries;
        QList<qsizetype> owners; // the record each entry belongs to
        for (const QByteArray &name : *names) {
            // Matched by its text: a name that is not UTF-8 still matches on the rest.
            const QString entry = entryName(QFile::decodeName(name));
            // The first matching app in `apps` order takes the entry, so no entry is counted
            // twice.
            const auto owner = std::find_if(matchers.begin(), matchers.end(),
                                            [&](const Matcher &m) { return m.matches(entry, source.matchByID); });
            if (owner == matchers.end())
                continue;
            entries << rawPathIn(rawSource, name);
            // Owners are found through the key, so entries matched by a replaced duplicate still
            // land in the surviving record.
            owners << byKey.value(apps[owner - matchers.begin()].key());
        }
        // All of a folder's matched entries are measured together, after its names have been
        // matched.
        const std::vector<qint64> sizes = sizesOf(entries);
        for (qsizetype i = 0; i < entries.size(); ++i) {
            Record &record = records[owners[i]];
            record.locations.append(
                {QUuid::createUuid(), QFile::decodeName(entries[i]), source.kind, sizes[size_t(i)], entries[i]});
            record.total += sizes[size_t(i)];
        }
    }

    QList<AppStorage> result;
    for (Record &record : records) {
        // Drops apps whose bundle measured 0 bytes and that matched no Library entry.
        if (record.total < 1)
            continue;
        // Stable, so locations of equal size keep the order they were found in, bundle first.
        std::stable_sort(record.locations.begin(), record.locations.end(),
                         [](const auto &a, const auto &b) { return a.bytes > b.bytes; });
        AppStorage app;
        app.id = record.app.key();
        app.displayName = record.app.displayName;
        app.bundleIdentifier = record.app.bundleIdentifier;
        app.appBundleURL = record.app.bundleURL;
        app.totalBytes = record.total;
        app.locations = std::move(record.locations);
        result.append(std::move(app));
    }
    return result;
}

void AppStorageScanner::startScan() { scan(); }

QCoro::Task<> AppStorageScanner::scan()
{
    // A second call returns while a scan runs, leaving the first scan's state alone.
    if (m_isScanning)
        co_return;
    setScanning(true);
    setScanProgress(QStringLiteral("Reading installed apps…"));
    // The scanner can be destroyed while work runs; after each wait this guard returns before any
    // member is touched.
    QPointer<AppStorageScanner> self(this);
    // mapLocations reports through the function that start returns, not through setScanProgress
    // directly.
    const auto progress = m_progress.start(this, [this](const QString &text) { setScanProgress(text); });

    // QtConcurrent::run copies its arguments, so the worker holds its own copy of m_folders.
    const QList<InstalledApp> installed = co_await QtConcurrent::run(workPool(), &AppStorageScanner::installedApps, m_folders);
    if (!self)
        co_return;
    setScanProgress(QStringLiteral("Mapping storage locations…"));

    QList<AppStorage> mapped = co_await QtConcurrent::run(workPool(), &AppStorageScanner::mapLocations, installed, progress);
    if (!self)
        co_return;
    m_progress.finish();
    // Stable, so apps with equal totals keep the order their bundles were first met in.
    std::stable_sort(mapped.begin(), mapped.end(),
                     [](const AppStorage &a, const AppStorage &b) { return a.totalBytes > b.totalBytes; });
    m_apps = std::move(mapped);
    m_appModel->setItems(m_apps, [](const AppStorage &app) { return app.id; });
    emit appsChanged();
    // "Done" is set while isScanning is still true, so a screen that watches isScanning sees the
    // final text before the scan ends.
    setScanProgress(QStringLiteral("Done"));
    setScanning(false);
}

void AppStorageScanner::setScanning(bool scanning)
{
    // Setting the current value emits nothing; setScanProgress follows the same rule.
    if (m_isScanning == scanning)
        return;
    m_isScanning = scanning;
    emit isScanningChanged();
}

void AppStorageScanner::setScanProgress(const QString &text)
{
    if (m_scanProgress == text)
        return;
    m_scanProgress = text;
    emit scanProgressChanged();
}
