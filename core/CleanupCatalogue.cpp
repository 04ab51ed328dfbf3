/*
 * Holds a fixed table of cache folders whose contents regenerate by themselves, grouped into six
 * personas, and turns its enums to and from their stored text. The table is built once on first
 * use and indexed by the numeric value of CleanupProfile, so the text arrays below must stay in
 * enum declaration order. A target's path resolves against the home folder, and contentFolders
 * narrows two scopes to folders found deeper inside, either by a depth-limited walk or by listing
 * one folder. Several personas list the same location, so uniqueByLocation keeps only the first
 * row for each resolved path when all personas are merged.
 */
#include "core/CleanupCatalogue.h"

#include "core/FileWalker.h"
#include "core/RawValues.h"
#include "platform/FileSystem.h"
#include "platform/Paths.h"
#include "platform/PlatformWords.h"

#include <QSet>
#include <array>
#include <mutex>

namespace {
// Each position matches the enum case of the same index, and each text is the raw value that
// toString writes and the parse functions accept.
constexpr std::array<const char *, 3> kSafety = {"safe", "caution", "advanced"};
constexpr std::array<const char *, 6> kProfiles = {"iosDeveloper", "androidDeveloper", "adobeCreative",
                                                   "videoEditor",  "webDeveloper",     "generalUser"};
// The last one is "Everyday " followed by the machine's name (see displayName).
constexpr std::array<const char *, 6> kDisplayNames = {"iOS Developer", "Android Developer", "Adobe Creative",
                                                       "Video Editor",  "Web Developer",     "Everyday "};

using S = SafetyLevel;
using Scope = CleanupTarget::Scope;

// Converts the UTF-8 literals of one table row into a target; rows that omit the scope empty their
// whole folder.
CleanupTarget row(const char *id, const char *name, const char *description, const char *icon, const char *path,
                  SafetyLevel safety, Scope scope = Scope::wholeFolder)
{
    return CleanupTarget{QString::fromUtf8(id),   QString::fromUtf8(name), QString::fromUtf8(description),
                         QString::fromUtf8(icon), QString::fromUtf8(path), safety,
                         scope};
}

// Built on first call as a function-local static, so initialisation happens once even with
// concurrent callers, and the returned reference stays valid for the life of the program. Index i
// holds the rows of the CleanupProfile whose value is i.
const std::array<QList<CleanupTarget>, 6> &catalogue()
{
    // Locations repeat across personas (adobe.media and premiere.media share one path) and also
    // nest (Library/Caches/Adobe holds Library/Caches/Adobe/Bridge). Deduplication compares exact
    // resolved paths, so repeated paths collapse but nested ones stay as separate rows.
    static const std::array<QList<CleanupTarget>, 6> rows = {
        QList<CleanupTarget>{
            row("ios.derived", "Xcode DerivedData",
                "Build artifacts and module caches. Rebuilt automatically on next Xcode build.", "hammer.fill",
                "Library/Developer/Xcode/DerivedData", S::safe),
            row("ios.archives", "Xcode Archives",
                "Old app archives. Delete only if you no longer need to symbolicate crashes from past releases.",
                "shippingbox.fill", "Library/Developer/Xcode/Archives", S::advanced),
            row("ios.devicesupport", "iOS Device Support",
                "Symbols for physical devices you've connected. Re-downloaded automatically when you reconnect.",
                "iphone", "Library/Developer/Xcode/iOS DeviceSupport", S::safe),
            row("ios.watchsupport", "watchOS Device Support",
                "Same as iOS Device Support but for Apple Watch hardware.", "applewatch",
                "Library/Developer/Xcode/watchOS DeviceSupport", S::safe),
            row("ios.coresim", "CoreSimulator caches",
                "Simulator caches (not the simulator data — just the cache shell). Rebuilt on next launch.",
                "iphone.gen3.circle.fill", "Library/Developer/CoreSimulator/Caches", S::safe),
            row("ios.pods", "CocoaPods cache",
                "Downloaded podspecs and Pod source archives. Re-fetched on next `pod install`.", "shippingbox",
                "Library/Caches/CocoaPods", S::safe),
        },
        QList<CleanupTarget>{
            row("android.gradle", "Gradle build caches",
                "Gradle's global build cache across all your projects. Rebuilt automatically.", "shippingbox.fill",
                ".gradle/caches", S::safe),
            row("android.gradle.daemon", "Gradle daemon logs",
                "Logs from previous Gradle daemon runs. Pure diagnostic, safe to remove.", "doc.text", ".gradle/daemon",
                S::safe),
            row("android.avd", "Android Virtual Device snapshots",
                "AVD snapshot images (the `snapshots/` folder inside each emulator). Recreated on next boot.",
                "candybarphone", ".android/avd", S::caution, Scope::avdSnapshots),
            row("android.studio", "Android Studio caches", "IDE caches — indexing data, log files. Android Studio rebuilds them.",
                "hammer", "Library/Caches/Google", S::safe),
        },
        QList<CleanupTarget>{
            row("adobe.media", "Adobe Media Cache",
                "Cached preview files for Premiere / After Effects / Audition. Notorious for ballooning silently.",
                "film.stack", "Library/Application Support/Adobe/Common/Media Cache", S::safe),
            row("adobe.media.files", "Adobe Media Cache Files", "The companion CFA/PEK preview files Premiere generates.",
                "film.stack", "Library/Application Support/Adobe/Common/Media Cache Files", S::safe),
            row("adobe.cameraraw", "Camera Raw cache",
                "Lightroom / Photoshop preview cache for raw photos. Rebuilt on next use.", "camera",
                "Library/Caches/Adobe Camera Raw", S::safe),
            row("adobe.bridge", "Bridge thumbnail cache",
                "Adobe Bridge thumbnail and preview caches. Rebuilt automatically.", "photo.on.rectangle",
                "Library/Caches/Adobe/Bridge", S::safe),
            row("adobe.caches", "Other Adobe app caches",
                "All other Adobe app caches (Illustrator, InDesign, etc.). Apps rebuild as needed.", "paintbrush",
                "Library/Caches/Adobe", S::safe),
        },
        QList<CleanupTarget>{
            row("fcp.render", "Final Cut Pro render files",
                "Rendered preview files. Final Cut regenerates them on demand.", "film",
                "Movies/Final Cut Library.fcpbundle", S::advanced, Scope::renderFilesInBundle),
            row("premiere.media", "Premiere Pro Media Cache",
                "Same as the Adobe Media Cache — included for video-only workflows.", "film.stack",
                "Library/Application Support/Adobe/Common/Media Cache", S::safe),
            row("davinci.cache", "DaVinci Resolve cache", "Render and optimized-media caches. Rebuilt on next playback.",
                "wand.and.rays", "Movies/DaVinci Resolve", S::advanced),
        },
        QList<CleanupTarget>{
            row("web.npm", "npm cache", "npm's global package download cache. Re-fetched as needed.", "shippingbox",
                ".npm", S::safe),
            row("web.yarn", "Yarn cache", "Yarn's global package cache.", "shippingbox", "Library/Caches/Yarn", S::safe),
            row("web.pnpm", "pnpm store", "pnpm's content-addressable store. Re-fetched as needed.", "shippingbox",
                "Library/pnpm/store", S::safe),
            row("web.brew", "Homebrew cache",
                "Downloaded bottles + sources. `brew cleanup` runs this; we expose it here too.", "mug.fill",
                "Library/Caches/Homebrew", S::safe),
        },
        QList<CleanupTarget>{
            row("user.chrome", "Chrome cache", "Chrome's HTTP cache. Re-downloaded as you browse.", "globe",
                "Library/Caches/Google/Chrome", S::safe),
            row("user.safari", "Safari cache", "Safari's web cache.", "safari", "Library/Caches/com.apple.Safari", S::safe),
            row("user.firefox", "Firefox cache", "Firefox's cache.", "globe", "Library/Caches/Firefox", S::safe),
            row("user.mail", "Mail downloads",
                "Email attachments Mail downloaded for preview. Mail re-downloads when needed.", "envelope",
                "Library/Containers/com.apple.mail/Data/Library/Mail Downloads", S::safe),
            row("user.quicklook", "Quick Look thumbnails",
                "Cached file previews. Rebuilt the first time you preview each file.", "eye",
                "Library/Caches/com.apple.QuickLook.thumbnailcache", S::safe),
        },
    };
    return rows;
}

// "Render Files" folders inside a video library bundle (libraries hold events,
// events hold their render folders); never through a link.
QStringList renderFolders(const QString &bundle)
{
    QStringList found;
    // The visitor may run on several threads at once, so every append to found is made under this
    // lock.
    std::mutex m;
    walker::Options o;
    o.maxDepth = 4;
    walker::walk(bundle, o, [&](const walker::Entry &e) {
        if (e.kind == walker::Kind::Directory && e.name == "Render Files") {
            std::lock_guard lock(m);
            found << e.path();
            // Skipping the children of a match stops a "Render Files" folder nested inside another
            // one from being listed twice.
            return walker::Visit::SkipChildren;
        }
        return walker::Visit::Continue;
    });
    // Threads append in no fixed order, so sorting gives callers a stable list.
    found.sort();
    return found;
}

// The "snapshots" folder of each *.avd inside the virtual-device folder.
QStringList avdSnapshotFolders(const QString &avdRoot)
{
    QStringList found;
    const auto names = platform::fs::listNames(avdRoot, true);
    // An unreadable or missing folder yields an empty list rather than an error.
    if (!names)
        return found;
    for (const QString &name : *names) {
        if (!name.endsWith(QLatin1String(".avd")))
            continue;
        const QString avd = avdRoot + QLatin1Char('/') + name;
        const QString snapshots = avd + QStringLiteral("/snapshots");
        // A snapshots folder is listed only when both it and its .avd parent pass isRealDirectory;
        // names that merely end in ".avd" are not enough.
        if (platform::fs::isRealDirectory(avd) && platform::fs::isRealDirectory(snapshots))
            found << snapshots;
    }
    return found;
}
} // namespace

