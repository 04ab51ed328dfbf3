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
    // A panel that saves one type of file only.
    struct SavePanel
    {
        QString title;
        QString proposedName;   // a file name without a folder
        QString fileTypeName;   // the only type offered, e.g. "PDF document"
        QString suffix;         // its suffix without the dot
        QString startingFolder; // the folder shown first

        // `path` as saved under this panel's type: a name that does not end in the
        // suffix gets it appended ("March.txt" becomes "March.txt.pdf"; "March."
        // becomes "March.pdf"), so no file of this type gets another type's name.
        QString withSuffix(const QString &path) const
        {
            const QString dotted = QLatin1Char('.') + suffix;
            if (suffix.isEmpty() || path.endsWith(dotted, Qt::CaseInsensitive))
                return path;
            return path.endsWith(QLatin1Char('.')) ? path + suffix : path + dotted;
        }
    };
    using Alert = DestinationPrompter::Alert;

    virtual ~ReportPrompter() = default;
    // The chosen file's path, ending in the panel's suffix (see withSuffix), or none
    // when the user cancelled. The panel stays above the window without blocking it,
    // and asks before a file of the final name is replaced.
    virtual QCoro::Task<std::optional<QString>> chooseSaveFile(SavePanel panel) = 0;
    // Index of the button pressed (0 = first).
    virtual QCoro::Task<int> runAlert(Alert alert) = 0;
    // Shows `path` selected in the file browser.
    virtual void reveal(const QString &path) = 0;
};
