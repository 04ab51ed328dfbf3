#include "platform/Bookmarks.h"

#include "platform/FileSystem.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <sys/vfs.h>

namespace platform::bookmarks {

namespace {

// The file system's type and id; a file system that reports no id (some pseudo
// file systems) is told apart by its device number instead. On failure `error`
// holds the error number.
std::optional<QString> fileSystemIdentity(const QString &path, int *error = nullptr)
{
    const QByteArray p = QFile::encodeName(path);
    struct statfs sf;
    struct stat st;
    if (::statfs(p.constData(), &sf) != 0 || ::stat(p.constData(), &st) != 0) {
        if (error)
            *error = errno;
        return std::nullopt;
    }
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
    const auto current = fileSystemIdentity(path, &statError);
    if (!current)
        return failed(failureOf(statError));
    if (*current != identity)
        return failed(Failure::elsewhere);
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
