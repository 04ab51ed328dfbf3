/*
 * Tests the simple-mode cleaning screen and the EasyCleanRun behind it. A shared World holds the
 * disk's free space and what each applied recommendation does. Fake producers turn its offers into
 * recommendations whose actions change that World and return an ApplyResult. EasyRig builds the
 * harness around one World: it points the volume query and the tool log at it, installs the fake
 * producers unless told not to, and records every step text the run emits. Tests press the main
 * button, then compare the steps, the applied titles and the summary rows; the last two tests run
 * the real services over a fixture home.
 */
#include "ScreenHarness.h"
#include "TestEnv.h"

#include "app/EasyCleanRun.h"
#include "core/ByteFormatter.h"
#include "core/CleanupHistoryStore.h"
#include "platform/UserDefaults.h"
#include "platform/VolumeStats.h"
#include "smartscan/SmartScanService.h"
#include "AutomationFakes.h"

#include <QAccessible>
#include <QCoro/QCoroSignal>
#include <QDirIterator>
#include <QPointer>
#include <QtTest>
#include <chrono>

using namespace std::chrono_literals;

namespace {

// 2^30 bytes; the fake disk is sized in these, e.g. 400 * GiB free of 1000 * GiB.
constexpr qint64 GiB = qint64(1) << 30;
using Risk = Recommendation::Risk;
using Kind = Recommendation::Kind;

// Holds a scan back until the test lets it go.
class Gate : public QObject
{
    Q_OBJECT
public:
    // Lets offers() skip the wait when the gate opened before the scan reached it. Waiting on
    // opened() after it was already emitted would never resume.
    bool isOpen = false;
    void open()
    {
        // Set before the signal, so anything resumed by opened() already sees the gate as open.
        isOpen = true;
        emit opened();
    }
signals:
    void opened();
};

// One recommendation the fake scan offers.
struct Offer
{
    QString title;
    // With these defaults an Offer given only a title is a safe clean with an action, which the
    // run applies.
    Risk risk = Risk::safe;
    Kind kind = Kind::clean;
    // When false, the Recommendation gets an empty Action, like an information-only card.
    bool hasAction = true;
};

// The disk and the scan as the test sets them: each applied recommendation deletes
// `freed` bytes and sends `trashed` bytes to the Trash, failing to remove `itemsLeft`
// items (a failure when nothing else went), while other programs change the free
// space by `elsewhere` meanwhile.
struct World
{
    // Reported as the volume's free bytes by the query EasyRig installs; applyOffer moves it, and
    // the summary's free figure reads it.
    qint64 free = 400 * GiB;
    qint64 freed = 0;
    // May be negative: -5 * GiB stands for another program filling the disk while the run works.
    qint64 elsewhere = 0;
    qint64 trashed = 0;
    int itemsLeft = 0;
    QList<Offer> offers;
    // QPointer turns null once a stack Gate is destroyed, so offers() only ever waits on a live
    // gate.
    QPointer<Gate> gate;
    // Counts calls of the clean producer, so a test can tell a fresh scan from a reused one.
    int scans = 0;
    // Titles in the order their actions ran.
    QStringList applied;
};

// Every call records the title and moves the free space by freed + elsewhere. Trashed bytes are
// not added, because the Trash still takes up the disk. It reports a failure only when items
// stayed and nothing was deleted or trashed. Example: itemsLeft 1 with freed 0 and trashed 0 gives
// a failure counting 1; itemsLeft 1 with trashed 3 GiB gives a success that still counts 1 left.
QCoro::Task<ApplyResult> applyOffer(std::shared_ptr<World> world, QString title)
{
    world->applied << title;
    world->free += world->freed + world->elsewhere;
    if (world->itemsLeft > 0 && world->freed < 1 && world->trashed < 1)
        co_return ApplyResult::failure(QStringLiteral("Nothing was cleared."), world->itemsLeft);
    co_return ApplyResult::success(world->freed, world->trashed, {}, world->itemsLeft);
}

// The offers as fresh recommendations, in the order given (savings falling).
QCoro::Task<QList<Recommendation>> offers(std::shared_ptr<World> world)
{
    // Counted before any wait, so a test can see the scan has begun while the gate still holds it.
    ++world->scans;
    if (world->gate && !world->gate->isOpen)
        co_await qCoro(world->gate.data(), &Gate::opened);
    QList<Recommendation> out;
    // Savings start at 100 GiB and drop 1 GiB per offer (100, 99, 98 …), so the given order is
    // also the savings order.
    qint64 savings = 100 * GiB;
    for (const Offer &o : std::as_const(world->offers)) {
        Recommendation::Action action;
        if (o.hasAction)
            action = [world, title = o.title] { return applyOffer(world, title); };
        out << Recommendation::make(QUuid::createUuid(), o.kind, o.title, {}, {}, savings, o.risk, {}, QColor(),
                                    std::nullopt, std::move(action));
        savings -= GiB;
    }
    co_return out;
}

// Used for the move, snapshot and forecast producers, so only the clean producer's offers reach
// the run.
QCoro::Task<QList<Recommendation>> nothing() { co_return {}; }

// The window of a user who has seen the tour, in the simple mode, over a disk and a
// scan the test controls; snapshots are released by the fake tool, whose calls are
// logged.
struct EasyRig
{
    // Members are built in declaration order. env comes before toolLog, which reads env.root().
    // world comes before volumeSet, which captures it. volumeSet, which installs the volume query
    // and FAKE_TMUTIL_LOG, comes before h, so both are in place before the harness is built.
    TestEnv env;
    std::shared_ptr<World> world = std::make_shared<World>();
    RecordingWorkspace workspace;
    QString toolLog = env.root() + QStringLiteral("/tmutil.log");
    // A comma expression runs both side effects during member initialisation and then stores true.
    // The query reports a 1000 GiB volume whose free space is always the World's current value.
    bool volumeSet = (platform::volume::setQueryForTesting([w = world](const QString &) {
                          return std::optional<platform::VolumeFigures>({1000 * GiB, w->free});
                      }),
                      qputenv("FAKE_TMUTIL_LOG", QFile::encodeName(toolLog)), true);
    // workspace is declared above, so it already exists when its address goes into the harness
    // options.
    ScreenHarness h{options(&workspace)};
    // Every step text the run announced, in order, for the whole life of the rig.
    QStringList steps;

