/*
 * Builds a PDF storage report and saves it where the user chooses. exportReport asks the prompter
 * for a path and turns the input into one HTML page with makeHTML. It hands that page to the
 * renderer through htmlToPDF, writes the bytes on a worker thread with writeReport, and then
 * reveals the file. Each failure along the way goes through fail, which shows an alert and returns
 * the outcome with its error set. Cancelling the save panel ends the run before any rendering
 * starts.
 */
#include "app/StorageReportExporter.h"

#include "app/PluginPdfRenderer.h"
#include "app/RenderAnswer.h"
#include "core/ByteFormatter.h"
#include "platform/Paths.h"

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroSignal>
#include <QFileInfo>
#include <QLocale>
#include <QSaveFile>
#include <QStandardPaths>
#include <QtConcurrent>
#include <cmath>

// Gives fixed text for each error. The trailing empty return covers a value that the switch does
// not name.
QString message(ReportError error)
{
    switch (error) {
    case ReportError::renderFailed:
        return QStringLiteral("The report could not be made into a PDF.");
    case ReportError::renderTimedOut:
        return QStringLiteral("Making the PDF took too long and was stopped.");
    case ReportError::writeFailed:
        return QStringLiteral("The file could not be written.");
    }
    return {};
}

namespace {

// This stylesheet is embedded in the head of every page makeHTML builds, so the page loads no
// outside stylesheet.
const QString kStyle = QStringLiteral(
    "body { font: 13px -apple-system, Inter, Helvetica, sans-serif; color: #0F172A; margin: 32px; }\n"
    "h1 { font-size: 24px; margin-bottom: 4px; }\n"
    "h2 { font-size: 16px; color: #475569; margin-top: 22px; margin-bottom: 8px; border-bottom: 1px solid #E2E8F0; "
    "padding-bottom: 4px; }\n"
    ".meta { color: #64748B; font-size: 12px; margin-bottom: 22px; }\n"
    ".stat { display:inline-block; margin-right: 30px; }\n"
    ".stat .v { font-size: 22px; font-weight: 700; color: #0F172A; }\n"
    ".stat .l { font-size: 11px; color: #64748B; text-transform: uppercase; letter-spacing: 0.04em; }\n"
    "table { width: 100%; border-collapse: collapse; font-size: 12px; }\n"
    "th, td { text-align: left; padding: 6px 10px; }\n"
    "tr:nth-child(even) { background: #F8FAFC; }\n"
    "th { background: #6366F1; color: white; font-weight: 600; }\n"
    ".bar { background: #F1F5F9; height: 14px; border-radius: 7px; overflow: hidden; margin: 4px 0 18px; }\n"
    ".bar > div { background: linear-gradient(90deg, #6366F1, #7C3AED); height: 100%; }\n"
    "footer { margin-top: 32px; color: #94A3B8; font-size: 11px; text-align: center; border-top: 1px solid #E2E8F0; "
    "padding-top: 12px; }\n"
    ".right { text-align: right; }\n");

// Text from the file system or the history: "&" first, so no escape is escaped twice.
// Quotes stay: the text only ever lands between tags.
QString escaped(QString text)
{
    // For example, "a<b & c" becomes "a&lt;b &amp; c". If "&" were replaced last, the "&lt;"
    // already produced would turn into "&amp;lt;".
    return text.replace(QLatin1Char('&'), QStringLiteral("&amp;"))
        .replace(QLatin1Char('<'), QStringLiteral("&lt;"))
        .replace(QLatin1Char('>'), QStringLiteral("&gt;"));
}

// The used share in whole percent, truncated (123.9 of 500 is 24).
qint64 usedPercent(const StorageReportInput &input)
{
    // Guards against dividing by zero: a report with no capacity shows 0% and an empty bar.
    if (input.totalCapacity < 1)
        return 0;
    return qint64(std::trunc(double(input.totalUsed) / double(input.totalCapacity) * 100.0));
}

// Cells are inserted verbatim, so any escaping is up to the caller. The final cell is
// right-aligned to hold a formatted size.
QString row(const QStringList &cells, const QString &rightCell)
{
    QString html = QStringLiteral("<tr>");
    for (const QString &cell : cells)
        html += QStringLiteral("<td>") + cell + QStringLiteral("</td>");
    return html + QStringLiteral("<td class=right>") + rightCell + QStringLiteral("</td></tr>\n");
}

// Writes the header row, then appends rows already built by row(). The last header is
// right-aligned to sit over the size column.
QString table(const QStringList &headers, const QString &rightHeader, const QString &rows)
{
    QString html = QStringLiteral("<table>\n<tr>");
    for (const QString &header : headers)
        html += QStringLiteral("<th>") + header + QStringLiteral("</th>");
    return html + QStringLiteral("<th class=\"right\">") + rightHeader + QStringLiteral("</th></tr>\n") + rows
        + QStringLiteral("</table>\n");
}

// Puts the value above its label, both styled by the .stat rules in kStyle.
QString stat(const QString &value, const QString &label)
{
    return QStringLiteral("<span class=\"stat\"><div class=\"v\">") + value + QStringLiteral("</div><div class=\"l\">")
        + label + QStringLiteral("</div></span>\n");
}

// Writes through a temporary file renamed over `path` only when complete. Returns
// the reason of a failure, or nothing.
std::optional<QString> writeReport(QString path, QByteArray pdf)
{
    // QSaveFile writes to a temporary file, so the file already at `path` stays untouched until
    // the commit.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return file.errorString();
    // All of it on its way to the disk before the commit: the commit renames over the
    // name even when writing out its buffer failed (a full disk), and the older
    // report would be replaced by an empty file.
    if (file.write(pdf) != pdf.size() || !file.flush()) {
        // The reason is taken before cancelling, so the message describes the failed write.
        const QString reason = file.errorString();
        file.cancelWriting();
        return reason;
    }
    if (!file.commit())
        return file.errorString();
    return std::nullopt;
}

} // namespace

