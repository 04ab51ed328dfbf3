#include "platform/Bookmarks.h"

#include "platform/FileSystem.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstring>
#include <sys/stat.h>
#include <sys/vfs.h>

namespace platform::bookmarks {

namespace {

// The file system's type and id; a file system that reports no id (some pseudo
// file systems) is told apart by its device number instead.
std::optional<QString> fileSystemIdentity(const QString &path)
{
    const QByteArray p = QFile::encodeName(path);
    struct statfs sf;
    struct stat st;
    if (::statfs(p.constData(), &sf) != 0 || ::stat(p.constData(), &st) != 0)
        return std::nullopt;
    unsigned int words[2] = {0, 0};
    static_assert(sizeof(words) == sizeof(sf.f_fsid));
    std::memcpy(words, &sf.f_fsid, sizeof(words));
    const QString type = QString::number(qulonglong(sf.f_type), 16);
    if (words[0] == 0 && words[1] == 0)
        return type + QStringLiteral(":dev:") + QString::number(qulonglong(st.st_dev), 16);
    return type + QLatin1Char(':') + QString::number(words[0], 16) + QLatin1Char(':') + QString::number(words[1], 16);
}

} // namespace

Created create(const QString &folder)
{
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    if (canonical.isEmpty() || !fs::isRealDirectory(canonical))
        return {std::nullopt, QStringLiteral("The folder doesn't exist")};
    const auto identity = fileSystemIdentity(canonical);
    if (!identity)
        return {std::nullopt, QStringLiteral("The folder's file system couldn't be identified")};
    QJsonObject o;
    o.insert(QStringLiteral("path"), canonical);
    o.insert(QStringLiteral("fileSystem"), *identity);
    return {QJsonDocument(o).toJson(QJsonDocument::Compact), {}};
}

std::optional<QString> resolve(const QByteArray &bookmark)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(bookmark, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    const QJsonObject o = doc.object();
    const QString path = o.value(QStringLiteral("path")).toString();
    const QString identity = o.value(QStringLiteral("fileSystem")).toString();
    if (path.isEmpty() || identity.isEmpty())
        return std::nullopt;
    // The stored path was canonical: if it no longer is (a link now stands in the
    // way), the folder is not the one that was picked.
    if (!fs::isRealDirectory(path) || QFileInfo(path).canonicalFilePath() != path)
        return std::nullopt;
    if (fileSystemIdentity(path) != identity)
        return std::nullopt;
    return path;
}

} // namespace platform::bookmarks
