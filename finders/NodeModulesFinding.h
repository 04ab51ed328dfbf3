#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <optional>
#include <sys/types.h>

// One `node_modules` folder big enough to be worth deleting.
struct NodeModulesFinding
{
    Q_GADGET
    Q_PROPERTY(QString id READ id)
    Q_PROPERTY(QString url MEMBER url)
    Q_PROPERTY(qint64 bytes MEMBER bytes)
    Q_PROPERTY(QString projectName MEMBER projectName)
    Q_PROPERTY(bool hasProjectLastUsed READ hasProjectLastUsed)
    // Invalid when the project shows no activity.
    Q_PROPERTY(QDateTime projectLastUsed READ projectLastUsedOrInvalid)
public:
    // Absolute path of the node_modules folder itself, with no link on it, as text to
    // show: a name that is not UTF-8 shows with replacement characters.
    QString url;
    qint64 bytes = 0;
    QString projectName; // name of the folder that holds it
    std::optional<QDateTime> projectLastUsed;
    // The folder the search met: a deletion acts only on this very folder, at this
    // path as the file system's bytes.
    dev_t device = 0;
    ino_t inode = 0;
    QByteArray rawPath;

    QString id() const { return url; }
    bool hasProjectLastUsed() const { return projectLastUsed.has_value(); }
    QDateTime projectLastUsedOrInvalid() const { return projectLastUsed.value_or(QDateTime()); }

    bool operator==(const NodeModulesFinding &) const = default;
};

size_t qHash(const NodeModulesFinding &finding, size_t seed = 0);

Q_DECLARE_METATYPE(NodeModulesFinding)

namespace nodemodules {

// A folder smaller than or equal to this is not worth reporting (50 MiB).
inline constexpr qint64 kMinimumBytes = 52'428'800;
// Entries this deep below a root are neither examined nor entered.
inline constexpr int kSearchDepthLimit = 6;
// Only files this many levels below a project count as its activity.
inline constexpr int kActivityDepth = 3;

// The project folders searched below the home folder, in search order.
QStringList searchRootNames();
// The roots that exist below `home`, in search order, each at its real location (a
// root that is a link to a folder is searched where it leads); a root leading where
// an earlier one does is left out.
QStringList searchRoots(const QString &home);

// Every real `node_modules` folder (never one reached through a link below a root,
// never one below a hidden folder, never one nested in another) at depths 1 to 5
// below the roots, in the walk's order: roots in the order given, then by path. Each
// comes with its url, raw path, device and inode; a folder found from two roots
// comes once.
QList<NodeModulesFinding> locate(const QStringList &roots);

// Allocated bytes below a folder; links count nothing and are never followed.
// `threads` as for the walker (0: as many as the machine has).
qint64 folderSize(const QString &path, int threads = 0);
qint64 folderSize(const QByteArray &rawPath, int threads = 0);

// The newest modification date of the project's visible regular files at depths 1
// to 3, leaving out anything inside a `node_modules` folder.
std::optional<QDateTime> lastProjectActivity(const QString &projectFolder);
std::optional<QDateTime> lastProjectActivity(const QByteArray &rawProjectFolder);

// The full search: located, measured, filtered by size, dated, largest first
// (equal sizes keep the walk's order).
QList<NodeModulesFinding> findNodeModules(const QString &home);

} // namespace nodemodules
