#include "platform/Bookmarks.h"

#include "platform/FileSystem.h"
#include "platform/VolumeStats.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <cerrno>
#include <sys/stat.h>

namespace platform::bookmarks {

Created create(const QString &folder)
{
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    if (canonical.isEmpty() || !fs::isRealDirectory(canonical))
        return {std::nullopt, QStringLiteral("The folder doesn't exist")};
    const auto identity = volume::fileSystemIdentity(canonical);
    if (!identity)
        return {std::nullopt, QStringLiteral("The folder's file system couldn't be identified")};
    QJsonObject o;
    o.insert(QStringLiteral("path"), canonical);
    o.insert(QStringLiteral("fileSystem"), *identity);
    return {QJsonDocument(o).toJson(QJsonDocument::Compact), {}};
}

Resolution resolveChecked(const QByteArray &bookmark)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(bookmark, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return {std::nullopt, Failure::malformed, {}};
    const QJsonObject o = doc.object();
    const QString path = o.value(QStringLiteral("path")).toString();
    const QString identity = o.value(QStringLiteral("fileSystem")).toString();
    if (path.isEmpty() || identity.isEmpty())
        return {std::nullopt, Failure::malformed, {}};
    const auto failed = [&path](Failure why) { return Resolution{std::nullopt, why, path}; };

    struct stat st;
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return failed(failureOf(errno));
    // A file or a link now stands where the folder was.
    if (!S_ISDIR(st.st_mode))
        return failed(Failure::missing);
    // The stored path was canonical: if it no longer is (a link now stands in the
    // way), the folder is not the one that was picked.
    const QString canonical = QFileInfo(path).canonicalFilePath();
    if (canonical.isEmpty())
        return failed(Failure::notAnswering);
    if (canonical != path)
        return failed(Failure::elsewhere);
    int statError = 0;
    if (!volume::isFileSystem(path, identity, &statError))
        return failed(statError != 0 ? failureOf(statError) : Failure::elsewhere);
    return {path, Failure::none, path};
}

std::optional<QString> resolve(const QByteArray &bookmark)
{
    return resolveChecked(bookmark).path;
}

Failure failureOf(int errorNumber)
{
    switch (errorNumber) {
    case ENOENT:
    case ENOTDIR:
        return Failure::missing;
    case EACCES:
    case EPERM:
        return Failure::denied;
    default:
        // A read error, a full or read-only disk, a busy or slow device: it may pass.
        return Failure::notAnswering;
    }
}

} // namespace platform::bookmarks
