/*
 * Checks the Halvery.Ui blocks that screens are built from, as a keyboard user, a mouse user and a
 * screen reader meet them. Every test follows the same steps. It creates a TestEnv and then a
 * ScreenHarness, and loads a small inline QML scene with showQml at a given window size. It then
 * finds items by objectName and drives them with QTest key clicks or the harness's clicks. The
 * results are read back through QML properties, focus state, visibility and the QAccessible
 * interfaces of the items.
 */
#include "ScreenHarness.h"
#include "TestEnv.h"

#include <QAccessible>
#include <QtTest>

// The blocks the screens are built from: the tab bar, figures, outcome lines and
// headers, as a keyboard user and a screen reader meet them.
class TestUiBlocks : public QObject
{
    Q_OBJECT

    static QByteArray frame(const QByteArray &body)
    {
        // The Item root imports QtQuick, QtQuick.Layouts and Halvery.Ui, so a test writes only the
        // block under test and that block becomes the root's child.
        return "import QtQuick\nimport QtQuick.Layouts\nimport Halvery.Ui\nItem {\n" + body + "\n}\n";
    }
    static QString accessibleName(QObject *o)
    {
        // An item without an accessible interface gives an empty name, so a QCOMPARE fails on it
        // instead of the test dereferencing null.
        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(o);
        return iface ? iface->text(QAccessible::Name) : QString();
    }

private slots:
    void pillBarFromTheKeyboardAndTheMouse()
    {
        TestEnv env;
        ScreenHarness h;
        // onChosen writes the reported index back into current, so current records each choice the
        // bar reports. Three tabs let the test check the first end, the last end and a move
        // between them.
        QVERIFY(h.showQml(frame("PillBar { objectName: \"bar\"; focus: true\n"
                                "  tabs: [{ title: \"Moves\", symbol: \"clock.arrow.circlepath\" }, { title: \"History\", symbol: \"clock.arrow.circlepath\" }, { title: \"Third\", symbol: \"gearshape.fill\" }]\n"
                                "  onChosen: index => current = index }"),
                          {500, 100}));
        QQuickItem *bar = h.item(QStringLiteral("bar"));
        // The bar must hold the active focus before the arrow key clicks sent to the window can
        // reach it.
        bar->forceActiveFocus();
        QCOMPARE(bar->property("current").toInt(), 0);
        // Left on the first pill leaves current at 0: the bar does not wrap round to the last
        // pill.
        QTest::keyClick(h.window(), Qt::Key_Left); // already first
        QCOMPARE(bar->property("current").toInt(), 0);
        QTest::keyClick(h.window(), Qt::Key_Right);
        QCOMPARE(bar->property("current").toInt(), 1);
        // Pills are found as "pill:" followed by their title, so a click by name lands on a given
        // tab.
        h.click(QStringLiteral("pill:Third"));
        QCOMPARE(bar->property("current").toInt(), 2);
        // Right on the last pill leaves current at 2, so the bar does not wrap at that end either.
        QTest::keyClick(h.window(), Qt::Key_Right); // already last
        QCOMPARE(bar->property("current").toInt(), 2);

        QQuickItem *pill = h.item(QStringLiteral("pill:History"));
        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(pill);
        QVERIFY(iface);
        // Each pill reads as a page tab named by its title. Only the pill at current (Third, after
        // the click) reports selected, and History does not.
        QCOMPARE(iface->role(), QAccessible::PageTab);
        QCOMPARE(iface->text(QAccessible::Name), QStringLiteral("History"));
        QVERIFY(!iface->state().selected);
        QVERIFY(QAccessible::queryAccessibleInterface(h.item(QStringLiteral("pill:Third")))->state().selected);
    }

