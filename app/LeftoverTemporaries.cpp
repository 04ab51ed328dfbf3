#include "app/LeftoverTemporaries.h"

#include "core/CleanupHistoryStore.h"
#include "moves/MoveJournal.h"
#include "platform/PrivateFolder.h"
#include "platform/UserDefaults.h"

#include <QFileInfo>
#include <QMap>

namespace LeftoverTemporaries {

namespace {
// Another process of ours (the program on another machine that shares the home
// folder) writes these files through temporary files of the same form: one written to
// within this long may be its write under way.
constexpr qint64 kFreshSeconds = 60;
} // namespace

QStringList remove()
{
    const QStringList files = {CleanupHistoryStore::historyFilePath(), MoveJournal::filePath(),
                               platform::UserDefaults::standard().filePath()};
    QMap<QString, QStringList> namesByFolder;
    for (const QString &file : files) {
        const QFileInfo info(file);
        namesByFolder[info.absolutePath()] << info.fileName();
    }
    QStringList removed;
    for (auto it = namesByFolder.cbegin(); it != namesByFolder.cend(); ++it) {
        const platform::PrivateFolder folder(it.key());
        for (const QString &name : folder.removeLeftoverTemporaries(it.value(), kFreshSeconds))
            removed << it.key() + QLatin1Char('/') + name;
    }
    return removed;
}

} // namespace LeftoverTemporaries
