#include "FakeDesktopServices.h"
#include "PrivateBus.h"
#include "ScreenHarness.h"
#include "TestEnv.h"

#include "app/MenubarController.h"
#include "app/TrayStatusItem.h"
#include "core/ByteFormatter.h"
#include "core/Palette.h"
#include "platform/VolumeStats.h"

#include <QAction>
#include <QDBusConnection>
#include <QMenu>
#include <QPointer>
#include <QQuickWindow>
#include <QtTest>

namespace {

constexpr qint64 GiB = qint64(1) << 30;

// What the item would show in a tray.
class RecordedItem final : public StatusItem
{
public:
    void setSymbol(const QString &s, const QString &description) override
    {
        symbol = s;
        accessibleDescription = description;
    }
    void setTitle(const QString &t) override { title = t; }

    QString symbol;
    QString accessibleDescription;
    QString title;
};

// A session bus where no tray host can ever appear.
QDBusConnection noBus()
{
    return QDBusConnection::connectToBus(QString::fromLatin1(PrivateBus::nowhere()), QStringLiteral("no-tray-bus"));
}

// A tray that may be missing, counting the items made on it.
struct FakeTray
{
    bool available = true;
    int made = 0;
};

// The services over a temporary home, a disk whose free space the test sets, and a
// controller on a fake tray with a purgeable figure the test sets.
struct MenuRig
{
    TestEnv env;
    FakeTray tray;
    qint64 purgeable = 0;
    QStringList purgeableAsked;
    int opened = 0;
    int quits = 0;
    qint64 free = 300 * GiB;
    QDBusConnection trayBus;
    // The disk's figures come from `free` from the start, the autopilot's too.
    bool volumeSet = (platform::volume::setQueryForTesting([this](const QString &) {
                          return std::optional<platform::VolumeFigures>({1000 * GiB, free});
                      }),
                      true);
    ServiceSet services{options()};
    MenubarController controller{*services.shared().scanner, *services.shared().settings,
                                 *services.shared().autopilot, *services.shared().maintenance, controllerOptions()};

    explicit MenuRig(QDBusConnection bus = noBus())
        : trayBus(std::move(bus))
    {
    }
    ~MenuRig() { QGuiApplication::setQuitOnLastWindowClosed(true); }

    static ServiceOptions options()
    {
        ServiceOptions o = ScreenHarness::defaultOptions();
        o.tmutilPath = TestEnv::fixture(QStringLiteral("bin/tmutil"));
        return o;
    }
    MenubarController::Options controllerOptions()
    {
        MenubarController::Options o;
        o.makeItem = [this](QMenu &) -> std::unique_ptr<StatusItem> {
            if (!tray.available)
                return nullptr;
            ++tray.made;
            return std::make_unique<RecordedItem>();
        };
        o.purgeableBytes = [this](const QString &path) {
            purgeableAsked << path;
            return purgeable;
        };
        o.openApp = [this] { ++opened; };
        o.quit = [this] { ++quits; };
        o.trayBus = trayBus;
        return o;
    }

    DiskScanner &scanner() { return *services.shared().scanner; }
    SettingsStore &settings() { return *services.shared().settings; }
    StorageAutopilot &autopilot() { return *services.shared().autopilot; }
    RecordedItem *item() { return static_cast<RecordedItem *>(controller.statusItem()); }

    // The menu as a user sees it: "-" for a separator, "(grey) text" for a line
    // without an action, the text of an action (its mnemonic marker is not drawn).
    QStringList menuLines()
    {
        QStringList lines;
        for (QAction *a : controller.menu()->actions()) {
            if (!a->isVisible())
                continue;
            const QString text = QString(a->text()).replace(QRegularExpression(QStringLiteral("&(.)")),
                                                            QStringLiteral("\\1"));
            if (a->isSeparator())
                lines << QStringLiteral("-");
            else
                lines << (a->isEnabled() ? text : QStringLiteral("(grey) ") + text);
        }
        return lines;
    }
    QAction *action(const QString &name) { return controller.menu()->findChild<QAction *>(name); }
    // The menu as it is about to open.
    void openMenu() { emit controller.menu()->aboutToShow(); }
};

} // namespace

