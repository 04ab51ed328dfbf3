/*
 * Tests the sheet components by loading small QML scenes built from strings, opening the item
 * named "sheet", and then sending real key clicks or mouse clicks. window() wraps the sheet in an
 * Item whose accepted and rejected counters are bumped by the sheet's signals, so the tests read
 * their results from the root's properties. programWindow() has no such counters and serves only
 * the focus-ring checks. Each test makes its own TestEnv and ScreenHarness, calls showQml first
 * and only then openSheet, and checks focus, visibility and the counters afterwards.
 */
#include "ScreenHarness.h"
#include "TestEnv.h"

#include <QAccessible>
#include <QtTest>

// The one sheet and its confirmation and alert forms, driven by real key events.
class TestSheets : public QObject
{
    Q_OBJECT

    // A window with one button and the sheet `type` with `properties`.
    static QByteArray window(const QByteArray &type, const QByteArray &properties)
    {
        // properties is spliced into the sheet's body as raw QML, so callers pass assignments
        // separated by semicolons, with inner quotes escaped. The "outside" button starts with the
        // focus, which lets confirmationKeys check that the focus returns to it once the sheet
        // closes.
        return "import QtQuick\nimport QtQuick.Controls\nimport Halvery.Ui\n"
               "Item { id: root; property int accepted: 0; property int rejected: 0\n"
               "  Button { objectName: \"outside\"; text: \"Outside\"; focus: true }\n  "
               + type + " { objectName: \"sheet\"; onAccepted: root.accepted++; onRejected: root.rejected++; " + properties + " }\n}\n";
    }
    // The same in a window of the program's kind, which hands its palette on to the
    // sheets over it.
    static QByteArray programWindow(const QByteArray &type, const QByteArray &properties)
    {
        // This scene has no counters and no onAccepted or onRejected handlers, so it suits only
        // tests that never read accepted or rejected.
        return "import QtQuick\nimport QtQuick.Controls\nimport Halvery.Ui\n"
               "ApplicationWindow { color: palette.window\n"
               "  Button { objectName: \"outside\"; text: \"Outside\"; focus: true }\n  "
               + type + " { objectName: \"sheet\"; " + properties + " }\n}\n";
    }
    // Needs a scene already shown by the harness. It returns nullptr when the sheet never reports
    // itself opened within qWaitFor's default timeout, and callers turn that into a failure with
    // QVERIFY.
    static QObject *openSheet(ScreenHarness &h)
    {
        QObject *sheet = h.find(QStringLiteral("sheet"));
        QMetaObject::invokeMethod(sheet, "open");
        // Waiting on the opened property, rather than returning right after open(), makes the
        // focus checks and key clicks that follow run only once the sheet reports itself opened.
        if (!QTest::qWaitFor([sheet] { return sheet->property("opened").toBool(); }))
            return nullptr;
        return sheet;
    }

private slots:
    // Cancel is the default: it has the focus, so neither Return nor Space destroys
    // anything. A sheet whose confirming button is the default (an action the Trash
    // can undo) gives it the focus and Return; Escape still cancels.
    void confirmationKeys_data()
    {
        QTest::addColumn<bool>("confirmIsDefault");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("accepted");
        QTest::addColumn<int>("rejected");
        QTest::newRow("Escape") << false << int(Qt::Key_Escape) << 0 << 1;
        QTest::newRow("Return") << false << int(Qt::Key_Return) << 0 << 1;
        QTest::newRow("Space") << false << int(Qt::Key_Space) << 0 << 1;
        // Tab moves to the confirming button, and only then does Return confirm.
        QTest::newRow("Tab, Return") << false << int(Qt::Key_Tab) << 1 << 0;
        QTest::newRow("confirming default: Return") << true << int(Qt::Key_Return) << 1 << 0;
        QTest::newRow("confirming default: Enter") << true << int(Qt::Key_Enter) << 1 << 0;
        QTest::newRow("confirming default: Escape") << true << int(Qt::Key_Escape) << 0 << 1;
        // Backtab moves the focus from the default confirming button back to Cancel, so the Return
        // that follows rejects: 0 accepted, 1 rejected.
        QTest::newRow("confirming default: Backtab, Return") << true << int(Qt::Key_Backtab) << 0 << 1;
    }
    void confirmationKeys()
    {
        QFETCH(bool, confirmIsDefault);
        QFETCH(int, key);
        QFETCH(int, accepted);
        QFETCH(int, rejected);
        TestEnv env;
        ScreenHarness h;
        // The boolean goes into the QML text as the literal word true or false.
        QQuickItem *root = h.showQml(window("ConfirmSheet", QByteArray("title: \"Delete “a”?\"; message: \"It goes now.\"; confirmText: \"Delete\"; confirmIsDefault: ")
                                                                 + (confirmIsDefault ? "true" : "false")),
                                     {600, 400});
        QVERIFY(root);
        QObject *sheet = openSheet(h);
        QVERIFY(sheet);
        // Which button must hold the focus right after opening, and which one Tab or Backtab must
        // reach.
        const QString focused = confirmIsDefault ? QStringLiteral("confirmAccept") : QStringLiteral("confirmCancel");
        const QString other = confirmIsDefault ? QStringLiteral("confirmCancel") : QStringLiteral("confirmAccept");
        QCOMPARE(h.window()->activeFocusItem()->objectName(), focused);
        QTest::keyClick(h.window(), Qt::Key(key));
        // For Tab and Backtab the click only moves the focus. The test checks that it landed on
        // the other button before pressing Return.
        if (key == Qt::Key_Tab || key == Qt::Key_Backtab) {
            QCOMPARE(h.window()->activeFocusItem()->objectName(), other);
            QTest::keyClick(h.window(), Qt::Key_Return);
        }
        // QTRY polls because closing need not finish within the key click. The counters are only
        // read after the sheet is hidden.
        QTRY_VERIFY(!sheet->property("visible").toBool());
        QCOMPARE(root->property("accepted").toInt(), accepted);
        QCOMPARE(root->property("rejected").toInt(), rejected);
        // Focus goes back to the window's own controls.
        QTRY_COMPARE(h.window()->activeFocusItem()->objectName(), QStringLiteral("outside"));
    }

