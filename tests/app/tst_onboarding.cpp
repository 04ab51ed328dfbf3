/*
 * Exercises the welcome tour through a harness that shows a screen by name and finds its items by
 * object name. The tests cover the card list and its exact texts, how the card index steps and
 * clamps, the footer and dots of each card, the card's spacing around its text, and keyboard and
 * mouse paths through the tour. Each test builds its own TestEnv and harness, then shows either
 * the full content view, where a first start opens the tour as a sheet, or the onboarding view
 * alone at 640 by 540. The outcome of the tour is read back from the stored completion flag in the
 * standard user defaults.
 */
#include "ScreenHarness.h"
#include "TestEnv.h"

#include "app/OnboardingStep.h"
#include "core/Palette.h"
#include "platform/UserDefaults.h"

#include <QAccessible>
#include <QPointer>
#include <QtTest>

namespace {

// Key of the flag the tour writes when it is finished or skipped; closing with Escape leaves it
// absent rather than false.
const QString kCompleted = QStringLiteral("HalveryOnboardingCompletedV1");

// A missing flag counts as not completed, so this cannot tell absent from false; the Escape test
// reads the optional directly for that.
bool completed() { return platform::UserDefaults::standard().boolValue(kCompleted).value_or(false); }

// A first start: the window opens with the tour over it.
QObject *openTour(ScreenHarness &h)
{
    // The mode is set before the window is shown; the first slot uses simple mode instead and
    // finds the easy clean view beneath the tour.
    h.settings().setInterfaceMode(QStringLiteral("advanced"));
    // Every failure returns null, so callers wrap the call in QVERIFY.
    if (!h.show(QStringLiteral("Halvery"), QStringLiteral("ContentView")))
        return nullptr;
    QObject *sheet = h.find(QStringLiteral("tourSheet"));
    // Waits until the sheet reports opened, so keys sent by the caller reach the tour rather than
    // the window behind it.
    if (!sheet || !QTest::qWaitFor([sheet] { return sheet->property("opened").toBool(); }))
        return nullptr;
    return h.find(QStringLiteral("onboardingView"));
}

// Looks the view up on each call and dereferences it unchecked, so it is only called after
// openTour has succeeded.
int indexOf(ScreenHarness &h) { return h.find(QStringLiteral("onboardingView"))->property("index").toInt(); }

// Reads visible rather than opened; after a close, callers poll it with QTRY until the sheet is
// actually hidden.
bool sheetOpen(ScreenHarness &h) { return h.find(QStringLiteral("tourSheet"))->property("visible").toBool(); }

} // namespace

// The welcome tour: its ten cards, moving between them, the footer of each card,
// and how finishing, skipping and closing leave the stored flag.
class TestOnboarding : public QObject
{
    Q_OBJECT

private slots:
    // The ring comes with the first key the program sees: the tour closed with the
    // mouse, the first Tab shows it on the control it reaches, and so does every
    // Tab after. First in this file, before any screen has shown a ring.
    void firstTabAfterTheTourShowsTheRing()
    {
        TestEnv env;
        ScreenHarness h;
        h.settings().setInterfaceMode(QStringLiteral("simple"));
        QVERIFY(h.show(QStringLiteral("Halvery"), QStringLiteral("ContentView")));
        QObject *sheet = h.find(QStringLiteral("tourSheet"));
        QTRY_VERIFY(sheet->property("opened").toBool());
        // The tour is closed with a click, so no key has reached the program before the ring
        // check.
        h.click(QStringLiteral("tourSkipButton"));
        QTRY_VERIFY(!sheet->property("visible").toBool());
        // With simple mode, the easy clean view is what lies under the tour.
        QVERIFY(h.find(QStringLiteral("easyCleanView")));
        // Rings are checked only after the sheet is gone, on the screen left behind.
        VERIFY_FOCUS_RINGS_IN_THIS_PALETTE(h);
    }

