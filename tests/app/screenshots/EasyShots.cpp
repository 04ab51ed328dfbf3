// Pictures of the easy screen in each of its states and with the keyboard's focus on
// its button, the welcome tour's cards, and the status item's menu.

#include "Shots.h"
#include "TestEnv.h"

#include "app/EasyCleanRun.h"
#include "app/MenubarController.h"
#include "platform/VolumeStats.h"
#include "smartscan/SmartScanService.h"

#include <QCoro/QCoroSignal>
#include <QGuiApplication>
#include <QMenu>
#include <QtTest>
#include <chrono>

using namespace std::chrono_literals;

namespace {

// 2^30 bytes.
constexpr qint64 GiB = qint64(1) << 30;

// Works as a latch: cacheOffers waits for opened only while isOpen is false, so a gate opened
// before the wait begins is not missed.
class ShotGate : public QObject
{
    Q_OBJECT
public:
    bool isOpen = false;
    void open()
    {
        isOpen = true;
        emit opened();
    }
signals:
    void opened();
};

// The disk: each recommendation applied deletes `freed` bytes and sends `trashed`
// bytes to the Trash, failing on `itemsLeft` items (a failure when nothing else went),
// while other programs change the free space by `elsewhere`.
struct ShotDisk
{
    // The free space at the start; applied() changes it, and the volume query reads it.
    qint64 free = 412 * GiB;
    qint64 freed = 0;
    qint64 elsewhere = 0;
    qint64 trashed = 0;
    int itemsLeft = 0;
    // A QPointer, so a gate that has been destroyed reads as null and cacheOffers does not wait.
    QPointer<ShotGate> gate;
};

// Every call first moves free by freed + elsewhere. Failure comes only when items are left and
// nothing was freed or trashed. For example, itemsLeft 1 with freed and trashed at 0 fails, while
// freed 3 GiB and trashed 5 GiB with itemsLeft 1 succeeds with one item left.
QCoro::Task<ApplyResult> applied(std::shared_ptr<ShotDisk> disk)
{
    disk->free += disk->freed + disk->elsewhere;
    if (disk->itemsLeft > 0 && disk->freed < 1 && disk->trashed < 1)
        co_return ApplyResult::failure(QStringLiteral("Nothing was cleared."), disk->itemsLeft);
    co_return ApplyResult::success(disk->freed, disk->trashed, {}, disk->itemsLeft);
}

// If a gate is set and still closed, this suspends until it opens. It then makes two safe clean
// offers with a 10 GiB figure each; the sizes in the titles are text only. Each offer's apply
// calls applied on the same shared disk, so the effects add up.
QCoro::Task<QList<Recommendation>> cacheOffers(std::shared_ptr<ShotDisk> disk)
{
    if (disk->gate && !disk->gate->isOpen)
        co_await qCoro(disk->gate.data(), &ShotGate::opened);
    QList<Recommendation> out;
    for (const QString &title : {QStringLiteral("Clear Xcode DerivedData — 12.4 GB"), QStringLiteral("Clear npm cache — 3.1 GB")})
        out << Recommendation::make(QUuid::createUuid(), Recommendation::Kind::clean, title, {}, {}, 10 * GiB,
                                    Recommendation::Risk::safe, {}, QColor(), std::nullopt, [disk] { return applied(disk); });
    co_return out;
}

// Used for the move, snapshot and forecast producers, so only cache offers appear.
QCoro::Task<QList<Recommendation>> noOffers() { co_return {}; }

// Points tmutil at a fixture script instead of the system tool.
ServiceOptions shotOptions()
{
    ServiceOptions o = ScreenHarness::defaultOptions();
    o.tmutilPath = TestEnv::fixture(QStringLiteral("bin/tmutil"));
    return o;
}

// The easy window over a disk the shot controls.
void prepareEasy(ScreenHarness &h, const std::shared_ptr<ShotDisk> &disk)
{
    prepareWindow(h, QStringLiteral("simple"));
    // The total stays fixed, while the free figure is read from disk->free at each query, so the
    // changes applied() makes show at the next refresh.
    platform::volume::setQueryForTesting([disk](const QString &) {
        return std::optional<platform::VolumeFigures>({994'662'584'320, disk->free});
    });
    // Refreshes at once so that the first figures shown come from the fake query.
    h.scanner().refreshVolume();
    SmartScanService &scan = *h.services().smartScan;
    scan.setSuccessWindowForTesting(1ms);
    SmartScanService::Producers p;
    p.clean = [disk] { return cacheOffers(disk); };
    p.move = [] { return noOffers(); };
    p.snapshot = [] { return noOffers(); };
    p.forecast = [] { return noOffers(); };
    scan.setProducersForTesting(p);
}

// Starts the run and waits up to 10 s for the Done phase. It returns false on timeout.
bool runToTheEnd(ScreenHarness &h)
{
    h.click(QStringLiteral("mainButton"));
    return QTest::qWaitFor([&h] { return h.services().easyClean->phase() == EasyCleanRun::Done; }, 10000);
}

// A status item that ignores symbol and title updates, so the menu can be built without a real
// status bar item.
class ShotItem final : public StatusItem
{
public:
    void setSymbol(const QString &, const QString &) override {}
    void setTitle(const QString &) override {}
};

} // namespace

SHOTS(easyScreen)
{
    bool ok = true;
    {
        ScreenHarness h(shotOptions());
        prepareEasy(h, std::make_shared<ShotDisk>());
        ok &= h.show(QStringLiteral("Halvery"), QStringLiteral("ContentView"), {1000, 680}) != nullptr;
        ok &= shootLightAndDark(h, folder, QStringLiteral("easy-idle.png"));
    }
    {
        ScreenHarness h(shotOptions());
        auto disk = std::make_shared<ShotDisk>();
        // The gate lives on this block's stack and the disk holds only a QPointer to it. The
        // picture is taken while cacheOffers is held, and opening the gate lets the run reach Done
        // before the block ends.
        ShotGate gate;
        disk->gate = &gate;
        prepareEasy(h, disk);
        ok &= h.show(QStringLiteral("Halvery"), QStringLiteral("ContentView"), {1000, 680}) != nullptr;
        h.click(QStringLiteral("mainButton"));
        ok &= shoot(h, folder, QStringLiteral("easy-running.png"));
        gate.open();
        ok &= QTest::qWaitFor([&h] { return h.services().easyClean->phase() == EasyCleanRun::Done; }, 10000);
    }
    {
        ScreenHarness h(shotOptions());
        auto disk = std::make_shared<ShotDisk>();
        disk->freed = 3 * GiB;
        disk->trashed = 5 * GiB;
        prepareEasy(h, disk);
        ok &= h.show(QStringLiteral("Halvery"), QStringLiteral("ContentView"), {1000, 680}) != nullptr;
        ok &= runToTheEnd(h);
        ok &= shoot(h, folder, QStringLiteral("easy-done-freed-and-trash.png"));
    }
    {
        ScreenHarness h(shotOptions());
        auto disk = std::make_shared<ShotDisk>();
        disk->elsewhere = -GiB; // another program wrote meanwhile
        prepareEasy(h, disk);
        ok &= h.show(QStringLiteral("Halvery"), QStringLiteral("ContentView"), {1000, 680}) != nullptr;
        ok &= runToTheEnd(h);
        // Nothing is freed, yet each applied offer lowers free space by 1 GiB.
        ok &= shoot(h, folder, QStringLiteral("easy-done-already-clean.png"));
    }
    {
        // Every item refused to go.
        ScreenHarness h(shotOptions());
        auto disk = std::make_shared<ShotDisk>();
        // With nothing freed or trashed, every applied() returns a failure with one item left.
        disk->itemsLeft = 1;
        prepareEasy(h, disk);
        ok &= h.show(QStringLiteral("Halvery"), QStringLiteral("ContentView"), {1000, 680}) != nullptr;
        ok &= runToTheEnd(h);
        ok &= shootLightAndDark(h, folder, QStringLiteral("easy-done-not-cleared.png"));
    }
    {
        // Some items refused to go, the rest were freed or went to the Trash.
        ScreenHarness h(shotOptions());
        auto disk = std::make_shared<ShotDisk>();
        disk->freed = 3 * GiB;
        disk->trashed = 5 * GiB;
        disk->itemsLeft = 1;
        prepareEasy(h, disk);
        ok &= h.show(QStringLiteral("Halvery"), QStringLiteral("ContentView"), {1000, 680}) != nullptr;
        ok &= runToTheEnd(h);
        ok &= shootLightAndDark(h, folder, QStringLiteral("easy-done-partly-cleared.png"));
    }
    {
        // From the keyboard: Tab away and back to "Free Up Space", whose ring stands
        // out on the indigo; light, then dark.
        ScreenHarness h(shotOptions());
        prepareEasy(h, std::make_shared<ShotDisk>());
        ok &= h.show(QStringLiteral("Halvery"), QStringLiteral("ContentView"), {1000, 680}) != nullptr;
        // Key presses only move focus once the window is active. Tab then Backtab brings focus
        // back to mainButton by keyboard, which the next line checks.
        h.window()->requestActivate();
        ok &= QTest::qWaitForWindowActive(h.window());
        QTest::keyClick(h.window(), Qt::Key_Tab);
        QTest::keyClick(h.window(), Qt::Key_Backtab);
        ok &= h.item(QStringLiteral("mainButton"))->hasActiveFocus();
        ok &= shootLightAndDark(h, folder, QStringLiteral("easy-keyboard-focus.png"));
    }
    return ok;
}

SHOTS(welcomeTour)
{
    bool ok = true;
    ScreenHarness h(shotOptions());
    prepareWindow(h, QStringLiteral("simple"));
    ok &= h.show(QStringLiteral("Halvery"), QStringLiteral("ContentView"), {1000, 680}) != nullptr;
    h.services().showWelcomeTour();
    // Waits, with the default timeout, for the tour sheet to report opened before its cards are
    // set.
    ok &= QTest::qWaitFor([&h] { return h.find(QStringLiteral("tourSheet"))->property("opened").toBool(); });
    QObject *tour = h.find(QStringLiteral("onboardingView"));
    ok &= tour != nullptr;
    // Each card is set through the index property, and settle lets the view update before the
    // picture is taken.
    for (const int card : {0, 3, 4, 5, 9}) {
        tour->setProperty("index", card);
        h.settle();
        ok &= shootLightAndDark(h, folder, QStringLiteral("tour-card-%1.png").arg(card));
    }
    return ok;
}

SHOTS(statusMenu)
{
    // The autopilot reads the disk as it is made: the same figures from the start.
    platform::volume::setQueryForTesting([](const QString &) {
        return std::optional<platform::VolumeFigures>({994'662'584'320, 412'300'000'000});
    });
    ScreenHarness h(shotOptions());
    prepareWindow(h, QStringLiteral("simple"));
    h.settings().setAutopilotEnabled(true);
    SharedServices &s = h.services();
    MenubarController::Options options;
    // The menu gets a ShotItem instead of a real status item, and the purgeable size is fixed at
    // 7.4 GB for every path.
    options.makeItem = [](QMenu &) { return std::make_unique<ShotItem>(); };
    options.purgeableBytes = [](const QString &) { return qint64(7'400'000'000); };
    MenubarController controller(*s.scanner, *s.settings, *s.autopilot, *s.maintenance, std::move(options));
    controller.start();
    QMenu *menu = controller.menu();
    if (!menu)
        return false;
    // Emitting aboutToShow lets the controller fill the menu as if it were being opened;
    // adjustSize then fits the menu to its contents before the grab.
    emit menu->aboutToShow();
    menu->adjustSize();
    const QString path = QDir(folder).filePath(QStringLiteral("status-menu.png"));
    // The menu widget is grabbed straight to a file instead of going through the harness, and the
    // result is printed in the same wrote/FAILED form.
    const bool ok = menu->grab().save(path);
    std::printf("%s %s\n", ok ? "wrote" : "FAILED", qPrintable(path));
    QGuiApplication::setQuitOnLastWindowClosed(true);
    return ok;
}

#include "EasyShots.moc"
