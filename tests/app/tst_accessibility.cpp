#include "ScreenHarness.h"
#include "TestEnv.h"

#include "app/SidebarSection.h"
#include "platform/UserDefaults.h"

#include <QAccessible>
#include <QtTest>

// The window as a keyboard user and a screen reader meet it: what Tab reaches,
// what the arrows do, and what the accessibility tree names.
class TestAccessibility : public QObject
{
    Q_OBJECT

    struct Node
    {
        QAccessible::Role role;
        QString name;
    };

    static QQuickItem *showWindow(ScreenHarness &h)
    {
        platform::UserDefaults::standard().setBool(QStringLiteral("HalveryOnboardingCompletedV1"), true);
        h.settings().setInterfaceMode(QStringLiteral("advanced"));
        h.setVolume(1'000'000'000'000, 250'000'000'000);
        return h.show(QStringLiteral("Halvery"), QStringLiteral("Main"), {1000, 700});
    }

    static QString accessibleName(QObject *object)
    {
        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(object);
        return iface ? iface->text(QAccessible::Name) : QString();
    }

    static void collect(QAccessibleInterface *iface, QList<Node> &out, int depth = 0)
    {
        if (!iface || depth > 64)
            return;
        if (!iface->state().invisible)
            out << Node{iface->role(), iface->text(QAccessible::Name)};
        for (int i = 0; i < iface->childCount(); ++i)
            collect(iface->child(i), out, depth + 1);
    }

    static QList<Node> tree(ScreenHarness &h)
    {
        QList<Node> nodes;
        collect(QAccessible::queryAccessibleInterface(h.window()), nodes);
        return nodes;
    }

    static bool has(const QList<Node> &nodes, QAccessible::Role role, const QString &name)
    {
        return std::any_of(nodes.cbegin(), nodes.cend(), [&](const Node &n) { return n.role == role && n.name == name; });
    }

private slots:
    void treeNamesTheSidebarItsSectionsAndTheGauge()
    {
        TestEnv env;
        ScreenHarness h;
        QVERIFY(showWindow(h));
        const QList<Node> nodes = tree(h);
        QVERIFY(has(nodes, QAccessible::List, QStringLiteral("Sections")));
        for (const SidebarSection section : allSidebarSections())
            QVERIFY2(has(nodes, QAccessible::ListItem, toString(section)), qPrintable(toString(section)));
        QVERIFY(has(nodes, QAccessible::ProgressBar, QStringLiteral("Disk usage")));
        QVERIFY(has(nodes, QAccessible::StaticText, QStringLiteral("250 GB free")));
    }

    void sheetsAreNamedDialogs()
    {
        TestEnv env;
        ScreenHarness h;
        QVERIFY(showWindow(h));
        h.services().showWelcomeTour();
        QTRY_VERIFY(h.find(QStringLiteral("tourSheet"))->property("opened").toBool());
        const QList<Node> nodes = tree(h);
        QVERIFY(has(nodes, QAccessible::Dialog, QStringLiteral("Welcome Tour")));
    }

    void tabReachesNamedControlsAndComesRound()
    {
        TestEnv env;
        ScreenHarness h;
        QVERIFY(showWindow(h));
        QList<QQuickItem *> stops;
        for (int i = 0; i < 40; ++i) {
            QTest::keyClick(h.window(), Qt::Key_Tab);
            QQuickItem *focused = h.window()->activeFocusItem();
            QVERIFY(focused);
            if (stops.contains(focused))
                break; // round the chain
            stops << focused;
            QVERIFY2(!accessibleName(focused).isEmpty(), focused->metaObject()->className());
        }
        // The sections are one stop: the selected row, named by its title.
        QVERIFY(std::any_of(stops.cbegin(), stops.cend(), [](QQuickItem *item) {
            return ScreenHarness::isInside(item, QStringLiteral("sectionList")) && accessibleName(item) == QLatin1String("Overview");
        }));
    }

    void arrowsWalkTheSectionsFromTheKeyboard()
    {
        TestEnv env;
        ScreenHarness h;
        QQuickItem *window = showWindow(h);
        QVERIFY(window);
        QQuickItem *list = h.item(QStringLiteral("sectionList"));
        QQuickItem *content = h.item(QStringLiteral("contentView"));
        // Tab until the section list has the focus, with no mouse involved.
        for (int i = 0; i < 40 && !list->hasActiveFocus(); ++i)
            QTest::keyClick(h.window(), Qt::Key_Tab);
        QVERIFY(list->hasActiveFocus());
        QVERIFY(h.item(QStringLiteral("sidebarFocusRing"))->isVisible());

        QTest::keyClick(h.window(), Qt::Key_Down);
        QCOMPARE(content->property("selection").toInt(), int(Sections::XRay));
        QTest::keyClick(h.window(), Qt::Key_End);
        QCOMPARE(content->property("selection").toInt(), int(Sections::Settings));
        QTest::keyClick(h.window(), Qt::Key_Down); // stays at the end
        QCOMPARE(content->property("selection").toInt(), int(Sections::Settings));
        QTest::keyClick(h.window(), Qt::Key_Up);
        QCOMPARE(content->property("selection").toInt(), int(Sections::Activity));
        QTest::keyClick(h.window(), Qt::Key_Home);
        QCOMPARE(content->property("selection").toInt(), int(Sections::Overview));
    }
};

QTEST_MAIN(TestAccessibility)
#include "tst_accessibility.moc"
