/*
 * Tests SmartScanService through the ScanWorld fixture, which provides a temporary home, a disk
 * scanner, a forecast store and the service. Scans run four injected producer coroutines (clean,
 * move, snapshot, forecast) side by side. The service drops move rows whose path equals a clean
 * row's exactly, ranks the merged list stably and publishes it, while the scanner's home walk goes
 * on by itself. Applying a row drives a per-row status through RowActionStatus: running, then
 * succeeded or failed. A success stays shown for a window before the row is hidden. Totals, toasts
 * and retirement of other rows on the same path follow from each ApplyResult.
 */
#include "PoolHold.h"
#include "ScanWorld.h"

#include "core/ByteFormatter.h"
#include "platform/VolumeStats.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QtTest>

using Risk = Recommendation::Risk;
using Kind = Recommendation::Kind;

namespace {
const qint64 GiB = qint64(1) << 30;

// Counts how many producers have started when each one finishes.
struct StartProbe
{
    // Producers that have begun so far; each one increments it on entry.
    int started = 0;
    // The value of started seen by each producer as it finishes.
    QList<int> seenAtEnd;
};

QCoro::Task<QList<Recommendation>> countingProducer(QList<Recommendation> list, int delayMs,
                                                    std::shared_ptr<StartProbe> probe)
{
    // Counted before the first suspension, so a producer counts itself as soon as the service
    // calls it.
    ++probe->started;
    auto pause = QCoro::sleepFor(std::chrono::milliseconds(delayMs));
    co_await pause;
    probe->seenAtEnd << probe->started;
    co_return list;
}

// Each producer captures its own list by value and returns it after the same delay, default none.
SmartScanService::Producers producersOf(QList<Recommendation> clean, QList<Recommendation> move,
                                        QList<Recommendation> snapshot, QList<Recommendation> forecast,
                                        int delayMs = 0)
{
    SmartScanService::Producers p;
    p.clean = [clean, delayMs] { return ScanWorld::listAfter(clean, delayMs); };
    p.move = [move, delayMs] { return ScanWorld::listAfter(move, delayMs); };
    p.snapshot = [snapshot, delayMs] { return ScanWorld::listAfter(snapshot, delayMs); };
    p.forecast = [forecast, delayMs] { return ScanWorld::listAfter(forecast, delayMs); };
    return p;
}

QString statusText(const SmartScanService &s, const QUuid &id)
{
    const auto st = s.applyStatus(id);
    // Shown as "state:text", or "none" when the row has no status, so a sequence of statuses can
    // be compared as strings.
    return st ? st->stateText() + QLatin1Char(':') + st->text : QStringLiteral("none");
}
} // namespace

class TestSmartScanService : public QObject
{
    Q_OBJECT
private slots:
    void initialState()
    {
        ScanWorld w;
        const auto &s = w.service;
        QVERIFY(s.recommendations().isEmpty());
        QVERIFY(!s.isScanning());
        QVERIFY(s.scanProgress().isEmpty());
        QVERIFY(!s.hasScanned());
        QVERIFY(!s.lastScanCompletedAt());
        QCOMPARE(s.totalReclaimedThisSession(), 0);
        QCOMPARE(s.totalPendingInTrash(), 0);
        QVERIFY(!s.lastToast());
        QVERIFY(s.actionStatus()->isEmpty());
        QCOMPARE(s.visibleModel()->count(), 0);
        QCOMPARE(s.skippedModel()->count(), 0);
        QVERIFY(s.moveSuggestions()->suggestions().isEmpty());
    }

