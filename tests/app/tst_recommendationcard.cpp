/*
 * Qt Quick UI tests for one recommendation card on the Overview screen, each driving a fake or
 * real scan through a ScreenHarness and then reading the card's items by object name. A card's
 * items are found by a name of the form "kind:key". Because items such as statusText repeat in
 * every card, each lookup is narrowed to one card by walking parents. Data-driven rows cover the
 * apply status table, the savings column and the two delete settings. The other tests follow one
 * card through applying, failing, retrying, "Got it", the "Why?" sheet, the delete confirmation
 * and a clean where some items are refused. Every test builds its own TestEnv and harness, and the
 * shared history store is reset around each one.
 */
#include "OverviewFakes.h"
#include "AutomationFakes.h"

#include "app/ui/PaletteColors.h"
#include "core/ByteFormatter.h"
#include "core/CleanupCatalogue.h"
#include "core/CleanupHistoryStore.h"
#include "core/CleanupService.h"
#include "platform/UserDefaults.h"

#include <QAccessible>

#include <QtTest>

// One recommendation card on the Overview: its buttons and status row for each
// apply status, "Why?", "Got it", and the question before deleting outright.
class TestRecommendationCard : public QObject
{
    Q_OBJECT

    static QQuickItem *button(ScreenHarness &h, const QString &which, const Recommendation &r)
    {
        // Names are "<which>:<key>", e.g. "applyButton:" followed by keyOf(r), so the same kind of
        // button on different cards never collides.
        return h.item(which + QLatin1Char(':') + keyOf(r));
    }
    static QQuickItem *cardItem(ScreenHarness &h, const Recommendation &r)
    {
        // Null once the card has left the list, which the tests use to wait for a card to go.
        return h.item(QStringLiteral("recommendationCard:") + keyOf(r));
    }
    // The named item inside one card.
    static QQuickItem *inCard(ScreenHarness &h, const Recommendation &r, const QString &name)
    {
        // Walks each match's parent chain until it meets the card, since several cards contain
        // items with the same name. If the card is already gone, no non-null parent can equal a
        // null card, so the result is nullptr.
        QQuickItem *card = cardItem(h, r);
        for (QObject *o : h.findAll(name)) {
            auto *item = qobject_cast<QQuickItem *>(o);
            for (QQuickItem *p = item; p; p = p->parentItem())
                if (p == card)
                    return item;
        }
        return nullptr;
    }
    // The card's status line ("" once the card is gone).
    static QString statusOf(ScreenHarness &h, const Recommendation &r)
    {
        // Returning an empty string rather than failing lets QTRY_COMPARE keep polling while the
        // card is absent.
        const QQuickItem *text = inCard(h, r, QStringLiteral("statusText"));
        return text ? text->property("text").toString() : QString();
    }
    static bool shownIn(ScreenHarness &h, const Recommendation &r, const QString &name)
    {
        const QQuickItem *item = inCard(h, r, name);
        // False both when the item is missing and when it exists but is hidden.
        return item && item->isVisible();
    }
    static void setDeleteImmediately(bool on)
    {
        // Every caller writes this before building its ScreenHarness.
        platform::UserDefaults::standard().setBool(QStringLiteral("HalverySettings.deleteImmediately"), on);
    }

private slots:
    // Resetting on both sides keeps history recorded by one test function from reaching the next.
    void init() { CleanupHistoryStore::resetSharedForTesting(); }
    void cleanup() { CleanupHistoryStore::resetSharedForTesting(); }

