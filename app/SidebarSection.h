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
// The QML type of the section's screen ("OverviewView", …).
QString screenTypeOf(SidebarSection section);

// The sections for the screens, which name a section by its title.
class Sections : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    // [{ title, symbol, screen }] in sidebar order.
    Q_PROPERTY(QVariantList all READ all CONSTANT)
    Q_PROPERTY(QString first READ first CONSTANT)
public:
    explicit Sections(QObject *parent = nullptr);
    static QVariantList all();
    static QString first();
    Q_INVOKABLE static bool isSection(const QString &title);
    Q_INVOKABLE static QString symbol(const QString &title);
    Q_INVOKABLE static QString screenType(const QString &title);
};

// Where the QML of each screen lives. Screens are looked up by type name in the
// application's modules; a screen that is not built yet has no URL, and the window
// shows a placeholder in its place.
class Screens : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    explicit Screens(QObject *parent = nullptr);

    // The screen's QML file, or an empty URL when no module holds it.
    Q_INVOKABLE static QUrl url(const QString &typeName);

    // Tests put a screen of their own in place of one (an empty URL removes it).
    static void setUrlForTesting(const QString &typeName, const QUrl &url);
    static void clearTestingUrls();
};
