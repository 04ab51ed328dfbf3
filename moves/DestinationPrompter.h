#pragma once

#include <QString>
#include <QStringList>
#include <optional>
#include <QCoro/QCoroTask>

// The folder-picking panel and the alerts of the destination flow. The application
// shell answers them with real dialogs; tests answer them with canned replies.
class DestinationPrompter
{
public:
    struct FolderPanel
    {
        QString title;
        QString message;
        QString prompt; // the confirming button
        QString startingFolder;
        bool canChooseFiles = false;
        bool canChooseDirectories = true;
        bool allowsMultipleSelection = false;
        bool canCreateDirectories = true;
        bool showsHiddenFiles = false;
    };

    // An alert; `buttons` in order, the first being the default. Informational
    // unless it tells of something that went wrong.
    struct Alert
    {
        enum class Style { informational, warning };
        QString messageText;
        QString informativeText;
        QStringList buttons;
        Style style = Style::informational;
    };

    virtual ~DestinationPrompter() = default;
    // The picked folder, or none when the user cancelled or picked nothing.
    virtual QCoro::Task<std::optional<QString>> chooseFolder(FolderPanel panel) = 0;
    // Index of the button pressed (0 = first).
    virtual QCoro::Task<int> runAlert(Alert alert) = 0;
    // Shows `path` selected in the file browser.
    virtual void reveal(const QString &path) = 0;
};