    void confirmationNamesWhatWillGo()
    {
        TestEnv env;
        ScreenHarness h;
        QVERIFY(h.showQml(window("ConfirmSheet", "title: \"Delete “node_modules”?\"; message: \"1.2 GB will be deleted immediately.\"; confirmText: \"Delete\""), {600, 400}));
        QVERIFY(openSheet(h));
        QCOMPARE(h.text(QStringLiteral("confirmTitle")), QStringLiteral("Delete “node_modules”?"));
        QCOMPARE(h.text(QStringLiteral("confirmMessage")), QStringLiteral("1.2 GB will be deleted immediately."));
        QCOMPARE(h.text(QStringLiteral("confirmAccept")), QStringLiteral("Delete"));
        // A mouse click on the confirming button must count as one acceptance, just as a key does.
        // The counter is read straight after the click, without waiting.
        h.click(QStringLiteral("confirmAccept"));
        QCOMPARE(h.root()->property("accepted").toInt(), 1);
    }

    // A name in a sheet's title or message can neither start a line of its own nor turn
    // the rest around; the sheet's own line breaks stay.
    void namesCannotShapeASheet_data()
    {
        QTest::addColumn<QByteArray>("type");
        QTest::addColumn<QString>("prefix"); // of the title's and the message's object names
        QTest::newRow("confirmation") << QByteArray("ConfirmSheet") << QStringLiteral("confirm");
        QTest::newRow("alert") << QByteArray("AlertSheet") << QStringLiteral("alert");
    }

    void namesCannotShapeASheet()
    {
        QFETCH(QByteArray, type);
        QFETCH(QString, prefix);
        TestEnv env;
        ScreenHarness h;
        // The title holds U+202E and a newline. The message holds U+2066, a real newline and
        // U+2028. The QML parser decodes these escapes before the sheet sees the text.
        QVERIFY(h.showQml(window(type, "title: \"Delete “n\\u202Eame\\nx”?\"; "
                                       "message: \"clip\\u2066.mov (2 GB)\\n/home/a/clip\\u2028.mov\""),
                          {600, 400}));
        QObject *sheet = openSheet(h);
        QVERIFY(sheet);
        // U+FFFD, which the expected texts use wherever a character must not reach the screen.
        const QString r(QChar(QChar::ReplacementCharacter));
        // In the title, both the U+202E and the newline become U+FFFD. In the message, the "\n"
        // survives while U+2066 and U+2028 are replaced.
        const QString title = QStringLiteral("Delete “n") + r + QStringLiteral("ame") + r + QStringLiteral("x”?");
        QCOMPARE(h.text(prefix + QStringLiteral("Title")), title);
        QCOMPARE(h.text(prefix + QStringLiteral("Message")),
                 QStringLiteral("clip") + r + QStringLiteral(".mov (2 GB)\n/home/a/clip") + r + QStringLiteral(".mov"));
        // The accessible name of the sheet's content must equal the cleaned title, so a screen
        // reader gets the same text as the screen.
        QAccessibleInterface *dialog = QAccessible::queryAccessibleInterface(h.find(QStringLiteral("sheetContent")));
        QVERIFY(dialog);
        QCOMPARE(dialog->text(QAccessible::Name), title);
    }