    // Status → what the card shows; the other card is never touched by it.
    void statusTable_data()
    {
        // Each row sets the status of "Mine" only, then checks both cards.
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("label");
        QTest::addColumn<bool>("applyEnabled");
        QTest::addColumn<bool>("skipEnabled");
        QTest::addColumn<QString>("statusText");
        // "none" makes no status call at all, so the status row must stay hidden.
        QTest::newRow("none") << "none" << "Apply" << true << true << "";
        // While running, Skip is disabled as well as Apply; only "Why?" stays usable.
        QTest::newRow("running") << "running" << "Applying" << false << false << "Copying 2 GB…";
        // Its success shows for a moment before it leaves: not to be applied again.
        QTest::newRow("succeeded") << "succeeded" << "Apply" << false << true << "Reclaimed 2 GB.";
        // A failure relabels Apply as Retry and enables it, and its text is the only one drawn in
        // rose.
        QTest::newRow("failed") << "failed" << "Retry" << true << true << "The folder could not be read.";
    }
    void statusTable()
    {
        QFETCH(QString, status);
        QFETCH(QString, label);
        QFETCH(bool, applyEnabled);
        QFETCH(bool, skipEnabled);
        QFETCH(QString, statusText);
        TestEnv env;
        ScreenHarness h;
        SmartScanService &s = *h.services().smartScan;
        const Recommendation mine = fake(QStringLiteral("Mine"), 3 * GiB);
        const Recommendation other = fake(QStringLiteral("Other"), 2 * GiB);
        scanWillFind(s, {mine, other});
        QVERIFY(showOverview(h));
        QVERIFY(scan(h));

        // The status string becomes a call on the shared RowActionStatus: begin for running, and
        // finish with a success flag of true or false for the other two.
        RowActionStatus &st = *s.actionStatus();
        if (status == QLatin1String("running"))
            st.begin(keyOf(mine), statusText);
        else if (status == QLatin1String("succeeded"))
            st.finish(keyOf(mine), {statusText, true});
        else if (status == QLatin1String("failed"))
            st.finish(keyOf(mine), {statusText, false});
        // Lets bindings and layout catch up before any property is read.
        h.settle();

        QQuickItem *apply = button(h, QStringLiteral("applyButton"), mine);
        QCOMPARE(apply->property("text").toString(), label);
        QCOMPARE(apply->isEnabled(), applyEnabled);
        QCOMPARE(button(h, QStringLiteral("skipButton"), mine)->isEnabled(), skipEnabled);
        QVERIFY(button(h, QStringLiteral("whyButton"), mine)->isEnabled());
        // The status row shows exactly when there is status text to show.
        QCOMPARE(shownIn(h, mine, QStringLiteral("statusRow")), !statusText.isEmpty());
        if (!statusText.isEmpty()) {
            const QQuickItem *text = inCard(h, mine, QStringLiteral("statusText"));
            QCOMPARE(text->property("text").toString(), statusText);
            const QColor colour = text->property("color").value<QColor>();
            // Compares colour names, which hold RGB without alpha, and expects rose exactly for
            // the failed row.
            QCOMPARE(colour.name() == PaletteColors::rose().name(), status == QLatin1String("failed"));
        }

        // The second card must keep its default state whatever happened to the first.
        QCOMPARE(button(h, QStringLiteral("applyButton"), other)->property("text").toString(), QStringLiteral("Apply"));
        QVERIFY(button(h, QStringLiteral("applyButton"), other)->isEnabled());
        QVERIFY(button(h, QStringLiteral("skipButton"), other)->isEnabled());
        QVERIFY(!shownIn(h, other, QStringLiteral("statusRow")));
    }