    void scanPublishesProgressThenList()
    {
        ScanWorld w;
        w.service.setProducersForTesting(
            producersOf({fakeRecommendation("c", 2 * GiB, Risk::safe, "/h/c")}, {}, {}, {}, 20));
        QStringList seen;
        connect(&w.service, &SmartScanService::scanProgressChanged, &w.service,
                [&] { seen << w.service.scanProgress(); });
        connect(&w.service, &SmartScanService::recommendationsChanged, &w.service, [&] {
            seen << QStringLiteral("list:") + titlesOf(w.service.recommendations()).join(',');
        });
        connect(&w.service, &SmartScanService::isScanningChanged, &w.service,
                [&] { seen << QStringLiteral("scanning:") + (w.service.isScanning() ? "yes" : "no"); });
        QCoro::waitFor(w.service.scan());
        // The list is published before the scanning flag drops, so a listener seeing isScanning go
        // false already has the new list.
        QCOMPARE(seen, (QStringList{"scanning:yes", "Looking at your disk…", "Measuring caches and developer files…",
                                    "Done", "list:c", "scanning:no"}));
        QVERIFY(w.service.hasScanned());
        QVERIFY(w.service.lastScanCompletedAt());
        QCOMPARE(w.service.scanProgress(), QStringLiteral("Done"));
        // The disk walk ran beside the producers and ends on its own.
        QTRY_VERIFY(!w.scanner.isScanning());
        QCOMPARE(w.scanner.scanProgress(), QStringLiteral("Done"));
    }

    // The scan ends when its list is published; the walk of the home folder for the
    // big files goes on under the disk scanner's own flag.
    void scanReturnsWhenTheListIsPublished()
    {
        ScanWorld w;
        TestEnv::makeFile(w.env.inHome(QStringLiteral("Documents/note.txt")), 4096);
        w.service.setProducersForTesting(producersOf({fakeRecommendation("c", 2 * GiB, Risk::safe, "/h/c")}, {}, {}, {}, 0));
        // Holding the pool keeps the home walk from running, which separates the two tasks.
        PoolHold walkHeld; // the home walk cannot even start
        QCoro::Task<void> scanning = w.service.scan();
        QTRY_VERIFY(!w.service.isScanning());
        // The scan task is finished although the walk it started has not run.
        QVERIFY(scanning.isReady());
        QCOMPARE(titlesOf(w.service.recommendations()), QStringList{"c"});
        QVERIFY(w.scanner.isScanning());

        walkHeld.release();
        QTRY_VERIFY(!w.scanner.isScanning());
        QCOMPARE(w.scanner.scanProgress(), QStringLiteral("Done"));
        // The walk found Documents/note.txt, so its breakdown is filled.
        QVERIFY(!w.scanner.breakdown().isEmpty());
    }

    void producersRunSideBySide()
    {
        ScanWorld w;
        auto probe = std::make_shared<StartProbe>();
        SmartScanService::Producers p;
        // Delays of 60, 10, 30 and 0 ms. Run one after another, the first to finish would see
        // fewer than four started.
        p.clean = [probe] { return countingProducer({}, 60, probe); };
        p.move = [probe] { return countingProducer({}, 10, probe); };
        p.snapshot = [probe] { return countingProducer({}, 30, probe); };
        p.forecast = [probe] { return countingProducer({}, 0, probe); };
        w.service.setProducersForTesting(p);
        QCoro::waitFor(w.service.scan());
        // Every producer had started before any finished.
        QCOMPARE(probe->seenAtEnd, (QList<int>{4, 4, 4, 4}));
    }

    void mergeDropsOnlyExactCleanPaths()
    {
        ScanWorld w;
        const QList<Recommendation> clean = {fakeRecommendation("clean x", 3 * GiB, Risk::safe, "/h/x"),
                                             fakeRecommendation("clean y", 2 * GiB, Risk::caution, "/h/y")};
        // Only "move x" repeats a clean path exactly. A child path, the parent, the same path with
        // a trailing slash and no path at all are all kept.
        const QList<Recommendation> move = {
            fakeRecommendation("move x", 9 * GiB, Risk::safe, "/h/x", {}, {}, 0, Kind::move),
            fakeRecommendation("move inside x", 8 * GiB, Risk::safe, "/h/x/sub", {}, {}, 0, Kind::move),
            fakeRecommendation("move parent", 7 * GiB, Risk::safe, "/h", {}, {}, 0, Kind::move),
            fakeRecommendation("move x slash", 6 * GiB, Risk::safe, "/h/x/", {}, {}, 0, Kind::move),
            fakeRecommendation("move no path", 5 * GiB, Risk::safe, std::nullopt, {}, {}, 0, Kind::move)};
        w.service.setProducersForTesting(producersOf(clean, move, {}, {}));
        QCoro::waitFor(w.service.scan());
        QCOMPARE(titlesOf(w.service.recommendations()),
                 (QStringList{"move inside x", "move parent", "move x slash", "move no path", "clean x", "clean y"}));
    }

