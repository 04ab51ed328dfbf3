#pragma once

#include "moves/DestinationPrompter.h"

#include <optional>
#include <QCoro/QCoroTask>

// Answers the drive-permission panel with a fixed folder (or a cancel) and counts the
// panels it was shown; alerts get their first button.
class CannedPrompter : public DestinationPrompter
{
public:
    std::optional<QString> answer; // the folder "picked"; none = cancelled
    int panels = 0;

    QCoro::Task<std::optional<QString>> chooseFolder(FolderPanel) override
    {
        ++panels;
        co_return answer;
    }
    QCoro::Task<int> runAlert(Alert) override { co_return 1; }
    void reveal(const QString &) override {}
};
