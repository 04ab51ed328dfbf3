#pragma once

#include "moves/DestinationPrompter.h"

// Answers the drive-destination flow with the desktop's own dialogs: a folder
// chooser and message boxes, each awaited without blocking the window.
class DialogPrompter final : public DestinationPrompter
{
public:
    QCoro::Task<std::optional<QString>> chooseFolder(FolderPanel panel) override;
    QCoro::Task<int> runAlert(Alert alert) override;
    void reveal(const QString &path) override;
};
