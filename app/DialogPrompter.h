#pragma once

#include "app/ReportPrompter.h"
#include "moves/DestinationPrompter.h"

// Answers the drive-destination flow and the report export with the desktop's own
// dialogs: folder and file choosers and message boxes, each awaited without blocking
// the window.
class DialogPrompter final : public DestinationPrompter, public ReportPrompter
{
public:
    using Alert = DestinationPrompter::Alert; // the same type in both

    QCoro::Task<std::optional<QString>> chooseFolder(FolderPanel panel) override;
    QCoro::Task<std::optional<QString>> chooseSaveFile(SavePanel panel) override;
    QCoro::Task<int> runAlert(Alert alert) override;
    void reveal(const QString &path) override;
};