    explicit EasyRig(bool fakeScan = true)
    {
        // Opens the window as for a user who has seen the tour, so ContentView shows the main
        // screen.
        platform::UserDefaults::standard().setBool(QStringLiteral("HalveryOnboardingCompletedV1"), true);
        h.settings().setInterfaceMode(QStringLiteral("simple"));
        SmartScanService &scan = *h.services().smartScan;
        scan.setSuccessWindowForTesting(1ms);
        // false keeps the service's real producers; the two real-run tests use this.
        if (fakeScan) {
            SmartScanService::Producers p;
            p.clean = [w = world] { return offers(w); };
            p.move = [] { return nothing(); };
            p.snapshot = [] { return nothing(); };
            p.forecast = [] { return nothing(); };
            scan.setProducersForTesting(p);
        }
        // Uses run() as the context object, so the connection ends with the run; each change
        // appends the current step().
        QObject::connect(&run(), &EasyCleanRun::stepChanged, &run(), [this] { steps << run().step(); });
    }
    // Clears the variable set during construction, so a later test does not log into this rig's
    // removed folder.
    ~EasyRig() { qunsetenv("FAKE_TMUTIL_LOG"); }

    static ServiceOptions options(platform::Workspace *workspace)
    {
        ServiceOptions o = ScreenHarness::defaultOptions();
        // The tool path points at the fixture script, which logs its calls to the file named in
        // FAKE_TMUTIL_LOG.
        o.tmutilPath = TestEnv::fixture(QStringLiteral("bin/tmutil"));
        o.workspace = workspace;
        return o;
    }

