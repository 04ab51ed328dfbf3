/*
 * Finds large folders in the home folder that could be moved to another drive. analyze measures a
 * fixed list of home-relative candidates on a worker thread. It keeps those that exist, are not
 * reached through a symbolic link and allocate at least the minimum size. It then sorts them
 * largest first and publishes them, which suggestionList exposes as a variant list. isAnalyzing is
 * true from the start of analyze until the results are stored.
 */
#include "smartscan/MoveSuggestions.h"

#include "core/FileWalker.h"
#include "core/VariantList.h"
#include "platform/FileSystem.h"
#include "platform/Paths.h"

#include <QCoro/QCoroFuture>
#include <QHash>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>

namespace {
// True when the row's location, or a folder between the home folder and it, is a link.
bool liesBehindLink(const QString &home, const QString &relative)
{
    // Example: the relative path "a/b/c" checks home/a, then home/a/b, then home/a/b/c, so a link
    // at any level is found.
    QString path = home;
    for (const QString &part : relative.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        path += QLatin1Char('/') + part;
        if (platform::fs::isSymlink(path))
            return true;
    }
    return false;
}
} // namespace

MoveSuggestions::MoveSuggestions(QObject *parent)
    : QObject(parent)
{
}

const QList<MoveSuggestions::Candidate> &MoveSuggestions::candidates()
{
    static const QList<Candidate> rows = {
        {QStringLiteral("Library/Developer/CoreSimulator/Devices"), QStringLiteral("iOS simulators")},
        {QStringLiteral("Library/Developer/Xcode/DerivedData"), QStringLiteral("Xcode build data")},
        {QStringLiteral("Library/Developer/Xcode/Archives"), QStringLiteral("Xcode archives")},
        {QStringLiteral("Library/Developer/Xcode/iOS DeviceSupport"), QStringLiteral("iOS device symbols")},
        {QStringLiteral("Library/Application Support/Adobe/Common/Media Cache"), QStringLiteral("Adobe Media Cache")},
        {QStringLiteral("Library/Application Support/Adobe/Common/Media Cache Files"),
         QStringLiteral("Adobe Media Cache Files")},
        {QStringLiteral(".gradle/caches"), QStringLiteral("Gradle caches")},
        {QStringLiteral(".android/avd"), QStringLiteral("Android emulators")},
        {QStringLiteral("AndroidSDK"), QStringLiteral("Android SDK")},
    };
    return rows;
}

QVariantList MoveSuggestions::suggestionList() const { return toVariantList(m_suggestions); }

void MoveSuggestions::setAnalyzing(bool analyzing)
{
    if (m_isAnalyzing == analyzing)
        return;
    m_isAnalyzing = analyzing;
    emit isAnalyzingChanged();
}

QCoro::Task<void> MoveSuggestions::analyze()
{
    QPointer<MoveSuggestions> self(this);
    setAnalyzing(true);
    // The candidates, the home path and the minimum are handed to the worker as arguments, and the
    // measuring code shown reads no member of this object.
    QList<Suggestion> found = co_await QtConcurrent::run(&MoveSuggestions::measure, candidates(),
                                                         platform::homePath(), minimumBytes);
    // If this object went away during the walk, the results are dropped.
    if (!self)
        co_return;
    // The stable sort keeps the candidate-list order among folders of equal size.
    std::stable_sort(found.begin(), found.end(),
                     [](const Suggestion &a, const Suggestion &b) { return a.bytes > b.bytes; });
    m_suggestions = std::move(found);
    emit suggestionsChanged();
    setAnalyzing(false);
}

QList<MoveSuggestions::Suggestion> MoveSuggestions::measure(const QList<Candidate> &candidates, const QString &home,
                                                            qint64 minBytes)
{
    QList<Suggestion> result;
    for (const Candidate &row : candidates) {
        const QString url = platform::appendPath(home, row.path);
        // A link whose target is gone counts as missing.
        if (!platform::fs::existsFollow(url))
            continue;
        // A folder already replaced by a link (moved to a drive), or lying behind a
        // link inside the home folder, is not on this disk to be moved.
        if (liesBehindLink(home, row.path))
            continue;
        const qint64 bytes = allocatedSize(url);
        // Folders under the minimum are dropped here. Each kept row gets a fresh id, so repeated
        // analyses give new ids even for the same folder.
        if (bytes >= minBytes)
            result << Suggestion{QUuid::createUuid(), url, bytes, row.label};
    }
    return result;
}

qint64 MoveSuggestions::allocatedSize(const QString &path) { return walker::allocatedSize(path); }

// Hashes every field, so two suggestions that differ only in their id usually hash differently.
size_t qHash(const MoveSuggestion &s, size_t seed)
{
    return qHashMulti(seed, s.id, s.url, s.bytes, s.category);
}
