#include "app/DialogPrompter.h"

#include "platform/InlineText.h"
#include "platform/Workspace.h"

#include <QCoro/QCoroSignal>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QWindow>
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

// Makes `dialog` a child window of `parent`: the window manager keeps it above its
// parent, and a modal dialog blocks that window alone.
void belongTo(QWidget &dialog, QWindow *parent)
{
    if (!parent)
        return;
    dialog.createWinId();
    if (QWindow *handle = dialog.windowHandle())
        handle->setTransientParent(parent);
}

enum class Modality { blocksWindow, blocksNothing };

// The first file chosen, or none when the dialog was cancelled.
QCoro::Task<std::optional<QString>> firstChosen(FileDialog dialog, Modality modality)
{
    if (modality == Modality::blocksWindow) {
        dialog->open();
    } else {
        dialog->setWindowModality(Qt::NonModal);
        dialog->show();
        dialog->raise();
        dialog->activateWindow();
    }
    const int result = co_await qCoro(dialog.get(), &QDialog::finished);
    const QStringList chosen = dialog->selectedFiles();
    if (result != QDialog::Accepted || chosen.isEmpty())
        co_return std::nullopt;
    co_return chosen.first();
}

// Puts `message` above the chooser's own rows, where the panel's explanation belongs
// (the window title is too short for it). Only the chooser drawn by Qt itself has
// rows to add to, so that one is used.
void showMessage(QFileDialog &dialog, const QString &message)
{
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    auto *grid = qobject_cast<QGridLayout *>(dialog.layout());
    auto *label = new QLabel(message, &dialog);
    label->setObjectName(QStringLiteral("panelMessage"));
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    if (!grid) {
        dialog.setWindowTitle(dialog.windowTitle() + QStringLiteral(" — ") + message);
        label->hide();
        return;
    }
    struct Placed
    {
        QLayoutItem *item;
        int row, column, rowSpan, columnSpan;
    };
    QList<Placed> placed;
    while (grid->count() > 0) {
        Placed p{nullptr, 0, 0, 0, 0};
        grid->getItemPosition(0, &p.row, &p.column, &p.rowSpan, &p.columnSpan);
        p.item = grid->takeAt(0);
        placed << p;
    }
    grid->addWidget(label, 0, 0, 1, -1);
    for (const Placed &p : std::as_const(placed))
        grid->addItem(p.item, p.row + 1, p.column, p.rowSpan, p.columnSpan);
}

// A save panel for one type of file: the name gets the type's suffix before the
// dialog checks whether a file of that name would be replaced, so the question is
// asked about the file that will really be written.
class TypedSaveDialog final : public QFileDialog
{
public:
    explicit TypedSaveDialog(ReportPrompter::SavePanel panel)
        : QFileDialog(nullptr, panel.title, panel.startingFolder)
        , m_panel(std::move(panel))
    {
        // Only the dialog Qt draws lets the name be mended before that check.
        setOption(QFileDialog::DontUseNativeDialog, true);
        setAcceptMode(QFileDialog::AcceptSave);
        setNameFilter(m_panel.fileTypeName + QStringLiteral(" (*.") + m_panel.suffix + QLatin1Char(')'));
        setDefaultSuffix(m_panel.suffix);
        selectFile(m_panel.proposedName);
    }

protected:
    void accept() override
    {
        const QStringList chosen = selectedFiles();
        if (chosen.size() == 1) {
            const QFileInfo file(chosen.first());
            const QString typed = m_panel.withSuffix(file.absoluteFilePath());
            if (!file.isDir() && typed != file.absoluteFilePath()) {
                // The name field takes a new name only while it is not being typed in.
                if (QWidget *typing = focusWidget())
                    typing->clearFocus();
                selectFile(typed);
            }
        }
        QFileDialog::accept();
    }

private:
    ReportPrompter::SavePanel m_panel;
};

} // namespace

DialogPrompter::DialogPrompter(std::function<QWindow *()> window)
    : m_window(std::move(window))
{
}

QWindow *DialogPrompter::mainWindow() const { return m_window ? m_window() : nullptr; }

QCoro::Task<std::optional<QString>> DialogPrompter::chooseFolder(FolderPanel panel)
{
    FileDialog dialog(new QFileDialog(nullptr, panel.title, panel.startingFolder));
    belongTo(*dialog, mainWindow());
    dialog->setFileMode(panel.canChooseFiles ? QFileDialog::AnyFile : QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly, !panel.canChooseFiles);
    dialog->setOption(QFileDialog::ReadOnly, !panel.canCreateDirectories);
    if (panel.showsHiddenFiles)
        dialog->setFilter(dialog->filter() | QDir::Hidden);
    if (!panel.prompt.isEmpty())
        dialog->setLabelText(QFileDialog::Accept, panel.prompt);
    if (!panel.message.isEmpty())
        showMessage(*dialog, panel.message);
    return firstChosen(std::move(dialog), Modality::blocksWindow);
}

QCoro::Task<std::optional<QString>> DialogPrompter::chooseSaveFile(SavePanel panel)
{
    FileDialog dialog(new TypedSaveDialog(std::move(panel)));
    belongTo(*dialog, mainWindow());
    // The rest of the window stays usable while the panel is open.
    return firstChosen(std::move(dialog), Modality::blocksNothing);
}

QCoro::Task<int> DialogPrompter::runAlert(Alert alert)
{
    std::unique_ptr<QMessageBox, DeleteLater> box(new QMessageBox);
    belongTo(*box, mainWindow());
    box->setIcon(alert.style == Alert::Style::warning ? QMessageBox::Warning : QMessageBox::Information);
    // A drive's name, read from the drive, is part of these texts: plain text only, and
    // none of its characters may break a line or turn the rest around.
    box->setTextFormat(Qt::PlainText);
    box->setText(platform::inlineLines(alert.messageText));
    box->setInformativeText(platform::inlineLines(alert.informativeText));
    // The informative text's label guesses its format on its own.
    for (QLabel *label : box->findChildren<QLabel *>())
        label->setTextFormat(Qt::PlainText);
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
