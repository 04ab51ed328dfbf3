/*
 * Shows the ContentView and Main QML components through ScreenHarness inside a TestEnv and checks
 * named items on screen. Before showing the window, the tests usually store the interface mode and
 * the tour-completed flag in UserDefaults. Which form appears depends on the exact mode string and
 * on whether Screens::easyScreen() gives a URL. The section switch is read through the
 * "sectionScreen" loader's item and the root's "selection" property. Other tests cover the tour
 * sheet's focus and Escape handling, the volume figures read again on show, every registered
 * screen URL compiling, and the main window's menus and size limits.
 */
#include "ScreenHarness.h"
#include "TestEnv.h"

#include "app/SidebarSection.h"
#include "platform/UserDefaults.h"
#include "platform/VolumeStats.h"

#include <QPointer>
#include <QtTest>

// The main window's root: which form it shows, the section switch, and what it
// does when first shown.
class TestContentView : public QObject
{
    Q_OBJECT

    static void finishTour() { platform::UserDefaults::standard().setBool(QStringLiteral("HalveryOnboardingCompletedV1"), true); }
    // An empty URL means the easy form is not available. Tests that expect it fold this in, so
    // they hold either way.
    static bool easyScreenBuilt() { return !Screens::easyScreen().isEmpty(); }