    void rankingKeepsMergedOrderOfTies()
    {
        ScanWorld w;
        w.service.setProducersForTesting(
            producersOf({fakeRecommendation("clean", 5 * GiB, Risk::safe, "/a"),
                         fakeRecommendation("clean caution", 6 * GiB, Risk::caution, "/b")},
                        {fakeRecommendation("move", 5 * GiB, Risk::safe, "/c", {}, {}, 0, Kind::move)},
                        {fakeRecommendation("snapshot", 5 * GiB, Risk::safe, std::nullopt)},
                        {fakeRecommendation("forecast", 0, Risk::safe, std::nullopt)}));
        QCoro::waitFor(w.service.scan());
        QCOMPARE(titlesOf(w.service.recommendations()),
                 (QStringList{"clean", "move", "snapshot", "clean caution", "forecast"}));
    }

    void scanStartedWhileOneRunsReturnsAtOnce()
    {
        ScanWorld w;
        w.service.setProducersForTesting(producersOf({fakeRecommendation("old", GiB * 2, Risk::safe, "/o")}, {}, {}, {}));
        QCoro::waitFor(w.service.scan());
        // A 50 ms delay keeps the first scan running while the second is started.
        w.service.setProducersForTesting(producersOf({fakeRecommendation("new", GiB * 2, Risk::safe, "/n")}, {}, {}, {}, 50));
        QSignalSpy published(&w.service, &SmartScanService::recommendationsChanged);
        auto first = w.service.scan();
        QVERIFY(w.service.isScanning());
        auto second = w.service.scan();
        // The second call finishes at once without starting another scan.
        QVERIFY(second.isReady());
        QCOMPARE(titlesOf(w.service.recommendations()), QStringList{"old"}); // what the second caller sees
        QCoro::waitFor(std::move(first));
        // Only the running scan publishes.
        QCOMPARE(published.count(), 1);
        QCOMPARE(titlesOf(w.service.recommendations()), QStringList{"new"});
    }

    void emptyScanStillCompletes()
    {
        ScanWorld w;
        w.service.setProducersForTesting(producersOf({}, {}, {}, {}));
        QCoro::waitFor(w.service.scan());
        QVERIFY(w.service.recommendations().isEmpty());
        QCOMPARE(w.service.scanProgress(), QStringLiteral("Done"));
        QVERIFY(w.service.hasScanned());
        QVERIFY(!w.service.isScanning());
    }

    void scanRecordsAForecastSample()
    {
        ScanWorld w;
        platform::volume::setQueryForTesting([](const QString &) {
            // Total 1000 GiB with 400 GiB left, so the sample records 600 GiB used.
            return std::optional<platform::VolumeFigures>(platform::VolumeFigures{1000 * GiB, 400 * GiB});
        });
        w.service.setProducersForTesting(producersOf({}, {}, {}, {}));
        QCoro::waitFor(w.service.scan());
        QCOMPARE(w.forecast.samples().size(), 1);
        QCOMPARE(w.forecast.samples().first().usedBytes, 600 * GiB);
        QCOMPARE(w.forecast.samples().first().totalBytes, 1000 * GiB);
    }

