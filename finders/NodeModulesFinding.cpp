#include "finders/NodeModulesFinding.h"

#include "core/FileWalker.h"
#include "platform/DeepPath.h"
#include "platform/FileSystem.h"
#include "platform/Paths.h"

#include <QFile>
#include <QHashFunctions>
#include <QSet>
#include <QtConcurrent>

#include <algorithm>
#include <mutex>
#include <sys/stat.h>
#include <vector>

size_t qHash(const NodeModulesFinding &f, size_t seed)
{
    return qHashMulti(seed, f.url, f.bytes, f.projectName, f.projectLastUsed.has_value(),
                      f.projectLastUsed ? f.projectLastUsed->toMSecsSinceEpoch() : 0, f.rawPath);
}

namespace nodemodules {

namespace {

// Orders paths as a depth-first walk meets them: component by component, so that
// "a/b" comes before "a-b" ('/' sorts before every other byte).
bool walkOrderLess(const QByteArray &a, const QByteArray &b)
{
    const qsizetype n = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i) {
        const auto ca = uchar(a.at(i)), cb = uchar(b.at(i));
        if (ca == cb)
            continue;
        if (ca == '/')
            return true;
        if (cb == '/')
            return false;
        return ca < cb;
    }
    return a.size() < b.size();
}

} // namespace

QStringList searchRootNames()
{
    return {QStringLiteral("Documents"), QStringLiteral("Desktop"), QStringLiteral("Developer"),
            QStringLiteral("Projects"),  QStringLiteral("dev"),     QStringLiteral("code"),
            QStringLiteral("work")};
}

QStringList searchRoots(const QString &home)
{
    QStringList roots;
    for (const QString &name : searchRootNames()) {
        // "~/projects" is as much a root as "~/Projects"; both, where both are there.
        for (const QString &path : platform::fs::childrenNamedIgnoringCase(home, name)) {
            // Found paths are real paths: deleting one later refuses a link anywhere on it.
            const QString real = platform::fs::realFolderPath(path);
            if (!real.isEmpty() && !roots.contains(real))
                roots << real;
        }
    }
    return roots;
}

QList<NodeModulesFinding> locate(const QStringList &roots)
{
    QList<NodeModulesFinding> all;
    QSet<QByteArray> seen;
    for (const QString &root : roots) {
        std::mutex lock;
        QList<NodeModulesFinding> found;
        walker::Options options;
        options.skipHidden = true;
        options.maxDepth = kSearchDepthLimit - 1;
        walker::walk(root, options, [&](const walker::Entry &e) {
            // Links are reported as links, never as folders, so none is followed.
            if (e.kind != walker::Kind::Directory || e.name != "node_modules")
                return walker::Visit::Continue;
            NodeModulesFinding f;
            f.rawPath = QByteArray::fromStdString(e.rawPath());
            f.url = QFile::decodeName(f.rawPath);
            f.device = e.device;
            f.inode = e.inode;
            std::lock_guard guard(lock);
            found << f;
            return walker::Visit::SkipChildren; // nested node_modules count towards this one
        });
        // The walk runs on several threads: give the results a stable order.
        std::sort(found.begin(), found.end(),
                  [](const NodeModulesFinding &a, const NodeModulesFinding &b) { return walkOrderLess(a.rawPath, b.rawPath); });
        // Roots may nest (one leading inside another): a folder is reported once.
        for (const NodeModulesFinding &f : std::as_const(found)) {
            if (!seen.contains(f.rawPath)) {
                seen.insert(f.rawPath);
                all << f;
            }
        }
    }
    return all;
}

qint64 folderSize(const QString &path, int threads) { return folderSize(QFile::encodeName(path), threads); }

qint64 folderSize(const QByteArray &rawPath, int threads)
{
    struct stat st;
    if (platform::deep::lstat(rawPath, st) != 0 || !S_ISDIR(st.st_mode))
        return 0;
    return walker::allocatedSize(rawPath, threads, {});
}

std::optional<QDateTime> lastProjectActivity(const QString &projectFolder)
{
    return lastProjectActivity(QFile::encodeName(projectFolder));
}

std::optional<QDateTime> lastProjectActivity(const QByteArray &projectFolder)
{
    std::mutex lock;
    qint64 newest = 0;
    bool any = false;
    walker::Options options;
    options.skipHidden = true;
    options.maxDepth = kActivityDepth;
    options.threads = 1; // three levels of one project: too little to share out
    walker::walk(projectFolder, options, [&](const walker::Entry &e) {
        if (e.name == "node_modules")
            return walker::Visit::SkipChildren;
        if (e.kind == walker::Kind::File) {
            std::lock_guard guard(lock);
            if (!any || e.mtime > newest)
                newest = e.mtime;
            any = true;
        }
        return walker::Visit::Continue;
    });
    if (!any)
        return std::nullopt;
    return QDateTime::fromSecsSinceEpoch(newest, Qt::UTC);
}

QList<NodeModulesFinding> findNodeModules(const QString &home)
{
    // Many folders, most of them small: measure them side by side, one thread each.
    QList<NodeModulesFinding> measured = locate(searchRoots(home));
    QtConcurrent::blockingMap(measured, [](NodeModulesFinding &f) {
        f.bytes = folderSize(f.rawPath, 1);
        if (f.bytes <= kMinimumBytes)
            return;
        const QByteArray project = f.rawPath.left(f.rawPath.lastIndexOf('/'));
        f.projectName = QFile::decodeName(project.mid(project.lastIndexOf('/') + 1));
        f.projectLastUsed = lastProjectActivity(project);
    });
    QList<NodeModulesFinding> findings;
    for (const NodeModulesFinding &f : std::as_const(measured)) {
        if (f.bytes > kMinimumBytes)
            findings << f;
    }
    std::stable_sort(findings.begin(), findings.end(),
                     [](const NodeModulesFinding &a, const NodeModulesFinding &b) { return a.bytes > b.bytes; });
    return findings;
}

} // namespace nodemodules