    // The real run: Apply turns off at once and stays off until the card has gone;
    // a failure offers Retry, which runs the action again.
    void applyRunsOnceAndRetriesAfterFailure()
    {
        TestEnv env;
        // Deleting outright concerns folders to clear; these ask nothing first.
        setDeleteImmediately(true);
        ScreenHarness h;
        SmartScanService &s = *h.services().smartScan;
        // Long enough for the checks while the success shows, on a busy machine too.
        s.setSuccessWindowForTesting(1500ms);
        // Shared with the fake action, this counts how many times it really ran; the gate holds
        // the run open so the running state can be checked.
        auto calls = std::make_shared<int>(0);
        auto gate = std::make_unique<Gate>();
        const Recommendation ok = fake(QStringLiteral("Works"), 3 * GiB,
                                       ApplyResult::success(3 * GiB, 0, QStringLiteral("Reclaimed 3 GB.")), gate.get(), calls);
        scanWillFind(s, {ok});
        QVERIFY(showOverview(h));
        QVERIFY(scan(h));
        QPointer<QQuickItem> apply = button(h, QStringLiteral("applyButton"), ok);
        const QString applyName = apply->objectName();

        // No confirmation appears even with delete-immediately on, because this fake is not a
        // folder clear.
        h.click(applyName);
        QVERIFY(!h.find(QStringLiteral("confirmPermanentDelete"))->property("visible").toBool());
        QCOMPARE(apply->property("text").toString(), QStringLiteral("Applying"));
        QVERIFY(!apply->isEnabled());
        QCOMPARE(statusOf(h, ok), QStringLiteral("Working…"));
        // A second click and a Space press during the run must not start another one, so calls
        // stays 1.
        h.click(applyName);
        QTest::keyClick(h.window(), Qt::Key_Space);
        QCOMPARE(*calls, 1);

        // Opening the gate lets the single run finish with its success message.
        gate->open();
        QTRY_COMPARE(statusOf(h, ok), QStringLiteral("Reclaimed 3 GB."));
        // QPointer checks the button survived into the success window rather than being destroyed
        // with the card.
        QVERIFY(apply);
        QCOMPARE(apply->property("text").toString(), QStringLiteral("Apply"));
        QVERIFY(!apply->isEnabled());
        h.click(applyName);
        QCOMPARE(*calls, 1);
        // Waits up to 10 s for the card to leave after its success window, then checks nothing ran
        // again meanwhile.
        QTRY_VERIFY_WITH_TIMEOUT(!cardItem(h, ok), 10000);
        QCOMPARE(*calls, 1);

        // A failing one.
        const Recommendation bad = fake(QStringLiteral("Fails"), 2 * GiB,
                                        ApplyResult::failure(QStringLiteral("The folder could not be read.")), nullptr, calls);
        // No gate, so the failure arrives at once. Calls goes from 1 to 2 on the first click and
        // to 3 on Retry, and the label stays Retry.
        scanWillFind(s, {bad});
        QVERIFY(scan(h));
        QQuickItem *retry = button(h, QStringLiteral("applyButton"), bad);
        h.click(retry->objectName());
        QTRY_COMPARE(retry->property("text").toString(), QStringLiteral("Retry"));
        QVERIFY(retry->isEnabled());
        QCOMPARE(*calls, 2);
        h.click(retry->objectName());
        QTRY_COMPARE(*calls, 3);
        QTRY_COMPARE(retry->property("text").toString(), QStringLiteral("Retry"));
    }

    void savingsColumn_data()
    {
        QTest::addColumn<qint64>("savings");
        QTest::addColumn<bool>("shown");
        // Zero and negative savings hide the column; any positive amount, even 1 byte, shows it.
        QTest::newRow("none") << qint64(0) << false;
        QTest::newRow("negative") << qint64(-5) << false;
        QTest::newRow("one byte") << qint64(1) << true;
        QTest::newRow("gigabytes") << 7 * GiB << true;
    }
    void savingsColumn()
    {
        QFETCH(qint64, savings);
        QFETCH(bool, shown);
        TestEnv env;
        ScreenHarness h;
        const Recommendation r = fake(QStringLiteral("Savings"), savings);
        scanWillFind(*h.services().smartScan, {r});
        QVERIFY(showOverview(h));
        QVERIFY(scan(h));
        QCOMPARE(shownIn(h, r, QStringLiteral("savingsColumn")), shown);
        if (shown)
            QCOMPARE(inCard(h, r, QStringLiteral("savingsAmount"))->property("text").toString(), formatBytes(savings));
    }