    void skipAndRescan()
    {
        ScanWorld w;
        w.service.setProducersForTesting(producersOf({fakeRecommendation("a", 3 * GiB, Risk::safe, "/a"),
                                                      fakeRecommendation("b", 2 * GiB, Risk::safe, "/b")},
                                                     {}, {}, {}));
        QCoro::waitFor(w.service.scan());
        const QUuid b = w.service.recommendations()[1].id;
        // toString() gives the braced form, which skipById accepts; skippedIdList lists ids
        // without braces.
        w.service.skipById(b.toString());
        QCOMPARE(titlesOf(w.service.visibleRecommendations()), QStringList{"a"});
        QCOMPARE(titlesOf(w.service.skippedRecommendations()), QStringList{"b"});
        QCOMPARE(w.service.skippedIdList(), QStringList{b.toString(QUuid::WithoutBraces)});

        // A rescan makes new ids: the folder skipped before is offered again.
        w.service.setProducersForTesting(producersOf({fakeRecommendation("a", 3 * GiB, Risk::safe, "/a"),
                                                      fakeRecommendation("b", 2 * GiB, Risk::safe, "/b")},
                                                     {}, {}, {}));
        // The fresh producers make new ids, so b's old id no longer matches any row, though the
        // service still holds it.
        QCoro::waitFor(w.service.scan());
        QCOMPARE(titlesOf(w.service.visibleRecommendations()), (QStringList{"a", "b"}));
        QVERIFY(w.service.skippedRecommendations().isEmpty());
        QVERIFY(w.service.skippedIds().contains(b));
    }

    // -- applying -----------------------------------------------------------

    void applyOutcomes_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<qint64>("freed");
        QTest::addColumn<qint64>("pending");
        QTest::addColumn<QString>("message"); // empty: none
        QTest::addColumn<QString>("toast");   // empty: no toast
        QTest::addColumn<bool>("hidden");
        const QString trashMsg = QStringLiteral("Moved 3 GB to the Trash");
        QTest::newRow("success to the Trash")
            << int(ApplyResult::Kind::success) << qint64(0) << qint64(3'000'000'000) << trashMsg << trashMsg << true;
        QTest::newRow("success freed") << int(ApplyResult::Kind::success) << qint64(5000) << qint64(0)
                                       << QStringLiteral("Gone") << QStringLiteral("Gone") << true;
        // With no message, a success toast says how much was reclaimed, using formatBytes of the
        // freed bytes.
        QTest::newRow("success without message") << int(ApplyResult::Kind::success) << qint64(2'000'000) << qint64(0)
                                                 << QString() << "Reclaimed " + formatBytes(2'000'000) << true;
        // Without a message the text still says where the bytes went.
        QTest::newRow("success to the Trash, no message")
            << int(ApplyResult::Kind::success) << qint64(0) << qint64(3'000'000) << QString()
            << "Moved " + formatBytes(3'000'000) + " to the Trash" << true;
        // Even nothing freed is still a success, and it still gets a toast.
        QTest::newRow("success of nothing, no message") << int(ApplyResult::Kind::success) << qint64(0) << qint64(0)
                                                        << QString() << "Reclaimed " + formatBytes(0) << true;
        QTest::newRow("not needed") << int(ApplyResult::Kind::notNeeded) << qint64(0) << qint64(0)
                                    << QStringLiteral("Already clean") << QStringLiteral("Already clean") << true;
        // A failure leaves no toast and keeps the row visible, with the message as the failed
        // status.
        QTest::newRow("failure") << int(ApplyResult::Kind::failure) << qint64(0) << qint64(0)
                                 << QStringLiteral("It broke") << QString() << false;
    }
    void applyOutcomes()
    {
        QFETCH(int, kind);
        QFETCH(qint64, freed);
        QFETCH(qint64, pending);
        QFETCH(QString, message);
        QFETCH(QString, toast);
        QFETCH(bool, hidden);
        ScanWorld w;
        // An empty message column becomes no message at all, so the service's own texts are
        // tested.
        ApplyResult result{ApplyResult::Kind(kind), freed, pending,
                           message.isEmpty() ? std::nullopt : std::optional<QString>(message)};
        const auto r = fakeRecommendation("r", 2 * GiB, Risk::safe, "/r", result);
        w.service.setProducersForTesting(producersOf({r}, {}, {}, {}));
        QCoro::waitFor(w.service.scan());

        QStringList statuses;
        connect(w.service.actionStatus(), &RowActionStatus::changed, &w.service,
                [&] { statuses << statusText(w.service, r.id); });
        QCoro::waitFor(w.service.apply(r));

        QCOMPARE(w.service.totalReclaimedThisSession(), freed);
        QCOMPARE(w.service.totalPendingInTrash(), pending);
        if (toast.isEmpty()) {
            QVERIFY(!w.service.lastToast());
            QCOMPARE(statuses, (QStringList{"running:Working…", "failed:" + message}));
        } else {
            QVERIFY(w.service.lastToast());
            QCOMPARE(w.service.lastToast()->title, toast);
            QVERIFY(w.service.lastToast()->success);
            // Status goes running, then succeeded with the toast text, then clears once the
            // success window ends.
            QCOMPARE(statuses, (QStringList{"running:Working…", "succeeded:" + toast, "none"}));
        }
        QCOMPARE(w.service.visibleRecommendations().isEmpty(), hidden);
        // Only rows that were hidden are recorded as applied.
        QCOMPARE(w.service.appliedIds().contains(r.id), hidden);
    }

