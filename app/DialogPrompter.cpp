#include "app/DialogPrompter.h"

#include "platform/Workspace.h"

#include <QCoro/QCoroSignal>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <memory>

namespace {
// Dialogs are deleted when the await ends, however it ends.
struct DeleteLater
{
    void operator()(QObject *object) const
    {
        if (object)
            object->deleteLater();
    }
};
using FileDialog = std::unique_ptr<QFileDialog, DeleteLater>;

// The first file chosen, or none when the dialog was cancelled.
QCoro::Task<std::optional<QString>> firstChosen(FileDialog dialog)
{
    dialog->open();
    const int result = co_await qCoro(dialog.get(), &QDialog::finished);
    const QStringList chosen = dialog->selectedFiles();
    if (result != QDialog::Accepted || chosen.isEmpty())
        co_return std::nullopt;
    co_return chosen.first();
}
} // namespace

QCoro::Task<std::optional<QString>> DialogPrompter::chooseFolder(FolderPanel panel)
{
    FileDialog dialog(new QFileDialog(nullptr, panel.title, panel.startingFolder));
    dialog->setFileMode(panel.canChooseFiles ? QFileDialog::AnyFile : QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly, !panel.canChooseFiles);
    dialog->setOption(QFileDialog::ReadOnly, !panel.canCreateDirectories);
    if (panel.showsHiddenFiles)
        dialog->setFilter(dialog->filter() | QDir::Hidden);
    if (!panel.prompt.isEmpty())
        dialog->setLabelText(QFileDialog::Accept, panel.prompt);
    if (!panel.message.isEmpty())
        dialog->setWindowTitle(panel.title.isEmpty() ? panel.message : panel.title + QStringLiteral(" — ") + panel.message);
    return firstChosen(std::move(dialog));
}

QCoro::Task<std::optional<QString>> DialogPrompter::chooseSaveFile(SavePanel panel)
{
    FileDialog dialog(new QFileDialog(nullptr, panel.title));
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setNameFilter(panel.fileTypeName + QStringLiteral(" (*.") + panel.suffix + QLatin1Char(')'));
    dialog->setDefaultSuffix(panel.suffix);
    dialog->selectFile(panel.proposedName);
    return firstChosen(std::move(dialog));
}

QCoro::Task<int> DialogPrompter::runAlert(Alert alert)
{
    std::unique_ptr<QMessageBox, DeleteLater> box(new QMessageBox);
    box->setIcon(QMessageBox::Information);
    box->setText(alert.messageText);
    box->setInformativeText(alert.informativeText);
    if (alert.buttons.isEmpty())
        alert.buttons << QStringLiteral("OK");
    QList<QAbstractButton *> buttons;
    for (const QString &text : std::as_const(alert.buttons))
        buttons << box->addButton(text, buttons.isEmpty() ? QMessageBox::AcceptRole : QMessageBox::RejectRole);
    box->setDefaultButton(qobject_cast<QPushButton *>(buttons.first()));
    // Closing the box counts as the last button, the most cautious answer.
    box->setEscapeButton(buttons.last());
    box->open();
    co_await qCoro(box.get(), &QDialog::finished);
    const int index = int(buttons.indexOf(box->clickedButton()));
    co_return index < 0 ? int(buttons.size()) - 1 : index;
}

void DialogPrompter::reveal(const QString &path) { platform::Workspace::standard().reveal(path); }