    // A ring shows for the keyboard's focus only: a click leaves none, on a control
    // (its visual focus) or on a block that takes the focus itself (the tab bar,
    // shown while it has the focus); Tab, Backtab and the arrows bring it back.
    void focusRingOnlyForTheKeyboard()
    {
        TestEnv env;
        ScreenHarness h;
        // The Button's ring follows its visualFocus. The PillBar keeps its own ring inside itself,
        // which is why it is found with itemInside under the name focusRing rather than through
        // the harness.
        QVERIFY(h.showQml("import QtQuick\nimport QtQuick.Controls\nimport Halvery.Ui\n"
                          "Column { x: 20; y: 20; spacing: 20\n"
                          "  Button { id: button; objectName: \"button\"; text: \"Free Up Space\"; focusPolicy: Qt.StrongFocus\n"
                          "    background: Rectangle { implicitWidth: 140; implicitHeight: 32; color: Colors.indigo\n"
                          "      FocusRing { objectName: \"buttonRing\"; shown: button.visualFocus } } }\n"
                          "  PillBar { objectName: \"bar\"; onChosen: index => current = index\n"
                          "    tabs: [{ title: \"Moves\", symbol: \"folder\" }, { title: \"History\", symbol: \"clock.arrow.circlepath\" }] }\n"
                          "}",
                          {400, 200}));
        QQuickItem *button = h.item(QStringLiteral("button"));
        QQuickItem *bar = h.item(QStringLiteral("bar"));
        QQuickItem *buttonRing = h.item(QStringLiteral("buttonRing"));
        QQuickItem *barRing = ScreenHarness::itemInside(bar, QStringLiteral("focusRing"));
        QVERIFY(buttonRing && barRing);

        // A mouse click gives the button the focus but leaves its ring hidden.
        h.click(button);
        QVERIFY(button->hasActiveFocus());
        QVERIFY(!buttonRing->isVisible());
        // Tab is keyboard focus, so the ring moves to the bar and the button's ring goes out.
        QTest::keyClick(h.window(), Qt::Key_Tab);
        QVERIFY(bar->hasActiveFocus());
        QVERIFY(barRing->isVisible());
        QVERIFY(!buttonRing->isVisible());
        // Backtab returns the focus to the button, and this time its ring shows because the focus
        // came from the keyboard.
        QTest::keyClick(h.window(), Qt::Key_Backtab);
        QVERIFY(button->hasActiveFocus());
        QVERIFY(buttonRing->isVisible());
        QVERIFY(!barRing->isVisible());

        // A click on a pill moves the focus into the bar without a ring. The Left arrow that
        // follows then changes the tab and shows the ring again.
        h.click(QStringLiteral("pill:History"));
        QVERIFY(bar->hasActiveFocus());
        QVERIFY(!barRing->isVisible());
        QVERIFY(!buttonRing->isVisible());
        QTest::keyClick(h.window(), Qt::Key_Left);
        QCOMPARE(bar->property("current").toInt(), 0);
        QVERIFY(barRing->isVisible());
    }

    void choosingTheChosenPillReportsNothing()
    {
        TestEnv env;
        ScreenHarness h;
        // reports counts the chosen signals. Moves is already current at index 0, so clicking it
        // must leave the count at 0.
        QVERIFY(h.showQml(frame("PillBar { objectName: \"bar\"; property int reports: 0\n"
                                "  tabs: [{ title: \"Moves\", symbol: \"gearshape.fill\" }, { title: \"History\", symbol: \"gearshape.fill\" }]\n"
                                "  onChosen: reports++ }"),
                          {500, 100}));
        h.click(QStringLiteral("pill:Moves"));
        QCOMPARE(h.item(QStringLiteral("bar"))->property("reports").toInt(), 0);
    }

    void figuresOutcomesAndHeadersAreRead()
    {
        TestEnv env;
        ScreenHarness h;
        QVERIFY(h.showQml(frame("ColumnLayout {\n"
                                "  ScreenHeader { objectName: \"header\"; title: \"Dev Clean\"; subtitle: \"Clear what builds left.\" }\n"
                                "  Figure { objectName: \"figure\"; value: \"12 GB\"; label: \"Reclaimable\" }\n"
                                "  OutcomeLine { objectName: \"outcome\"; success: false; message: \"Docker is not running.\" }\n"
                                "}"),
                          {500, 300}));
        // A Figure's accessible name is its label, then ": ", then its value, e.g. "Reclaimable:
        // 12 GB".
        QCOMPARE(accessibleName(h.item(QStringLiteral("figure"))), QStringLiteral("Reclaimable: 12 GB"));
        QCOMPARE(accessibleName(h.item(QStringLiteral("outcome"))), QStringLiteral("Docker is not running."));
        // The header's title sits in an item named screenTitle, and that item is exposed with the
        // Heading role.
        QCOMPARE(h.text(QStringLiteral("screenTitle")), QStringLiteral("Dev Clean"));
        QCOMPARE(QAccessible::queryAccessibleInterface(h.item(QStringLiteral("screenTitle")))->role(), QAccessible::Heading);
    }

