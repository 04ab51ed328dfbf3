/*
 * Drives the main window and small QML scenes built from Halvery.Ui through ScreenHarness, then
 * reads them back through QAccessible interfaces, key presses and a ScreenReaderView. The helpers
 * at the top flatten the window's accessibility tree into role and name pairs, leaving out
 * invisible nodes, so a test can ask whether a given role with a given name is present. Each _data
 * slot lists rows that QFETCH hands to the slot of the same name. Every test makes its own TestEnv
 * and ScreenHarness before it shows anything.
 */
#include "ScreenHarness.h"
#include "ScreenReaderView.h"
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
        // The role and name of one visible accessibility node; has() needs both to match.
        QAccessible::Role role;
        QString name;
    };

    // Onboarding is marked done and the advanced mode is chosen before show(), so Main is shown
    // with them already in place. The second figure given to setVolume, 250,000,000,000, is what
    // treeNamesTheSidebarItsSectionsAndTheGauge expects to find as "250 GB free". Callers QVERIFY
    // the returned root item.
    static QQuickItem *showWindow(ScreenHarness &h)
    {
        platform::UserDefaults::standard().setBool(QStringLiteral("HalveryOnboardingCompletedV1"), true);
        h.settings().setInterfaceMode(QStringLiteral("advanced"));
        h.setVolume(1'000'000'000'000, 250'000'000'000);
        return h.show(QStringLiteral("Halvery"), QStringLiteral("Main"), {1000, 700});
    }

    // Gives an empty string when the object has no accessibility interface, so callers' isEmpty()
    // checks treat that like an unnamed control.
    static QString accessibleName(QObject *object)
    {
        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(object);
        return iface ? iface->text(QAccessible::Name) : QString();
    }

    // Depth-first and pre-order: a node is added before its children, so the list runs in tree
    // order. A null child ends that branch, and the walk goes no deeper than 64 levels. An
    // invisible node is left out but its children are still visited, so a visible child under an
    // invisible parent still appears.
    static void collect(QAccessibleInterface *iface, QList<Node> &out, int depth = 0)
    {
        if (!iface || depth > 64)
            return;
        if (!iface->state().invisible)
            out << Node{iface->role(), iface->text(QAccessible::Name)};
        for (int i = 0; i < iface->childCount(); ++i)
            collect(iface->child(i), out, depth + 1);
    }

    // Starts at the window's own interface; if that is null, the list comes back empty.
    static QList<Node> tree(ScreenHarness &h)
    {
        QList<Node> nodes;
        collect(QAccessible::queryAccessibleInterface(h.window()), nodes);
        return nodes;
    }

    // True only when one and the same node matches both role and name, so a name under another
    // role does not count.
    static bool has(const QList<Node> &nodes, QAccessible::Role role, const QString &name)
    {
        return std::any_of(nodes.cbegin(), nodes.cend(), [&](const Node &n) { return n.role == role && n.name == name; });
    }

    // The names of everything a screen reader reaches in the window.
    static QStringList names(ScreenHarness &h)
    {
        // The names come in tree order and include empty ones from unnamed nodes, so contains()
        // matches only whole names.
        QStringList names;
        for (const Node &n : tree(h))
            names << n.name;
        return names;
    }

private slots:
    // Every block of Halvery.Ui as a screen reader meets it: its role, its name, and
    // states that follow the item (only what Tab reaches is focusable; a disabled
    // control says so, and so does what lies inside a disabled one).
    void blocksReportTheirRoleStatesAndName_data()
    {
        // Each row finds its item by objectName in the shared scene. The role is kept as an int
        // and compared as one.
        QTest::addColumn<QString>("object");
        QTest::addColumn<int>("role");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("focusable");
        QTest::addColumn<bool>("disabled");
        QTest::addColumn<bool>("selected");
        QTest::newRow("text") << "text" << int(QAccessible::StaticText) << "412 GB free" << false << false << false;
        QTest::newRow("title") << "screenTitle" << int(QAccessible::Heading) << "Dev Clean" << false << false << false;
        QTest::newRow("subtitle") << "screenSubtitle" << int(QAccessible::StaticText) << "All of it rebuilds." << false
                                  << false << false;
        // The Figure row expects its label and value to be read as one name, "Duplicate groups:
        // 3".
        QTest::newRow("figure") << "figure" << int(QAccessible::StaticText) << "Duplicate groups: 3" << false << false
                                << false;
        QTest::newRow("outcome") << "outcome" << int(QAccessible::StaticText) << "Could not move it." << false << false
                                 << false;
        // Only the bar itself is a Tab stop. Its pills are not focusable.
        QTest::newRow("tab bar") << "pills" << int(QAccessible::PageTabList) << "Tabs" << true << false << false;
        // With current: 1 on the PillBar, the second tab, Moves, is selected; History at index 0
        // is not.
        QTest::newRow("chosen tab") << "pill:Moves" << int(QAccessible::PageTab) << "Moves" << false << false << true;
        QTest::newRow("other tab") << "pill:History" << int(QAccessible::PageTab) << "History" << false << false << false;
        QTest::newRow("button") << "enabledButton" << int(QAccessible::Button) << "Scan" << true << false << false;
        // A disabled button is reported as disabled and is no longer focusable.
        QTest::newRow("disabled button") << "disabledButton" << int(QAccessible::Button) << "Clean Zero KB" << false
                                         << true << false;
        // The text sets nothing itself. It is disabled only because its Row has enabled: false.
        QTest::newRow("text in a disabled row") << "dimmedText" << int(QAccessible::StaticText) << "Not present" << false
                                                << true << false;
    }
    void blocksReportTheirRoleStatesAndName()
    {
        QFETCH(QString, object);
        QFETCH(int, role);
        QFETCH(QString, name);
        QFETCH(bool, focusable);
        QFETCH(bool, disabled);
        QFETCH(bool, selected);
        TestEnv env;
        ScreenHarness h;
        // ScreenHeader has no objectName in this scene, yet the title and subtitle rows look up
        // screenTitle and screenSubtitle, so ScreenHeader must give its parts those names.
        QVERIFY(h.showQml("import QtQuick\nimport QtQuick.Controls\nimport Halvery.Ui\n"
                          "Column {\n"
                          "  UiText { objectName: \"text\"; text: \"412 GB free\" }\n"
                          "  ScreenHeader { title: \"Dev Clean\"; subtitle: \"All of it rebuilds.\" }\n"
                          "  Figure { objectName: \"figure\"; label: \"Duplicate groups\"; value: \"3\" }\n"
                          "  OutcomeLine { objectName: \"outcome\"; success: false; message: \"Could not move it.\" }\n"
                          "  PillBar { objectName: \"pills\"; current: 1\n"
                          "            tabs: [{ title: \"History\", symbol: \"clock.arrow.circlepath\" }, { title: \"Moves\", symbol: \"folder\" }] }\n"
                          "  Button { objectName: \"enabledButton\"; text: \"Scan\"; Accessible.name: text }\n"
                          "  Button { objectName: \"disabledButton\"; text: \"Clean Zero KB\"; enabled: false; Accessible.name: text }\n"
                          "  Row { enabled: false; UiText { objectName: \"dimmedText\"; text: \"Not present\" } }\n"
                          "}",
                          {500, 500}));
        // If the interface is null, the test fails with the row's object name as its message.
        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(h.find(object));
        QVERIFY2(iface, qPrintable(object));
        QCOMPARE(int(iface->role()), role);
        QCOMPARE(iface->text(QAccessible::Name), name);
        QCOMPARE(bool(iface->state().focusable), focusable);
        QCOMPARE(bool(iface->state().disabled), disabled);
        QCOMPARE(bool(iface->state().selected), selected);
        // Every item checked must also be reported as not invisible.
        QVERIFY(!iface->state().invisible);
    }

    // A screen reader that has met a control hears when it is disabled and when it is
    // enabled again, and so of what lies inside a row that is.
    void enabledChangesReachScreenReaders_data()
    {
        QTest::addColumn<QString>("object");   // what the reader has met
        QTest::addColumn<QString>("switched"); // what is disabled, then enabled again
        QTest::newRow("button") << "button" << "button";
        QTest::newRow("check box") << "box" << "box";
        // In the two row cases the Row is switched, not the item itself, so the disabled state has
        // to come from an ancestor.
        QTest::newRow("button in a row") << "rowButton" << "row";
        QTest::newRow("text in a row") << "rowText" << "row";
    }
    void enabledChangesReachScreenReaders()
    {
        QFETCH(QString, object);
        QFETCH(QString, switched);
        TestEnv env;
        ScreenHarness h;
        QVERIFY(h.showQml("import QtQuick\nimport QtQuick.Controls\nimport Halvery.Ui\n"
                          "Column {\n"
                          "  Button { objectName: \"button\"; text: \"Run Now\"; Accessible.name: text }\n"
                          "  CheckBox { objectName: \"box\"; text: \"npm\"; Accessible.name: text }\n"
                          "  Row { objectName: \"row\"\n"
                          "    Button { objectName: \"rowButton\"; text: \"Show on drive\"; Accessible.name: text }\n"
                          "    UiText { objectName: \"rowText\"; text: \"1.2 GB\" } }\n"
                          "}",
                          {400, 200}));
        // One reader is kept across both switches, so each check shows what the same reader sees
        // after the change.
        ScreenReaderView reader;
        QQuickItem *met = h.item(object);
        QQuickItem *toggled = h.item(switched);
        QVERIFY(met && toggled);
        // Read while still enabled, so the reader has met the item before it changes. This
        // focusable value is what re-enabling must bring back.
        const QAccessible::State before = reader.state(met);
        QVERIFY(!before.disabled);
        toggled->setEnabled(false);
        QVERIFY(reader.state(met).disabled);
        // A disabled item must also stop being focusable.
        QVERIFY(!reader.state(met).focusable);
        toggled->setEnabled(true);
        QVERIFY(!reader.state(met).disabled);
        QCOMPARE(bool(reader.state(met).focusable), bool(before.focusable));
    }

    // Every text a row shows is there for a screen reader, as in the Big Files rows:
    // a search result's path, size and last change, and a duplicate group's first
    // file name under its copies line.
    void rowsExposeEveryTextTheyShow()
    {
        TestEnv env;
        {
            ScreenHarness h;
            // Widths handed to SearchResultRow's columns. Only the texts are checked here, not the
            // layout.
            const QVariantMap columns{{QStringLiteral("spacing"), 12}, {QStringLiteral("size"), 100},
                                      {QStringLiteral("modified"), 120}, {QStringLiteral("actions"), 50}};
            QQuickItem *row = h.show(QStringLiteral("Halvery.Tools"), QStringLiteral("SearchResultRow"), {900, 40},
                                     {{QStringLiteral("name"), QStringLiteral("Report.pdf")},
                                      {QStringLiteral("url"), env.inHome(QStringLiteral("Documents/Report.pdf"))},
                                      {QStringLiteral("rawPath"), QFile::encodeName(env.inHome(QStringLiteral("Documents/Report.pdf")))},
                                      {QStringLiteral("bytes"), 2'100'000.0},
                                      {QStringLiteral("modifiedAt"), QDateTime::currentDateTime().addDays(-3)},
                                      {QStringLiteral("columns"), columns}});
            QVERIFY(row);
            // The names are taken once, after the row is shown. Each cell's text must then be one
            // whole name among them.
            const QStringList names = TestAccessibility::names(h);
            QVERIFY(has(tree(h), QAccessible::ListItem, QStringLiteral("Report.pdf"))); // the row itself
            for (const char *cell : {"resultPath", "resultSize", "resultModified"}) {
                // Each cell's on-screen text is read first and then looked up among the names, so
                // the check holds whatever format the row uses. The two literal checks below then
                // fix the format: the home path shortened to ~/Documents/Report.pdf, and 2,100,000
                // bytes shown as "2.1 MB".
                const QString shown = h.text(QLatin1String(cell));
                QVERIFY2(!shown.isEmpty(), cell);
                QVERIFY2(names.contains(shown), qPrintable(shown + QStringLiteral(" not in ") + names.join(u'|')));
            }
            QVERIFY(names.contains(QStringLiteral("~/Documents/Report.pdf")));
            QVERIFY(names.contains(QStringLiteral("2.1 MB")));
        }
        {
            ScreenHarness h;
            QQuickItem *card = h.show(QStringLiteral("Halvery.Tools"), QStringLiteral("DuplicateGroupCard"), {700, 120},
                                      {{QStringLiteral("copies"), 3},
                                       {QStringLiteral("bytes"), 2'100'000.0},
                                       {QStringLiteral("reclaimableBytes"), 4'200'000.0},
                                       {QStringLiteral("firstName"), QStringLiteral("Report 2.pdf")},
                                       {QStringLiteral("files"), QStringList{env.inHome(QStringLiteral("Report 2.pdf"))}},
                                       {QStringLiteral("rawFiles"), QVariantList{QFile::encodeName(env.inHome(QStringLiteral("Report 2.pdf")))}},
                                       {QStringLiteral("expanded"), false},
                                       {QStringLiteral("working"), false}});
            QVERIFY(card);
            const QStringList names = TestAccessibility::names(h);
            // Three copies of 2,100,000 bytes make the copies line "3 identical copies, 2.1 MB
            // each". The first file's name must be a name of its own.
            QVERIFY2(names.contains(QStringLiteral("3 identical copies, 2.1 MB each")), qPrintable(names.join(u'|')));
            QVERIFY2(names.contains(QStringLiteral("Report 2.pdf")), qPrintable(names.join(u'|')));
        }
    }

    // Every section from allSidebarSections() must appear as a ListItem named toString(section),
    // with all of them under a List named Sections. The gauge is a ProgressBar named Disk usage,
    // and the free space is a separate static text.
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
        // The tour is opened through the harness's services, not by a click.
        h.services().showWelcomeTour();
        // QTRY_VERIFY waits for tourSheet's opened to turn true before the tree is read.
        QTRY_VERIFY(h.find(QStringLiteral("tourSheet"))->property("opened").toBool());
        const QList<Node> nodes = tree(h);
        QVERIFY(has(nodes, QAccessible::Dialog, QStringLiteral("Welcome Tour")));
    }

    // Tab stops only at named controls, each with its focus ring, and comes round.
    void tabReachesNamedControlsAndComesRound()
    {
        TestEnv env;
        ScreenHarness h;
        QVERIFY(showWindow(h));
        QList<QQuickItem *> stops;
        // At most 40 presses. The loop stops at the first stop that is reached twice. If focus
        // ever lands on no item, the test fails. A chain longer than 40 ends the loop without
        // coming round, and the checks below run on what was reached.
        for (int i = 0; i < 40; ++i) {
            QTest::keyClick(h.window(), Qt::Key_Tab);
            QQuickItem *focused = h.window()->activeFocusItem();
            QVERIFY(focused);
            if (stops.contains(focused))
                break; // round the chain
            stops << focused;
            // With no name to print, the failure message gives the focused item's class name.
            QVERIFY2(!accessibleName(focused).isEmpty(), focused->metaObject()->className());
        }
        // The sections are one stop: the selected row, named by its title.
        QVERIFY(std::any_of(stops.cbegin(), stops.cend(), [](QQuickItem *item) {
            // isInside looks for sectionList among the item's ancestors, so the stop may be any
            // item within the list, as long as it is named Overview.
            return ScreenHarness::isInside(item, QStringLiteral("sectionList")) && accessibleName(item) == QLatin1String("Overview");
        }));
        // Each stop shows the one focus ring, light or dark.
        VERIFY_FOCUS_RINGS(h);
    }

    // A click on a section leaves no ring that would read as a second selection;
    // the arrows, walking the sections from the keyboard, bring it.
    void aClickLeavesNoFocusRingTheKeysBringIt()
    {
        TestEnv env;
        ScreenHarness h;
        QVERIFY(showWindow(h));
        QQuickItem *list = h.item(QStringLiteral("sectionList"));
        // One ring per row; the selected row's is the one that may show.
        auto ringShown = [&h] {
            // Any one visible ring among the rows counts as shown.
            const QList<QObject *> rings = h.findAll(QStringLiteral("sidebarFocusRing"));
            return std::any_of(rings.cbegin(), rings.cend(), [](QObject *r) { return qobject_cast<QQuickItem *>(r)->isVisible(); });
        };
        // The click gives the list active focus, yet no ring may show.
        h.click(QStringLiteral("sidebarRow:Activity"));
        QVERIFY(list->hasActiveFocus());
        QVERIFY(!ringShown());
        // Down from Activity selects Settings, the next section, and the key press makes the ring
        // show.
        QTest::keyClick(h.window(), Qt::Key_Down);
        QCOMPARE(h.item(QStringLiteral("contentView"))->property("selection").toInt(), int(Sections::Settings));
        QVERIFY(ringShown());
        // A click after using the keys hides the ring again.
        h.click(QStringLiteral("sidebarRow:Overview"));
        QVERIFY(!ringShown());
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
        // Fails if 40 Tab presses never reach the list.
        QVERIFY(list->hasActiveFocus());
        QVERIFY(h.item(QStringLiteral("sidebarFocusRing"))->isVisible());

        // Traced from the keys below: Down goes to XRay, End goes to Settings, Down at the end
        // stays there, Up from Settings goes to Activity, and Home goes to Overview. So Overview
        // comes first, and Activity sits just before Settings.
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

// Generates main(), which runs every private slot and feeds each _data slot's rows to its test.
QTEST_MAIN(TestAccessibility)
#include "tst_accessibility.moc"