    void alertClosesOnReturnAndEscape_data()
    {
        QTest::addColumn<int>("key");
        QTest::newRow("Return") << int(Qt::Key_Return);
        QTest::newRow("Escape") << int(Qt::Key_Escape);
    }
    void alertClosesOnReturnAndEscape()
    {
        QFETCH(int, key);
        TestEnv env;
        ScreenHarness h;
        QVERIFY(h.showQml(window("AlertSheet", "title: \"Couldn't move\"; message: \"The drive is full.\""), {600, 400}));
        QObject *sheet = openSheet(h);
        QVERIFY(sheet);
        // The alert's button has the focus as soon as the sheet opens, so both Return and Escape
        // reach it without a Tab.
        QCOMPARE(h.window()->activeFocusItem()->objectName(), QStringLiteral("alertButton"));
        QTest::keyClick(h.window(), Qt::Key(key));
        QTRY_VERIFY(!sheet->property("visible").toBool());
    }

    // The buttons of a confirmation and of an alert show the focus ring, light or dark.
    void buttonsShowTheFocusRing_data()
    {
        // Each row carries a complete QML scene, built once here by programWindow.
        QTest::addColumn<QByteArray>("sheet");
        QTest::addColumn<bool>("dark");
        const QByteArray confirmation = programWindow("ConfirmSheet", "title: \"Delete “a”?\"; message: \"It goes now.\"; confirmText: \"Delete\"");
        const QByteArray alert = programWindow("AlertSheet", "title: \"Couldn't move\"; message: \"The drive is full.\"");
        QTest::newRow("confirmation") << confirmation << false;
        QTest::newRow("confirmation, dark") << confirmation << true;
        QTest::newRow("alert") << alert << false;
        QTest::newRow("alert, dark") << alert << true;
    }
    void buttonsShowTheFocusRing()
    {
        QFETCH(QByteArray, sheet);
        QFETCH(bool, dark);
        TestEnv env;
        // Created before the harness and showQml, and kept until the test ends, so the palette is
        // in place when the scene loads.
        DarkPalette palette(dark);
        ScreenHarness h;
        QVERIFY(h.showQml(sheet, {600, 400}));
        QVERIFY(openSheet(h));
        VERIFY_FOCUS_RINGS_IN_THIS_PALETTE(h);
    }

    void aSheetAtWorkIgnoresEscape()
    {
        TestEnv env;
        ScreenHarness h;
        // A plain Sheet has no content of its own, so implicitWidth and implicitHeight give it a
        // size. dismissable: false stands for a sheet whose work is still running.
        QQuickItem *root = h.showQml(window("Sheet", "title: \"Moving\"; dismissable: false; implicitWidth: 300; implicitHeight: 200"), {600, 400});
        QVERIFY(root);
        QObject *sheet = openSheet(h);
        QVERIFY(sheet);
        QTest::keyClick(h.window(), Qt::Key_Escape);
        // A QTRY cannot prove that something does not happen. The test lets the harness settle and
        // then checks that the sheet is still open and nothing was rejected.
        h.settle();
        QVERIFY(sheet->property("opened").toBool());
        QCOMPARE(root->property("rejected").toInt(), 0);
        // Once the work is done, Escape closes it again.
        sheet->setProperty("dismissable", true);
        // After dismissable is set back to true, the same Escape must close the sheet and count
        // exactly one rejection.
        QTest::keyClick(h.window(), Qt::Key_Escape);
        QTRY_VERIFY(!sheet->property("visible").toBool());
        QCOMPARE(root->property("rejected").toInt(), 1);
    }
};

QTEST_MAIN(TestSheets)
#include "tst_sheets.moc"