    void successIsShownForTheWindowBeforeHiding()
    {
        ScanWorld w;
        // A short window keeps the test quick while leaving the success state observable.
        w.service.setSuccessWindowForTesting(300ms);
        const auto r = fakeRecommendation("r", 2 * GiB, Risk::safe, "/r", ApplyResult::success(1, 0, QStringLiteral("ok")));
        w.service.setProducersForTesting(producersOf({r}, {}, {}, {}));
        QCoro::waitFor(w.service.scan());
        auto applying = w.service.apply(r);
        QTRY_COMPARE(statusText(w.service, r.id), QStringLiteral("succeeded:ok"));
        // The success is being shown, so the row has not been hidden yet.
        QCOMPARE(w.service.visibleRecommendations().size(), 1); // still shown
        // The apply task ends only after the window, when the status clears and the row goes.
        QCoro::waitFor(std::move(applying));
        QCOMPARE(statusText(w.service, r.id), QStringLiteral("none"));
        QVERIFY(w.service.visibleRecommendations().isEmpty());
    }

    void applyWithoutActionChangesNothing()
    {
        ScanWorld w;
        // A row made without a result has nothing to run, so applying it emits no status and no
        // toast.
        const auto r = fakeRecommendation("forecast", 0, Risk::safe, std::nullopt);
        w.service.setProducersForTesting(producersOf({}, {}, {}, {r}));
        QCoro::waitFor(w.service.scan());
        QSignalSpy any(w.service.actionStatus(), &RowActionStatus::changed);
        QCoro::waitFor(w.service.apply(r));
        QCOMPARE(any.count(), 0);
        QVERIFY(!w.service.lastToast());
        QCOMPARE(w.service.visibleRecommendations().size(), 1);
    }

    void secondApplyIsRefusedWhileRunningOrShowingSuccess()
    {
        ScanWorld w;
        w.service.setSuccessWindowForTesting(200ms);
        auto probe = std::make_shared<ActionProbe>();
        // The action counts its calls in the probe and takes 100 ms, long enough to try again
        // while it runs.
        const auto r = fakeRecommendation("r", 2 * GiB, Risk::safe, "/r", ApplyResult::success(0, 10, QStringLiteral("ok")),
                                          probe, 100);
        w.service.setProducersForTesting(producersOf({r}, {}, {}, {}));
        QCoro::waitFor(w.service.scan());

        auto first = w.service.apply(r);
        QCOMPARE(statusText(w.service, r.id), QStringLiteral("running:Working…"));
        auto whileRunning = w.service.apply(r);
        QVERIFY(whileRunning.isReady());
        QTRY_COMPARE(statusText(w.service, r.id), QStringLiteral("succeeded:ok"));
        auto whileShowingSuccess = w.service.apply(r);
        QVERIFY(whileShowingSuccess.isReady());
        QCoro::waitFor(std::move(first));
        // Neither refused call reached the action, so only 10 bytes are pending, not 20.
        QCOMPARE(probe->calls, 1);
        QCOMPARE(w.service.totalPendingInTrash(), 10);
    }

