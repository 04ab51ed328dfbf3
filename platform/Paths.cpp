/*
 * Builds the program's per-user paths, and joins and compares paths only as text. When Qt has no
 * generic data location, the data location falls back to ~/.local/share. applicationDataFolder
 * opens that location through PrivateFolder, and applicationDataPath returns the path of that
 * opened folder.
 */
#include "platform/Paths.h"

#include "platform/PrivateFolder.h"

#include <QDir>
#include <QStandardPaths>

namespace platform {

QString applicationDataLocation()
{
    QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (base.isEmpty())
        base = homePath() + QStringLiteral("/.local/share");
    return base + QLatin1Char('/') + QLatin1String(kApplicationIdentifier);
}

QString homePath() { return QDir::homePath(); }

QString applicationDataPath() { return applicationDataFolder().path(); }

PrivateFolder applicationDataFolder() { return PrivateFolder(applicationDataLocation()); }

QString appendPath(const QString &path, const QString &component)
{
    if (path.endsWith(QLatin1Char('/')))
        return path + component;
    return path + QLatin1Char('/') + component;
}

bool isSameOrInside(const QString &path, const QString &folder)
{
    if (path.isEmpty() || folder.isEmpty())
        return false;
    // The added '/' keeps "/data/ab" from counting as inside "/data/a". A folder that already ends
    // in '/' is used as it is.
    return path == folder || path.startsWith(folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/'));
}

} // namespace platform
