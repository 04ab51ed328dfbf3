#pragma once

#include <QList>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <QStringList>
#include <optional>

// How safe a catalogued folder is to empty. The raw value is the case name.
enum class SafetyLevel { safe, caution, advanced };
QString toString(SafetyLevel level);
std::optional<SafetyLevel> safetyLevelFromString(const QString &raw);

// One catalogued folder whose contents regenerate by themselves.
struct CleanupTarget
{
    Q_GADGET
    Q_PROPERTY(QString id MEMBER id)
    Q_PROPERTY(QString name MEMBER name)
    Q_PROPERTY(QString description MEMBER description)
    Q_PROPERTY(QString icon MEMBER icon)
    Q_PROPERTY(QString path MEMBER path)
    Q_PROPERTY(QString safety READ safetyText)
public:
    // What inside the folder may be emptied. Most rows empty the folder itself; two
    // rows point at a container whose only regenerable part lies deeper inside it.
    enum class Scope {
        wholeFolder,
        renderFilesInBundle, // only the "Render Files" folders inside a video library bundle
        avdSnapshots,        // only the "snapshots" folder inside each *.avd
    };

    QString id;
    QString name;
    QString description;
    QString icon;
    QString path; // relative to the home folder unless it begins with "/"
    SafetyLevel safety = SafetyLevel::safe;
    Scope scope = Scope::wholeFolder;

    QString safetyText() const { return toString(safety); }
    // The target's location: an absolute path as written, else inside the home folder.
    QString resolvedURL() const;
    // The folders whose visible contents are measured and emptied for this target.
    QStringList contentFolders() const;

    bool operator==(const CleanupTarget &) const = default;
};
size_t qHash(const CleanupTarget &target, size_t seed = 0);

// The six personas, each owning a fixed list of rows. The raw value is the case name.
enum class CleanupProfile { iosDeveloper, androidDeveloper, adobeCreative, videoEditor, webDeveloper, generalUser };
QString toString(CleanupProfile profile);
std::optional<CleanupProfile> cleanupProfileFromString(const QString &raw);
QList<CleanupProfile> allCleanupProfiles();
QString displayName(CleanupProfile profile);
const QList<CleanupTarget> &targets(CleanupProfile profile);
// The catalogue's row with this id, of whichever persona, else none.
std::optional<CleanupTarget> catalogueTarget(const QString &id);

// The first target of each location, in the given order.
QList<CleanupTarget> uniqueByLocation(const QList<CleanupTarget> &targets);
// Every persona's rows in declared order, keeping the first row of each location.
QList<CleanupTarget> uniqueCatalogueTargets();

Q_DECLARE_METATYPE(CleanupTarget)