QString toString(SafetyLevel level) { return rawvalues::text(kSafety, level); }

std::optional<SafetyLevel> safetyLevelFromString(const QString &raw)
{
    return rawvalues::parse<SafetyLevel>(kSafety, raw);
}

// An absolute path is returned unchanged; any other path is joined to the home folder, so ".npm"
// becomes the home folder followed by "/.npm".
QString CleanupTarget::resolvedURL() const
{
    if (path.startsWith(QLatin1Char('/')))
        return path;
    return platform::appendPath(platform::homePath(), path);
}

QStringList CleanupTarget::contentFolders() const
{
    const QString location = resolvedURL();
    switch (scope) {
    case Scope::wholeFolder:
        return {location};
    case Scope::renderFilesInBundle:
        // A missing or non-directory location gives no folders, so nothing is measured or emptied
        // for the target.
        return platform::fs::isRealDirectory(location) ? renderFolders(location) : QStringList{};
    case Scope::avdSnapshots:
        return platform::fs::isRealDirectory(location) ? avdSnapshotFolders(location) : QStringList{};
    }
    // Reached only for a scope value outside the declared cases, which yields no folders.
    return {};
}

// Mixes in every field that the defaulted operator== compares, so equal targets hash alike; safety
// is mixed in through its text and scope through its integer.
size_t qHash(const CleanupTarget &t, size_t seed)
{
    QtPrivate::QHashCombine combine;
    for (const QString *s : {&t.id, &t.name, &t.description, &t.icon, &t.path})
        seed = combine(seed, *s);
    seed = combine(seed, toString(t.safety));
    return combine(seed, int(t.scope));
}