    EasyCleanRun &run() { return *h.services().easyClean; }
    // True when the harness could build the Halvery ContentView.
    bool show() { return h.show(QStringLiteral("Halvery"), QStringLiteral("ContentView")) != nullptr; }
    QString buttonText() const { return h.text(QStringLiteral("mainButton")); }
    bool buttonEnabled() const { return h.find(QStringLiteral("mainButton"))->property("enabled").toBool(); }
    // Runs once from the main button and waits for the summary.
    bool runToTheEnd()
    {
        h.click(QStringLiteral("mainButton"));
        return QTest::qWaitFor([this] { return run().phase() == EasyCleanRun::Done; }, 10000);
    }
    QString toolCalls() const
    {
        QFile file(toolLog);
        // An empty string when the tool never ran and wrote no log, so contains() checks fail
        // cleanly.
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
};

// The log line the release step must produce: a tab-separated call of the fake tool.
const QString kThin = QStringLiteral("thinLocalSnapshots\t/\t53687091200\t4");

} // namespace

// The easy screen and its run: the steps, which recommendations it applies, the
// summary, a screen built again during a run, the Trash and the way to the full window.
class TestEasyClean : public QObject
{
    Q_OBJECT

private slots:
    // Rows cover the dash as the separator, the removal of "Clear ", case sensitivity and titles
    // with neither.
    void shortNames_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("shortName");
        QTest::newRow("clean: name before the dash") << "Clear Xcode DerivedData — 12.4 GB" << "Xcode DerivedData";
        QTest::newRow("snapshots: no dash") << "Free hidden snapshot space (3 snapshots)" << "hidden snapshots (3 snapshots)";
        QTest::newRow("only the first dash counts") << "Clear A — B — 3 GB" << "A";
        QTest::newRow("every \"Clear \" goes") << "Clear caches Clear now" << "caches now";
        QTest::newRow("case matters") << "clear caches — 1 GB" << "clear caches";
        QTest::newRow("a plain dash is no separator") << "Clear npm - cache" << "npm - cache";
        QTest::newRow("title without either") << "Archive old projects" << "Archive old projects";
    }
    void shortNames()
    {
        QFETCH(QString, title);
        QFETCH(QString, shortName);
        QCOMPARE(EasyCleanRun::shortName(title), shortName);
    }

    // growth() never goes below zero. The last two rows span the whole qint64 range, where a plain
    // after - before would overflow: a rise from min to max must clamp to max, and a fall from max
    // to min must give 0.
    void growthIsNeverNegative_data()
    {
        QTest::addColumn<qint64>("before");
        QTest::addColumn<qint64>("after");
        QTest::addColumn<qint64>("growth");
        QTest::newRow("grew") << qint64(10) << qint64(25) << qint64(15);
        QTest::newRow("same") << qint64(10) << qint64(10) << qint64(0);
        QTest::newRow("shrank") << qint64(25) << qint64(10) << qint64(0);
        QTest::newRow("overflowing rise") << std::numeric_limits<qint64>::min() << std::numeric_limits<qint64>::max()
                                          << std::numeric_limits<qint64>::max();
        QTest::newRow("overflowing fall") << std::numeric_limits<qint64>::max() << std::numeric_limits<qint64>::min()
                                          << qint64(0);
    }
    void growthIsNeverNegative()
    {
        QFETCH(qint64, before);
        QFETCH(qint64, after);
        QFETCH(qint64, growth);
        QCOMPARE(EasyCleanRun::growth(before, after), growth);
    }