// The status item: its symbol and title, the menu's figures and actions, the
// setting that shows it, the refresh timer and what closing the window does.
class TestMenubar : public QObject
{
    Q_OBJECT

private slots:
    void menuFollowsAutopilotAndPurgeable_data()
    {
        QTest::addColumn<bool>("autopilot");
        QTest::addColumn<qint64>("purgeable");
        QTest::newRow("autopilot off, purgeable under 1 GiB") << false << GiB - 1;
        QTest::newRow("autopilot off, purgeable 1 GiB") << false << GiB;
        QTest::newRow("autopilot on, purgeable under 1 GiB") << true << GiB - 1;
        QTest::newRow("autopilot on, purgeable 1 GiB") << true << GiB;
    }
    void menuFollowsAutopilotAndPurgeable()
    {
        QFETCH(bool, autopilot);
        QFETCH(qint64, purgeable);
        MenuRig rig;
        rig.settings().setAutopilotEnabled(autopilot);
        rig.purgeable = purgeable;
        rig.controller.start();
        QVERIFY(rig.controller.menu());
        rig.free = 250 * GiB; // changed since the item was made: opening reads it again
        rig.openMenu();

        const bool showPurgeable = purgeable >= GiB;
        QStringList expected{QStringLiteral("(grey) ") + formatBytes(250 * GiB) + QStringLiteral(" free of ")
                             + formatBytes(1000 * GiB)};
        if (autopilot) {
            QVERIFY(rig.autopilot().statusLine().startsWith(QStringLiteral("Monitoring — ")));
            expected << QStringLiteral("(grey) Autopilot: ") + rig.autopilot().statusLine();
        }
        if (showPurgeable)
            expected << QStringLiteral("(grey) ") + formatBytes(purgeable) + QStringLiteral(" purgeable");
        expected << QStringLiteral("-") << QStringLiteral("Open Halvery");
        if (autopilot)
            expected << QStringLiteral("Run Autopilot Now");
        if (showPurgeable)
            expected << QStringLiteral("Reclaim Purgeable Space");
        expected << QStringLiteral("-") << QStringLiteral("Quit Halvery");
        QCOMPARE(rig.menuLines(), expected);
        QCOMPARE(rig.purgeableAsked.last(), rig.env.home());
        QCOMPARE(rig.item()->title, QStringLiteral(" ") + formatBytes(250 * GiB));

        QCOMPARE(rig.action(QStringLiteral("openApp"))->shortcut(), QKeySequence(QStringLiteral("Ctrl+O")));
        QCOMPARE(rig.action(QStringLiteral("quit"))->shortcut(), QKeySequence(QStringLiteral("Ctrl+Q")));
        QCOMPARE(rig.action(QStringLiteral("openApp"))->property("symbol").toString(), QStringLiteral("macwindow"));
        QCOMPARE(rig.action(QStringLiteral("quit"))->property("symbol").toString(), QStringLiteral("power"));
        if (showPurgeable)
            QCOMPARE(rig.action(QStringLiteral("reclaimPurgeable"))->property("symbol").toString(), QStringLiteral("sparkles"));
        if (autopilot)
            QCOMPARE(rig.action(QStringLiteral("runAutopilot"))->property("symbol").toString(), QStringLiteral("autostartstop"));

        rig.action(QStringLiteral("openApp"))->trigger();
        rig.action(QStringLiteral("quit"))->trigger();
        QCOMPARE(rig.opened, 1);
        QCOMPARE(rig.quits, 1);
    }

    void symbolWarnsBelowTheGuardrail_data()
    {
        QTest::addColumn<bool>("autopilot");
        QTest::addColumn<qint64>("free");
        QTest::addColumn<QString>("symbol");
        const QString disk = QStringLiteral("internaldrive");
        const QString warning = QStringLiteral("externaldrive.fill.trianglebadge.exclamationmark");
        QTest::newRow("on, one byte short") << true << 20 * GiB - 1 << warning;
        QTest::newRow("on, 19.9 GB") << true << qint64(19.9 * double(GiB)) << warning;
        QTest::newRow("on, exactly the guardrail") << true << 20 * GiB << disk;
        QTest::newRow("on, well above") << true << 300 * GiB << disk;
        QTest::newRow("off, far below") << false << GiB << disk;
    }
    void symbolWarnsBelowTheGuardrail()
    {
        QFETCH(bool, autopilot);
        QFETCH(qint64, free);
        QFETCH(QString, symbol);
        MenuRig rig;
        rig.settings().setAutopilotEnabled(autopilot);
        rig.settings().setAutopilotMinFreeGB(20);
        rig.free = free;
        rig.controller.start();
        QVERIFY(rig.item());
        QCOMPARE(rig.item()->symbol, symbol);
        QCOMPARE(rig.item()->accessibleDescription, QStringLiteral("Halvery disk status"));
        QCOMPARE(rig.item()->title, QStringLiteral(" ") + formatBytes(free));
    }