QString toString(CleanupProfile profile) { return rawvalues::text(kProfiles, profile); }

std::optional<CleanupProfile> cleanupProfileFromString(const QString &raw)
{
    return rawvalues::parse<CleanupProfile>(kProfiles, raw);
}

QList<CleanupProfile> allCleanupProfiles() { return rawvalues::all<CleanupProfile>(kProfiles); }

// Only generalUser gets a suffix: its stored text "Everyday " is followed by the platform's word
// for the machine, passed through sentenceStart.
QString displayName(CleanupProfile profile)
{
    const QString name = QString::fromUtf8(kDisplayNames[size_t(profile)]);
    if (profile == CleanupProfile::generalUser)
        return name + platform::sentenceStart(platform::PlatformWords::current().machine);
    return name;
}

// No range check: the profile must be one of the six declared cases.
const QList<CleanupTarget> &targets(CleanupProfile profile) { return catalogue()[size_t(profile)]; }

// Searches the personas in declaration order and returns a copy of the first row with a matching
// id; an unknown or empty id gives none.
std::optional<CleanupTarget> catalogueTarget(const QString &id)
{
    for (const auto &rows : catalogue())
        for (const CleanupTarget &t : rows)
            if (t.id == id)
                return t;
    return std::nullopt;
}

// Runs in one pass, with the set holding each resolved location already taken, so the output keeps
// the input order and its first occurrence of each path.
QList<CleanupTarget> uniqueByLocation(const QList<CleanupTarget> &targets)
{
    QList<CleanupTarget> result;
    QSet<QString> seen;
    for (const auto &t : targets) {
        const QString location = t.resolvedURL();
        if (seen.contains(location))
            continue;
        seen.insert(location);
        result << t;
    }
    return result;
}

// Concatenates all six personas in enum order before deduplicating, so premiere.media, whose path
// equals adobe.media's, is dropped and the adobeCreative row wins.
QList<CleanupTarget> uniqueCatalogueTargets()
{
    QList<CleanupTarget> all;
    for (CleanupProfile p : allCleanupProfiles())
        all += targets(p);
    return uniqueByLocation(all);
}