    void cards_data()
    {
        QTest::addColumn<int>("id");
        QTest::addColumn<QString>("symbol"); // empty: the brand mark
        QTest::addColumn<QString>("title");
        // Only row 0 has an empty symbol, so only its card must report the brand mark and no
        // symbol text is compared for it.
        QTest::newRow("0") << 0 << "" << "Welcome to Halvery";
        QTest::newRow("1") << 1 << "sparkles" << "One button does it all";
        QTest::newRow("2") << 2 << "slider.horizontal.3" << "Want more control? It's all there";
        QTest::newRow("3") << 3 << "sparkles.rectangle.stack" << "Smart Scan recommends, you decide";
        QTest::newRow("4") << 4 << "rays" << "X-Ray the mystery \"System Data\"";
        QTest::newRow("5") << 5 << "externaldrive.badge.plus" << "Move it, don't delete it";
        QTest::newRow("6") << 6 << "wrench.and.screwdriver" << "For developers: the deep clean";
        QTest::newRow("7") << 7 << "autostartstop" << "Autopilot keeps it that way";
        QTest::newRow("8") << 8 << "clock.arrow.circlepath" << "Nothing is ever truly gone";
        QTest::newRow("9") << 9 << "checkmark.seal.fill" << "You're all set";
    }
    void cards()
    {
        QFETCH(int, id);
        QFETCH(QString, symbol);
        QFETCH(QString, title);
        const auto &all = OnboardingStep::all();
        // Checked in every row, so adding or removing a card fails each row, not just one.
        QCOMPARE(all.size(), 10);
        // Cards sit in id order: the entry at position id must carry that same id.
        const OnboardingStep &card = all.at(id);
        QCOMPARE(card.id, id);
        // isBrandMark must be true exactly when the row's symbol is empty; the symbol text is
        // compared only in the other case.
        QCOMPARE(card.isBrandMark(), symbol.isEmpty());
        if (!symbol.isEmpty())
            QCOMPARE(card.symbol, symbol);
        QCOMPARE(card.title, title);
        QVERIFY(!card.body.isEmpty());
        // Every card needs some body text and a usable accent colour.
        QVERIFY(card.accent.isValid());
        // No word of another desktop slips through.
        QVERIFY2(!card.body.contains(QStringLiteral("Mac")) && !card.body.contains(QStringLiteral("Apple")),
                 qPrintable(card.body));
    }

    void bodiesKeepTheirExactWords()
    {
        const auto &all = OnboardingStep::all();
        // Four bodies are pinned word for word, including their paragraph breaks and dashes, and
        // three accents must match Palette colours.
        QCOMPARE(all.at(0).body, QStringLiteral("Halvery helps you understand where your computer's storage went — and "
                                                "reclaim it safely.\n\nHere's a one-minute tour of everything it can do."));
        QCOMPARE(all.at(1).body, QStringLiteral("Halvery starts in Easy Mode: one screen, one big \"Free Up Space\" "
                                                "button.\n\nClick it and Halvery finds and clears only what's safe — caches "
                                                "and leftovers your apps rebuild automatically — then shows you exactly how "
                                                "much space came back."));
        QCOMPARE(all.at(4).body, QStringLiteral("The system's storage settings lump gigabytes into one unexplained number. "
                                                "The X-Ray tab decodes it: caches, logs, old iPhone backups, hidden "
                                                "snapshots — what each one is, and what's safe to do about it."));
        QCOMPARE(all.at(7).body, QStringLiteral("Set a guardrail — \"keep 20 GB free\" — and Halvery watches your disk in "
                                                "the background. When space runs low it clears safe caches automatically "
                                                "and tells you what it reclaimed.\n\nThe cleaner you never have to open."));
        QCOMPARE(all.at(0).accent, Palette::indigo());
        QCOMPARE(all.at(5).accent, Palette::violet());
        QCOMPARE(all.at(9).accent, Palette::emerald());
    }