    void settingShowsAndHidesTheItem()
    {
        MenuRig rig; // nothing stored: the setting is on
        rig.controller.start();
        // There at once, title already drawn, without waiting for the timer.
        QVERIFY(rig.controller.hasItem());
        QCOMPARE(rig.item()->title, QStringLiteral(" ") + formatBytes(300 * GiB));
        QVERIFY(!QGuiApplication::quitOnLastWindowClosed());

        QSignalSpy presence(&rig.controller, &MenubarController::hasItemChanged);
        rig.settings().setShowMenubarIcon(false);
        QTRY_COMPARE(presence.count(), 1);
        QVERIFY(!rig.controller.hasItem());
        QVERIFY(!rig.controller.menu());
        QVERIFY(QGuiApplication::quitOnLastWindowClosed());

        rig.free = 200 * GiB;
        rig.settings().setShowMenubarIcon(true);
        QTRY_COMPARE(presence.count(), 2);
        QCOMPARE(rig.tray.made, 2); // a new item, with a fresh title and menu
        QCOMPARE(rig.item()->title, QStringLiteral(" ") + formatBytes(200 * GiB));
        QVERIFY(rig.menuLines().first().contains(formatBytes(200 * GiB)));
        QVERIFY(!QGuiApplication::quitOnLastWindowClosed());
    }

    void storedOffMeansNoItemAndIdleTicks()
    {
        MenuRig rig;
        rig.settings().setShowMenubarIcon(false);
        rig.controller.start();
        QVERIFY(!rig.controller.hasItem());
        QCOMPARE(rig.tray.made, 0);
        // A tick while hidden does not even read the disk again.
        rig.free = 100 * GiB;
        rig.controller.refreshTimerFired();
        QCOMPARE(rig.scanner().totalFree(), 300 * GiB);
        QVERIFY(QGuiApplication::quitOnLastWindowClosed());
    }

    void tickRefreshesTitleAndMenu()
    {
        MenuRig rig;
        rig.controller.start();
        rig.free = 120 * GiB;
        // Some trays never say the menu is about to show: the tick keeps it fresh.
        rig.controller.refreshTimerFired();
        QCOMPARE(rig.item()->title, QStringLiteral(" ") + formatBytes(120 * GiB));
        QVERIFY(rig.menuLines().first().startsWith(QStringLiteral("(grey) ") + formatBytes(120 * GiB)));
    }

    void withoutATrayEverythingElseGoesOn()
    {
        MenuRig rig;
        rig.tray.available = false;
        rig.controller.start();
        QVERIFY(!rig.controller.hasItem());
        QVERIFY(!rig.controller.menu());
        rig.controller.refreshTimerFired();
        rig.controller.setVisible(true);
        QVERIFY(!rig.controller.hasItem());
        QVERIFY(QGuiApplication::quitOnLastWindowClosed());
    }

    // Closing the window ends the program only while there is no item to bring it back.
    void closingTheWindow_data()
    {
        QTest::addColumn<bool>("itemShown");
        QTest::addColumn<bool>("quits");
        QTest::newRow("item shown: the program goes on") << true << false;
        QTest::newRow("no item: the program ends") << false << true;
    }
    void closingTheWindow()
    {
        QFETCH(bool, itemShown);
        QFETCH(bool, quits);
        MenuRig rig;
        rig.settings().setShowMenubarIcon(itemShown);
        rig.controller.start();
        QCOMPARE(rig.controller.hasItem(), itemShown);

        QQuickWindow window;
        window.resize(200, 100);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Close the window from inside the event loop. Whatever closing the last
        // window decides is decided as it closes; a marker sent after that ends the
        // loop when nothing else did.
        constexpr int keptRunning = 7;
        auto looping = std::make_shared<bool>(true); // a late marker must not end a later loop
        QObject::connect(qApp, &QGuiApplication::lastWindowClosed, &window, [looping] {
            QMetaObject::invokeMethod(
                qApp,
                [looping] {
                    QMetaObject::invokeMethod(
                        qApp, [looping] { if (*looping) QCoreApplication::exit(keptRunning); }, Qt::QueuedConnection);
                },
                Qt::QueuedConnection);
        });
        QTimer::singleShot(0, &window, [&window] { window.close(); });
        const int code = QCoreApplication::exec();
        *looping = false;
        QCOMPARE(code == keptRunning, !quits);
        QVERIFY(!window.isVisible());
    }