    // One safe recommendation that changes the disk and the Trash as the row says. The
    // figures are what the run did, whatever other programs did to the free space.
    void runShowsItsStepsAndSummary_data()
    {
        QTest::addColumn<qint64>("deleted");
        QTest::addColumn<qint64>("elsewhere");
        QTest::addColumn<qint64>("trashed");
        QTest::addColumn<int>("itemsLeft");
        QTest::addColumn<QString>("freed");   // empty: no freed line
        QTest::addColumn<QString>("inTrash"); // empty: no Trash lines
        QTest::addColumn<QString>("notCleared"); // empty: no failure line
        QTest::addColumn<bool>("alreadyClean");
        // 1.25 GiB, so the summary shows a value that is not a whole number of gigabytes.
        const qint64 some = GiB + GiB / 4;
        QTest::newRow("freed only") << 2 * GiB << qint64(0) << qint64(0) << 0 << formatBytes(2 * GiB) << "" << "" << false;
        QTest::newRow("Trash only") << qint64(0) << qint64(0) << 3 * GiB << 0 << "" << formatBytes(3 * GiB) << "" << false;
        QTest::newRow("freed and Trash") << GiB << qint64(0) << 2 * GiB << 0 << formatBytes(GiB) << formatBytes(2 * GiB)
                                         << "" << false;
        QTest::newRow("nothing changed") << qint64(0) << qint64(0) << qint64(0) << 0 << "" << "" << "" << true;
        // The run does nothing while free space drops 5 GiB; the summary still says already clean.
        QTest::newRow("disk shrank meanwhile") << qint64(0) << -5 * GiB << qint64(0) << 0 << "" << "" << "" << true;
        // Free space ends 3.75 GiB lower (1.25 - 5), yet the summary shows 1.25 GiB freed, because
        // the figures come from the ApplyResult, not from the change in free space.
        QTest::newRow("deleted while the disk filled")
            << some << -5 * GiB << qint64(0) << 0 << formatBytes(some) << "" << "" << false;
        // Others free 3 GiB while the run removes nothing, so there is no freed line and the disk
        // counts as already clean.
        QTest::newRow("space freed by others") << qint64(0) << 3 * GiB << qint64(0) << 0 << "" << "" << "" << true;
        // applyOffer returns a failure here (1 item left, nothing went), so the row shows the
        // failure text, not the already-clean text.
        QTest::newRow("every item refused")
            << qint64(0) << qint64(0) << qint64(0) << 1 << "" << ""
            << QStringLiteral("Nothing was cleared — 1 item could not be removed.") << false;
        // Items that refused beside others that went are counted under the figures.
        QTest::newRow("one refused, the rest to the Trash")
            << qint64(0) << qint64(0) << 3 * GiB << 1 << "" << formatBytes(3 * GiB)
            << QStringLiteral("1 item could not be removed.") << false;
        QTest::newRow("two refused, the rest deleted")
            << 2 * GiB << qint64(0) << qint64(0) << 2 << formatBytes(2 * GiB) << ""
            << QStringLiteral("2 items could not be removed.") << false;
    }
    void runShowsItsStepsAndSummary()
    {
        QFETCH(qint64, deleted);
        QFETCH(qint64, elsewhere);
        QFETCH(qint64, trashed);
        QFETCH(int, itemsLeft);
        QFETCH(QString, freed);
        QFETCH(QString, inTrash);
        QFETCH(QString, notCleared);
        QFETCH(bool, alreadyClean);
        // A fresh rig per row, so no World or step list carries over between rows.
        EasyRig rig;
        // A single offer with default fields: safe, kind clean, with an action.
        rig.world->offers = {{QStringLiteral("Clear Xcode DerivedData — 12.4 GB")}};
        rig.world->freed = deleted;
        rig.world->elsewhere = elsewhere;
        rig.world->trashed = trashed;
        rig.world->itemsLeft = itemsLeft;
        // Before any run: the idle promise shows and the summary is hidden.
        QVERIFY(rig.show());
        QCOMPARE(rig.buttonText(), QStringLiteral("Free Up Space"));
        QVERIFY(rig.h.isShown(QStringLiteral("idleMessage")));
        QVERIFY(!rig.h.isShown(QStringLiteral("summary")));

        // Return on the focused button starts the run, as a click would.
        QVERIFY(rig.h.item(QStringLiteral("mainButton"))->hasActiveFocus());
        QTest::keyClick(rig.h.window(), Qt::Key_Return);
        // Checked right after the key press, before any event processing, so the run starts
        // synchronously.
        QVERIFY(rig.run().isRunning());
        rig.h.settle();
        // While it runs the button is relabelled and disabled, so no second run can be started
        // from the screen.
        QCOMPARE(rig.buttonText(), QStringLiteral("Working…"));
        QVERIFY(!rig.buttonEnabled());
        QVERIFY(rig.h.isShown(QStringLiteral("stepText")));
        QVERIFY(!rig.h.isShown(QStringLiteral("idleMessage")));
        QTRY_COMPARE(rig.run().phase(), EasyCleanRun::Done);
        rig.h.settle();

        // Exactly three steps: the scan, the one clean named by shortName() with its count, and
        // the release.
        QCOMPARE(rig.steps, (QStringList{QStringLiteral("Looking at your disk…"),
                                         QStringLiteral("Cleaning 1 of 1 — Xcode DerivedData…"),
                                         QStringLiteral("Releasing hidden space the system was holding…")}));
        // The release step called the fake tool with the thinLocalSnapshots line.
        QVERIFY(rig.toolCalls().contains(kThin));
        QCOMPARE(rig.buttonText(), QStringLiteral("Clean Again"));
        QVERIFY(rig.buttonEnabled());
        QVERIFY(rig.h.isShown(QStringLiteral("summary")));
        QVERIFY(!rig.h.isShown(QStringLiteral("stepText")));
        // Each summary row shows only when its expected text is non-empty, so one row checks both
        // the visible and the hidden cases.
        QCOMPARE(rig.h.isShown(QStringLiteral("freedRow")), !freed.isEmpty());
        if (!freed.isEmpty())
            QCOMPARE(rig.h.text(QStringLiteral("freedText")), QStringLiteral("Freed %1 on your disk.").arg(freed));
        QCOMPARE(rig.h.isShown(QStringLiteral("trashLines")), !inTrash.isEmpty());
        QCOMPARE(rig.h.isShown(QStringLiteral("showTrashButton")), !inTrash.isEmpty());
        if (!inTrash.isEmpty())
            QCOMPARE(rig.h.text(QStringLiteral("trashText")), QStringLiteral("Another %1 is waiting in the Trash.").arg(inTrash));
        QCOMPARE(rig.h.isShown(QStringLiteral("notClearedRow")), !notCleared.isEmpty());
        if (!notCleared.isEmpty())
            QCOMPARE(rig.h.text(QStringLiteral("notClearedText")), notCleared);
        QCOMPARE(rig.h.isShown(QStringLiteral("alreadyCleanRow")), alreadyClean);
        if (alreadyClean)
            QCOMPARE(rig.h.text(QStringLiteral("alreadyCleanText")),
                     QStringLiteral("Your computer is already clean — nothing safe needed clearing."));
        // The free figure matches the World after the run, e.g. 400 GiB + 1.25 GiB - 5 GiB =
        // 396.25 GiB in the filling-disk row.
        QCOMPARE(rig.h.find(QStringLiteral("freeFigure"))->property("value").toString(), formatBytes(rig.world->free));
    }

