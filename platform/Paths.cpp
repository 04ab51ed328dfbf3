#include "platform/Paths.h"

#include <QDir>
#include <QStandardPaths>

namespace platform {

QString homePath() { return QDir::homePath(); }

QString applicationDataPath()
{
    QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (base.isEmpty())
        base = homePath() + QStringLiteral("/.local/share");
    const QString dir = base + QLatin1Char('/') + QLatin1String(kApplicationIdentifier);
    QDir().mkpath(dir);
    return dir;
}

QString appendPath(const QString &path, const QString &component)
{
    if (path.endsWith(QLatin1Char('/')))
        return path + component;
    return path + QLatin1Char('/') + component;
}

} // namespace platform