    void stepMovesWithinTheCards_data()
    {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("delta");
        QTest::addColumn<int>("to");
        QTest::addColumn<QString>("direction"); // "" : unchanged
        QTest::newRow("next") << 0 << 1 << 1 << "forward";
        QTest::newRow("back") << 5 << -1 << 4 << "backward";
        // Moves that would leave 0 to 9 are clamped, and a move that ends on the same index leaves
        // the direction as it was.
        QTest::newRow("back before the first") << 0 << -1 << 0 << "";
        QTest::newRow("next after the last") << 9 << 1 << 9 << "";
        QTest::newRow("no move") << 3 << 0 << 3 << "";
        // Example: 2 plus 20 would be 22, which is clamped to 9; the direction still follows the
        // move that did happen.
        QTest::newRow("far ahead stops at the last") << 2 << 20 << 9 << "forward";
        QTest::newRow("far back stops at the first") << 7 << -20 << 0 << "backward";
    }
    void stepMovesWithinTheCards()
    {
        QFETCH(int, from);
        QFETCH(int, delta);
        QFETCH(int, to);
        QFETCH(QString, direction);
        // The pure target function is checked first; the view's step must then land on the same
        // index.
        QCOMPARE(OnboardingStep::target(from, delta), to);

        TestEnv env;
        ScreenHarness h;
        QVERIFY(h.show(QStringLiteral("Halvery"), QStringLiteral("OnboardingView"), {640, 540}));
        QObject *view = h.root();
        QCOMPARE(view->property("index").toInt(), 0);
        // A fresh view starts on card 0 with direction forward.
        QCOMPARE(view->property("direction").toString(), QStringLiteral("forward"));
        view->setProperty("index", from);
        // A value step leaves alone when it does not move, so a row with an empty direction must
        // still read unchanged afterwards.
        view->setProperty("direction", QStringLiteral("unchanged"));
        // step is called through the meta-object with a QVariant argument, as a QML function
        // taking one variant would be.
        QMetaObject::invokeMethod(view, "step", Q_ARG(QVariant, delta));
        QCOMPARE(view->property("index").toInt(), to);
        QCOMPARE(view->property("direction").toString(), direction.isEmpty() ? QStringLiteral("unchanged") : direction);
        // The title shown follows the index after the step.
        QCOMPARE(view->property("title").toString(), OnboardingStep::all().at(to).title);
    }

    void footerOfEachCard_data()
    {
        QTest::addColumn<int>("card");
        QTest::addColumn<QString>("leading");
        QTest::addColumn<bool>("skip");
        QTest::addColumn<QString>("main");
        // Card 0 puts Skip tour where Back would be; the last card hides Skip and its main button
        // reads Start scanning.
        QTest::newRow("first") << 0 << "Skip tour" << true << "Show me around";
        QTest::newRow("second") << 1 << "Back" << true << "Next";
        QTest::newRow("middle") << 5 << "Back" << true << "Next";
        QTest::newRow("last") << 9 << "Back" << false << "Start scanning";
    }
    void footerOfEachCard()
    {
        QFETCH(int, card);
        QFETCH(QString, leading);
        QFETCH(bool, skip);
        QFETCH(QString, main);
        TestEnv env;
        ScreenHarness h;
        QVERIFY(h.show(QStringLiteral("Halvery"), QStringLiteral("OnboardingView"), {640, 540}));
        h.root()->setProperty("index", card);
        // Lets bindings and layout apply after the index change before any label or size is read.
        h.settle();
        QCOMPARE(h.text(QStringLiteral("tourBackButton")), leading);
        QCOMPARE(h.isShown(QStringLiteral("tourSkipButton")), skip);
        QCOMPARE(h.text(QStringLiteral("tourNextButton")), main);
        // The wide dot marks the card.
        for (int i = 0; i < 10; ++i)
            QCOMPARE(h.item(QStringLiteral("tourDot-%1").arg(i))->width(), i == card ? 18.0 : 6.0);
        // Only the current card's text is opaque; (card + 1) % 10 picks a neighbour, wrapping from
        // 9 to 0.
        QCOMPARE(h.item(QStringLiteral("tourText-%1").arg(card))->opacity(), 1.0);
        QCOMPARE(h.item(QStringLiteral("tourText-%1").arg((card + 1) % 10))->opacity(), 0.0);
    }