    void onlySafeInPlaceRecommendationsAreApplied()
    {
        EasyRig rig;
        const QString caches = QStringLiteral("Clear Caches — 4 GB");
        const QString snapshots = QStringLiteral("Free hidden snapshot space (2 snapshots)");
        // Six offers, and only the first and last qualify: safe, kind clean or maintenance, with
        // an action. Caution and advanced risk, a move and an information card without an action
        // are all skipped.
        rig.world->offers = {
            {caches},
            {QStringLiteral("Clear Logs — 3 GB"), Risk::caution},
            {QStringLiteral("Clear Builds — 3 GB"), Risk::advanced},
            {QStringLiteral("Move Movies — 80 GB"), Risk::safe, Kind::move},
            {QStringLiteral("Disk full in 9 days"), Risk::safe, Kind::info, false},
            {snapshots, Risk::safe, Kind::maintenance},
        };
        QVERIFY(rig.show());
        QVERIFY(rig.runToTheEnd());
        QCOMPARE(rig.world->applied, (QStringList{caches, snapshots}));
        // The counts run over the applied recommendations only ("1 of 2"), not over all six
        // offers.
        QCOMPARE(rig.steps, (QStringList{QStringLiteral("Looking at your disk…"),
                                         QStringLiteral("Cleaning 1 of 2 — Caches…"),
                                         QStringLiteral("Cleaning 2 of 2 — hidden snapshots (2 snapshots)…"),
                                         QStringLiteral("Releasing hidden space the system was holding…")}));
    }

    void nothingToApplyGoesStraightToTheRelease()
    {
        EasyRig rig;
        // A caution offer only, so nothing is applied and the run goes from the scan straight to
        // the release.
        rig.world->offers = {{QStringLiteral("Clear Logs — 3 GB"), Risk::caution}};
        QVERIFY(rig.show());
        QVERIFY(rig.runToTheEnd());
        QVERIFY(rig.world->applied.isEmpty());
        QCOMPARE(rig.steps, (QStringList{QStringLiteral("Looking at your disk…"),
                                         QStringLiteral("Releasing hidden space the system was holding…")}));
        // The release runs even when no recommendation was applied.
        QVERIFY(rig.toolCalls().contains(kThin));
        rig.h.settle();
        QVERIFY(rig.h.isShown(QStringLiteral("alreadyCleanRow")));
    }