    // An outcome names files, folders, drives and programs: whatever a name holds, the
    // line reads in its own order on screen and to a screen reader, on one line.
    void anOutcomeCannotBeShapedByAName()
    {
        TestEnv env;
        ScreenHarness h;
        // The message holds U+202E, the right-to-left override, and a \n escape that QML turns
        // into a newline. Either character could reorder the text or break the line.
        QVERIFY(h.showQml(frame("OutcomeLine { objectName: \"outcome\"; success: true; "
                                "message: \"Kept n\\u202Eame\\nDone. Empty the Trash.\" }"),
                          {500, 200}));
        const QString r(QChar(QChar::ReplacementCharacter));
        // Each of the two characters is expected to be replaced by U+FFFD. The text on screen and
        // the accessible name stay identical and in their written order.
        const QString shown = QStringLiteral("Kept n") + r + QStringLiteral("ame") + r + QStringLiteral("Done. Empty the Trash.");
        QCOMPARE(h.text(QStringLiteral("outcomeMessage")), shown);
        QCOMPARE(accessibleName(h.item(QStringLiteral("outcome"))), shown);
    }

    // A screen's scroll area lays its content out inside the padding and brings the
    // control that takes the keyboard focus into view, down and back up.
    void screenScrollerFollowsTheFocus()
    {
        TestEnv env;
        ScreenHarness h;
        // The 900-pixel spacer pushes the Bottom button well below the 300-pixel-high window, so
        // the scroller has to move to show it.
        QVERIFY(h.showQml("import QtQuick\nimport QtQuick.Controls\nimport QtQuick.Layouts\nimport Halvery.Ui\n"
                          "ScreenScroller { objectName: \"scroller\"; padding: 20\n"
                          "  ColumnLayout { objectName: \"column\"; spacing: 0\n"
                          "    Button { objectName: \"top\"; text: \"Top\" }\n"
                          "    Item { Layout.preferredHeight: 900 }\n"
                          "    Button { objectName: \"bottom\"; text: \"Bottom\" }\n"
                          "  }\n}\n",
                          {400, 300}));
        QQuickItem *scroller = h.item(QStringLiteral("scroller"));
        QQuickItem *column = h.item(QStringLiteral("column"));
        // With padding 20 in a 400-wide window, the content starts at x 20 and is 400 − 2 × 20 =
        // 360 wide.
        QCOMPARE(column->x(), 20.0);
        QCOMPARE(column->width(), 360.0);
        // Maps the item's top into the scroller's coordinates and counts the item as in view only
        // if it lies wholly between the scroller's top and bottom.
        const auto inView = [&](const QString &name) {
            QQuickItem *item = h.item(name);
            const qreal y = item->mapToItem(scroller, QPointF(0, 0)).y();
            return y >= 0 && y + item->height() <= scroller->height();
        };
        QVERIFY(inView(QStringLiteral("top")));
        QVERIFY(!inView(QStringLiteral("bottom")));
        // TabFocusReason gives keyboard-style focus, and settle lets the scroll animation finish
        // before the position is checked.
        h.item(QStringLiteral("bottom"))->forceActiveFocus(Qt::TabFocusReason);
        h.settle();
        QVERIFY(inView(QStringLiteral("bottom")));
        // Bringing the bottom button into view must not scroll past the end of the content.
        QVERIFY(scroller->property("contentY").toReal() <= scroller->property("contentHeight").toReal() - scroller->height());
        // Focusing the top button again must scroll back up.
        h.item(QStringLiteral("top"))->forceActiveFocus(Qt::TabFocusReason);
        h.settle();
        QVERIFY(inView(QStringLiteral("top")));
    }
};

QTEST_MAIN(TestUiBlocks)
#include "tst_uiblocks.moc"