    void retryAfterFailureRunsAgain()
    {
        ScanWorld w;
        auto probe = std::make_shared<ActionProbe>();
        const auto r = fakeRecommendation("r", 2 * GiB, Risk::safe, "/r", ApplyResult::failure(QStringLiteral("no")), probe);
        w.service.setProducersForTesting(producersOf({r}, {}, {}, {}));
        QCoro::waitFor(w.service.scan());
        QCoro::waitFor(w.service.apply(r));
        QCOMPARE(statusText(w.service, r.id), QStringLiteral("failed:no"));
        QStringList statuses;
        connect(w.service.actionStatus(), &RowActionStatus::changed, &w.service,
                [&] { statuses << statusText(w.service, r.id); });
        // After a failure the row accepts a new apply, which runs the action again.
        QCoro::waitFor(w.service.apply(r));
        QCOMPARE(probe->calls, 2);
        QCOMPARE(statuses, (QStringList{"running:Working…", "failed:no"}));
        // A second failure again keeps the row in the list.
        QCOMPARE(w.service.visibleRecommendations().size(), 1);
    }

    void anotherApplyOnTheSameFolderIsRefused()
    {
        ScanWorld w;
        auto first = std::make_shared<ActionProbe>();
        auto second = std::make_shared<ActionProbe>();
        const auto a = fakeRecommendation("a", 3 * GiB, Risk::safe, "/same", ApplyResult::success(5, 0, QStringLiteral("a")),
                                          first, 100);
        const auto b = fakeRecommendation("b", 2 * GiB, Risk::safe, "/same", ApplyResult::success(5, 0, QStringLiteral("b")),
                                          second);
        w.service.setProducersForTesting(producersOf({a, b}, {}, {}, {}));
        QCoro::waitFor(w.service.scan());
        auto running = w.service.apply(a);
        // Refused because a runs on the same path; the call finishes at once.
        auto refused = w.service.apply(b);
        QVERIFY(refused.isReady());
        QCoro::waitFor(std::move(running));
        QCOMPARE(first->calls, 1);
        QCOMPARE(second->calls, 0);
        // And b, about the same folder, was retired with it.
        QVERIFY(w.service.visibleRecommendations().isEmpty());
        // Only a's 5 bytes count; b retired without running.
        QCOMPARE(w.service.totalReclaimedThisSession(), 5);
    }

    void retiringByPath()
    {
        ScanWorld w;
        const auto a = fakeRecommendation("a", 4 * GiB, Risk::safe, "/p", ApplyResult::success(1, 0, QStringLiteral("a")));
        const auto samePath = fakeRecommendation("same", 3 * GiB, Risk::safe, "/p");
        const auto otherPath = fakeRecommendation("other", 2 * GiB, Risk::safe, "/p/inner");
        const auto noPath = fakeRecommendation("snapshots", GiB, Risk::safe, std::nullopt,
                                               ApplyResult::success(0, 0, QStringLiteral("s")));
        const auto noPath2 = fakeRecommendation("forecast", 0, Risk::safe, std::nullopt);
        w.service.setProducersForTesting(producersOf({a, samePath, otherPath}, {}, {noPath}, {noPath2}));
        QCoro::waitFor(w.service.scan());
        QCoro::waitFor(w.service.apply(a));
        // The row at "/p" is retired with a. "/p/inner" and rows without a path stay, since
        // retirement matches the exact path.
        QCOMPARE(titlesOf(w.service.visibleRecommendations()), (QStringList{"other", "snapshots", "forecast"}));
        // Retired ones got no status and added nothing.
        QCOMPARE(statusText(w.service, samePath.id), QStringLiteral("none"));
        QCOMPARE(w.service.totalReclaimedThisSession(), 1);
        // A recommendation without a path retires nothing.
        QCoro::waitFor(w.service.apply(noPath));
        // Only the applied snapshot row goes; the other pathless row stays.
        QCOMPARE(titlesOf(w.service.visibleRecommendations()), (QStringList{"other", "forecast"}));
    }