// With no renderer passed in, a PluginPdfRenderer is created here.
StorageReportExporter::StorageReportExporter(ReportPrompter &prompter, PdfRenderer *renderer,
                                             std::chrono::milliseconds renderTimeout)
    : m_prompter(prompter)
    , m_renderer(renderer ? renderer : new PluginPdfRenderer)
    , m_renderTimeout(renderTimeout)
{
}

QString StorageReportExporter::proposedFileName(QDate day)
{
    // The zero-padded yyyy-MM-dd form makes reports saved on different days sort by date.
    return QStringLiteral("Halvery Storage Report ") + day.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(".pdf");
}

QString StorageReportExporter::makeHTML(const StorageReportInput &input, const QDateTime &now)
{
    const QLocale locale;
    // The percent is computed once and used both in the "Used" label and as the bar's width, so
    // the two always agree.
    const QString p = QString::number(usedPercent(input));

    QString categories;
    for (const StorageReportInput::Category &category : input.categories)
        categories += row({category.name}, formatBytes(category.bytes));
    QString files;
    // Keeps at most kTopFileRows rows, taken in the order given; nothing is sorted here.
    // Categories, by contrast, are all listed.
    for (const StorageReportInput::TopFile &file : input.topFiles.first(std::min<qsizetype>(input.topFiles.size(), kTopFileRows)))
        files += row({escaped(file.name), escaped(file.path)}, formatBytes(file.bytes));
    QString cleanups;
    // An empty history shows a line of text instead of a table, while the category and file tables
    // appear even when they have no rows.
    if (input.history.isEmpty()) {
        cleanups = QStringLiteral("<p style=\"color:#94A3B8\">No cleanups recorded yet.</p>\n");
    } else {
        QString rows;
        for (const StorageReportInput::HistoryRow &entry : input.history.first(std::min<qsizetype>(input.history.size(), kHistoryRows)))
            rows += row({locale.toString(entry.when.toLocalTime(), QLocale::ShortFormat), escaped(entry.summary)},
                        formatBytes(entry.bytes));
        cleanups = table({QStringLiteral("When"), QStringLiteral("Operation")}, QStringLiteral("Reclaimed"), rows);
    }
    // The same day text appears in the header line and in the footer.
    const QString day = locale.toString(now.date(), QLocale::LongFormat);

    return QStringLiteral("<!doctype html>\n<html><head><meta charset=\"utf-8\"><style>\n") + kStyle
        + QStringLiteral("</style></head>\n<body>\n<h1>Halvery Storage Report</h1>\n")
        + QStringLiteral("<div class=\"meta\">Generated ") + day + QLatin1Char(' ')
        + locale.toString(now.time(), QLocale::ShortFormat) + QStringLiteral("</div>\n<div>\n")
        + stat(formatBytes(input.totalCapacity), QStringLiteral("Total capacity"))
        + stat(formatBytes(input.totalUsed), QStringLiteral("Used (") + p + QStringLiteral("%)"))
        + stat(formatBytes(input.totalFree), QStringLiteral("Free")) + QStringLiteral("</div>\n")
        + QStringLiteral("<div class=\"bar\"><div style=\"width:") + p + QStringLiteral("%\"></div></div>\n")
        + QStringLiteral("<h2>Categories</h2>\n") + table({QStringLiteral("Category")}, QStringLiteral("Bytes"), categories)
        + QStringLiteral("<h2>Top files</h2>\n")
        + table({QStringLiteral("Name"), QStringLiteral("Location")}, QStringLiteral("Size"), files)
        + QStringLiteral("<h2>Recent cleanups</h2>\n") + cleanups
        + QStringLiteral("<footer>Made with Halvery ") + QStringLiteral(HALVERY_VERSION) + QStringLiteral(" on ") + day
        + QStringLiteral("</footer>\n</body></html>\n");
}