    // A recommendation that only informs has "Why?" and "Got it" (each with its focus
    // ring), which skips it.
    void gotItSkips()
    {
        TestEnv env;
        ScreenHarness h;
        SmartScanService &s = *h.services().smartScan;
        // No savings and no action make an informational card, so Apply and Skip are hidden.
        const Recommendation info = fake(QStringLiteral("Heads up"), 0, std::nullopt);
        scanWillFind(s, {info});
        QVERIFY(showOverview(h));
        QVERIFY(scan(h));
        QVERIFY(!button(h, QStringLiteral("applyButton"), info)->isVisible());
        QVERIFY(!button(h, QStringLiteral("skipButton"), info)->isVisible());
        QVERIFY(button(h, QStringLiteral("whyButton"), info)->isVisible());
        QQuickItem *gotIt = button(h, QStringLiteral("gotItButton"), info);
        QVERIFY(gotIt->isVisible());
        VERIFY_FOCUS_RINGS(h);

        // A Tab focus reason is used so the focus ring applies, then Space activates "Got it".
        gotIt->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(h.window(), Qt::Key_Space);
        // Skipping empties the visible list, shows the all-clear state and counts one skipped
        // item.
        QTRY_VERIFY(s.skippedIds().contains(info.id));
        QVERIFY(s.visibleRecommendations().isEmpty());
        QVERIFY(h.isShown(QStringLiteral("allClear")));
        QCOMPARE(h.text(QStringLiteral("skippedCount")), QStringLiteral("1"));
    }

    // "Why?" from the keyboard: the sheet takes the focus (its Close shows the ring),
    // shows the explanation and gives the focus back when Escape or Close shuts it; it opens while the
    // recommendation is being applied too.
    void whySheet()
    {
        TestEnv env;
        ScreenHarness h;
        SmartScanService &s = *h.services().smartScan;
        const Recommendation r = fake(QStringLiteral("Clear the cache"), 3 * GiB);
        scanWillFind(s, {r});
        QVERIFY(showOverview(h));
        QVERIFY(scan(h));
        // Put the card into the running state first to show "Why?" is not disabled by a running
        // action.
        s.actionStatus()->begin(keyOf(r), QStringLiteral("Working…"));
        h.settle();

        QQuickItem *why = button(h, QStringLiteral("whyButton"), r);
        QObject *sheet = h.find(QStringLiteral("whySheet:") + keyOf(r));
        QVERIFY(why->isEnabled());
        why->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(h.window(), Qt::Key_Space);
        QTRY_VERIFY(sheet->property("opened").toBool());
        // Focus must move into the opened sheet, not stay on the card.
        QVERIFY(h.isInside(h.window()->activeFocusItem(), sheet->objectName()));
        QCOMPARE(h.text(QStringLiteral("whyExplanation")), QStringLiteral("Why Clear the cache"));
        QCOMPARE(h.text(QStringLiteral("whyTitle")), QStringLiteral("Clear the cache"));
        // The card tracks whether its sheet is open, and this is cleared again by both Escape and
        // Close.
        QCOMPARE(cardItem(h, r)->property("showingExplanation").toBool(), true);
        VERIFY_FOCUS_RINGS_IN_THIS_PALETTE(h);

        QTest::keyClick(h.window(), Qt::Key_Escape);
        QTRY_VERIFY(!sheet->property("visible").toBool());
        QCOMPARE(cardItem(h, r)->property("showingExplanation").toBool(), false);
        // Focus returns to the same "Why?" button, which is why Return below reopens the sheet
        // without refocusing.
        QCOMPARE(h.window()->activeFocusItem(), why);

        QTest::keyClick(h.window(), Qt::Key_Return);
        QTRY_VERIFY(sheet->property("opened").toBool());
        h.click(QStringLiteral("whyClose"));
        QTRY_VERIFY(!sheet->property("visible").toBool());
        QCOMPARE(cardItem(h, r)->property("showingExplanation").toBool(), false);
    }

