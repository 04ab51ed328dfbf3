/*
 * Drives the Overview screen through ScreenHarness and checks what it shows: OverviewFormat's
 * split and percentage helpers on their own, then the free-space header, the recommendation list
 * before and after a Smart Scan, keyboard focus and scrolling around Apply, the hero summary, the
 * toast's timing and the purgeable-space card. Most tests build a TestEnv, give the
 * SmartScanService a fixed list of fake recommendations through scanWillFind, show the screen and
 * scan. The last test runs the real services over files laid out in the test home.
 * FakeSnapshotTool passes an output file and a log path to the snapshot tool fixture through
 * environment variables, then reads the calls back from the log.
 */
#include "OverviewFakes.h"

#include "core/ByteFormatter.h"
#include "core/CleanupHistoryStore.h"
#include "platform/UserDefaults.h"
#include "platform/VolumeStats.h"
#include "screens/overview/OverviewFormat.h"

#include <QElapsedTimer>
#include <QScopeGuard>
#include <QtTest>


// The Overview: its figures, what a Smart Scan leaves on it, the toast, and the
// purgeable-space card.
class TestOverview : public QObject
{
    Q_OBJECT

private slots:
    // Resetting the shared history before and after every test function keeps entries written by
    // one test from being counted by another, such as the single entry realScanAndApply expects.
    void init() { CleanupHistoryStore::resetSharedForTesting(); }
    void cleanup() { CleanupHistoryStore::resetSharedForTesting(); }

    void figureSplit_data()
    {
        // Each row gives a figure text and the number and unit expected from it. Only an ordinary
        // space splits: "12GB" and the non-breaking-space form come back whole as the number with
        // an empty unit. With three words the number is the first word and the unit the last, so
        // "234" belongs to neither. An empty text gives two empty strings.
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("number");
        QTest::addColumn<QString>("unit");
        QTest::newRow("number and unit") << "412.3 GB" << "412.3" << "GB";
        QTest::newRow("zero") << "Zero KB" << "Zero" << "KB";
        QTest::newRow("no space") << "12GB" << "12GB" << "";
        QTest::newRow("joined by another character") << "12\u00a0GB" << "12\u00a0GB" << "";
        QTest::newRow("three words") << "1 234 GB" << "1" << "GB";
        QTest::newRow("empty") << "" << "" << "";
    }
    void figureSplit()
    {
        QFETCH(QString, text);
        QFETCH(QString, number);
        QFETCH(QString, unit);
        QCOMPARE(OverviewFormat::figureNumber(text), number);
        QCOMPARE(OverviewFormat::figureUnit(text), unit);
    }

    void usedPercent_data()
    {
        // The percentage truncates: 499 of 1000 gives 49, not 50. A capacity below 1 is taken as
        // 1, so 3 of 0 gives 300 and the result is not capped at 100, while 0 of 0 gives 0. In the
        // 2^62 row, used × 100 is about 4.6e20, far past the qint64 limit of about 9.2e18, so the
        // expected 100 holds only if the calculation does not overflow there.
        QTest::addColumn<qint64>("used");
        QTest::addColumn<qint64>("capacity");
        QTest::addColumn<qint64>("percent");
        QTest::newRow("49.9 truncates") << qint64(499) << qint64(1000) << qint64(49);
        QTest::newRow("99.9 truncates") << qint64(999) << qint64(1000) << qint64(99);
        // 0.29 × 100 is 28.999… in floating point; the bytes say 29.
        QTest::newRow("29 of 100") << qint64(29) << qint64(100) << qint64(29);
        QTest::newRow("57 of 100") << qint64(57) << qint64(100) << qint64(57);
        QTest::newRow("nothing known") << qint64(0) << qint64(0) << qint64(0);
        QTest::newRow("capacity below 1 divides by 1") << qint64(3) << qint64(0) << qint64(300);
        QTest::newRow("full") << qint64(1) << qint64(1) << qint64(100);
        QTest::newRow("huge counts") << (qint64(1) << 62) << (qint64(1) << 62) << qint64(100);
    }
    void usedPercent()
    {
        QFETCH(qint64, used);
        QFETCH(qint64, capacity);
        QFETCH(qint64, percent);
        QCOMPARE(OverviewFormat::usedPercent(used, capacity), percent);
    }