QCoro::Task<StorageReportExporter::Rendered> StorageReportExporter::htmlToPDF(QString html)
{
    // The result has three outcomes: no answer means the render timed out, empty bytes mean it
    // failed, and any other bytes are the PDF.
    std::optional<QByteArray> pdf;
    {
        // Listening starts before the render does, so no answer can be missed. The
        // wait ends with this block: an answer that comes later reaches nothing.
        RenderAnswer answer(*m_renderer, m_renderTimeout);
        m_renderer->render(html);
        // The renderer may answer inside render() itself, in which case done has already fired.
        // Waiting for the signal then would never end, so the wait is skipped.
        if (!answer.isDone()) {
            QCoro::Task<std::tuple<>> waiting = qCoro(&answer, &RenderAnswer::done);
            co_await waiting;
        }
        pdf = answer.pdf();
    }
    if (!pdf)
        co_return Rendered{{}, ReportError::renderTimedOut};
    if (pdf->isEmpty())
        co_return Rendered{{}, ReportError::renderFailed};
    co_return Rendered{*pdf, std::nullopt};
}

QString StorageReportExporter::startingFolder()
{
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // Falls back to the home folder when there is no documents location or it is not an existing
    // folder.
    if (!documents.isEmpty() && QFileInfo(documents).isDir())
        return documents;
    return platform::homePath();
}

QCoro::Task<ReportOutcome> StorageReportExporter::exportReport(StorageReportInput input)
{
    const ReportPrompter::SavePanel panel{QStringLiteral("Save Storage Report"), proposedFileName(QDate::currentDate()),
                                          QStringLiteral("PDF document"), QStringLiteral("pdf"), startingFolder()};
    QCoro::Task<std::optional<QString>> choosing = m_prompter.chooseSaveFile(panel);
    const std::optional<QString> chosen = co_await choosing;
    // An empty path counts as a cancel, just like a dismissed panel.
    if (!chosen || chosen->isEmpty())
        co_return ReportOutcome{ReportOutcome::Status::cancelled, {}, std::nullopt, {}};

    // The panel gives the name its suffix before it asks about replacing a file; a
    // name that still lacks it gets it here, so the PDF never lands under another
    // type's name (and never replaces that file).
    ReportOutcome outcome{ReportOutcome::Status::failed, panel.withSuffix(*chosen), std::nullopt, {}};
    // Rendering starts only once a path is known, so a cancelled panel costs no rendering.
    QCoro::Task<Rendered> rendering = htmlToPDF(makeHTML(input));
    const Rendered rendered = co_await rendering;
    if (rendered.error) {
        outcome.error = rendered.error;
        QCoro::Task<ReportOutcome> failing = fail(outcome);
        co_return co_await failing;
    }

    // The write runs on the thread pool so that a slow disk does not stall the event loop.
    // writeReport takes its path and bytes by value.
    QFuture<std::optional<QString>> writing = QtConcurrent::run(&writeReport, outcome.path, rendered.pdf);
    const std::optional<QString> writeError = co_await writing;
    if (writeError) {
        outcome.error = ReportError::writeFailed;
        outcome.detail = *writeError;
        QCoro::Task<ReportOutcome> failing = fail(outcome);
        co_return co_await failing;
    }

    // Status becomes saved only here, after the write succeeded; every earlier return leaves it as
    // cancelled or failed.
    m_prompter.reveal(outcome.path);
    outcome.status = ReportOutcome::Status::saved;
    co_return outcome;
}

QCoro::Task<ReportOutcome> StorageReportExporter::fail(ReportOutcome outcome)
{
    // Every caller sets error before calling fail. A detail, when present, is appended in
    // parentheses after the fixed message.
    QString text = message(*outcome.error);
    if (!outcome.detail.isEmpty())
        text += QStringLiteral(" (") + outcome.detail + QStringLiteral(")");
    QCoro::Task<int> alerting = m_prompter.runAlert({QStringLiteral("The storage report could not be saved."), text,
                                                     {QStringLiteral("OK")}, ReportPrompter::Alert::Style::warning});
    // The pressed button is ignored; the outcome returns only after the alert is dismissed.
    co_await alerting;
    co_return outcome;
}