    // On every card, long text or short, the text starts 22 points under the visual
    // and the card ends 28 points under the text.
    void cardHugsItsText_data()
    {
        QTest::addColumn<int>("card");
        for (int i = 0; i < 10; ++i)
            QTest::addRow("card %d", i) << i;
    }
    void cardHugsItsText()
    {
        QFETCH(int, card);
        TestEnv env;
        ScreenHarness h;
        QVERIFY(h.show(QStringLiteral("Halvery"), QStringLiteral("OnboardingView"), {640, 540}));
        h.root()->setProperty("index", card);
        h.settle();
        // The visual and text items are numbered per card, while the title and body are found
        // inside that card's text item.
        const QQuickItem *visual = h.item(QStringLiteral("tourIcon-%1").arg(card));
        const QQuickItem *text = h.item(QStringLiteral("tourText-%1").arg(card));
        const QQuickItem *title = ScreenHarness::itemInside(text, QStringLiteral("tourTitle"));
        const QQuickItem *body = ScreenHarness::itemInside(text, QStringLiteral("tourBody"));
        const QQuickItem *panel = h.item(QStringLiteral("tourCard"));
        // All rectangles are mapped to scene space, so gaps between items with different parents
        // compare directly.
        const QRectF visualRect = visual->mapRectToScene(QRectF(0, 0, visual->width(), visual->height()));
        const QRectF titleRect = title->mapRectToScene(QRectF(0, 0, title->width(), title->height()));
        const QRectF bodyRect = body->mapRectToScene(QRectF(0, 0, body->width(), body->height()));
        const QRectF panelRect = panel->mapRectToScene(QRectF(0, 0, panel->width(), panel->height()));
        // With a 96-point visual and a 28-point top inset, the title starts 28 + 96 + 22 = 146
        // points below the panel's top.
        QCOMPARE(visualRect.height(), 96.0);
        QCOMPARE(titleRect.top() - visualRect.bottom(), 22.0);
        QCOMPARE(visualRect.top() - panelRect.top(), 28.0);
        QCOMPARE(panelRect.bottom() - bodyRect.bottom(), 28.0);
        // The body is never cut short.
        QCOMPARE(body->height(), body->implicitHeight());
    }

    // With motion the card springs to the new card's height and settles hugging it.
    void cardSpringsToTheNextText()
    {
        TestEnv env;
        ScreenHarness h;
        // Motion is on for this test, so height changes animate and each gap is polled with QTRY
        // rather than read at once.
        MotionOn motion;
        QVERIFY(h.show(QStringLiteral("Halvery"), QStringLiteral("OnboardingView"), {640, 540}));
        h.root()->setProperty("index", 5);
        const QQuickItem *panel = h.item(QStringLiteral("tourCard"));
        const auto gapUnder = [&](int card) {
            const QQuickItem *body = ScreenHarness::itemInside(h.item(QStringLiteral("tourText-%1").arg(card)), QStringLiteral("tourBody"));
            // Panel bottom minus body bottom in scene y; 28 means the panel hugs that card's body.
            return panel->mapToScene(QPointF(0, panel->height())).y() - body->mapToScene(QPointF(0, body->height())).y();
        };
        QTRY_COMPARE(gapUnder(5), 28.0);
        const qreal tall = panel->height();
        // From card 5, a step of 4 lands exactly on 9, the last card; no clamping is involved.
        QMetaObject::invokeMethod(h.root(), "step", Q_ARG(QVariant, 4));
        QCOMPARE(h.root()->property("index").toInt(), 9);
        QTRY_COMPARE(gapUnder(9), 28.0);
        // Card 9's text is shorter, so once settled the panel must be less tall than on card 5.
        QVERIFY(panel->height() < tall);
    }

    void returnWalksToTheEndAndFinishes()
    {
        TestEnv env;
        ScreenHarness h;
        QVERIFY(openTour(h));
        QCOMPARE(indexOf(h), 0);
        // Each Return press moves one card forward, so nine presses reach card 9.
        for (int i = 1; i <= 9; ++i) {
            QTest::keyClick(h.window(), Qt::Key_Return);
            QCOMPARE(indexOf(h), i);
        }
        QCOMPARE(h.find(QStringLiteral("onboardingView"))->property("direction").toString(), QStringLiteral("forward"));
        // Reaching the last card is not enough; the flag is written only when the tour is left
        // from it.
        QVERIFY(!completed());
        // Return on the last card finishes: the sheet closes, the flag becomes true and onboarding
        // stops showing.
        QTest::keyClick(h.window(), Qt::Key_Return);
        QTRY_VERIFY(!sheetOpen(h));
        QVERIFY(completed());
        QVERIFY(!h.onboarding().isShowing());
    }

    void escapeLeavesTheTourUnfinishedAndReopeningStartsAtTheFirstCard()
    {
        TestEnv env;
        ScreenHarness h;
        QVERIFY(openTour(h));
        for (int i = 0; i < 3; ++i)
            QTest::keyClick(h.window(), Qt::Key_Return);
        QCOMPARE(indexOf(h), 3);
        QTest::keyClick(h.window(), Qt::Key_Escape);
        QTRY_VERIFY(!sheetOpen(h));
        // Escape writes nothing, so the stored value stays absent rather than false.
        QVERIFY(!platform::UserDefaults::standard().boolValue(kCompleted).has_value());
        QVERIFY(!h.onboarding().isShowing());

        // Reopening through the services starts again at card 0 moving forward, not at card 3
        // where the tour was left.
        h.services().showWelcomeTour();
        QTRY_VERIFY(h.find(QStringLiteral("tourSheet"))->property("opened").toBool());
        QCOMPARE(indexOf(h), 0);
        QCOMPARE(h.find(QStringLiteral("onboardingView"))->property("direction").toString(), QStringLiteral("forward"));
    }

