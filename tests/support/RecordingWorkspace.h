#pragma once

#include "platform/Workspace.h"

#include <QFile>
#include <QStringList>

// A workspace that only records what it was asked to show.
class RecordingWorkspace final : public platform::Workspace
{
public:
    void reveal(const QString &path) override { revealed.append(path); }
    // Recorded also as the text it shows as.
    void revealRaw(const QByteArray &rawPath) override
    {
        revealedRaw.append(rawPath);
        revealed.append(QFile::decodeName(rawPath));
    }
    void openTrash() override { ++trashOpened; }

    QStringList revealed;
    QList<QByteArray> revealedRaw;
    int trashOpened = 0;
};