    void runAutopilotNowRunsOnceAndRefreshes()
    {
        MenuRig rig;
        rig.settings().setAutopilotEnabled(true);
        rig.controller.start();
        rig.openMenu();
        QSignalSpy runs(&rig.autopilot(), &StorageAutopilot::lastRunAtChanged);
        rig.free = 90 * GiB;
        rig.action(QStringLiteral("runAutopilot"))->trigger();
        QVERIFY(rig.autopilot().isRunning());
        // A second choice while the run goes on starts nothing.
        QCoro::waitFor(rig.controller.runAutopilot());
        QTRY_VERIFY(!rig.autopilot().isRunning());
        QCOMPARE(runs.count(), 1);
        QTRY_COMPARE(rig.item()->title, QStringLiteral(" ") + formatBytes(90 * GiB));
    }

    void reclaimAsksTheToolFor50GiB()
    {
        MenuRig rig;
        const QString log = rig.env.root() + QStringLiteral("/tmutil.log");
        qputenv("FAKE_TMUTIL_LOG", QFile::encodeName(log));
        rig.purgeable = 2 * GiB;
        rig.controller.start();
        rig.openMenu();
        rig.free = 310 * GiB;
        QCoro::waitFor(rig.controller.reclaimPurgeable());
        qunsetenv("FAKE_TMUTIL_LOG");
        QFile file(log);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(QString::fromUtf8(file.readAll()).contains(QStringLiteral("thinLocalSnapshots\t/\t53687091200\t4")));
        QCOMPARE(rig.item()->title, QStringLiteral(" ") + formatBytes(310 * GiB));
    }

    // At login the program may start before the panel that hosts tray items: the
    // item is made as soon as a StatusNotifier host registers, without a restart.
    void trayHostStartingLaterMakesTheItem_data()
    {
        QTest::addColumn<bool>("hostWithWatcher");
        QTest::newRow("watcher comes with its host") << true;
        QTest::newRow("host registers after the watcher") << false;
    }
    void trayHostStartingLaterMakesTheItem()
    {
        QFETCH(bool, hostWithWatcher);
        PrivateBus bus;
        QVERIFY(bus.isRunning());
        MenuRig rig(bus.connect(QStringLiteral("halvery")));
        rig.tray.available = false;
        rig.controller.start();
        QVERIFY(!rig.controller.hasItem());
        QVERIFY(rig.controller.wantsItem());
        QVERIFY(QGuiApplication::quitOnLastWindowClosed());
        QSignalSpy presence(&rig.controller, &MenubarController::hasItemChanged);

        // The panel starts.
        rig.tray.available = true;
        FakeStatusNotifierWatcher watcher(bus.connect(QStringLiteral("panel")), hostWithWatcher);
        QVERIFY(watcher.isRegistered());
        if (!hostWithWatcher) {
            // A watcher with no host to show items is no tray yet.
            QTest::qWait(300);
            QVERIFY(!rig.controller.hasItem());
            watcher.registerHost();
        }
        QTRY_VERIFY(rig.controller.hasItem());
        QCOMPARE(rig.tray.made, 1);
        QCOMPARE(presence.count(), 1);
        QVERIFY(!QGuiApplication::quitOnLastWindowClosed());
        QCOMPARE(rig.item()->title, QStringLiteral(" ") + formatBytes(300 * GiB));
        QVERIFY(rig.menuLines().first().contains(formatBytes(300 * GiB)));
    }