    // The header through the screen: the free space split, the caption, the bar.
    void headerFigures_data()
    {
        // The caption truncates the percentage while the bar fills by the exact fraction. For
        // 1,000 GB with 501 GB free, 499 GB are used, so the caption says 49% but the fill is
        // 0.499 of the bar. A disk reporting zero capacity and zero free shows Zero KB free, a 1
        // KB total, 0% and an empty bar.
        QTest::addColumn<qint64>("capacity");
        QTest::addColumn<qint64>("free");
        QTest::addColumn<QString>("number");
        QTest::addColumn<QString>("unit");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<double>("fill");
        QTest::newRow("unread disk") << qint64(0) << qint64(0) << "Zero" << "KB" << "of 1 KB total · 0% used" << 0.0;
        QTest::newRow("49.9 % used") << qint64(1'000'000'000'000) << qint64(501'000'000'000) << "501" << "GB"
                                     << "of 1,000 GB total · 49% used" << 0.499;
        QTest::newRow("99.9 % used") << qint64(1'000'000'000'000) << qint64(1'000'000'000) << "1" << "GB"
                                     << "of 1,000 GB total · 99% used" << 0.999;
        QTest::newRow("29 % used") << qint64(100'000'000'000) << qint64(71'000'000'000) << "71" << "GB"
                                   << "of 100 GB total · 29% used" << 0.29;
        QTest::newRow("full") << qint64(250'000'000'000) << qint64(0) << "Zero" << "KB"
                              << "of 250 GB total · 100% used" << 1.0;
    }
    void headerFigures()
    {
        QFETCH(qint64, capacity);
        QFETCH(qint64, free);
        QFETCH(QString, number);
        QFETCH(QString, unit);
        QFETCH(QString, caption);
        QFETCH(double, fill);
        TestEnv env;
        ScreenHarness h;
        // The volume figures are set before the screen is shown, so the first figures it renders
        // come from this row.
        h.setVolume(capacity, free);
        QVERIFY(showOverview(h));
        QObject *figure = h.find(QStringLiteral("freeFigure"));
        QVERIFY(figure);
        QCOMPARE(figure->property("value").toString(), number);
        QCOMPARE(figure->property("unit").toString(), unit);
        QCOMPARE(h.text(QStringLiteral("usageCaption")), caption);
        const QQuickItem *bar = h.item(QStringLiteral("usageBar"));
        const QQuickItem *filled = h.item(QStringLiteral("usageFill"));
        // A bar wider than 100 px keeps the 0.5 px tolerance tight enough to tell the exact fill
        // from a truncated one. In the 49.9% row, 0.499 against 0.49 of a 100 px bar differs by
        // 0.9 px, which the check below would catch.
        QVERIFY(bar->width() > 100);
        QVERIFY(qAbs(filled->width() - bar->width() * fill) < 0.5);
    }

    // Nothing about recommendations shows before the first scan; after it, the list
    // or the all-clear.
    void listShowsOnlyOnceScanned_data()
    {
        QTest::addColumn<int>("found");
        QTest::newRow("nothing found") << 0;
        QTest::newRow("two found") << 2;
    }
    void listShowsOnlyOnceScanned()
    {
        QFETCH(int, found);
        TestEnv env;
        ScreenHarness h;
        // Each fake's size grows with its index, (i + 2) GiB, so no two cards carry the same
        // figure.
        QList<Recommendation> list;
        for (int i = 0; i < found; ++i)
            list << fake(QStringLiteral("Clear cache %1").arg(i), (i + 2) * GiB);
        scanWillFind(*h.services().smartScan, list);
        QVERIFY(showOverview(h));
        // Before any scan, neither the list nor the all-clear may show; only the hero's call to
        // action does.
        QVERIFY(!h.isShown(QStringLiteral("recommendationsSection")));
        QVERIFY(!h.isShown(QStringLiteral("allClear")));
        QVERIFY(h.isShown(QStringLiteral("heroCallToAction")));

        QVERIFY(scan(h));
        // After the scan, exactly one of the list and the all-clear shows, depending on whether
        // anything was found. The skipped group stays hidden because nothing has been skipped yet.
        QCOMPARE(h.isShown(QStringLiteral("recommendationsSection")), found > 0);
        QCOMPARE(h.isShown(QStringLiteral("allClear")), found == 0);
        QVERIFY(!h.isShown(QStringLiteral("skippedGroup")));
        QVERIFY(h.isShown(QStringLiteral("heroCompletedRow")));
        if (found > 0) {
            // The count uses the number found, e.g. "2 to review", and every fake gets its own
            // card keyed by keyOf.
            QCOMPARE(h.text(QStringLiteral("reviewCount")), QStringLiteral("%1 to review").arg(found));
            for (const auto &r : list)
                QVERIFY(h.isShown(QStringLiteral("recommendationCard:") + keyOf(r)));
        }
    }

    // Skipping keeps the card but moves it into the skipped group. The all-clear replaces the
    // list, the skipped count reads 1, and the hero counts 0 recommendations, so skipped cards are
    // left out of the hero's count.
    void skippingTheLastCardLeavesAllClear()
    {
        TestEnv env;
        ScreenHarness h;
        const Recommendation only = fake(QStringLiteral("Clear the cache"), 3 * GiB);
        scanWillFind(*h.services().smartScan, {only});
        QVERIFY(showOverview(h));
        QVERIFY(scan(h));
        QVERIFY(h.isShown(QStringLiteral("recommendationsSection")));

        h.click(QStringLiteral("skipButton:") + keyOf(only));
        // QTRY_VERIFY polls until the view has caught up after the click.
        QTRY_VERIFY(h.isShown(QStringLiteral("allClear")));
        QVERIFY(!h.isShown(QStringLiteral("recommendationsSection")));
        QVERIFY(h.isShown(QStringLiteral("skippedGroup")));
        QCOMPARE(h.text(QStringLiteral("skippedCount")), QStringLiteral("1"));
        QCOMPARE(h.text(QStringLiteral("heroSummary")), QStringLiteral("0 recommendations"));

        // The group starts closed; Space on it opens it, and the card is faded there.
        QVERIFY(!h.isShown(QStringLiteral("skippedCards")));
        // Focus is given with TabFocusReason so the disclosure holds keyboard focus and the Space
        // press below reaches it.
        h.item(QStringLiteral("skippedDisclosure"))->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(h.window(), Qt::Key_Space);
        QTRY_VERIFY(h.isShown(QStringLiteral("skippedCards")));
        const QQuickItem *card = h.item(QStringLiteral("recommendationCard:") + keyOf(only));
        QVERIFY(card && card->isVisible());
        // A skipped card is still drawn, but faded to 0.7.
        QCOMPARE(drawnOpacity(card), 0.7);
    }

    // Tab walks the cards from the keyboard, each stop with its focus ring, and the
    // column scrolls to keep the focused button in view.
    void keyboardFocusStaysInView()
    {
        TestEnv env;
        ScreenHarness h;
        QList<Recommendation> list;
        // Six cards in a 500 px tall window make the column longer than the view, so reaching the
        // last Apply by Tab has to scroll; the check below confirms the scroll starts at the top.
        for (int i = 0; i < 6; ++i)
            list << fake(QStringLiteral("Clear cache %1").arg(i), (10 - i) * GiB);
        scanWillFind(*h.services().smartScan, list);
        QVERIFY(showOverview(h, {900, 500}));
        QVERIFY(scan(h));
        const QString last = QStringLiteral("applyButton:") + keyOf(list.last());
        QQuickItem *scroller = h.item(QStringLiteral("overviewScroll"));
        QCOMPARE(scroller->property("contentY").toReal(), 0.0);
        // The 40-press bound stops the loop if the last Apply is never reached; the QCOMPARE after
        // it then fails instead of the test hanging.
        for (int i = 0; i < 40 && h.window()->activeFocusItem() != h.item(last); ++i)
            QTest::keyClick(h.window(), Qt::Key_Tab);
        QQuickItem *focused = h.window()->activeFocusItem();
        QCOMPARE(focused, h.item(last));
        // The button's rectangle in scene coordinates must lie between 0 and the window height,
        // i.e. fully visible, and contentY must have moved off 0.
        const QRectF inWindow = focused->mapRectToScene(QRectF(0, 0, focused->width(), focused->height()));
        QVERIFY(scroller->property("contentY").toReal() > 0);
        QVERIFY2(inWindow.top() >= 0 && inWindow.bottom() <= h.window()->height(),
                 qPrintable(QStringLiteral("the button lies at %1–%2").arg(inWindow.top()).arg(inWindow.bottom())));

        // Space applies the focused last card, and the visible list drops from 6 to 5.
        QTest::keyClick(h.window(), Qt::Key_Space);
        QTRY_COMPARE(h.services().smartScan->visibleRecommendations().size(), 5);
        VERIFY_FOCUS_RINGS(h);
    }

    // Apply from the keyboard hands the focus on to the next sensible control (the next
    // card's Apply, else the previous card's, else the scan button) while the page
    // stays where it was: when the button is disabled and when its card leaves.
    void applyKeepsThePlace_data()
    {
        QTest::addColumn<int>("cards");
        QTest::addColumn<int>("applied");
        // The rows pin the hand-off order. Applying card 0 or 1 of four passes focus to the next
        // card; the last card (3) passes it back to card 2; a lone card passes it to the rescan
        // button.
        QTest::addColumn<int>("next"); // the card whose Apply takes the focus; -1: the scan button
        QTest::newRow("first of four") << 4 << 0 << 1;
        QTest::newRow("second of four") << 4 << 1 << 2;
        QTest::newRow("last of four") << 4 << 3 << 2;
        QTest::newRow("the only one") << 1 << 0 << -1;
    }
    void applyKeepsThePlace()
    {
        QFETCH(int, cards);
        QFETCH(int, applied);
        QFETCH(int, next);
        TestEnv env;
        ScreenHarness h;
        SmartScanService &s = *h.services().smartScan;
        // Apply success windows are shortened to 1 ms for this test.
        s.setSuccessWindowForTesting(1ms);
        QPointer<Gate> gate = new Gate;
        // The QPointer lets the guard delete the gate on every exit from the function. If the gate
        // was already destroyed, data() is null and deleting null does nothing.
        auto cleanup = qScopeGuard([gate] { delete gate.data(); });
        QList<Recommendation> list;
        // Only the applied card's fake gets the gate, so its Apply stays at work until the gate
        // opens; the other cards get nullptr.
        for (int i = 0; i < cards; ++i)
            list << fake(QStringLiteral("Clear cache %1").arg(i), (10 - i) * GiB, ApplyResult::success(GiB, 0),
                         i == applied ? gate : nullptr);
        scanWillFind(s, list);
        QVERIFY(showOverview(h, {900, 700}));
        QVERIFY(scan(h));
        QQuickItem *scroller = h.item(QStringLiteral("overviewScroll"));
        const auto apply = [&](int i) { return h.item(QStringLiteral("applyButton:") + keyOf(list.at(i))); };
        QQuickItem *target = next < 0 ? h.item(QStringLiteral("rescanButton")) : apply(next);
        QVERIFY(target);
        const auto inView = [&](QQuickItem *item) {
            const QRectF r = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
            return r.top() >= 0 && r.bottom() <= h.window()->height();
        };

        // TabFocusReason makes this keyboard focus, which is what should carry a visible ring over
        // to the target.
        apply(applied)->forceActiveFocus(Qt::TabFocusReason);
        h.settle();
        // contentY is read after settling, so the comparisons below measure only what the Apply
        // itself scrolled.
        const qreal before = scroller->property("contentY").toReal();
        QTest::keyClick(h.window(), Qt::Key_Space);
        // While the gated Apply is held, its button turns disabled. By then focus must already sit
        // on the target with its ring, inside the window, and the page must not have scrolled.
        QTRY_VERIFY(!apply(applied)->isEnabled());
        h.settle();
        QCOMPARE(h.window()->activeFocusItem(), target);
        QVERIFY(target->property("visualFocus").toBool());
        QVERIFY(inView(target));
        QCOMPARE(scroller->property("contentY").toReal(), before);

        // Opening the gate lets the apply finish and the card leave the list. Focus must stay on
        // the same target through that removal.
        gate->open();
        QTRY_COMPARE(s.visibleRecommendations().size(), cards - 1);
        // h.item returns nothing once the card's item has been destroyed, so this waits for the
        // card to actually go.
        QTRY_VERIFY(!h.item(QStringLiteral("recommendationCard:") + keyOf(list.at(applied))));
        h.settle();
        QCOMPARE(h.window()->activeFocusItem(), target);
        QVERIFY(inView(target));
        // The column only got shorter: nothing scrolled toward its end.
        QVERIFY(scroller->property("contentY").toReal() <= before);
    }

    // A click on Apply moves the focus on quietly: no ring, no scrolling.
    void applyByClickMovesNothing()
    {
        TestEnv env;
        ScreenHarness h;
        SmartScanService &s = *h.services().smartScan;
        QPointer<Gate> gate = new Gate;
        auto cleanup = qScopeGuard([gate] { delete gate.data(); });
        QList<Recommendation> list;
        for (int i = 0; i < 4; ++i)
            list << fake(QStringLiteral("Clear cache %1").arg(i), (10 - i) * GiB, ApplyResult::success(GiB, 0), gate);
        scanWillFind(s, list);
        QVERIFY(showOverview(h, {900, 700}));
        QVERIFY(scan(h));
        QQuickItem *scroller = h.item(QStringLiteral("overviewScroll"));
        const qreal before = scroller->property("contentY").toReal();
        h.click(QStringLiteral("applyButton:") + keyOf(list.first()));
        QTRY_VERIFY(s.actionStatus()->isWorking(keyOf(list.first())));
        h.settle();
        // A mouse click may neither scroll nor show a ring, yet focus still moves to the next
        // card's Apply, just as it does from the keyboard.
        QCOMPARE(scroller->property("contentY").toReal(), before);
        QQuickItem *focused = h.window()->activeFocusItem();
        QCOMPARE(focused, h.item(QStringLiteral("applyButton:") + keyOf(list.at(1))));
        QVERIFY(!focused->property("visualFocus").toBool());
        // Opening the gate lets the held apply finish; the scope guard then deletes the gate when
        // the function returns.
        gate->open();
    }

    void heroSummary_data()
    {
        // When a row has freed or pending bytes, one card is applied and the count drops by one,
        // so "both totals" shows 2 of its 3. The parts appear in a fixed order: count, bytes
        // reclaimed this session, bytes waiting in Trash. A part with zero bytes is left out, e.g.
        // "only the Trash" has no reclaimed part. The count uses the singular for 1.
        QTest::addColumn<int>("visible");
        QTest::addColumn<qint64>("freed");
        QTest::addColumn<qint64>("pending");
        QTest::addColumn<QString>("summary");
        QTest::newRow("none") << 0 << qint64(0) << qint64(0) << "0 recommendations";
        QTest::newRow("one") << 1 << qint64(0) << qint64(0) << "1 recommendation";
        QTest::newRow("only the Trash") << 2 << qint64(0) << qint64(480'000'000)
                                        << "1 recommendation · 480 MB waiting in Trash";
        QTest::newRow("both totals") << 3 << qint64(2'100'000'000) << qint64(480'000'000)
                                     << "2 recommendations · reclaimed 2.1 GB this session · 480 MB waiting in Trash";
    }
    void heroSummary()
    {
        QFETCH(int, visible);
        QFETCH(qint64, freed);
        QFETCH(qint64, pending);
        QFETCH(QString, summary);
        TestEnv env;
        ScreenHarness h;
        SmartScanService &s = *h.services().smartScan;
        s.setSuccessWindowForTesting(1ms);
        // One recommendation is applied for the totals when they are asked for.
        QList<Recommendation> list;
        // Every fake carries the same ApplyResult, but only the first is applied, so the totals
        // come from one apply.
        for (int i = 0; i < visible; ++i)
            list << fake(QStringLiteral("Clear %1").arg(i), (10 - i) * GiB, ApplyResult::success(freed, pending));
        scanWillFind(s, list);
        QVERIFY(showOverview(h));
        QVERIFY(scan(h));
        // Rows with no totals skip applying, so the count stays at visible.
        if (freed > 0 || pending > 0) {
            h.click(QStringLiteral("applyButton:") + keyOf(list.first()));
            QTRY_COMPARE(s.visibleRecommendations().size(), visible - 1);
        }
        QTRY_COMPARE(h.text(QStringLiteral("heroSummary")), summary);
    }

    // The toast shows at once and goes one toast duration after it came on screen,
    // cleared by the timer of whichever toast showed first.
    void toastTimeline()
    {
        TestEnv env;
        ScreenHarness h;
        SmartScanService &s = *h.services().smartScan;
        // All timings below are measured against this 3000 ms toast duration.
        const auto duration = 3000ms;
        s.setToastDurationForTesting(duration);
        s.setSuccessWindowForTesting(1ms);
        const Recommendation first = fake(QStringLiteral("First"), 3 * GiB,
                                          ApplyResult::success(0, 0, QStringLiteral("First done")));
        const Recommendation second = fake(QStringLiteral("Second"), 2 * GiB,
                                           ApplyResult::notNeeded(QStringLiteral("Second not needed")));
        scanWillFind(s, {first, second});
        QVERIFY(showOverview(h));
        QVERIFY(scan(h));
        QVERIFY(!h.isShown(QStringLiteral("toast")));

        // The clock starts only once the toast is on screen, so elapsed times count from when it
        // appeared, not from when the apply was requested.
        QElapsedTimer clock;
        s.applyById(keyOf(first));
        QTRY_VERIFY(h.isShown(QStringLiteral("toast")));
        clock.start();
        QCOMPARE(h.text(QStringLiteral("toastTitle")), QStringLiteral("First done"));
        // A success toast carries the filled checkmark symbol.
        QCOMPARE(h.item(QStringLiteral("toastSymbol"))->property("symbol").toString(), QStringLiteral("checkmark.circle.fill"));

        // Halfway through, a second toast replaces the first at once…
        QTest::qWait(int(duration.count() / 2));
        s.applyById(keyOf(second));
        QTRY_COMPARE(h.text(QStringLiteral("toastTitle")), QStringLiteral("Second not needed"));
        // The second toast is timed from its own appearance, about 1500 ms into the first toast's
        // 3000 ms.
        const qint64 secondShownAt = clock.elapsed();
        // …and the first toast's timer takes it away, before its own time is up.
        QTRY_VERIFY_WITH_TIMEOUT(!s.lastToast(), 10000);
        h.settle();
        QVERIFY(!h.isShown(QStringLiteral("toast")));
        QVERIFY2(clock.elapsed() - secondShownAt < duration.count(),
                 qPrintable(QStringLiteral("the second toast stayed %1 ms").arg(clock.elapsed() - secondShownAt)));
    }

    // A toast published while another section is shown waits for the Overview, and
    // leaving the Overview does not stop the clock of a toast it showed.
    void toastWaitsForTheOverviewAndOutlivesIt()
    {
        TestEnv env;
        // The onboarding flag is stored before the harness is built and the interface mode before
        // ContentView is shown, so the screen opens with the sidebar rows this test clicks.
        platform::UserDefaults::standard().setBool(QStringLiteral("HalveryOnboardingCompletedV1"), true);
        ScreenHarness h;
        h.settings().setInterfaceMode(QStringLiteral("advanced"));
        SmartScanService &s = *h.services().smartScan;
        s.setToastDurationForTesting(1000ms);
        s.setSuccessWindowForTesting(1ms);
        const Recommendation a = fake(QStringLiteral("A"), 3 * GiB, ApplyResult::success(0, 0, QStringLiteral("A done")));
        const Recommendation b = fake(QStringLiteral("B"), 2 * GiB, ApplyResult::success(0, 0, QStringLiteral("B done")));
        scanWillFind(s, {a, b});
        QVERIFY(h.show(QStringLiteral("Halvery"), QStringLiteral("ContentView")));
        QVERIFY(scan(h));

        // The app moves to Explore before the apply, so the toast is published while no Overview
        // is on screen.
        h.click(QStringLiteral("sidebarRow:Explore"));
        s.applyById(keyOf(a));
        QTRY_VERIFY(s.lastToast());
        // After 1500 ms, longer than the 1000 ms duration, the toast must still be pending, so its
        // clock has not started without an Overview.
        QTest::qWait(1500); // longer than a toast lasts, with no Overview on screen
        QVERIFY(s.lastToast());

        // Long enough from here on for the checks in between on a busy machine.
        s.setToastDurationForTesting(6000ms);
        // Returning to the Overview shows the waiting toast and starts its clock; the 20 s timeout
        // allows for the 6000 ms duration on a slow machine.
        h.click(QStringLiteral("sidebarRow:Overview"));
        QTRY_VERIFY(h.isShown(QStringLiteral("toast")));
        QTRY_VERIFY_WITH_TIMEOUT(!s.lastToast(), 20000);

        // Shown, then the user leaves at once: the toast still goes. A clock of the
        // toast before clears whatever toast is up when it ends, so the next one starts
        // once every such clock has run out.
        QTest::qWait(6500);
        s.applyById(keyOf(b));
        // B's own toast: the one before may still be fading out.
        QTRY_VERIFY(s.lastToast() && h.isShown(QStringLiteral("toast")));
        // Leaving at once, lastToast is still set right after the click, and the toast is still
        // cleared later: once its clock has started, leaving the Overview does not stop it.
        h.click(QStringLiteral("sidebarRow:Explore"));
        QVERIFY(s.lastToast());
        QTRY_VERIFY_WITH_TIMEOUT(!s.lastToast(), 20000);
    }

    // The card's place follows the purgeable space and the snapshots.
    void purgeableCardShows_data()
    {
        QTest::addColumn<qint64>("purgeable");
        QTest::addColumn<int>("snapshots");
        QTest::addColumn<bool>("shown");
        QTest::addColumn<QString>("explanation");
        const QString evictable = QStringLiteral("The system calls this space \"available\" but it's still occupied by evictable system data.");
        // The card shows from exactly 1 GiB of purgeable space; one byte less hides it. Any local
        // snapshot shows it whatever the byte count, and then the explanation names the snapshot
        // count in the singular or plural instead of the evictable wording.
        QTest::newRow("exactly 1 GiB") << GiB << 0 << true << evictable;
        QTest::newRow("1 byte short") << GiB - 1 << 0 << false << evictable;
        QTest::newRow("one snapshot") << qint64(0) << 1 << true
            << "The system calls this space \"available\" but it's still occupied — mostly by 1 local snapshot.";
        QTest::newRow("three snapshots") << GiB - 1 << 3 << true
            << "The system calls this space \"available\" but it's still occupied — mostly by 3 local snapshots.";
    }
    void purgeableCardShows()
    {
        QFETCH(qint64, purgeable);
        QFETCH(int, snapshots);
        QFETCH(bool, shown);
        QFETCH(QString, explanation);
        TestEnv env;
        // The tool is made before the harness, so its environment variables are in place before
        // any service runs the fixture.
        FakeSnapshotTool tool(env, snapshots);
        ServiceOptions options = ScreenHarness::defaultOptions();
        options.tmutilPath = TestEnv::fixture(QStringLiteral("bin/tmutil"));
        // The purgeable figure ignores the volume path it is given and returns the row's value.
        options.purgeableBytes = [purgeable](const QString &) { return purgeable; };
        ScreenHarness h(options);
        QVERIFY(showOverview(h));
        // The load runs when the card is made, shown or not.
        QTRY_VERIFY(tool.calls().contains(QStringLiteral("listlocalsnapshots\t/")));
        QTRY_COMPARE(h.isShown(QStringLiteral("purgeableCard")), shown);
        // The explanation and amount are checked even in rows where the card is hidden, so both
        // are set whether or not the card shows.
        QCOMPARE(h.text(QStringLiteral("purgeableExplanation")), explanation);
        QCOMPARE(h.text(QStringLiteral("purgeableAmount")), formatBytes(purgeable));
        QVERIFY(h.isShown(QStringLiteral("purgeableReassurance")) == shown);
    }

    // A reclaim asks the tool for 50 GiB, shows itself while it runs, then the
    // free space before and after.
    void purgeableReclaim_data()
    {
        QTest::addColumn<qint64>("freeAfter");
        QTest::addColumn<qint64>("purgeableAfter");
        QTest::addColumn<bool>("stillShown");
        // Free space starts at 120 GB. It rises to 130 GB in two rows and stays at 120 GB in
        // "nothing released yet". With 2 GiB still purgeable the card stays, since that is above
        // the 1 GiB threshold; with 0 purgeable and no snapshots it goes.
        QTest::newRow("space released") << qint64(130'000'000'000) << 2 * GiB << true;
        QTest::newRow("nothing released yet") << qint64(120'000'000'000) << 2 * GiB << true;
        QTest::newRow("all released") << qint64(130'000'000'000) << qint64(0) << false;
    }
    void purgeableReclaim()
    {
        QFETCH(qint64, freeAfter);
        QFETCH(qint64, purgeableAfter);
        QFETCH(bool, stillShown);
        const qint64 freeBefore = 120'000'000'000;
        TestEnv env;
        FakeSnapshotTool tool(env, 0);
        ServiceOptions options = ScreenHarness::defaultOptions();
        options.tmutilPath = TestEnv::fixture(QStringLiteral("bin/tmutil"));
        // The disk and the purgeable space change once the tool has thinned.
        options.purgeableBytes = [&tool, purgeableAfter](const QString &) { return tool.thinned() ? purgeableAfter : 5 * GiB; };
        ScreenHarness h(options);
        platform::volume::setQueryForTesting([&tool, freeBefore, freeAfter](const QString &) {
            return std::optional<platform::VolumeFigures>({500'000'000'000, tool.thinned() ? freeAfter : freeBefore});
        });
        QVERIFY(showOverview(h));
        QTRY_VERIFY(h.isShown(QStringLiteral("purgeableCard")));
        QQuickItem *button = h.item(QStringLiteral("reclaimButton"));
        QCOMPARE(button->property("text").toString(), QStringLiteral("Reclaim now"));

        h.click(QStringLiteral("reclaimButton"));
        // The run can finish before this line runs, so the busy state is checked only if no thin
        // call has been logged yet.
        if (!tool.thinned()) { // caught while the tool runs
            QCOMPARE(button->property("text").toString(), QStringLiteral("Reclaiming"));
            QVERIFY(!button->isEnabled());
            QVERIFY(h.isShown(QStringLiteral("purgeableReassurance")));
        }
        QTRY_VERIFY(tool.thinned());
        // The thin call asks for 50 GiB: 50 × 1,073,741,824 = 53,687,091,200 bytes.
        QVERIFY(tool.calls().contains(QStringLiteral("thinLocalSnapshots\t/\t53687091200\t4")));
        QTRY_COMPARE(button->property("text").toString(), QStringLiteral("Reclaim now"));
        QVERIFY(button->isEnabled());
        QTRY_COMPARE(h.isShown(QStringLiteral("purgeableCard")), stillShown);
        if (!stillShown)
            return;
        QVERIFY(h.isShown(QStringLiteral("purgeableOutcome")));
        QVERIFY(!h.isShown(QStringLiteral("purgeableReassurance")));
        QCOMPARE(h.text(QStringLiteral("purgeableBefore")), formatBytes(freeBefore));
        QCOMPARE(h.text(QStringLiteral("purgeableAfter")), formatBytes(freeAfter));
        // Exactly one of the gain and the "later" line shows. In "space released", 130 GB after
        // 120 GB shows "+" and the formatted 10,000,000,000 bytes; in "nothing released yet",
        // equal figures show the later line.
        QCOMPARE(h.isShown(QStringLiteral("purgeableGain")), freeAfter > freeBefore);
        QCOMPARE(h.isShown(QStringLiteral("purgeableLater")), freeAfter <= freeBefore);
        if (freeAfter > freeBefore)
            QCOMPARE(h.text(QStringLiteral("purgeableGain")), "+" + formatBytes(freeAfter - freeBefore));
        // After the reclaim, the amount shows the purgeable figure read after thinning, not the 5
        // GiB from before.
        QCOMPARE(h.text(QStringLiteral("purgeableAmount")), formatBytes(purgeableAfter));
    }

    // With the real services over a home holding catalogue folders: a scan from the
    // hero finds them, applying a safe one empties it into the Trash, and the
    // figures follow.
    void realScanAndApply()
    {
        TestEnv env;
        // Two caches are laid out, Homebrew with a large file plus a nested 40,000-byte file and
        // Yarn with one large file, next to a document that is not a cache. The scan must find
        // exactly the two caches.
        const QString brew = env.inHome(QStringLiteral("Library/Caches/Homebrew"));
        TestEnv::allocateFile(brew + QStringLiteral("/bottle.tar.gz"), GiB + GiB / 4);
        TestEnv::makeFile(brew + QStringLiteral("/downloads/source.tar"), 40'000);
        const QString yarn = env.inHome(QStringLiteral("Library/Caches/Yarn"));
        TestEnv::allocateFile(yarn + QStringLiteral("/v6/pkg.tgz"), GiB + GiB / 2);
        TestEnv::makeFile(env.inHome(QStringLiteral("Documents/notes.txt")), 1000);
        ScreenHarness h;
        SmartScanService &s = *h.services().smartScan;
        // The success window is 50 ms here, where the fake-based tests use 1 ms.
        s.setSuccessWindowForTesting(50ms);
        QVERIFY(showOverview(h));

        h.click(QStringLiteral("startScanButton"));
        // The real scan walks the home folder, so it gets up to 30 s; hasScanned and !isScanning
        // together mean a scan both ran and finished.
        QTRY_VERIFY_WITH_TIMEOUT(s.hasScanned() && !s.isScanning(), 30000);
        h.settle();
        QCOMPARE(s.visibleRecommendations().size(), 2);
        QCOMPARE(h.text(QStringLiteral("reviewCount")), QStringLiteral("2 to review"));
        QCOMPARE(h.text(QStringLiteral("heroSummary")), QStringLiteral("2 recommendations"));
        const auto visible = s.visibleRecommendations();
        // The Homebrew recommendation is found by its title prefix, since its position in the list
        // is not fixed; its estimated savings become the expected Trash figure.
        const auto homebrew = std::find_if(visible.cbegin(), visible.cend(), [](const Recommendation &r) {
            return r.title.startsWith(QStringLiteral("Clear Homebrew cache — "));
        });
        QVERIFY(homebrew != visible.cend());
        QCOMPARE(int(homebrew->riskLevel), int(Recommendation::Risk::safe));
        const qint64 bytes = homebrew->estimatedSavings;

        h.click(QStringLiteral("applyButton:") + keyOf(*homebrew));
        QTRY_VERIFY_WITH_TIMEOUT(s.visibleRecommendations().size() == 1, 30000);
        h.settle();
        QCOMPARE(h.text(QStringLiteral("reviewCount")), QStringLiteral("1 to review"));
        // A cache moved to the Trash counts as waiting in Trash, not as reclaimed, so the hero
        // shows the moved bytes in the Trash part.
        QCOMPARE(h.text(QStringLiteral("heroSummary")),
                 QStringLiteral("1 recommendation · %1 waiting in Trash").arg(formatBytes(bytes)));
        QVERIFY(h.isShown(QStringLiteral("toast")));
        QVERIFY(h.text(QStringLiteral("toastTitle")).startsWith(QStringLiteral("Moved ") + formatBytes(bytes)));
        // The folder stays, empty; what was in it is in the Trash and the history.
        QVERIFY(QDir(brew).exists());
        // The Homebrew folder must exist but hold nothing, hidden and system entries included. Its
        // contents, nested path and all, reach the Trash, Yarn's cache stays untouched, and the
        // history gains one entry.
        QVERIFY(QDir(brew).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System));
        QVERIFY(QFile::exists(env.trashFiles() + QStringLiteral("/bottle.tar.gz")));
        QVERIFY(QFile::exists(env.trashFiles() + QStringLiteral("/downloads/source.tar")));
        QVERIFY(QFile::exists(yarn + QStringLiteral("/v6/pkg.tgz")));
        QCOMPARE(CleanupHistoryStore::shared().entries().size(), 1);
    }

private:
    // The snapshot tool stand-in, listing `snapshots` local snapshots.
    class FakeSnapshotTool
    {
    public:
        // The class is declared after the slots that use it; member function bodies are compiled
        // as if they came after the whole class, so those uses are valid.
        FakeSnapshotTool(const TestEnv &env, int snapshots)
            : m_log(env.root() + QStringLiteral("/tmutil.log"))
        {
            const QString output = env.root() + QStringLiteral("/tmutil.out");
            QFile f(output);
            // One line per snapshot, each made distinct by its index. With zero snapshots the file
            // is still created, empty; if it cannot be opened nothing is written.
            if (f.open(QIODevice::WriteOnly))
                for (int i = 0; i < snapshots; ++i)
                    f.write("com.apple.TimeMachine.2024-01-1" + QByteArray::number(i) + "-123456.local\n");
            // The fixture finds its log and output through these variables, and the destructor
            // removes them so no later test runs the fixture with this test's files.
            qputenv("FAKE_TMUTIL_LOG", QFile::encodeName(m_log));
            qputenv("FAKE_TMUTIL_OUTPUT", QFile::encodeName(output));
        }
        ~FakeSnapshotTool()
        {
            qunsetenv("FAKE_TMUTIL_LOG");
            qunsetenv("FAKE_TMUTIL_OUTPUT");
        }
        QStringList calls() const
        {
            QFile f(m_log);
            // A log that cannot be opened, such as one not yet written because the tool has not
            // run, counts as no calls.
            if (!f.open(QIODevice::ReadOnly))
                return {};
            return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        }
        // The log is read again on every call, so polling with QTRY sees a thin call as soon as
        // the fixture has logged it.
        bool thinned() const
        {
            const QStringList all = calls();
            return std::any_of(all.cbegin(), all.cend(),
                               [](const QString &c) { return c.startsWith(QStringLiteral("thinLocalSnapshots")); });
        }

    private:
        QString m_log;
    };
};

// QTEST_MAIN supplies main: it creates the application object and runs every private slot in
// order, with init and cleanup around each test function.
QTEST_MAIN(TestOverview)
#include "tst_overview.moc"
