#pragma once

#include "app/PdfRenderer.h"
#include "app/ReportPrompter.h"
#include "app/StorageReportInput.h"

#include <QDateTime>
#include <QScopedPointer>
#include <chrono>
#include <optional>
#include <QCoro/QCoroTask>

// Why an export saved nothing, with the text the user reads.
enum class ReportError { renderFailed, renderTimedOut, writeFailed };
QString message(ReportError error);

// How one export ended.
struct ReportOutcome
{
    enum class Status { saved, cancelled, failed };
    Status status = Status::cancelled;
    QString path;                     // the chosen file; empty when cancelled
    std::optional<ReportError> error; // why it failed
    QString detail;                   // the system's reason for a failed write
};

// Exports the storage report: asks where to save it, builds it as HTML, renders that
// to PDF in memory, writes the file atomically and reveals it. A render that fails or
// does not finish in time writes nothing, so an older report chosen for replacing is
// kept; every failure is told in a short alert. Make one for each export.
class StorageReportExporter
{
public:
    static constexpr std::chrono::milliseconds kRenderTimeout{20'000};
    static constexpr int kTopFileRows = 25;
    static constexpr int kHistoryRows = 15;

    // `renderer` defaults to an off-screen web page (loaded on first use); the
    // exporter owns it.
    explicit StorageReportExporter(ReportPrompter &prompter, PdfRenderer *renderer = nullptr,
                                   std::chrono::milliseconds renderTimeout = kRenderTimeout);

    // The whole flow; runs on the main thread.
    QCoro::Task<ReportOutcome> exportReport(StorageReportInput input);

    // The report as an HTML document, generated at `now`.
    static QString makeHTML(const StorageReportInput &input, const QDateTime &now = QDateTime::currentDateTime());

    struct Rendered
    {
        QByteArray pdf;
        std::optional<ReportError> error;
    };
    QCoro::Task<Rendered> htmlToPDF(QString html);

    // "Halvery Storage Report yyyy-MM-dd.pdf"
    static QString proposedFileName(QDate day);
    // Where the save panel opens, as save panels do on the desktop: the user's
    // documents folder, else the home folder (never the process's working folder).
    static QString startingFolder();

private:
    QCoro::Task<ReportOutcome> fail(ReportOutcome outcome);

    ReportPrompter &m_prompter;
    // Deleted from the event loop: it may still be emitting when the export ends.
    QScopedPointer<PdfRenderer, QScopedPointerDeleteLater> m_renderer;
    std::chrono::milliseconds m_renderTimeout;
};