    // Clearing a folder with the delete-immediately setting on asks first, naming
    // the folder; cancelling deletes nothing. With the setting off it goes to the
    // Trash without a question.
    void deletingOutrightAsksFirst_data()
    {
        QTest::addColumn<bool>("deleteImmediately");
        QTest::newRow("delete immediately") << true;
        QTest::newRow("move to the Trash") << false;
    }
    void deletingOutrightAsksFirst()
    {
        QFETCH(bool, deleteImmediately);
        TestEnv env;
        setDeleteImmediately(deleteImmediately);
        // One file of GiB + GiB / 8 bytes, 1.125 GiB, in a cache folder under the test home, so
        // the catalogue producer finds exactly one folder to clear.
        const QString brew = env.inHome(QStringLiteral("Library/Caches/Homebrew"));
        TestEnv::allocateFile(brew + QStringLiteral("/bottle.tar.gz"), GiB + GiB / 8);
        ScreenHarness h;
        SmartScanService &s = *h.services().smartScan;
        // A short success window lets the card leave quickly once the clean completes.
        s.setSuccessWindowForTesting(20ms);
        SmartScanService::Producers p; // the real catalogue producer only
        // Empty producers here leave only the catalogue's recommendation.
        p.move = [] { return listOf({}); };
        p.snapshot = [] { return listOf({}); };
        p.forecast = [] { return listOf({}); };
        s.setProducersForTesting(p);
        QVERIFY(showOverview(h));
        QVERIFY(scan(h));
        QCOMPARE(s.visibleRecommendations().size(), 1);
        const Recommendation r = s.visibleRecommendations().first();
        QObject *confirm = h.find(QStringLiteral("confirmPermanentDelete"));

        // The explanation says what applying would do as the setting stands.
        h.click(QStringLiteral("whyButton:") + keyOf(r));
        QTRY_VERIFY(h.find(QStringLiteral("whySheet:") + keyOf(r))->property("opened").toBool());
        // The explanation uses the permanent-delete wording only when the setting is on.
        QCOMPARE(h.text(QStringLiteral("whyExplanation")).startsWith(QStringLiteral("Halvery will permanently delete")),
                 deleteImmediately);
        QTest::keyClick(h.window(), Qt::Key_Escape);
        QTRY_VERIFY(!h.find(QStringLiteral("whySheet:") + keyOf(r))->property("visible").toBool());

        h.click(QStringLiteral("applyButton:") + keyOf(r));
        // With the setting off there is no question, and the file ends up in the test Trash.
        if (!deleteImmediately) {
            QVERIFY(!confirm->property("visible").toBool());
            QTRY_VERIFY(s.visibleRecommendations().isEmpty());
            QVERIFY(QFile::exists(env.trashFiles() + QStringLiteral("/bottle.tar.gz")));
            return;
        }
        QTRY_VERIFY(confirm->property("opened").toBool());
        QCOMPARE(h.text(QStringLiteral("confirmTitle")),
                 QStringLiteral("Permanently delete everything in “~/Library/Caches/Homebrew”?"));
        // The message states the same formatted size as the recommendation's estimate.
        QVERIFY(h.text(QStringLiteral("confirmMessage")).contains(formatBytes(r.estimatedSavings)));
        // Escape cancels: no apply status is recorded and the file is untouched.
        QTest::keyClick(h.window(), Qt::Key_Escape);
        QTRY_VERIFY(!confirm->property("visible").toBool());
        h.settle();
        QVERIFY(!s.applyStatus(r.id));
        QVERIFY(QFile::exists(brew + QStringLiteral("/bottle.tar.gz")));

        h.click(QStringLiteral("applyButton:") + keyOf(r));
        QTRY_VERIFY(confirm->property("opened").toBool());
        // One Tab from the dialog's initial focus reaches the accept button, and Return confirms.
        QTest::keyClick(h.window(), Qt::Key_Tab);
        QCOMPARE(h.window()->activeFocusItem()->objectName(), QStringLiteral("confirmAccept"));
        QTest::keyClick(h.window(), Qt::Key_Return);
        QTRY_VERIFY(s.visibleRecommendations().isEmpty());
        // The folder itself stays; only its contents go, and not to the Trash.
        QVERIFY(QDir(brew).exists());
        QVERIFY(!QFile::exists(brew + QStringLiteral("/bottle.tar.gz")));
        QVERIFY(!QFile::exists(env.trashFiles() + QStringLiteral("/bottle.tar.gz")));
    }