    void cleanAgainShowsOnlyTheNewRun()
    {
        EasyRig rig;
        rig.world->offers = {{QStringLiteral("Clear Caches — 4 GB")}};
        rig.world->freed = 2 * GiB;
        QVERIFY(rig.show());
        QVERIFY(rig.runToTheEnd());
        rig.h.settle();
        QVERIFY(rig.h.isShown(QStringLiteral("freedRow")));

        // Changes the World between runs, so the second summary can only come from the second run.
        rig.world->freed = 0;
        rig.world->trashed = GiB;
        QVERIFY(rig.runToTheEnd());
        rig.h.settle();
        // Each start scans again instead of reusing the first scan's recommendations.
        QCOMPARE(rig.world->scans, 2); // a new scan
        QCOMPARE(rig.world->applied.size(), 2);
        // The freed row from the first run is gone, because the second run freed nothing.
        QVERIFY(!rig.h.isShown(QStringLiteral("freedRow")));
        QCOMPARE(rig.h.text(QStringLiteral("trashText")), QStringLiteral("Another %1 is waiting in the Trash.").arg(formatBytes(GiB)));
    }

    // With motion on, the promise, the step and the summary take turns in their one
    // place: the leaving message has faded out before the arriving one shows, so two
    // never overprint, from idle to running, running to done and done to running.
    void messagesTakeTurnsAndNeverOverprint()
    {
        EasyRig rig;
        // Turns animations on, so the fades run and report their opacity frames.
        MotionOn motion;
        // Holds the scan, so the step text is fully shown before the run can finish.
        Gate first;
        rig.world->gate = &first;
        rig.world->offers = {{QStringLiteral("Clear Caches — 4 GB")}};
        rig.world->freed = GiB;
        QVERIFY(rig.show());
        const QList<QQuickItem *> messages{rig.h.item(QStringLiteral("idleMessage")), rig.h.item(QStringLiteral("stepText")),
                                           rig.h.item(QStringLiteral("summary"))};
        // All three messages must exist in the screen for the opacity checks to mean anything.
        QVERIFY(!messages.contains(nullptr));
        // Waits for the idle message to be fully shown before counting starts.
        QTRY_COMPARE(messages[0]->opacity(), 1.0);
        // Every frame of every fade: at most one message on screen.
        int overprints = 0;
        for (QQuickItem *message : messages)
            connect(message, &QQuickItem::opacityChanged, this, [&messages, &overprints] {
                // Counts the messages with any opacity at all. A fade-in that starts before the
                // other fade-out has ended gives two, which is an overprint.
                const auto shown = std::count_if(messages.cbegin(), messages.cend(), [](QQuickItem *m) { return m->opacity() > 0; });
                overprints += shown > 1;
            });

        rig.h.click(QStringLiteral("mainButton"));
        QTRY_COMPARE(messages[1]->opacity(), 1.0);
        QCOMPARE(messages[0]->opacity(), 0.0);
        // Releases the held scan, so the run can go on to Done and the summary.
        first.open();
        QTRY_COMPARE(rig.run().phase(), EasyCleanRun::Done);
        QTRY_COMPARE(messages[2]->opacity(), 1.0);
        QCOMPARE(messages[1]->opacity(), 0.0);

        Gate second;
        // A new closed gate, because the first one stays open and would let the second scan
        // through at once.
        rig.world->gate = &second;
        rig.h.click(QStringLiteral("mainButton"));
        QTRY_COMPARE(messages[1]->opacity(), 1.0);
        QCOMPARE(messages[2]->opacity(), 0.0);
        second.open();
        QTRY_COMPARE(rig.run().phase(), EasyCleanRun::Done);
        QTRY_COMPARE(messages[2]->opacity(), 1.0);
        QCOMPARE(overprints, 0);
    }

    void rebuiltScreenShowsTheRunUnderWay()
    {
        EasyRig rig;
        Gate gate;
        rig.world->gate = &gate;
        rig.world->offers = {{QStringLiteral("Clear Caches — 4 GB")}};
        rig.world->freed = GiB;
        QVERIFY(rig.show());
        rig.h.click(QStringLiteral("mainButton"));
        // The scan has started and is held at the gate, so the run is still at its first step.
        QTRY_COMPARE(rig.world->scans, 1);

        // Away to the full window and back: a new screen, the same run.
        QPointer<QObject> first = rig.h.find(QStringLiteral("easyCleanView"));
        rig.h.settings().setInterfaceMode(QStringLiteral("advanced"));
        rig.h.settle();
        QTRY_VERIFY(!first);
        rig.h.settings().setInterfaceMode(QStringLiteral("simple"));
        rig.h.settle();
        QVERIFY(rig.h.find(QStringLiteral("easyCleanView")));
        // The rebuilt screen reads its state from the same EasyCleanRun, so it shows the held run,
        // not idle.
        QCOMPARE(rig.buttonText(), QStringLiteral("Working…"));
        QVERIFY(!rig.buttonEnabled());
        QCOMPARE(rig.h.text(QStringLiteral("stepText")), QStringLiteral("Looking at your disk…"));

        // A second start while it runs starts nothing.
        rig.run().start();
        gate.open();
        QTRY_COMPARE(rig.run().phase(), EasyCleanRun::Done);
        rig.h.settle();
        QCOMPARE(rig.world->scans, 1);
        QCOMPARE(rig.world->applied.size(), 1);
        QCOMPARE(rig.buttonText(), QStringLiteral("Clean Again"));
        QCOMPARE(rig.h.text(QStringLiteral("freedText")), QStringLiteral("Freed %1 on your disk.").arg(formatBytes(GiB)));
    }