    void skipOnTheFourthCardEndsTheTourForGood()
    {
        // One TestEnv spans both harnesses, so the flag written during the first start is still
        // there for the second.
        TestEnv env;
        {
            // The inner scope destroys the first harness before the second start is built.
            ScreenHarness h;
            QVERIFY(openTour(h));
            for (int i = 0; i < 3; ++i)
                QTest::keyClick(h.window(), Qt::Key_Return);
            h.click(QStringLiteral("tourSkipButton"));
            QTRY_VERIFY(!sheetOpen(h));
            QVERIFY(completed());
        }
        // The next start opens no tour; the Help menu still does, at the first card.
        ScreenHarness h;
        h.settings().setInterfaceMode(QStringLiteral("advanced"));
        QVERIFY(h.show(QStringLiteral("Halvery"), QStringLiteral("ContentView")));
        // Settles first, so a tour that would open late still has the chance to show before the
        // checks.
        h.settle();
        QVERIFY(!h.onboarding().isShowing());
        QVERIFY(!sheetOpen(h));
        h.services().showWelcomeTour();
        QTRY_VERIFY(h.find(QStringLiteral("tourSheet"))->property("opened").toBool());
        QCOMPARE(indexOf(h), 0);
    }

    // Tab stays inside the tour and stops only at named buttons, each with its ring.
    void tabWalksTheTourButtons()
    {
        TestEnv env;
        ScreenHarness h;
        QVERIFY(openTour(h));
        QStringList names;
        QList<QQuickItem *> stops;
        // At most 20 presses; the loop stops when focus returns to an item already visited, so
        // stops holds one full cycle.
        for (int i = 0; i < 20; ++i) {
            QTest::keyClick(h.window(), Qt::Key_Tab);
            QQuickItem *focused = h.window()->activeFocusItem();
            QVERIFY(focused);
            if (stops.contains(focused))
                break;
            // Each stop must lie inside the sheet, so Tab never leaves the tour for the window
            // behind it.
            QVERIFY(ScreenHarness::isInside(focused, QStringLiteral("tourSheet")));
            stops << focused;
            QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(focused);
            QVERIFY(iface);
            // The accessible name is recorded for each stop, which fails if a stop has no
            // accessible interface.
            names << iface->text(QAccessible::Name);
        }
        // Sorted so that only the set of stops is compared, not the order Tab visits them.
        names.sort();
        // Three stops on card 0: the leading Skip tour, the main Show me around, and a separate
        // button named Skip.
        QCOMPARE(names, (QStringList{QStringLiteral("Show me around"), QStringLiteral("Skip"), QStringLiteral("Skip tour")}));
        VERIFY_FOCUS_RINGS(h);
    }

    void backFromTheSecondCardThenSkipTour()
    {
        TestEnv env;
        ScreenHarness h;
        QVERIFY(openTour(h));
        h.click(QStringLiteral("tourNextButton"));
        QCOMPARE(indexOf(h), 1);
        QCOMPARE(h.text(QStringLiteral("tourBackButton")), QStringLiteral("Back"));
        h.click(QStringLiteral("tourBackButton"));
        QCOMPARE(indexOf(h), 0);
        QCOMPARE(h.find(QStringLiteral("onboardingView"))->property("direction").toString(), QStringLiteral("backward"));
        // Back on card 0 turns into Skip tour again, and clicking it then completes the tour just
        // as the skip button does.
        QCOMPARE(h.text(QStringLiteral("tourBackButton")), QStringLiteral("Skip tour"));
        h.click(QStringLiteral("tourBackButton"));
        QTRY_VERIFY(!sheetOpen(h));
        QVERIFY(completed());
    }
};

// Creates the application object and runs every private slot in declaration order, each _data slot
// feeding its rows to the slot it names.
QTEST_MAIN(TestOnboarding)
#include "tst_onboarding.moc"