    void skippedRecommendationIsNeverRetired()
    {
        ScanWorld w;
        const auto a = fakeRecommendation("a", 4 * GiB, Risk::safe, "/p", ApplyResult::success(1, 0, QStringLiteral("a")));
        const auto skipped = fakeRecommendation("skipped", 3 * GiB, Risk::safe, "/p");
        w.service.setProducersForTesting(producersOf({a, skipped}, {}, {}, {}));
        QCoro::waitFor(w.service.scan());
        w.service.skip(skipped.id);
        QCoro::waitFor(w.service.apply(a));
        // Skipping protects the row from retirement, and it stays in the skipped list.
        QVERIFY(!w.service.appliedIds().contains(skipped.id));
        QCOMPARE(titlesOf(w.service.skippedRecommendations()), QStringList{"skipped"});
    }

    void applyAllSafeTakesSafeNonMovesInTurn()
    {
        ScanWorld w;
        auto safe1 = std::make_shared<ActionProbe>();
        auto safe2 = std::make_shared<ActionProbe>();
        auto caution = std::make_shared<ActionProbe>();
        auto move = std::make_shared<ActionProbe>();
        auto sameFolder = std::make_shared<ActionProbe>();
        const auto ok = ApplyResult::success(1, 2, QStringLiteral("ok"));
        w.service.setProducersForTesting(producersOf(
            {fakeRecommendation("safe1", 5 * GiB, Risk::safe, "/1", ok, safe1),
             fakeRecommendation("caution", 6 * GiB, Risk::caution, "/2", ok, caution),
             fakeRecommendation("same folder", 2 * GiB, Risk::safe, "/1", ok, sameFolder)},
            {fakeRecommendation("move", 9 * GiB, Risk::safe, "/3", ok, move, 0, Kind::move)},
            {fakeRecommendation("snap", 5 * GiB, Risk::safe, std::nullopt, ok, safe2)},
            {fakeRecommendation("forecast", 0, Risk::safe, std::nullopt)}));
        QCoro::waitFor(w.service.scan());
        // The visible rows are in rank order: safe1 and snap tie at 5 GiB and keep merge order,
        // and "same folder" follows at 2 GiB.
        QStringList chosen; // in rank order
        for (const auto &r : w.service.visibleRecommendations())
            if (SmartScanService::isSafeInPlace(r))
                chosen << r.title;
        QCOMPARE(chosen.size(), 3);
        QStringList steps;
        // The callback gets the 1-based place among the chosen rows, their total and the row.
        QCoro::waitFor(w.service.applyAllSafe([&steps](int place, int count, const Recommendation &r) {
            steps << QStringLiteral("%1/%2 %3").arg(place).arg(count).arg(r.title);
        }));
        // Each step keeps its place in the run; the retired one reports none.
        QStringList expected;
        for (int i = 0; i < chosen.size(); ++i)
            if (chosen.at(i) != QLatin1String("same folder"))
                expected << QStringLiteral("%1/3 %2").arg(i + 1).arg(chosen.at(i));
        QCOMPARE(steps, expected);
        QCOMPARE(safe1->calls, 1);
        QCOMPARE(safe2->calls, 1);
        QCOMPARE(caution->calls, 0);
        QCOMPARE(move->calls, 0);
        QCOMPARE(sameFolder->calls, 0); // retired by the first
        // Two rows ran, each adding 2 bytes pending.
        QCOMPARE(w.service.totalPendingInTrash(), 4);
        // The caution, move and forecast rows were not applied and remain.
        QCOMPARE(titlesOf(w.service.visibleRecommendations()), (QStringList{"move", "caution", "forecast"}));
    }

