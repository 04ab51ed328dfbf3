// Pictures of the Overview: before a scan with the purgeable-space card, a scan
// running, a full list with every apply status and a toast (and one that warns of
// items left behind), the all-clear with a skipped recommendation, the "Why?" sheet,
// the question before deleting outright and the purgeable card after a reclaim.

#include "Shots.h"
#include "../OverviewFakes.h"

#include "core/CleanupCatalogue.h"
#include "platform/UserDefaults.h"
#include "platform/VolumeStats.h"

#include <QTemporaryDir>

namespace {
// Builds the Overview screenshots by giving a SmartScanService fake producers and fake
// recommendations, then driving scans, applies, skips and dialogs in a ScreenHarness. target
// returns the first catalogue entry with the given id, or a default-constructed one when none
// matches. ThreeSnapshots points the snapshot-tool fixture at a list of three snapshots through
// environment variables, and reads the tool's log to learn whether thinning was asked for.
// withPurgeable pairs that fixture with a fixed purgeable size. Producers are set before scan or
// startScan in every shot that uses them.
CleanupTarget target(const QString &id)
{
    for (const auto &t : uniqueCatalogueTargets())
        if (t.id == id)
            return t;
    return {};
}

// The snapshot tool stand-in, listing three local snapshots; it notes when it
// has been asked to thin them.
struct ThreeSnapshots
{
    // Holds the list and the log. It lives as long as the object, so the paths in the environment
    // stay valid until the destructor clears them.
    QTemporaryDir dir;
    // If the list cannot be opened it is left unwritten, but both variables are still set.
    ThreeSnapshots()
    {
        QFile f(dir.filePath(QStringLiteral("list")));
        if (f.open(QIODevice::WriteOnly))
            f.write("com.apple.TimeMachine.2024-05-01-101500.local\n"
                    "com.apple.TimeMachine.2024-05-01-111500.local\n"
                    "com.apple.TimeMachine.2024-05-01-121500.local\n");
        qputenv("FAKE_TMUTIL_OUTPUT", QFile::encodeName(f.fileName()));
        qputenv("FAKE_TMUTIL_LOG", QFile::encodeName(dir.filePath(QStringLiteral("log"))));
    }
    // Clears both variables so later shots do not see this fixture.
    ~ThreeSnapshots()
    {
        qunsetenv("FAKE_TMUTIL_OUTPUT");
        qunsetenv("FAKE_TMUTIL_LOG");
    }
    // False until the log exists and contains thinLocalSnapshots. Reading it again after a reclaim
    // is what can turn it true.
    bool thinned() const
    {
        QFile f(dir.filePath(QStringLiteral("log")));
        return f.open(QIODevice::ReadOnly) && f.readAll().contains("thinLocalSnapshots");
    }
};

// The purgeable callback ignores the volume path it gets, so every volume reports the same figure,
// e.g. 14'300'000'000 bytes.
ServiceOptions withPurgeable(qint64 bytes)
{
    ServiceOptions options = ScreenHarness::defaultOptions();
    options.tmutilPath = TestEnv::fixture(QStringLiteral("bin/tmutil"));
    options.purgeableBytes = [bytes](const QString &) { return bytes; };
    return options;
}

// What a scan of a developer's disk finds: caches to clear, a folder to move, the
// snapshots and a forecast warning.
QList<Recommendation> developerDisk(SmartScanService &s)
{
    // Seven recommendations. Each call draws fresh QUuids, so two calls give different ids for the
    // same items.
    return {
        s.makeCleanRecommendation(target(QStringLiteral("ios.derived")), 38'400'000'000, QUuid::createUuid()),
        s.makeCleanRecommendation(target(QStringLiteral("ios.devicesupport")), 21'700'000'000, QUuid::createUuid()),
        s.makeMoveRecommendation({QUuid::createUuid(), QDir::homePath() + QStringLiteral("/Movies/Final Cut Projects"),
                                  64'200'000'000, QStringLiteral("Movies")}),
        s.makeCleanRecommendation(target(QStringLiteral("android.avd")), 9'800'000'000, QUuid::createUuid()),
        s.makeSnapshotRecommendation(3),
        s.makeCleanRecommendation(target(QStringLiteral("web.brew")), 2'600'000'000, QUuid::createUuid()),
        SmartScanService::makeForecastRecommendation(12.4, 2'300'000'000),
    };
}

// The scan finds them, made as it runs (as the service's own producers make them).
void scanWillFindDeveloperDisk(SmartScanService &s)
{
    SmartScanService::Producers p;
    // All seven come through the clean producer and the other three return empty lists. s is
    // captured by reference, so the service must outlive the producers.
    p.clean = [&s] { return listOf(developerDisk(s)); };
    p.move = [] { return listOf({}); };
    p.snapshot = [] { return listOf({}); };
    p.forecast = [] { return listOf({}); };
    s.setProducersForTesting(p);
}

// Key of a row in the visible model, read at the time of the call.
QString keyAt(SmartScanService &s, int row) { return s.visibleModel()->keyAt(row); }
} // namespace

SHOTS(overviewBeforeScan)
{
    // snapshots is declared before the harness, so the environment is set when the services are
    // built and is cleared only after the harness is destroyed.
    ThreeSnapshots snapshots;
    ScreenHarness h(withPurgeable(14'300'000'000));
    prepareWindow(h, QStringLiteral("advanced"));
    bool ok = h.show(QStringLiteral("Halvery"), QStringLiteral("Main"), {1100, 760}) != nullptr;
    // The picture is taken only once the purgeable card shows; a timeout makes ok false.
    ok &= QTest::qWaitFor([&h] { return h.isShown(QStringLiteral("purgeableCard")); });
    ok &= shoot(h, folder, QStringLiteral("overview-before-scan.png"));
    return ok;
}

SHOTS(overviewScanning)
{
    ScreenHarness h;
    prepareWindow(h, QStringLiteral("advanced"));
    SmartScanService &s = *h.services().smartScan;
    // A clean producer that waits until the picture is taken.
    auto gate = std::make_unique<Gate>();
    SmartScanService::Producers p;
    // The gate is held through a QPointer, which turns null if the Gate is deleted, so the
    // producer never reads a freed gate.
    p.clean = [g = QPointer<Gate>(gate.get())] { return waitThenList(g); };
    p.move = [] { return listOf({}); };
    p.snapshot = [] { return listOf({}); };
    p.forecast = [] { return listOf({}); };
    s.setProducersForTesting(p);
    bool ok = h.show(QStringLiteral("Halvery"), QStringLiteral("Main"), {1100, 760}) != nullptr;
    s.startScan();
    h.settle();
    ok &= shoot(h, folder, QStringLiteral("overview-scanning.png"));
    // Opened only after the picture. The wait then lets the scan end before the harness is
    // destroyed.
    gate->open();
    ok &= QTest::qWaitFor([&s] { return !s.isScanning(); });
    return ok;
}

SHOTS(overviewFullList)
{
    ScreenHarness h;
    prepareWindow(h, QStringLiteral("advanced"));
    SmartScanService &s = *h.services().smartScan;
    scanWillFindDeveloperDisk(s);
    bool ok = showOverview(h, {900, 1900}) != nullptr;
    ok &= scan(h);
    // One skipped, one running, one that failed, one that has just succeeded.
    s.skipById(keyAt(s, s.visibleModel()->count() - 2));
    s.actionStatus()->begin(keyAt(s, 0), QStringLiteral("Working…"));
    s.actionStatus()->finish(keyAt(s, 1), {QStringLiteral("No external drive with enough free space is connected. Plug an "
                                                          "ext4-, Btrfs- or XFS-formatted drive in, then retry."), false});
    s.actionStatus()->finish(keyAt(s, 3), {QStringLiteral("Moved 9.8 GB from Android Virtual Device snapshots to the Trash "
                                                          "— empty the Trash to reclaim the space."), true});
    // Setting checked does not emit toggled, which a Qt Quick button emits only on user
    // interaction, so the signal is invoked by hand to run its handlers.
    h.item(QStringLiteral("skippedDisclosure"))->setProperty("checked", true);
    QMetaObject::invokeMethod(h.find(QStringLiteral("skippedDisclosure")), "toggled");
    h.settle();
    ok &= shootLightAndDark(h, folder, QStringLiteral("overview-full-list.png"));
    return ok;
}

// Apply pressed from the keyboard: the card works, the focus has moved on to the
// next card's Apply and the page has not moved.
SHOTS(overviewApplyFromTheKeyboard)
{
    ScreenHarness h;
    prepareWindow(h, QStringLiteral("advanced"));
    SmartScanService &s = *h.services().smartScan;
    auto gate = std::make_unique<Gate>();
    QList<Recommendation> list;
    // All three fakes are given the same gate.
    for (const auto &[title, bytes] : {std::pair{QStringLiteral("Clear Xcode DerivedData — 38.4 GB"), 38'400'000'000LL},
                                       std::pair{QStringLiteral("Clear iOS Device Support — 21.7 GB"), 21'700'000'000LL},
                                       std::pair{QStringLiteral("Clear Homebrew cache — 2.6 GB"), 2'600'000'000LL}})
        list << fake(title, bytes, ApplyResult::success(bytes, 0), gate.get());
    scanWillFind(s, list);
    bool ok = h.show(QStringLiteral("Halvery"), QStringLiteral("Main"), {1100, 760}) != nullptr;
    ok &= scan(h);
    QQuickItem *apply = h.item(QStringLiteral("applyButton:") + keyOf(list.first()));
    ok &= apply != nullptr;
    if (apply) {
        // Focus is given with TabFocusReason, as if reached by Tab, and Space then presses the
        // focused Apply.
        apply->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(h.window(), Qt::Key_Space);
    }
    QTest::qWait(400); // the spinner fades in
    ok &= shoot(h, folder, QStringLiteral("overview-apply-from-the-keyboard.png"));
    gate->open();
    // After the gate opens, two visible cards left means the first one is gone.
    ok &= QTest::qWaitFor([&s] { return s.visibleRecommendations().size() == 2; });
    return ok;
}

SHOTS(overviewToastInWindow)
{
    ScreenHarness h;
    prepareWindow(h, QStringLiteral("advanced"));
    SmartScanService &s = *h.services().smartScan;
    // A one-millisecond success window and a sixty-second toast. The visible count falls from 3 to
    // 2 to 1 as the first two fakes are applied, with a picture after each.
    s.setSuccessWindowForTesting(1ms);
    s.setToastDurationForTesting(60s);
    const QList<Recommendation> list{
        fake(QStringLiteral("Clear Homebrew cache — 2.6 GB"), 2'600'000'000,
             ApplyResult::success(0, 2'600'000'000, QStringLiteral("Moved 2.6 GB from Homebrew cache to the Trash — empty "
                                                                    "the Trash to reclaim the space."))),
        // One item of it could not be removed.
        fake(QStringLiteral("Clear Yarn cache — 1.2 GB"), 1'200'000'000,
             ApplyResult::success(0, 1'150'000'000,
                                  QStringLiteral("Moved 1.15 GB from Yarn cache to the Trash — empty the Trash to "
                                                 "reclaim the space."),
                                  1)),
        fake(QStringLiteral("Clear Xcode DerivedData — 38.4 GB"), 38'400'000'000),
    };
    scanWillFind(s, list);
    bool ok = h.show(QStringLiteral("Halvery"), QStringLiteral("Main"), {1100, 760}) != nullptr;
    ok &= scan(h);
    s.applyById(keyOf(list.first()));
    ok &= QTest::qWaitFor([&s] { return s.visibleRecommendations().size() == 2; });
    h.settle();
    ok &= shoot(h, folder, QStringLiteral("overview-toast.png"));
    s.applyById(keyOf(list.at(1)));
    ok &= QTest::qWaitFor([&s] { return s.visibleRecommendations().size() == 1; });
    h.settle();
    ok &= shootLightAndDark(h, folder, QStringLiteral("overview-toast-partly-cleared.png"));
    return ok;
}

SHOTS(overviewAllClear)
{
    ScreenHarness h;
    prepareWindow(h, QStringLiteral("advanced"));
    SmartScanService &s = *h.services().smartScan;
    s.setSuccessWindowForTesting(1ms);
    const Recommendation forecast = SmartScanService::makeForecastRecommendation(12.4, 2'300'000'000);
    scanWillFind(s, {forecast, fake(QStringLiteral("Clear npm cache — 3.1 GB"), 3'100'000'000,
                                    ApplyResult::success(3'100'000'000, 0, QStringLiteral("Reclaimed 3.1 GB from npm cache.")))});
    bool ok = h.show(QStringLiteral("Halvery"), QStringLiteral("Main"), {1100, 760}) != nullptr;
    ok &= scan(h);
    // With the forecast skipped, the other fake is row 0, so applying it leaves the visible list
    // empty.
    s.skipById(keyOf(forecast));
    s.applyById(keyAt(s, 0));
    ok &= QTest::qWaitFor([&s] { return s.visibleRecommendations().isEmpty(); });
    // The toast is dismissed so only the all-clear state is in the picture.
    s.dismissToast();
    h.settle();
    ok &= shoot(h, folder, QStringLiteral("overview-all-clear.png"));
    return ok;
}

SHOTS(overviewSheets)
{
    bool ok = true;
    ScreenHarness h;
    prepareWindow(h, QStringLiteral("advanced"));
    // Turns on outright deletion so Apply asks first. It is set back to false at the end, whatever
    // its value was before.
    platform::UserDefaults::standard().setBool(QStringLiteral("HalverySettings.deleteImmediately"), true);
    SmartScanService &s = *h.services().smartScan;
    scanWillFindDeveloperDisk(s);
    ok &= h.show(QStringLiteral("Halvery"), QStringLiteral("Main"), {1100, 760}) != nullptr;
    ok &= scan(h);
    // A folder to clear, which with this setting is deleted outright.
    QString first;
    // Keeps the first key whose title has the prefix; later matches are ignored because first is
    // no longer empty.
    for (const auto &r : s.visibleRecommendations())
        if (first.isEmpty() && r.title.startsWith(QStringLiteral("Clear Xcode")))
            first = keyOf(r);
    h.click(QStringLiteral("whyButton:") + first);
    ok &= QTest::qWaitFor([&h, &first] { return h.find(QStringLiteral("whySheet:") + first)->property("opened").toBool(); });
    ok &= shoot(h, folder, QStringLiteral("overview-why-sheet.png"));
    // Escape closes the sheet before Apply is clicked.
    QTest::keyClick(h.window(), Qt::Key_Escape);
    h.settle();
    h.click(QStringLiteral("applyButton:") + first);
    ok &= QTest::qWaitFor([&h] { return h.find(QStringLiteral("confirmPermanentDelete"))->property("opened").toBool(); });
    ok &= shoot(h, folder, QStringLiteral("overview-confirm-delete.png"));
    QTest::keyClick(h.window(), Qt::Key_Escape);
    platform::UserDefaults::standard().setBool(QStringLiteral("HalverySettings.deleteImmediately"), false);
    return ok;
}

SHOTS(overviewPurgeableReclaimed)
{
    ThreeSnapshots snapshots;
    ScreenHarness h(withPurgeable(14'300'000'000));
    prepareWindow(h, QStringLiteral("advanced"));
    // The disk shows more free space once the tool has thinned.
    platform::volume::setQueryForTesting([&snapshots](const QString &) {
        return std::optional<platform::VolumeFigures>({994'662'584'320, snapshots.thinned() ? 421'900'000'000 : 412'300'000'000});
    });
    bool ok = showOverview(h, {900, 560}) != nullptr;
    ok &= QTest::qWaitFor([&h] { return h.isShown(QStringLiteral("purgeableCard")); });
    // reclaim is invoked directly, and the first picture is taken right after, before waiting for
    // the outcome.
    QMetaObject::invokeMethod(h.find(QStringLiteral("purgeableReclaim")), "reclaim");
    ok &= shoot(h, folder, QStringLiteral("overview-purgeable-reclaiming.png"));
    ok &= QTest::qWaitFor([&h] { return h.isShown(QStringLiteral("purgeableOutcome")); });
    ok &= shoot(h, folder, QStringLiteral("overview-purgeable-reclaimed.png"));
    return ok;
}