    // The window of a user who has seen the tour, in the given form.
    static QQuickItem *showWindow(ScreenHarness &h, const QString &mode, QSize size = {980, 640})
    {
        // Storing the completed flag first keeps the tour from opening over the window and taking
        // the focus.
        finishTour();
        // The mode is set before show(), so the root picks its form when it is created.
        h.settings().setInterfaceMode(mode);
        return h.show(QStringLiteral("Halvery"), QStringLiteral("ContentView"), size);
    }
    static bool easyFormShown(ScreenHarness &h)
    {
        // A loader that exists but holds no item counts as the easy form not shown.
        QObject *loader = h.find(QStringLiteral("easyForm"));
        return loader && loader->property("item").value<QObject *>();
    }
    // The screen the detail column shows now.
    static QObject *shownScreen(ScreenHarness &h)
    {
        QObject *loader = h.find(QStringLiteral("sectionScreen"));
        // Gives null when no "sectionScreen" loader is found, as in the easy form.
        return loader ? loader->property("item").value<QObject *>() : nullptr;
    }

private slots:
    void formFollowsInterfaceMode_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<bool>("easy");
        // Only the exact lowercase "simple" selects the easy form. Other case, an empty string and
        // a trailing space all open the full window.
        QTest::newRow("simple") << "simple" << true;
        QTest::newRow("Simple") << "Simple" << false;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("advanced") << "advanced" << false;
        QTest::newRow("simple with a space") << "simple " << false;
    }
    void formFollowsInterfaceMode()
    {
        QFETCH(QString, mode);
        QFETCH(bool, easy);
        TestEnv env;
        ScreenHarness h;
        QVERIFY(showWindow(h, mode));
        // Until the easy screen is built, "simple" opens the full window.
        easy = easy && easyScreenBuilt();
        QCOMPARE(easyFormShown(h), easy);
        QCOMPARE(h.isShown(QStringLiteral("sidebar")), !easy);
        QCOMPARE(h.isShown(QStringLiteral("sectionScreen")), !easy);
    }

    void firstLaunchOpensTheTour()
    {
        TestEnv env;
        ScreenHarness h; // nothing stored: the mode reads as "simple"
        QVERIFY(h.show(QStringLiteral("Halvery"), QStringLiteral("ContentView")));
        // With nothing stored, the easy form appears exactly when the easy screen exists.
        QCOMPARE(easyFormShown(h), easyScreenBuilt());
        QVERIFY(h.onboarding().isShowing());
        // The sheet's "opened" is polled because it may turn true only after show() returns.
        QTRY_VERIFY(h.find(QStringLiteral("tourSheet"))->property("opened").toBool());
    }

    void finishedTourOnlyRefreshesFigures()
    {
        TestEnv env;
        finishTour();
        ScreenHarness h;
        // The harness starts at 400 GB free. The query below reports 300 GB, so finding 300 GB
        // proves the figures were read again on show rather than kept from before.
        h.setVolume(1'000'000'000'000, 400'000'000'000);
        // The disk changes before the window opens; showing it reads the figures again.
        platform::volume::setQueryForTesting([](const QString &) {
            return std::optional<platform::VolumeFigures>({1'000'000'000'000, 300'000'000'000});
        });
        QVERIFY(h.show(QStringLiteral("Halvery"), QStringLiteral("ContentView")));
        QCOMPARE(h.scanner().totalFree(), 300'000'000'000);
        QVERIFY(!h.onboarding().isShowing());
        QVERIFY(!h.find(QStringLiteral("tourSheet"))->property("visible").toBool());
    }

    void tourTakesTheFocusAndEscapeClosesIt()
    {
        TestEnv env;
        ScreenHarness h; // a first start: the tour opens over the window
        QVERIFY(h.show(QStringLiteral("Halvery"), QStringLiteral("ContentView")));
        QObject *sheet = h.find(QStringLiteral("tourSheet"));
        QTRY_VERIFY(sheet->property("opened").toBool());
        QVERIFY(h.window()->activeFocusItem());
        QVERIFY(h.isInside(h.window()->activeFocusItem(), QStringLiteral("tourSheet")));

        QTest::keyClick(h.window(), Qt::Key_Escape);
        QTRY_VERIFY(!sheet->property("visible").toBool());
        QVERIFY(!h.onboarding().isShowing());
        // Escape hides the sheet but does not record the tour as completed. An absent flag reads
        // as false.
        QVERIFY(!platform::UserDefaults::standard().boolValue(QStringLiteral("HalveryOnboardingCompletedV1")).value_or(false));
        // The window is usable again from the keyboard.
        QTest::keyClick(h.window(), Qt::Key_Tab);
        QVERIFY(h.window()->activeFocusItem());
        QVERIFY(!h.isInside(h.window()->activeFocusItem(), QStringLiteral("tourSheet")));

        // The tour can be opened again through the services after Escape. A second call while it
        // is open leaves it open.
        h.services().showWelcomeTour();
        QTRY_VERIFY(sheet->property("opened").toBool());
        h.services().showWelcomeTour(); // again while open: unchanged
        QVERIFY(sheet->property("opened").toBool());
    }

    void sectionSwitchBuildsTheScreenAnew()
    {
        TestEnv env;
        ScreenHarness h;
        QVERIFY(showWindow(h, QStringLiteral("advanced")));

        h.click(QStringLiteral("sidebarRow:Explore"));
        QCOMPARE(h.root()->property("selection").toInt(), int(Sections::Explore));
        // QPointer becomes null when its object is destroyed. This lets the test see that leaving
        // Explore deletes the screen.
        QPointer<QObject> first = shownScreen(h);
        QVERIFY(first);

        h.click(QStringLiteral("sidebarRow:Overview"));
        QTRY_VERIFY(!first); // leaving discards the screen and its state
        h.click(QStringLiteral("sidebarRow:Explore"));
        QVERIFY(shownScreen(h));
    }

    void choosingTheSelectedRowChangesNothing()
    {
        TestEnv env;
        ScreenHarness h;
        QVERIFY(showWindow(h, QStringLiteral("advanced")));
        // Clicking the row that is already selected must keep the same screen object: the pointer
        // stays set and the loader's item is the same.
        QPointer<QObject> screen = shownScreen(h);
        QVERIFY(screen);
        h.click(QStringLiteral("sidebarRow:Overview"));
        h.settle();
        QVERIFY(screen);
        QCOMPARE(shownScreen(h), screen.data());
        QCOMPARE(h.root()->property("selection").toInt(), int(Sections::Overview));
    }

    void everySectionShowsItsScreen()
    {
        TestEnv env;
        ScreenHarness h;
        QVERIFY(showWindow(h, QStringLiteral("advanced")));
        for (const SidebarSection section : allSidebarSections()) {
            const QString title = toString(section);
            h.click(QStringLiteral("sidebarRow:") + title);
            QObject *screen = shownScreen(h);
            QVERIFY2(screen, qPrintable(title));
            // A section with no screen URL shows the placeholder, whose title must equal the
            // section's name.
            if (Screens::forSection(section).isEmpty())
                QCOMPARE(h.text(QStringLiteral("placeholderTitle")), title);
            else // the section's own screen, not the stand-in (the tour sheet holds one of its own)
                QVERIFY2(screen->objectName() != QLatin1String("placeholder"), qPrintable(title));
        }
    }

    void everyNamedScreenIsInTheModules()
    {
        // Gathers the easy screen, the tour and every section's screen. Entries may be empty URLs.
        QList<QUrl> urls{Screens::easyScreen(), Screens::tour()};
        for (const SidebarSection section : allSidebarSections())
            urls << Screens::forSection(section);
        TestEnv env;
        ScreenHarness h;
        for (const QUrl &url : std::as_const(urls)) {
            if (url.isEmpty())
                continue; // not built yet, and the registry says so
            // A colon is put before the URL path so the file is looked up in the Qt resources.
            // Each screen must exist there and also compile without errors in the harness's
            // engine.
            QVERIFY2(QFile::exists(QLatin1Char(':') + url.path()), qPrintable(url.toString()));
            QQmlComponent component(&h.engine(), url);
            QVERIFY2(component.isReady(), qPrintable(component.errorString()));
        }
    }

    void switchingFormsKeepsTheSection()
    {
        if (!easyScreenBuilt())
            QSKIP("the easy screen is not built yet");
        TestEnv env;
        ScreenHarness h;
        QVERIFY(showWindow(h, QStringLiteral("advanced")));
        h.click(QStringLiteral("sidebarRow:Activity"));
        // Switching to "simple" removes the sidebar and the section loader. Switching back
        // restores Activity, so the selection outlives the full form.
        h.settings().setInterfaceMode(QStringLiteral("simple"));
        h.settle();
        QVERIFY(easyFormShown(h));
        QVERIFY(!h.isShown(QStringLiteral("sidebar")));
        QVERIFY(!shownScreen(h));
        h.settings().setInterfaceMode(QStringLiteral("advanced"));
        h.settle();
        QVERIFY(h.isShown(QStringLiteral("sidebar")));
        QCOMPARE(h.root()->property("selection").toInt(), int(Sections::Activity));
        QVERIFY(!h.onboarding().isShowing()); // the first-appearance step did not run again
    }

    void mainWindowAndItsMenus()
    {
        TestEnv env;
        finishTour();
        ScreenHarness h;
        int exports = 0;
        // The export service is replaced with a counter, so the test can see that triggering the
        // action calls it exactly once.
        h.services().exportReport = [&exports] { ++exports; };
        h.settings().setInterfaceMode(QStringLiteral("advanced"));
        QVERIFY(h.show(QStringLiteral("Halvery"), QStringLiteral("Main"), {1000, 700}));
        // The minimum width must be exactly 980; the minimum height need only be at least 640.
        QCOMPARE(h.window()->minimumWidth(), 980);
        QVERIFY(h.window()->minimumHeight() >= 640);

        QObject *exportAction = h.find(QStringLiteral("exportReportAction"));
        QVERIFY(exportAction);
        QCOMPARE(exportAction->property("text").toString(), QStringLiteral("Export Storage Report…"));
        QCOMPARE(exportAction->property("shortcut").value<QKeySequence>(), QKeySequence(QStringLiteral("Ctrl+Shift+E")));
        QVERIFY(exportAction->property("enabled").toBool());
        QMetaObject::invokeMethod(exportAction, "trigger");
        QCOMPARE(exports, 1);
        // The File menu offers no New item; Help holds only the tour.
        QObject *fileMenu = h.find(QStringLiteral("fileMenu"));
        QObject *helpMenu = h.find(QStringLiteral("helpMenu"));
        QVERIFY(fileMenu && helpMenu);
        const int entries = fileMenu->property("count").toInt();
        QVERIFY(entries > 0);
        for (int i = 0; i < entries; ++i) {
            QQuickItem *entry = nullptr;
            // itemAt is called through the meta-object to reach each File menu entry, and each one
            // is checked for a title starting with "New".
            QMetaObject::invokeMethod(fileMenu, "itemAt", Q_RETURN_ARG(QQuickItem *, entry), Q_ARG(int, i));
            QVERIFY(entry);
            QVERIFY(!entry->property("text").toString().startsWith(QStringLiteral("New")));
        }
        // The Help menu must hold exactly one entry; the welcome-tour action is looked up
        // separately below.
        QCOMPARE(helpMenu->property("count").toInt(), 1);

        QObject *tour = h.find(QStringLiteral("welcomeTourAction"));
        QVERIFY(tour);
        QMetaObject::invokeMethod(tour, "trigger");
        QVERIFY(h.onboarding().isShowing());
    }

    void sidebarKeepsItsMinimumWidth()
    {
        TestEnv env;
        ScreenHarness h;
        // The window is 500 wide, narrower than the usual 980, and the sidebar must still be at
        // least 220 wide.
        QVERIFY(showWindow(h, QStringLiteral("advanced"), QSize(500, 640)));
        QVERIFY(h.item(QStringLiteral("sidebar"))->width() >= 220);
    }
};

QTEST_MAIN(TestContentView)
#include "tst_contentview.moc"
