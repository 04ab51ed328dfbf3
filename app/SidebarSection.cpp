/*
 * Maps each sidebar section to its title, symbol and screen URL through one table, kRows, which is
 * indexed by the enum's integer value. The free functions serve C++ callers that already hold a
 * SidebarSection. The Sections and Screens singletons take plain ints from QML and pass them
 * through Sections::fromInt, answering out-of-range values with empty strings or URLs. A
 * static_assert keeps the QML enum numbering equal to the C++ one, so the same int means the same
 * section on both sides.
 */
#include "app/SidebarSection.h"

#include <QVariantMap>

namespace {
// One table row. `section` repeats the enum value so that a lookup by title can return it.
struct SectionRow
{
    SidebarSection section;
    const char *title;
    const char *symbol;
    // The screen's QML file in the resources; null while it is not built.
    const char *screen;
};

// Rows must stay in enum order: row() indexes this array by int(section), so a row out of place
// gives a section another section's title, symbol and screen.
constexpr SectionRow kRows[] = {
    {SidebarSection::overview, "Overview", "sparkles.rectangle.stack", "qrc:/Halvery/Overview/OverviewView.qml"},
    {SidebarSection::xray, "X-Ray", "rays", "qrc:/Halvery/Overview/XRayView.qml"},
    {SidebarSection::explore, "Explore", "magnifyingglass", "qrc:/Halvery/Tools/ExploreView.qml"},
    {SidebarSection::profiles, "Profiles", "person.crop.square.filled.and.at.rectangle", "qrc:/Halvery/Overview/ProfilesView.qml"},
    {SidebarSection::devclean, "Dev Clean", "wrench.and.screwdriver", "qrc:/Halvery/Tools/DevCleanView.qml"},
    {SidebarSection::activity, "Activity", "clock.arrow.circlepath", "qrc:/Halvery/Activity/ActivityView.qml"},
    {SidebarSection::settings, "Settings", "gearshape.fill", "qrc:/Halvery/SettingsView.qml"},
};

// The window's two other screens; null while they are not built.
constexpr const char *kEasyScreen = "qrc:/Halvery/EasyCleanView.qml";
constexpr const char *kTour = "qrc:/Halvery/OnboardingView.qml";

// Only the two enums are checked against each other here, not the order of kRows. A new section
// needs a value in both enums, a row at the same position in kRows, and a clause here.
static_assert(int(SidebarSection::overview) == Sections::Overview && int(SidebarSection::xray) == Sections::XRay
                  && int(SidebarSection::explore) == Sections::Explore && int(SidebarSection::profiles) == Sections::Profiles
                  && int(SidebarSection::devclean) == Sections::DevClean && int(SidebarSection::activity) == Sections::Activity
                  && int(SidebarSection::settings) == Sections::Settings,
              "the QML sections follow the sidebar's order");

// There is no bounds check here, so `section` must be a real enum value; ints from QML reach this
// only through fromInt.
const SectionRow &row(SidebarSection section) { return kRows[int(section)]; }

// A null resource gives an empty QUrl, which isBuilt, hasEasyScreen and hasTour read as not built.
QUrl urlOf(const char *resource) { return resource ? QUrl(QString::fromLatin1(resource)) : QUrl(); }
} // namespace

QString toString(SidebarSection section) { return QString::fromLatin1(row(section).title); }

std::optional<SidebarSection> sidebarSectionFromString(const QString &title)
{
    // A linear scan where the first exact match wins: "Dev Clean" gives devclean, while "dev
    // clean" gives none.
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

Sections::Sections(QObject *parent)
    : QObject(parent)
{
}

std::optional<SidebarSection> Sections::fromInt(int section)
{
    // The bounds come from the table's length, so a value is accepted only if it has a row; -1 and
    // 7 both give none.
    if (section < 0 || section >= int(std::size(kRows)))
        return std::nullopt;
    return SidebarSection(section);
}

QVariantList Sections::all()
{
    QVariantList list;
    for (const auto section : allSidebarSections())
        list << QVariantMap{{QStringLiteral("section"), int(section)},
                            {QStringLiteral("title"), toString(section)},
                            {QStringLiteral("symbol"), symbolOf(section)}};
    return list;
}

QString Sections::title(int section)
{
    const auto s = fromInt(section);
    return s ? toString(*s) : QString();
}

QString Sections::symbol(int section)
{
    const auto s = fromInt(section);
    return s ? symbolOf(*s) : QString();
}

// Clamps rather than wraps: next(6) asks fromInt(7), gets none and returns 6, and previous(0)
// returns 0.
int Sections::next(int section) { return fromInt(section + 1) ? section + 1 : section; }

int Sections::previous(int section) { return fromInt(section - 1) ? section - 1 : section; }

Screens::Screens(QObject *parent)
    : QObject(parent)
{
}

QUrl Screens::forSection(int section)
{
    const auto s = Sections::fromInt(section);
    // An unknown int gives the same empty URL as an unbuilt screen, so isBuilt is false for both.
    return s ? forSection(*s) : QUrl();
}

QUrl Screens::forSection(SidebarSection section) { return urlOf(row(section).screen); }

QUrl Screens::easyScreen() { return urlOf(kEasyScreen); }

QUrl Screens::tour() { return urlOf(kTour); }

// Unlike the other screens, this URL is a literal and is never empty, so a section without a
// screen always has something to load.
QUrl Screens::placeholder() { return QUrl(QStringLiteral("qrc:/Halvery/SectionPlaceholder.qml")); }