    // Applying a clean where an item refuses to go: the card's outcome and the toast
    // say how many stayed beside what went, the toast with the warning sign; when
    // every item goes they say only what went.
    void partlyRefusedCleanWarns_data()
    {
        QTest::addColumn<QStringList>("refused");
        // The suffix appended to the clean's own message, empty when nothing is refused.
        QTest::addColumn<QString>("after"); // what follows the clean's own message
        QTest::addColumn<QString>("toastSymbol");
        QTest::newRow("every item goes") << QStringList() << "" << "checkmark.circle.fill";
        // One refused file adds a count sentence and switches the toast to the warning symbol.
        QTest::newRow("one item locked") << QStringList{"locked.tgz"} << " 1 item could not be removed."
                                         << "exclamationmark.triangle.fill";
    }
    void partlyRefusedCleanWarns()
    {
        QFETCH(QStringList, refused);
        QFETCH(QString, after);
        QFETCH(QString, toastSymbol);
        TestEnv env;
        TestEnv::makeFile(env.inHome(QStringLiteral(".npm/a.tgz")), 4096);
        TestEnv::makeFile(env.inHome(QStringLiteral(".npm/locked.tgz")), 4096);
        ScreenHarness h;
        SmartScanService &s = *h.services().smartScan;
        // Long enough to read the card's outcome, on a busy machine too.
        s.setSuccessWindowForTesting(1500ms);
        // A long toast duration keeps the toast on screen while its title, symbol and accessible
        // name are read.
        s.setToastDurationForTesting(60s);
        RemovalGate gate;
        gate.refused = refused;
        // The gate refuses the listed names; release lets the removals run without waiting.
        gate.release();
        s.cleanup()->setItemRemoverForTesting(gate.remover());
        const CleanupTarget npm = catalogueTarget(QStringLiteral("web.npm")).value();
        // A real clean recommendation built from the catalogue target and its measured size, so
        // the outcome text comes from the cleanup service.
        const Recommendation r = s.makeCleanRecommendation(npm, CleanupService::measure(npm).bytes, QUuid::createUuid());
        scanWillFind(s, {r});
        QVERIFY(showOverview(h));
        QVERIFY(scan(h));

        h.click(QStringLiteral("applyButton:") + keyOf(r));
        // Both files are 4096 bytes. If nothing is refused, 8192 bytes move; with locked.tgz
        // refused, only a.tgz moves, giving 4096.
        const qint64 moved = refused.isEmpty() ? 8 * 1024 : 4 * 1024;
        const QString told = QStringLiteral("Moved %1 from npm cache to the Trash — empty the Trash to reclaim the space.")
                                 .arg(formatBytes(moved))
                             + after;
        QTRY_COMPARE(statusOf(h, r), told);
        QTRY_VERIFY(h.isShown(QStringLiteral("toast")));
        QCOMPARE(h.text(QStringLiteral("toastTitle")), told);
        QCOMPARE(h.item(QStringLiteral("toastSymbol"))->property("symbol").toString(), toastSymbol);
        // Screen readers get the same text as the toast title.
        QCOMPARE(QAccessible::queryAccessibleInterface(h.find(QStringLiteral("toast")))->text(QAccessible::Name), told);
        // The refused file stays in place exactly when it was refused.
        QCOMPARE(QFile::exists(env.inHome(QStringLiteral(".npm/locked.tgz"))), !refused.isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(!cardItem(h, r), 10000);
    }
};

// Provides main() to run every private slot above, with the init and cleanup slots around each
// one.
QTEST_MAIN(TestRecommendationCard)
#include "tst_recommendationcard.moc"
