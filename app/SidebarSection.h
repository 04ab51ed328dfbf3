#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <optional>

// The seven sections of the full window, in sidebar order. The raw value is the title.
enum class SidebarSection { overview, xray, explore, profiles, devclean, activity, settings };

QString toString(SidebarSection section);
// The section whose title is exactly `title` (case-sensitive), else none.
std::optional<SidebarSection> sidebarSectionFromString(const QString &title);
QList<SidebarSection> allSidebarSections();
// The symbol shown before the title in the sidebar.
QString symbolOf(SidebarSection section);

// The sections as QML sees them: `Sections.Overview` … `Sections.Settings` (QML
// enum values begin with a capital), their titles (display text only) and symbols.
class Sections : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    // [{ section, title, symbol }] in sidebar order: a fixed handful of rows.
    Q_PROPERTY(QVariantList all READ all CONSTANT)
public:
    enum Section { Overview, XRay, Explore, Profiles, DevClean, Activity, Settings };
    Q_ENUM(Section)

    explicit Sections(QObject *parent = nullptr);
    static QVariantList all();
    Q_INVOKABLE static QString title(int section);
    Q_INVOKABLE static QString symbol(int section);
    // The section after or before `section` in sidebar order, stopping at the ends.
    Q_INVOKABLE static int next(int section);
    Q_INVOKABLE static int previous(int section);

    static std::optional<SidebarSection> fromInt(int section);
};

// Where each screen lives. Every section names its screen here, in code; a section
// whose screen is not built yet names none and shows its title on the backdrop.
// A screen named here that the modules do not hold fails the screen tests.
class Screens : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QUrl easyScreen READ easyScreen CONSTANT)
    Q_PROPERTY(bool hasEasyScreen READ hasEasyScreen CONSTANT)
    Q_PROPERTY(QUrl tour READ tour CONSTANT)
    Q_PROPERTY(bool hasTour READ hasTour CONSTANT)
    Q_PROPERTY(QUrl placeholder READ placeholder CONSTANT)
public:
    explicit Screens(QObject *parent = nullptr);

    // The section's screen, or an empty URL while it is not built.
    Q_INVOKABLE static QUrl forSection(int section);
    static QUrl forSection(SidebarSection section);
    Q_INVOKABLE static bool isBuilt(int section) { return !forSection(section).isEmpty(); }
    // The easy screen and the welcome tour, or an empty URL while not built.
    static QUrl easyScreen();
    static QUrl tour();
    static bool hasEasyScreen() { return !easyScreen().isEmpty(); }
    static bool hasTour() { return !tour().isEmpty(); }
    // Stands in for a section whose screen is not built yet.
    static QUrl placeholder();
};
