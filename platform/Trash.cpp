#include "platform/Trash.h"

#include "platform/FileSystem.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace platform::trash {

namespace {

QString dataHome()
{
    QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (base.isEmpty())
        base = QDir::homePath() + QStringLiteral("/.local/share");
    return base;
}

// A trashed item lives directly inside ".../Trash/files", ".../.Trash-<uid>/files"
// or ".../.Trash/<uid>/files".
bool liesInTrash(const QString &path)
{
    const QFileInfo fi(path);
    const QDir filesDir = fi.dir();
    if (filesDir.dirName() != QLatin1String("files"))
        return false;
    const QString trashDir = QFileInfo(filesDir.absolutePath()).dir().absolutePath();
    const QString name = QFileInfo(trashDir).fileName();
    if (name == QLatin1String("Trash") || name.startsWith(QLatin1String(".Trash-")))
        return true;
    return QFileInfo(QFileInfo(trashDir).dir().absolutePath()).fileName() == QLatin1String(".Trash");
}

QString infoFileFor(const QString &trashedPath)
{
    const QFileInfo fi(trashedPath);
    const QString trashDir = QFileInfo(fi.dir().absolutePath()).dir().absolutePath();
    return trashDir + QStringLiteral("/info/") + fi.fileName() + QStringLiteral(".trashinfo");
}

} // namespace

QString homeTrashFilesPath()
{
    const QString files = dataHome() + QStringLiteral("/Trash/files");
    QDir().mkpath(files);
    QDir().mkpath(dataHome() + QStringLiteral("/Trash/info"));
    return files;
}

Outcome moveToTrash(const QString &path)
{
    if (!fs::existsNoFollow(path))
        return {false, {}, QStringLiteral("The item does not exist.")};
    // Qt writes files/ and info/ into the working directory when the data folder is
    // missing, so make sure the home Trash exists before asking it.
    homeTrashFilesPath();
    QFile file(path);
    QString landed;
    if (!file.moveToTrash()) {
        return {false, {}, file.errorString().isEmpty() ? QStringLiteral("The item could not be moved to the Trash.")
                                                        : file.errorString()};
    }
    landed = file.fileName();
    if (landed == path || !liesInTrash(landed)) {
        // It went somewhere that is not a Trash: put it back where it was.
        if (landed != path)
            fs::renameNoReplace(landed, path);
        return {false, {}, QStringLiteral("The Trash could not be found.")};
    }
    return {true, landed, {}};
}

bool restore(const QString &trashedPath, const QString &originalPath)
{
    if (!fs::existsNoFollow(trashedPath) || fs::existsNoFollow(originalPath))
        return false;
    if (!fs::renameNoReplace(trashedPath, originalPath))
        return false;
    if (liesInTrash(trashedPath))
        QFile::remove(infoFileFor(trashedPath));
    return true;
}

QString homeTrashPath() { return dataHome() + QStringLiteral("/Trash"); }

} // namespace platform::trash
