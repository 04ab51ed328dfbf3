#include "PoolHold.h"
#include "core/WorkPool.h"
#include "ScreenHarness.h"
#include "TestEnv.h"

#include "app/SidebarSection.h"
#include "finders/AppStorageScanner.h"
#include "finders/DuplicateFinder.h"
#include "finders/UniversalSearchService.h"
#include "platform/UserDefaults.h"

#include <QAccessible>
#include <QPointer>
#include <QtTest>

// The Explore section: its pills, that only the chosen tab exists, and that leaving
// a tab while its own service works neither crashes nor cuts the work short.
class TestExploreView : public QObject
{
    Q_OBJECT

    // A home with a little of everything, and the services' folders inside it.
    static ServiceOptions fixture(TestEnv &env)
    {
        const QString apps = env.root() + QStringLiteral("/Applications");
        TestEnv::makeFile(apps + QStringLiteral("/Writer.app/Contents/MacOS/Writer"), 50'000);
        TestEnv::makeFile(env.inHome("Library/Caches/Writer/c"), 10'000);
        TestEnv::makeFile(env.inHome("Documents/a.bin"), 1024 * 1024, 'd');
        TestEnv::makeFile(env.inHome("Downloads/a copy.bin"), 1024 * 1024, 'd');
        ServiceOptions options = ScreenHarness::defaultOptions();
        options.applicationFolders = {apps};
        options.searchRoots = {env.home()};
        return options;
    }
    static QQuickItem *showSection(ScreenHarness &h) { return h.show(QStringLiteral("Halvery.Tools"), QStringLiteral("ExploreView")); }
    static QObject *tabScreen(ScreenHarness &h)
    {
        return h.find(QStringLiteral("exploreTab"))->property("item").value<QObject *>();
    }
    static void choose(ScreenHarness &h, const QString &title) { h.click(QStringLiteral("pill:") + title); }
    // The service a tab's screen owns.
    static QObject *serviceOf(QObject *screen)
    {
        for (const char *name : {"scanner", "finder", "search"}) {
            const QVariant v = screen->property(name);
            if (v.isValid())
                return v.value<QObject *>();
        }
        return nullptr;
    }
    static QString accessibleName(QObject *object)
    {
        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(object);
        return iface ? iface->text(QAccessible::Name) : QString();
    }

private slots:
    void startsOnBigFilesAndChoosesTabs()
    {
        TestEnv env;
        ScreenHarness h(fixture(env));
        QVERIFY(showSection(h));
        QCOMPARE(tabScreen(h)->objectName(), QStringLiteral("bigFilesView"));
        QCOMPARE(h.find(QStringLiteral("explorePills"))->property("current").toInt(), 0);
        QStringList titles;
        for (const QString &t : {"Big Files", "Apps", "Duplicates", "Search"})
            if (h.find(QStringLiteral("pill:") + t))
                titles << t;
        QCOMPARE(titles.size(), 4);

        // The chosen pill again: the same screen stays.
        QPointer<QObject> bigFiles = tabScreen(h);
        choose(h, "Big Files");
        QCOMPARE(tabScreen(h), bigFiles.data());

        const QList<QPair<QString, QString>> tabs{{"Duplicates", "duplicatesView"}, {"Search", "searchView"},
                                                  {"Apps", "appsView"}, {"Big Files", "bigFilesView"}};
        for (const auto &[title, screen] : tabs) {
            QPointer<QObject> before = tabScreen(h);
            choose(h, title);
            QCOMPARE(tabScreen(h)->objectName(), screen);
            QTRY_VERIFY(!before); // the tab left is gone with its state
        }
        // From the keyboard: the pill strip takes the arrows.
        h.item(QStringLiteral("explorePills"))->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(h.window(), Qt::Key_Right);
        QCOMPARE(tabScreen(h)->objectName(), QStringLiteral("appsView"));
    }

    // Leaving a tab while its own service works: the screen goes at once, the
    // service finishes its work and only then goes; coming back starts afresh.
    void leavingATabMidWork_data()
    {
        QTest::addColumn<QString>("tab");
        QTest::addColumn<QString>("start"); // the button that starts the work ("" for on appearance)
        QTest::newRow("Apps scanning") << "Apps" << "";
        QTest::newRow("Duplicates scanning") << "Duplicates" << "scanButton";
        QTest::newRow("Search indexing") << "Search" << "reindexButton";
    }
    void leavingATabMidWork()
    {
        QFETCH(QString, tab);
        QFETCH(QString, start);
        TestEnv env;
        ScreenHarness h(fixture(env));
        QVERIFY(showSection(h));
        QPointer<QObject> screen;
        QPointer<QObject> service;
        {
            PoolHold hold(workPool()); // the work cannot finish while the tab is left
            choose(h, tab);
            screen = tabScreen(h);
            service = serviceOf(screen);
            QVERIFY(service);
            if (!start.isEmpty())
                h.click(start);
            QVERIFY(ServiceKeeper::isBusy(service));
            choose(h, "Big Files");
            QTRY_VERIFY(!screen);
            QVERIFY(service); // kept while it works
            QVERIFY(ServiceKeeper::isBusy(service));
        }
        QTRY_VERIFY(!service); // its work done, it goes
        QCOMPARE(h.services().keeper().count(), 0);

        auto again = std::make_unique<PoolHold>(workPool()); // a fresh scan is seen running
        choose(h, tab);
        QObject *fresh = serviceOf(tabScreen(h));
        QVERIFY(fresh);
        if (auto *scanner = qobject_cast<AppStorageScanner *>(fresh)) {
            QVERIFY(scanner->isScanning()); // the Apps tab scans again on appearance
            QVERIFY(scanner->apps().isEmpty());
            again.reset();
            QTRY_VERIFY(!scanner->isScanning());
        } else if (auto *finder = qobject_cast<DuplicateFinder *>(fresh)) {
            QCOMPARE(finder->groupCount(), 0);
            QVERIFY(!finder->isScanning());
        } else if (auto *search = qobject_cast<UniversalSearchService *>(fresh)) {
            QCOMPARE(search->indexCount(), 0);
            QVERIFY(!search->lastIndexedAt().isValid());
        } else {
            QFAIL("no service");
        }
    }

    // Every stop of the Tab chain of every tab has a name a screen reader can say, and
    // shows its focus ring.
    void everyFocusStopIsNamed_data()
    {
        QTest::addColumn<QString>("tab");
        for (const char *t : {"Big Files", "Apps", "Duplicates", "Search"})
            QTest::newRow(t) << QString::fromLatin1(t);
    }
    void everyFocusStopIsNamed()
    {
        QFETCH(QString, tab);
        TestEnv env;
        ScreenHarness h(fixture(env));
        DiskItem big;
        big.url = env.inHome("Movies/trip.mov");
        big.bytes = 900'000'000;
        h.scanner().setBigFilesForTesting({big});
        QVERIFY(showSection(h));
        choose(h, tab);
        QObject *screen = tabScreen(h);
        if (auto *finder = qobject_cast<DuplicateFinder *>(serviceOf(screen))) {
            h.click(QStringLiteral("scanButton"));
            QTRY_VERIFY(finder->groupCount() == 1);
            h.click(QStringLiteral("groupSummary")); // open: its buttons join the chain
        }
        if (auto *scanner = qobject_cast<AppStorageScanner *>(serviceOf(screen)))
            QTRY_VERIFY(!scanner->isScanning() && scanner->apps().size() == 1);
        h.settle();
        QList<QQuickItem *> stops;
        for (int i = 0; i < 40; ++i) {
            QTest::keyClick(h.window(), Qt::Key_Tab);
            QQuickItem *focused = h.window()->activeFocusItem();
            QVERIFY(focused);
            if (stops.contains(focused))
                break;
            stops << focused;
            QVERIFY2(!accessibleName(focused).isEmpty(),
                     qPrintable(QStringLiteral("%1 %2").arg(focused->metaObject()->className(), focused->objectName())));
        }
        QVERIFY(stops.size() >= 3);
        VERIFY_FOCUS_RINGS(h);
    }

    // In the window, the Explore section shows this screen.
    void theWindowShowsItForExplore()
    {
        TestEnv env;
        platform::UserDefaults::standard().setBool(QStringLiteral("HalveryOnboardingCompletedV1"), true);
        ScreenHarness h(fixture(env));
        h.settings().setInterfaceMode(QStringLiteral("advanced"));
        QVERIFY(h.show(QStringLiteral("Halvery"), QStringLiteral("ContentView")));
        h.click(QStringLiteral("sidebarRow:Explore"));
        QVERIFY(h.find(QStringLiteral("exploreView")));
        QVERIFY(h.find(QStringLiteral("bigFilesView")));
        QCOMPARE(Screens::forSection(SidebarSection::explore).toString(), QStringLiteral("qrc:/Halvery/Tools/ExploreView.qml"));
    }
};

QTEST_MAIN(TestExploreView)
#include "tst_exploreview.moc"
