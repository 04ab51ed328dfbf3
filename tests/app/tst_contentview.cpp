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
    static QUrl fakeScreen() { return QUrl::fromLocalFile(QStringLiteral(HALVERY_TEST_QML "/FakeScreen.qml")); }
    // The window of a user who has seen the tour, in the given form.
    // The easy form is only chosen once the easy screen exists: stand one in
    // (after the harness is made, which clears stand-ins).
    static void standInEasyScreen() { Screens::setUrlForTesting(QStringLiteral("EasyCleanView"), fakeScreen()); }

    static QQuickItem *showWindow(ScreenHarness &h, const QString &mode, QSize size = {980, 640})
    {
        finishTour();
        h.settings().setInterfaceMode(mode);
        standInEasyScreen();
        return h.show(QStringLiteral("Halvery"), QStringLiteral("ContentView"), size);
    }

private slots:
    void withoutTheEasyScreenSimpleOpensTheFullWindow()
    {
        TestEnv env;
        ScreenHarness h;
        finishTour();
        h.settings().setInterfaceMode(QStringLiteral("simple"));
        QVERIFY(h.show(QStringLiteral("Halvery"), QStringLiteral("ContentView")));
        QVERIFY(!h.isShown(QStringLiteral("easyScreen")));
        QVERIFY(h.isShown(QStringLiteral("sidebar")));
    }

    void formFollowsInterfaceMode_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<bool>("easy");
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
        QCOMPARE(h.isShown(QStringLiteral("easyScreen")), easy);
        QCOMPARE(h.isShown(QStringLiteral("sidebar")), !easy);
        QCOMPARE(h.isShown(QStringLiteral("sectionScreen")), !easy);
    }

    void firstLaunchOpensEasyScreenAndTour()
    {
        TestEnv env;
        ScreenHarness h; // nothing stored: the mode reads as "simple"
        standInEasyScreen();
        QVERIFY(h.show(QStringLiteral("Halvery"), QStringLiteral("ContentView")));
        QVERIFY(h.isShown(QStringLiteral("easyScreen")));
        QVERIFY(h.onboarding().isShowing());
        QTRY_VERIFY(h.find(QStringLiteral("tourSheet"))->property("opened").toBool());
    }

    void finishedTourOnlyRefreshesFigures()
    {
        TestEnv env;
        finishTour();
        ScreenHarness h;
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

    void welcomeTourOpensOnRequestAndClosingClearsTheFlag()
    {
        TestEnv env;
        ScreenHarness h;
        QVERIFY(showWindow(h, QStringLiteral("advanced")));
        QObject *sheet = h.find(QStringLiteral("tourSheet"));
        QVERIFY(sheet);
        h.services().showWelcomeTour();
        QTRY_VERIFY(sheet->property("opened").toBool());
        h.services().showWelcomeTour(); // again while open: unchanged
        QVERIFY(sheet->property("opened").toBool());
        QMetaObject::invokeMethod(sheet, "close");
        QTRY_VERIFY(!sheet->property("visible").toBool());
        QVERIFY(!h.onboarding().isShowing());
    }

    void sectionSwitchBuildsTheScreenAnew()
    {
        TestEnv env;
        ScreenHarness h;
        Screens::setUrlForTesting(QStringLiteral("ExploreView"), fakeScreen());
        QVERIFY(showWindow(h, QStringLiteral("advanced")));

        h.click(QStringLiteral("sidebarRow:Explore"));
        QCOMPARE(h.root()->property("selection").toString(), QStringLiteral("Explore"));
        QPointer<QObject> first = h.find(QStringLiteral("fakeScreen"));
        QVERIFY(first);
        first->setProperty("subTab", QStringLiteral("apps"));

        h.click(QStringLiteral("sidebarRow:Overview"));
        QTRY_VERIFY(!first); // leaving discards the screen and its state
        h.click(QStringLiteral("sidebarRow:Explore"));
        QObject *second = h.find(QStringLiteral("fakeScreen"));
        QVERIFY(second);
        QCOMPARE(second->property("subTab").toString(), QStringLiteral("bigFiles"));
    }

    void choosingTheSelectedRowChangesNothing()
    {
        TestEnv env;
        ScreenHarness h;
        Screens::setUrlForTesting(QStringLiteral("OverviewView"), fakeScreen());
        QVERIFY(showWindow(h, QStringLiteral("advanced")));
        QPointer<QObject> screen = h.find(QStringLiteral("fakeScreen"));
        QVERIFY(screen);
        screen->setProperty("subTab", QStringLiteral("apps"));
        h.click(QStringLiteral("sidebarRow:Overview"));
        QVERIFY(screen);
        QCOMPARE(screen->property("subTab").toString(), QStringLiteral("apps"));
        QCOMPARE(h.root()->property("selection").toString(), QStringLiteral("Overview"));
    }

    void unbuiltSectionsShowTheirTitle()
    {
        TestEnv env;
        ScreenHarness h;
        QVERIFY(showWindow(h, QStringLiteral("advanced")));
        for (const SidebarSection section : allSidebarSections()) {
            const QString title = toString(section);
            if (Screens::url(screenTypeOf(section)).isValid())
                continue; // that screen exists now
            h.click(QStringLiteral("sidebarRow:") + title);
            QCOMPARE(h.text(QStringLiteral("placeholderTitle")), title);
        }
    }

    void switchingFormsKeepsTheSection()
    {
        TestEnv env;
        ScreenHarness h;
        QVERIFY(showWindow(h, QStringLiteral("advanced")));
        h.click(QStringLiteral("sidebarRow:Activity"));
        h.settings().setInterfaceMode(QStringLiteral("simple"));
        h.settle();
        QVERIFY(h.isShown(QStringLiteral("easyScreen")));
        QVERIFY(!h.find(QStringLiteral("sidebar")));
        h.settings().setInterfaceMode(QStringLiteral("advanced"));
        h.settle();
        QVERIFY(h.isShown(QStringLiteral("sidebar")));
        QCOMPARE(h.root()->property("selection").toString(), QStringLiteral("Activity"));
        QVERIFY(!h.onboarding().isShowing()); // the first-appearance step did not run again
    }

    void mainWindowAndItsMenus()
    {
        TestEnv env;
        finishTour();
        ScreenHarness h;
        int exports = 0;
        h.services().exportReport = [&exports] { ++exports; };
        h.settings().setInterfaceMode(QStringLiteral("advanced"));
        QVERIFY(h.show(QStringLiteral("Halvery"), QStringLiteral("Main"), {1000, 700}));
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
            QMetaObject::invokeMethod(fileMenu, "itemAt", Q_RETURN_ARG(QQuickItem *, entry), Q_ARG(int, i));
            QVERIFY(entry);
            QVERIFY(!entry->property("text").toString().startsWith(QStringLiteral("New")));
        }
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
        QVERIFY(showWindow(h, QStringLiteral("advanced"), QSize(500, 640)));
        QVERIFY(h.item(QStringLiteral("sidebar"))->width() >= 220);
    }
};

QTEST_MAIN(TestContentView)
#include "tst_contentview.moc"
