#pragma once

#include "platform/Workspace.h"

#include <QStringList>

// A workspace that only records what it was asked to show.
class RecordingWorkspace final : public platform::Workspace
{
public:
    void reveal(const QString &path) override { revealed.append(path); }
    void openTrash() override { ++trashOpened; }

    QStringList revealed;
    int trashOpened = 0;
};
