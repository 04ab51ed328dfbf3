#pragma once

#include "moves/DestinationPrompter.h"

#include <QString>
#include <optional>
#include <QCoro/QCoroTask>

// The save panel and the alert of the report export. The application answers them
// with real dialogs; tests answer them with canned replies.
class ReportPrompter
{
public:
    struct SavePanel
    {
        QString title;
        QString proposedName; // a file name without a folder
        QString fileTypeName; // the only type offered, e.g. "PDF document"
        QString suffix;       // its suffix without the dot, added when the name has none
    };
    using Alert = DestinationPrompter::Alert;

    virtual ~ReportPrompter() = default;
    // The chosen file's path, or none when the user cancelled.
    virtual QCoro::Task<std::optional<QString>> chooseSaveFile(SavePanel panel) = 0;
    // Index of the button pressed (0 = first).
    virtual QCoro::Task<int> runAlert(Alert alert) = 0;
    // Shows `path` selected in the file browser.
    virtual void reveal(const QString &path) = 0;
};