    // A tray host fetches the menu's items once and later sends clicks by the ids it
    // got: a refresh changes the same actions in place, so those ids stay good.
    void refreshKeepsTheMenusActions()
    {
        MenuRig rig;
        rig.controller.start();
        QMenu *menu = rig.controller.menu();
        QVERIFY(menu);
        const QList<QAction *> actions = menu->actions();
        const QPointer<QAction> quit = rig.action(QStringLiteral("quit"));
        const QPointer<QAction> open = rig.action(QStringLiteral("openApp"));
        QVERIFY(quit && open);

        rig.settings().setAutopilotEnabled(true);
        rig.purgeable = 2 * GiB;
        rig.free = 120 * GiB;
        rig.controller.refreshTimerFired();
        rig.openMenu();
        QCOMPARE(rig.controller.menu(), menu);
        QCOMPARE(menu->actions(), actions);
        QVERIFY(rig.menuLines().first().startsWith(QStringLiteral("(grey) ") + formatBytes(120 * GiB)));
        QVERIFY(rig.menuLines().contains(QStringLiteral("Run Autopilot Now")));
        QVERIFY(rig.menuLines().contains(QStringLiteral("Reclaim Purgeable Space")));

        rig.settings().setAutopilotEnabled(false);
        rig.purgeable = 0;
        rig.controller.refreshTimerFired();
        QCOMPARE(menu->actions(), actions);
        QVERIFY(!rig.menuLines().contains(QStringLiteral("Run Autopilot Now")));

        QVERIFY(quit && open);
        open->trigger();
        quit->trigger();
        QCOMPARE(rig.opened, 1);
        QCOMPARE(rig.quits, 1);
    }

    // "o" and "q", with the menu's modifier or alone, work while the menu is open.
    void keyEquivalentsWorkWhileTheMenuIsOpen_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("control");
        QTest::addColumn<int>("opened");
        QTest::addColumn<int>("quits");
        QTest::newRow("Ctrl+O") << int(Qt::Key_O) << true << 1 << 0;
        QTest::newRow("o") << int(Qt::Key_O) << false << 1 << 0;
        QTest::newRow("Ctrl+Q") << int(Qt::Key_Q) << true << 0 << 1;
        QTest::newRow("q") << int(Qt::Key_Q) << false << 0 << 1;
    }
    void keyEquivalentsWorkWhileTheMenuIsOpen()
    {
        QFETCH(int, key);
        QFETCH(bool, control);
        MenuRig rig;
        rig.controller.start();
        QMenu *menu = rig.controller.menu();
        menu->popup(QPoint(40, 40));
        QVERIFY(QTest::qWaitForWindowExposed(menu));
        QTest::keyClick(menu, Qt::Key(key), control ? Qt::ControlModifier : Qt::NoModifier);
        QTEST(rig.opened, "opened");
        QTEST(rig.quits, "quits");
        QTRY_VERIFY(!menu->isVisible());
    }

    // The tray shows the application's icon, which reads on light and dark panels,
    // badged while the guardrail is breached; its tooltip names the program.
    void trayShowsTheApplicationsIcon()
    {
        QMenu menu;
        TrayStatusItem item(menu);
        const QIcon application(QStringLiteral(":/icons/app.halvery.Halvery.svg"));
        const auto picture = [](const QIcon &icon) {
            return icon.pixmap(QSize(32, 32)).toImage().convertToFormat(QImage::Format_ARGB32);
        };
        const QImage plain = picture(application);
        QVERIFY(!plain.isNull());
        QCOMPARE(picture(item.trayIcon().icon()), plain);

        item.setSymbol(QString::fromLatin1(MenubarController::kWarningSymbol), QStringLiteral("Halvery disk status"));
        const QImage warning = picture(item.trayIcon().icon());
        // The tile is the application's; its lower right corner holds a rose badge.
        QCOMPARE(warning.pixelColor(8, 8), plain.pixelColor(8, 8));
        const QColor badge = warning.pixelColor(25, 27);
        const QColor rose = Palette::rose();
        QVERIFY2(qAbs(badge.red() - rose.red()) < 30 && qAbs(badge.green() - rose.green()) < 30
                     && qAbs(badge.blue() - rose.blue()) < 30,
                 qPrintable(badge.name()));

        item.setSymbol(QString::fromLatin1(MenubarController::kDiskSymbol), QStringLiteral("Halvery disk status"));
        QCOMPARE(picture(item.trayIcon().icon()), plain);

        item.setTitle(QStringLiteral(" 51.25 GB"));
        QCOMPARE(item.trayIcon().toolTip(), QStringLiteral("Halvery — 51.25 GB free"));
    }
};

QTEST_MAIN(TestMenubar)
#include "tst_menubar.moc"