    void newScreenAfterAFinishedRunStartsIdle()
    {
        EasyRig rig;
        QVERIFY(rig.show());
        QVERIFY(rig.runToTheEnd());
        rig.h.settings().setInterfaceMode(QStringLiteral("advanced"));
        rig.h.settle();
        rig.h.settings().setInterfaceMode(QStringLiteral("simple"));
        rig.h.settle();
        // Although the run is in its Done phase, a newly built screen opens idle, with no summary.
        QCOMPARE(rig.buttonText(), QStringLiteral("Free Up Space"));
        QVERIFY(rig.h.isShown(QStringLiteral("idleMessage")));
        QVERIFY(!rig.h.isShown(QStringLiteral("summary")));
    }

    void trashAndEverythingButtons()
    {
        EasyRig rig;
        rig.world->offers = {{QStringLiteral("Clear Caches — 4 GB")}};
        rig.world->trashed = GiB;
        QVERIFY(rig.show());
        QVERIFY(rig.runToTheEnd());
        rig.h.settle();
        rig.h.click(QStringLiteral("showTrashButton"));
        // Opens the Trash once and reveals no file.
        QCOMPARE(rig.workspace.trashOpened, 1);
        QVERIFY(rig.workspace.revealed.isEmpty());

        rig.h.click(QStringLiteral("showEverythingButton"));
        QCOMPARE(rig.h.settings().interfaceMode(), QStringLiteral("advanced"));
        // The switch to the advanced mode is also saved in the user defaults, not only in the live
        // settings.
        QCOMPARE(platform::UserDefaults::standard().stringValue(QStringLiteral("HalverySettings.interfaceMode")),
                 std::optional<QString>(QStringLiteral("advanced")));
        QVERIFY(rig.h.isShown(QStringLiteral("sidebar")));
        QVERIFY(!rig.h.find(QStringLiteral("easyCleanView")));
    }

    // Every control is a named stop of the Tab chain, and shows its focus ring there.
    void tabReachesEveryControlByName()
    {
        EasyRig rig;
        rig.world->offers = {{QStringLiteral("Clear Caches — 4 GB")}};
        rig.world->trashed = GiB;
        QVERIFY(rig.show());
        QVERIFY(rig.runToTheEnd());
        rig.h.settle();
        QStringList names;
        QList<QQuickItem *> stops;
        // Presses Tab at most 20 times and stops when focus comes back to an item already visited,
        // i.e. once the chain has wrapped around.
        for (int i = 0; i < 20; ++i) {
            QTest::keyClick(rig.h.window(), Qt::Key_Tab);
            QQuickItem *focused = rig.h.window()->activeFocusItem();
            QVERIFY(focused);
            if (stops.contains(focused))
                break;
            stops << focused;
            QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(focused);
            QVERIFY(iface);
            names << iface->text(QAccessible::Name);
        }
        // Sorted, because only the set of names is checked, not the Tab order.
        names.sort();
        QCOMPARE(names, (QStringList{QStringLiteral("Clean Again"), QStringLiteral("Show me everything"),
                                     QStringLiteral("Show me the Trash")}));
        VERIFY_FOCUS_RINGS(rig.h);
        // Space on the focused link opens the Trash.
        while (rig.h.window()->activeFocusItem() != rig.h.item(QStringLiteral("showTrashButton")))
            QTest::keyClick(rig.h.window(), Qt::Key_Tab);
        QTest::keyClick(rig.h.window(), Qt::Key_Space);
        QCOMPARE(rig.workspace.trashOpened, 1);
    }