    // The screens' lists: rows inserted, moved and removed as the lists change, and
    // each row's apply status in its status roles.
    void modelsFollowTheLists()
    {
        ScanWorld w;
        w.service.setSuccessWindowForTesting(150ms);
        // The testers check each model's signals and row bookkeeping on every change during the
        // test.
        QAbstractItemModelTester visibleCheck(w.service.visibleModel(),
                                              QAbstractItemModelTester::FailureReportingMode::QtTest);
        QAbstractItemModelTester skippedCheck(w.service.skippedModel(),
                                              QAbstractItemModelTester::FailureReportingMode::QtTest);
        const auto a = fakeRecommendation("a", 4 * GiB, Risk::safe, "/a", ApplyResult::success(1, 0, QStringLiteral("ok")),
                                          std::make_shared<ActionProbe>(), 100);
        const auto b = fakeRecommendation("b", 3 * GiB, Risk::safe, "/b");
        const auto c = fakeRecommendation("c", 2 * GiB, Risk::safe, "/c", ApplyResult::failure(QStringLiteral("x")));
        w.service.setProducersForTesting(producersOf({a, b, c}, {}, {}, {}));
        QCoro::waitFor(w.service.scan());
        GadgetListModel *visible = w.service.visibleModel();
        const auto shown = [](GadgetListModel *model) { return titlesOf(model->items<Recommendation>()); };
        const auto role = [visible](const Recommendation &r, const char *name) {
            // Finds a row by its id key and reads a role by its name, as screens do.
            return visible->index(visible->indexOf(r.idText())).data(visible->roleNames().key(name));
        };
        QCOMPARE(shown(visible), (QStringList{"a", "b", "c"}));
        QCOMPARE(visible->keyAt(0), a.idText());
        QCOMPARE(role(a, "title").toString(), QStringLiteral("a"));

        w.service.skip(b.id);
        QCOMPARE(shown(visible), (QStringList{"a", "c"}));
        QCOMPARE(shown(w.service.skippedModel()), QStringList{"b"});

        auto applying = w.service.apply(a);
        // Right after the apply starts, the row shows as working with the running text.
        QCOMPARE(role(a, "working").toBool(), true);
        QCOMPARE(role(a, "stage").toString(), QStringLiteral("Working…"));
        QTRY_COMPARE(role(a, "hasResult").toBool(), true);
        QCOMPARE(role(a, "working").toBool(), false);
        QCOMPARE(role(a, "resultSuccess").toBool(), true);
        QCOMPARE(role(a, "resultMessage").toString(), QStringLiteral("ok"));
        QCoro::waitFor(std::move(applying));
        // After the success window, a leaves the model, and b is already in the skipped model.
        QCOMPARE(shown(visible), QStringList{"c"});

        // The screens start an apply by the row's key.
        w.service.applyById(visible->keyAt(0));
        QTRY_COMPARE(role(c, "hasResult").toBool(), true);
        QCOMPARE(role(c, "resultSuccess").toBool(), false);
        QCOMPARE(role(c, "resultMessage").toString(), QStringLiteral("x"));
        QCOMPARE(shown(visible), QStringList{"c"});
        w.service.applyById(QStringLiteral("not an id")); // ignored
        // An unknown key starts nothing. The toast left from a's earlier success is still there.
        QVERIFY(w.service.lastToastValue().isValid());
    }
};

QTEST_GUILESS_MAIN(TestSmartScanService)
#include "tst_smartscanservice.moc"
