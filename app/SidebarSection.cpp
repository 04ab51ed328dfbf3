#include "app/SidebarSection.h"

#include <QFile>
#include <QHash>
#include <QVariantMap>

namespace {
struct SectionRow
{
    SidebarSection section;
    const char *title;
    const char *symbol;
    const char *screen;
};

constexpr SectionRow kRows[] = {
    {SidebarSection::overview, "Overview", "sparkles.rectangle.stack", "OverviewView"},
    {SidebarSection::xray, "X-Ray", "rays", "XRayView"},
    {SidebarSection::explore, "Explore", "magnifyingglass", "ExploreView"},
    {SidebarSection::profiles, "Profiles", "person.crop.square.filled.and.at.rectangle", "ProfilesView"},
    {SidebarSection::devclean, "Dev Clean", "wrench.and.screwdriver", "DevCleanView"},
    {SidebarSection::activity, "Activity", "clock.arrow.circlepath", "ActivityView"},
    {SidebarSection::settings, "Settings", "gearshape.fill", "SettingsView"},
};

const SectionRow &row(SidebarSection section)
{
    for (const auto &r : kRows)
        if (r.section == section)
            return r;
    return kRows[0];
}

// The module folders (as compiled into the resources) that hold screens.
const QStringList &moduleFolders()
{
    static const QStringList folders = {
        QStringLiteral(":/Halvery"),
        QStringLiteral(":/Halvery/Overview"),
        QStringLiteral(":/Halvery/Activity"),
        QStringLiteral(":/Halvery/Tools"),
    };
    return folders;
}

QHash<QString, QUrl> &testingUrls()
{
    static QHash<QString, QUrl> urls;
    return urls;
}
} // namespace

QString toString(SidebarSection section) { return QString::fromLatin1(row(section).title); }

std::optional<SidebarSection> sidebarSectionFromString(const QString &title)
{
    for (const auto &r : kRows)
        if (title == QLatin1String(r.title))
            return r.section;
    return std::nullopt;
}

QList<SidebarSection> allSidebarSections()
{
    QList<SidebarSection> all;
    for (const auto &r : kRows)
        all << r.section;
    return all;
}

QString symbolOf(SidebarSection section) { return QString::fromLatin1(row(section).symbol); }
QString screenTypeOf(SidebarSection section) { return QString::fromLatin1(row(section).screen); }

Sections::Sections(QObject *parent)
    : QObject(parent)
{
}

QVariantList Sections::all()
{
    QVariantList list;
    for (const auto section : allSidebarSections())
        list << QVariantMap{{QStringLiteral("title"), toString(section)},
                            {QStringLiteral("symbol"), symbolOf(section)},
                            {QStringLiteral("screen"), screenTypeOf(section)}};
    return list;
}

QString Sections::first() { return toString(SidebarSection::overview); }

bool Sections::isSection(const QString &title) { return sidebarSectionFromString(title).has_value(); }

QString Sections::symbol(const QString &title)
{
    const auto section = sidebarSectionFromString(title);
    return section ? symbolOf(*section) : QString();
}

QString Sections::screenType(const QString &title)
{
    const auto section = sidebarSectionFromString(title);
    return section ? screenTypeOf(*section) : QString();
}

Screens::Screens(QObject *parent)
    : QObject(parent)
{
}

QUrl Screens::url(const QString &typeName)
{
    if (typeName.isEmpty())
        return {};
    const auto it = testingUrls().constFind(typeName);
    if (it != testingUrls().cend())
        return it.value();
    for (const QString &folder : moduleFolders()) {
        const QString file = folder + QLatin1Char('/') + typeName + QStringLiteral(".qml");
        if (QFile::exists(file))
            return QUrl(QStringLiteral("qrc") + file);
    }
    return {};
}

void Screens::setUrlForTesting(const QString &typeName, const QUrl &url)
{
    if (url.isEmpty())
        testingUrls().remove(typeName);
    else
        testingUrls().insert(typeName, url);
}

void Screens::clearTestingUrls() { testingUrls().clear(); }
