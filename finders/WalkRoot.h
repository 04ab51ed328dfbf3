#pragma once

#include <QByteArray>
#include <QString>
#include <optional>
#include <string_view>

// A folder that a finder walks, as the caller gave it. A root that is a symbolic
// link to a folder is walked at its target (links below it are never followed),
// and the paths found are still shown under the root as given.
class WalkRoot
{
public:
    // nullopt when nothing is there, or it is not a folder nor a link to one.
    static std::optional<WalkRoot> resolve(const QString &root);

    // The folder to hand to the walker.
    const QString &walkPath() const { return m_walkPath; }
    // The root as given, without trailing slashes.
    const QString &shownPath() const { return m_shownPath; }
    // A folder the walker reports (a path under walkPath()), as shown under the root.
    QByteArray shownFolder(std::string_view walkedFolder) const;

private:
    QString m_walkPath;
    QString m_shownPath;
    QByteArray m_shownPrefix;
    size_t m_walkPrefixLength = 0;
};
