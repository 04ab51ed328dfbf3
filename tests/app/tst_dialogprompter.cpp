/*
 * Tests the dialogs behind DialogPrompter by driving them as a user would. Each test schedules a
 * zero-delay timer callback and then blocks in QCoro::waitFor on a prompter coroutine. The
 * callback fires once waitFor spins the event loop, while the coroutine is suspended with its
 * dialog open. It finds the dialog with openDialog, checks how it was set up, and then accepts,
 * rejects, types or clicks, so the awaited call returns an answer to compare. The folder chooser,
 * the report's save panel and the alert are covered.
 */
#include "TestEnv.h"

#include "app/DialogPrompter.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QTimer>
#include <QWindow>
#include <QtTest>

// The dialogs that answer the drive-destination flow, driven as a user would.
class TestDialogPrompter : public QObject
{
    Q_OBJECT

    template <class Dialog>
    static Dialog *openDialog()
    {
        // Returns the first visible top-level widget of the requested type; hidden instances are
        // skipped. Returns nullptr when there is none, which lets QTRY_VERIFY poll until the
        // dialog is shown.
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *d = qobject_cast<Dialog *>(w); d && d->isVisible())
                return d;
        return nullptr;
    }

private slots:
    void chosenFolderIsReturned()
    {
        // env provides the home folder that every path here is built under through inHome.
        TestEnv env;
        TestEnv::makeDir(env.inHome(QStringLiteral("Drive/Backups")));
        DialogPrompter prompter;
        DestinationPrompter::FolderPanel panel;
        panel.title = QStringLiteral("Choose a folder");
        panel.message = QStringLiteral("Allow Halvery to write to Drive. Just click Allow.");
        panel.prompt = QStringLiteral("Allow");
        panel.startingFolder = env.inHome(QStringLiteral("Drive"));
        // The callback must be queued before waitFor runs, because nothing else turns the event
        // loop while chooseFolder is suspended.
        QTimer::singleShot(0, this, [&] {
            // Polls, since the dialog may not yet be visible on the callback's first turn.
            QTRY_VERIFY(openDialog<QFileDialog>());
            QFileDialog *dialog = openDialog<QFileDialog>();
            QCOMPARE(dialog->labelText(QFileDialog::Accept), QStringLiteral("Allow"));
            // The message is shown as the message, above the chooser, not squeezed into the title.
            QCOMPARE(dialog->windowTitle(), panel.title);
            // The label is looked up by its object name, so the test fails if the prompter names
            // it differently or leaves it out.
            auto *message = dialog->findChild<QLabel *>(QStringLiteral("panelMessage"));
            QVERIFY(message);
            QCOMPARE(message->text(), panel.message);
            QVERIFY(message->isVisible());
            // The label's bottom edge must not be lower than the top of the button box.
            QVERIFY(message->geometry().bottom() <= dialog->findChild<QDialogButtonBox *>()->geometry().top());
            dialog->selectFile(env.inHome(QStringLiteral("Drive/Backups")));
            // Invoked by name through the meta-object, so the dialog's accept slot runs with the
            // folder selected above.
            QMetaObject::invokeMethod(dialog, "accept");
        });
        const auto chosen = QCoro::waitFor(prompter.chooseFolder(panel));
        // The answer holds exactly the selected path.
        QCOMPARE(chosen, std::optional<QString>(env.inHome(QStringLiteral("Drive/Backups"))));
    }

    void cancelledChooserGivesNone()
    {
        TestEnv env;
        DialogPrompter prompter;
        DestinationPrompter::FolderPanel panel;
        panel.startingFolder = env.home();
        QTimer::singleShot(0, this, [&] {
            QTRY_VERIFY(openDialog<QFileDialog>());
            // Rejecting without a selection must make chooseFolder yield nullopt.
            openDialog<QFileDialog>()->reject();
        });
        QCOMPARE(QCoro::waitFor(prompter.chooseFolder(panel)), std::nullopt);
    }

    // The report's save panel: a child of the main window that blocks nothing, opening
    // in the folder it is given with the proposed name, offering PDF only; a name
    // typed with another type's suffix gets .pdf, and replacing is asked about the
    // file that will really be written.
    void savePanelOffersOnlyItsTypeAndProposesTheName_data()
    {
        // In the code, "-" rejects the dialog, and an empty value leaves the proposed name
        // untouched.
        QTest::addColumn<QString>("typed"); // empty: cancel
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QString>("existing"); // a file already in the folder
        QTest::newRow("proposed name") << QString() << QStringLiteral("Halvery Storage Report 2024-03-05.pdf") << QString();
        QTest::newRow("suffix added") << QStringLiteral("March") << QStringLiteral("March.pdf") << QString();
        // Typing March.txt is saved as March.txt.pdf. The existing March.txt is never asked about,
        // because a different file is written.
        QTest::newRow("another type") << QStringLiteral("March.txt") << QStringLiteral("March.txt.pdf")
                                      << QStringLiteral("March.txt");
        // Typing Old.txt becomes Old.txt.pdf, which already exists, so exactly one replace
        // question is expected.
        QTest::newRow("replacing the PDF") << QStringLiteral("Old.txt") << QStringLiteral("Old.txt.pdf")
                                           << QStringLiteral("Old.txt.pdf");
        // An empty chosen column means the expected answer is nullopt.
        QTest::newRow("cancelled") << QStringLiteral("-") << QString() << QString();
    }
    void savePanelOffersOnlyItsTypeAndProposesTheName()
    {
        QFETCH(QString, typed);
        QFETCH(QString, chosen);
        QFETCH(QString, existing);
        TestEnv env;
        const QString folder = env.inHome(QStringLiteral("Documents"));
        TestEnv::makeDir(folder);
        // The 10-byte file is created before the panel opens, so the dialog sees it in the folder.
        if (!existing.isEmpty())
            TestEnv::makeFile(folder + QLatin1Char('/') + existing, 10);
        QWindow window;
        window.resize(400, 300);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // The prompter receives a function that returns the window. The checks below expect that
        // window as the dialog's transient parent.
        DialogPrompter prompter([&window] { return &window; });
        const ReportPrompter::SavePanel panel{QStringLiteral("Save Storage Report"),
                                              QStringLiteral("Halvery Storage Report 2024-03-05.pdf"),
                                              QStringLiteral("PDF document"), QStringLiteral("pdf"), folder};
        QStringList questions; // the replace questions asked
        QTimer::singleShot(0, this, [&] {
            QTRY_VERIFY(openDialog<QFileDialog>());
            QFileDialog *dialog = openDialog<QFileDialog>();
            QCOMPARE(dialog->windowTitle(), panel.title);
            QCOMPARE(dialog->acceptMode(), QFileDialog::AcceptSave);
            QCOMPARE(dialog->nameFilters(), QStringList{QStringLiteral("PDF document (*.pdf)")});
            // Before anything is typed, the first selected file carries the proposed name;
            // value(0) gives an empty string if nothing is selected.
            QCOMPARE(QFileInfo(dialog->selectedFiles().value(0)).fileName(), panel.proposedName);
            QCOMPARE(dialog->directory().absolutePath(), folder);
            // Above the window, and the window still takes input.
            QVERIFY(dialog->windowHandle());
            QCOMPARE(dialog->windowHandle()->transientParent(), &window);
            QCOMPARE(dialog->windowModality(), Qt::NonModal);
            // Checked at both the widget level and the window level: no modal dialog may be
            // active.
            QVERIFY(!QApplication::activeModalWidget());
            QVERIFY(!QGuiApplication::modalWindow());
            if (typed == QLatin1String("-")) {
                dialog->reject();
                return;
            }
            if (!typed.isEmpty()) {
                // Typed into the name field and confirmed with Return, as a user does.
                auto *name = qobject_cast<QLineEdit *>(dialog->focusWidget());
                QVERIFY(name);
                // Selecting everything first makes the typed text replace the proposed name
                // instead of being appended to it.
                name->selectAll();
                QTest::keyClicks(name, typed);
            }
            // Queued before Return is pressed, so it runs in whatever event loop that press
            // enters. If a replace question is visible then, its text is recorded and Yes is
            // clicked; otherwise it does nothing.
            QTimer::singleShot(0, this, [&] {
                if (auto *question = openDialog<QMessageBox>()) {
                    questions << question->text();
                    question->button(QMessageBox::Yes)->click();
                }
            });
            QTest::keyClick(dialog->focusWidget(), Qt::Key_Return);
        });
        const std::optional<QString> answer = QCoro::waitFor(prompter.chooseSaveFile(panel));
        // The expected path is the folder joined with the final name, e.g. Documents/March.pdf; a
        // cancelled row expects nullopt.
        QCOMPARE(answer, chosen.isEmpty() ? std::nullopt : std::optional(QDir(folder).filePath(chosen)));
        // Only a file of the final name is ever asked about.
        QCOMPARE(questions.size(), existing == chosen && !chosen.isEmpty() ? 1 : 0);
        if (!questions.isEmpty())
            QVERIFY2(questions.first().contains(chosen), qPrintable(questions.first()));
    }

    void alertReportsTheButtonPressed_data()
    {
        // press indexes alert.buttons, and -1 rejects the box instead.
        QTest::addColumn<int>("press"); // -1: closed without a button
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("warning"); // the alert tells of a failure
        QTest::newRow("first") << 0 << 0 << false;
        QTest::newRow("second") << 1 << 1 << false;
        // Closing without a button is expected to answer 1, the index of "Cancel" in this alert.
        QTest::newRow("closed") << -1 << 1 << false;
        QTest::newRow("a failure") << 0 << 0 << true;
    }
    void alertReportsTheButtonPressed()
    {
        QFETCH(int, press);
        QFETCH(bool, warning);
        QWindow window;
        window.resize(400, 300);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        DialogPrompter prompter([&window] { return &window; });
        // The style chooses the icon: warning gives QMessageBox::Warning, and anything else gives
        // Information.
        DestinationPrompter::Alert alert{QStringLiteral("Can't use that folder"), QStringLiteral("It is not on the drive."),
                                         {QStringLiteral("Choose Again"), QStringLiteral("Cancel")},
                                         warning ? DestinationPrompter::Alert::Style::warning
                                                 : DestinationPrompter::Alert::Style::informational};
        QTimer::singleShot(0, this, [&] {
            QTRY_VERIFY(openDialog<QMessageBox>());
            QMessageBox *box = openDialog<QMessageBox>();
            QCOMPARE(box->text(), alert.messageText);
            QCOMPARE(box->icon(), warning ? QMessageBox::Warning : QMessageBox::Information);
            QCOMPARE(box->windowHandle()->transientParent(), &window);
            if (press < 0) {
                box->reject();
                return;
            }
            // The button to click is matched by its text rather than its position in the box.
            for (QAbstractButton *button : box->buttons())
                if (button->text() == alert.buttons[press])
                    button->click();
        });
        // Compares the alert's result against the row's answer column.
        QTEST(QCoro::waitFor(prompter.runAlert(alert)), "answer");
    }
};

// Creates the application object the widget dialogs need and runs every private slot.
QTEST_MAIN(TestDialogPrompter)
#include "tst_dialogprompter.moc"