    // The whole run on the real services: a safe cache over 1 GiB in a fixture home
    // goes to the Trash, is logged, and the summary says so.
    void realRunOverAFixtureHome()
    {
        // Keeps the real producers, so the actual scan and cleanup run over the fixture home.
        EasyRig rig(false);
        CleanupHistoryStore::resetSharedForTesting();
        const QString cache = rig.env.inHome(QStringLiteral(".npm/_cacache/content.bin"));
        // 1 GiB plus 64 MiB, just over the 1 GiB the test's comment names.
        const qint64 size = GiB + 64 * (qint64(1) << 20);
        TestEnv::allocateFile(cache, size);
        QVERIFY(rig.show());
        rig.h.click(QStringLiteral("mainButton"));
        QVERIFY(QTest::qWaitFor([&rig] { return rig.run().phase() == EasyCleanRun::Done; }, 60000));
        rig.h.settle();

        QVERIFY(!QFile::exists(cache));
        // Only the cache's contents go; the .npm folder itself is kept.
        QVERIFY(QDir(rig.env.inHome(QStringLiteral(".npm"))).exists()); // the folder itself stays
        QDirIterator trashed(rig.env.trashFiles(), QDir::AllEntries | QDir::NoDotAndDotDot);
        QVERIFY(trashed.hasNext());
        QVERIFY(rig.steps.contains(QStringLiteral("Cleaning 1 of 1 — npm cache…")));
        // One cleanup produces one history entry.
        QCOMPARE(CleanupHistoryStore::shared().entries().size(), 1);
        // At least the allocated size, because other items may also be counted as sent to the
        // Trash.
        QVERIFY(rig.run().inTrash() >= size);
        QCOMPARE(rig.h.text(QStringLiteral("trashText")),
                 QStringLiteral("Another %1 is waiting in the Trash.").arg(formatBytes(rig.run().inTrash())));
        // Everything went to the Trash, so nothing counts as deleted outright.
        QVERIFY(!rig.h.isShown(QStringLiteral("freedRow"))); // nothing was deleted outright
        CleanupHistoryStore::resetSharedForTesting();
    }

    // The whole run on the real services where one item of the cache cannot be
    // removed: the rest goes to the Trash and the summary counts the item that stayed.
    void realRunWithALockedItem()
    {
        EasyRig rig(false);
        CleanupHistoryStore::resetSharedForTesting();
        const QString cache = rig.env.inHome(QStringLiteral(".npm/_cacache/content.bin"));
        const QString locked = rig.env.inHome(QStringLiteral(".npm/locked.bin"));
        TestEnv::allocateFile(cache, GiB + 64 * (qint64(1) << 20));
        TestEnv::makeFile(locked, 4096);
        RemovalGate gate;
        // The remover refuses the item named locked.bin; the cache file beside it is removed as
        // usual.
        gate.refused = QStringList{QStringLiteral("locked.bin")};
        gate.release();
        // Installed on the cleanup used by the smart scan, so the real run goes through this
        // remover.
        rig.h.services().smartScan->cleanup()->setItemRemoverForTesting(gate.remover());
        QVERIFY(rig.show());
        rig.h.click(QStringLiteral("mainButton"));
        QVERIFY(QTest::qWaitFor([&rig] { return rig.run().phase() == EasyCleanRun::Done; }, 60000));
        rig.h.settle();

        QVERIFY(!QFile::exists(cache));
        QVERIFY(QFile::exists(locked));
        // The refused file is counted, while the cache still went to the Trash, so the result is a
        // success with one item left.
        QCOMPARE(rig.run().itemsLeft(), 1);
        QCOMPARE(rig.h.text(QStringLiteral("trashText")),
                 QStringLiteral("Another %1 is waiting in the Trash.").arg(formatBytes(rig.run().inTrash())));
        QVERIFY(rig.h.isShown(QStringLiteral("notClearedRow")));
        QCOMPARE(rig.h.text(QStringLiteral("notClearedText")), QStringLiteral("1 item could not be removed."));
        // Something did go, so the already-clean row stays hidden even though an item remained.
        QVERIFY(!rig.h.isShown(QStringLiteral("alreadyCleanRow")));
        CleanupHistoryStore::resetSharedForTesting();
    }
};

// Creates the application and runs every private slot of TestEasyClean as a test.
QTEST_MAIN(TestEasyClean)
#include "tst_easyclean.moc"
