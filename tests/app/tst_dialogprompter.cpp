#include "TestEnv.h"

#include "app/DialogPrompter.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QTimer>
#include <QtTest>

// The dialogs that answer the drive-destination flow, driven as a user would.
class TestDialogPrompter : public QObject
{
    Q_OBJECT

    template <class Dialog>
    static Dialog *openDialog()
    {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *d = qobject_cast<Dialog *>(w); d && d->isVisible())
                return d;
        return nullptr;
    }

private slots:
    void chosenFolderIsReturned()
    {
        TestEnv env;
        TestEnv::makeDir(env.inHome(QStringLiteral("Drive/Backups")));
        DialogPrompter prompter;
        DestinationPrompter::FolderPanel panel;
        panel.title = QStringLiteral("Choose a folder");
        panel.message = QStringLiteral("Allow Halvery to write to Drive. Just click Allow.");
        panel.prompt = QStringLiteral("Allow");
        panel.startingFolder = env.inHome(QStringLiteral("Drive"));
        QTimer::singleShot(0, this, [&] {
            QTRY_VERIFY(openDialog<QFileDialog>());
            QFileDialog *dialog = openDialog<QFileDialog>();
            QCOMPARE(dialog->labelText(QFileDialog::Accept), QStringLiteral("Allow"));
            // The message is shown as the message, above the chooser, not squeezed into the title.
            QCOMPARE(dialog->windowTitle(), panel.title);
            auto *message = dialog->findChild<QLabel *>(QStringLiteral("panelMessage"));
            QVERIFY(message);
            QCOMPARE(message->text(), panel.message);
            QVERIFY(message->isVisible());
            QVERIFY(message->geometry().bottom() <= dialog->findChild<QDialogButtonBox *>()->geometry().top());
            dialog->selectFile(env.inHome(QStringLiteral("Drive/Backups")));
            QMetaObject::invokeMethod(dialog, "accept");
        });
        const auto chosen = QCoro::waitFor(prompter.chooseFolder(panel));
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
            openDialog<QFileDialog>()->reject();
        });
        QCOMPARE(QCoro::waitFor(prompter.chooseFolder(panel)), std::nullopt);
    }

    void savePanelOffersOnlyItsTypeAndProposesTheName_data()
    {
        QTest::addColumn<QString>("typed"); // empty: cancel
        QTest::addColumn<QString>("chosen");
        QTest::newRow("proposed name") << QStringLiteral("Halvery Storage Report 2024-03-05.pdf")
                                       << QStringLiteral("Halvery Storage Report 2024-03-05.pdf");
        QTest::newRow("suffix added") << QStringLiteral("March") << QStringLiteral("March.pdf");
        QTest::newRow("cancelled") << QString() << QString();
    }
    void savePanelOffersOnlyItsTypeAndProposesTheName()
    {
        QFETCH(QString, typed);
        QFETCH(QString, chosen);
        TestEnv env;
        DialogPrompter prompter;
        const ReportPrompter::SavePanel panel{QStringLiteral("Save Storage Report"),
                                              QStringLiteral("Halvery Storage Report 2024-03-05.pdf"),
                                              QStringLiteral("PDF document"), QStringLiteral("pdf")};
        QTimer::singleShot(0, this, [&] {
            QTRY_VERIFY(openDialog<QFileDialog>());
            QFileDialog *dialog = openDialog<QFileDialog>();
            QCOMPARE(dialog->windowTitle(), panel.title);
            QCOMPARE(dialog->acceptMode(), QFileDialog::AcceptSave);
            QCOMPARE(dialog->nameFilters(), QStringList{QStringLiteral("PDF document (*.pdf)")});
            QCOMPARE(QFileInfo(dialog->selectedFiles().value(0)).fileName(), panel.proposedName);
            if (typed.isEmpty()) {
                dialog->reject();
                return;
            }
            dialog->setDirectory(env.home());
            dialog->selectFile(typed);
            QMetaObject::invokeMethod(dialog, "accept");
        });
        const std::optional<QString> answer = QCoro::waitFor(prompter.chooseSaveFile(panel));
        QCOMPARE(answer, chosen.isEmpty() ? std::nullopt : std::optional(QDir(env.home()).filePath(chosen)));
    }

    void alertReportsTheButtonPressed_data()
    {
        QTest::addColumn<int>("press"); // -1: closed without a button
        QTest::addColumn<int>("answer");
        QTest::newRow("first") << 0 << 0;
        QTest::newRow("second") << 1 << 1;
        QTest::newRow("closed") << -1 << 1;
    }
    void alertReportsTheButtonPressed()
    {
        QFETCH(int, press);
        DialogPrompter prompter;
        DestinationPrompter::Alert alert{QStringLiteral("Can't use that folder"), QStringLiteral("It is not on the drive."),
                                         {QStringLiteral("Choose Again"), QStringLiteral("Cancel")}};
        QTimer::singleShot(0, this, [&] {
            QTRY_VERIFY(openDialog<QMessageBox>());
            QMessageBox *box = openDialog<QMessageBox>();
            QCOMPARE(box->text(), alert.messageText);
            if (press < 0) {
                box->reject();
                return;
            }
            for (QAbstractButton *button : box->buttons())
                if (button->text() == alert.buttons[press])
                    button->click();
        });
        QTEST(QCoro::waitFor(prompter.runAlert(alert)), "answer");
    }
};

QTEST_MAIN(TestDialogPrompter)
#include "tst_dialogprompter.moc"
