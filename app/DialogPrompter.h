#pragma once

#include "app/ReportPrompter.h"
#include "moves/DestinationPrompter.h"

#include <functional>

class QWindow;

// Answers the drive-destination flow and the report export with the desktop's own
// dialogs: folder and file choosers and message boxes, each awaited without blocking
// the event loop. Each dialog is a child of the main window, kept above it by the
// window manager: the choosers and alerts block that window until answered, the
// report's save panel blocks nothing.
class DialogPrompter final : public DestinationPrompter, public ReportPrompter
{
public:
    using Alert = DestinationPrompter::Alert; // the same type in both

    // `window` answers the main window the dialogs belong to (or null while there
    // is none).
    explicit DialogPrompter(std::function<QWindow *()> window = {});

    QCoro::Task<std::optional<QString>> chooseFolder(FolderPanel panel) override;
    QCoro::Task<std::optional<QString>> chooseSaveFile(SavePanel panel) override;
    QCoro::Task<int> runAlert(Alert alert) override;
    void reveal(const QString &path) override;

private:
    QWindow *mainWindow() const;

    std::function<QWindow *()> m_window;
};
