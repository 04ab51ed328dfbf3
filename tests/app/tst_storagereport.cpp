#include "TestEnv.h"
#include "TinyDisk.h"

#include "app/StorageReportExporter.h"
#include "app/HtmlToPdf.h"
#include "app/ReportPrintsAtQuit.h"
#include "core/ByteFormatter.h"
#include "core/DiskScanner.h"
#include "platform/WebRendering.h"

#include <QApplication>
#include <QCoro/QCoroTimer>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QThread>
#include <QXmlStreamReader>
#include <QtTest>

#ifndef HALVERY_REPORT_QUIT_DRIVER
#error "HALVERY_REPORT_QUIT_DRIVER is set by the build"
#endif

Q_DECLARE_METATYPE(StorageReportInput)
Q_DECLARE_METATYPE(std::optional<ReportError>)

namespace {

using namespace std::chrono_literals;

// Answers the save panel with a canned path (or a cancel) and records the rest.
class FakePrompter final : public ReportPrompter
{
public:
    explicit FakePrompter(std::optional<QString> answer)
        : m_answer(std::move(answer))
    {
    }
    QCoro::Task<std::optional<QString>> chooseSaveFile(SavePanel panel) override
    {
        panels << panel;
        co_return m_answer;
    }
    QCoro::Task<int> runAlert(Alert alert) override
    {
        alerts << alert;
        if (alertUp > 0ms) {
            // As a person reads it: the event loop runs on meanwhile.
            QCoro::Task<> reading = QCoro::sleepFor(alertUp);
            co_await reading;
        }
        co_return 0;
    }
    void reveal(const QString &path) override { revealed << path; }

    QList<SavePanel> panels;
    QList<Alert> alerts;
    QStringList revealed;
    std::chrono::milliseconds alertUp{0}; // how long an alert stays up before it is answered

private:
    std::optional<QString> m_answer;
};

// Answers every render with fixed data, or never.
class FakeRenderer final : public PdfRenderer
{
public:
    explicit FakeRenderer(std::optional<QByteArray> answer, int *renders = nullptr)
        : m_answer(std::move(answer))
        , m_renders(renders)
    {
    }
    void render(const QString &) override
    {
        if (m_renders)
            ++*m_renders;
        if (m_answer)
            QTimer::singleShot(0, this, [this] { emit rendered(*m_answer); });
    }

private:
    std::optional<QByteArray> m_answer;
    int *m_renders;
};

// When a renderer answers, against the export's time limit.
enum class Answer {
    never,
    beforeTheLimitInItsTurn, // in the turn of the event loop in which the limit runs out, just before it
    afterTheLimitInItsTurn,  // in that same turn, just after it
    whileTheStopIsTold,      // well after it, while the alert is up
};

// Answers `pdf` at the moment `when` of an export whose limit `limit` started right
// before render(). For an answer in the limit's own turn it holds the event loop from
// before the limit runs out until after it, so that the answer and the end of the
// limit are taken in one turn, in the order of their times, before anything queued.
class TimedRenderer final : public PdfRenderer
{
public:
    static constexpr std::chrono::milliseconds kMargin{40}; // more than the limit's timer may stray (5%)

    TimedRenderer(Answer when, std::chrono::milliseconds limit, QByteArray pdf, bool *answered)
        : m_when(when), m_limit(limit), m_pdf(std::move(pdf)), m_answered(answered)
    {
    }
    void render(const QString &) override
    {
        switch (m_when) {
        case Answer::never:
            return;
        case Answer::beforeTheLimitInItsTurn:
            holdTheLoopAcrossTheLimit();
            answerAfter(m_limit - kMargin);
            return;
        case Answer::afterTheLimitInItsTurn:
            holdTheLoopAcrossTheLimit();
            answerAfter(m_limit + kMargin);
            return;
        case Answer::whileTheStopIsTold:
            answerAfter(m_limit + 4 * kMargin);
            return;
        }
    }

private:
    void answerAfter(std::chrono::milliseconds delay)
    {
        QTimer::singleShot(delay, Qt::PreciseTimer, this, [this] {
            *m_answered = true;
            emit rendered(m_pdf);
        });
    }
    void holdTheLoopAcrossTheLimit()
    {
        QTimer::singleShot(m_limit - 2 * kMargin, Qt::PreciseTimer, this, [] { QThread::msleep((4 * kMargin).count()); });
    }

    Answer m_when;
    std::chrono::milliseconds m_limit;
    QByteArray m_pdf;
    bool *m_answered;
};

// How long a page that holds its renderer busy does so.
constexpr int kBusyPageMs = 4'000;

// A scanner whose lists the test fills.
class FilledScanner final : public DiskScanner
{
public:
    using DiskScanner::setBigFiles;
    using DiskScanner::setBreakdown;
};

const QString kTrickyName = QStringLiteral("a<b&c 'q' \"d\" &lt;");
const QString kTrickyNameEscaped = QStringLiteral("a&lt;b&amp;c 'q' \"d\" &amp;lt;");

QList<StorageReportInput::HistoryRow> historyRows(int count)
{
    QList<StorageReportInput::HistoryRow> rows;
    const QDateTime newest(QDate(2024, 3, 5), QTime(9, 30));
    for (int i = 0; i < count; ++i)
        rows.append({newest.addDays(-i), QStringLiteral("cleanup %1").arg(i), 1'000'000'000LL * (i + 1)});
    return rows;
}

QList<StorageReportInput::TopFile> topFiles(int count)
{
    QList<StorageReportInput::TopFile> files;
    for (int i = 0; i < count; ++i)
        files.append({QStringLiteral("file%1.mov").arg(i), QStringLiteral("/home/u/Movies/file%1.mov").arg(i),
                      (100 - i) * 1'000'000'000LL});
    return files;
}

// The figures of the report's first edge case: 123.9 GB used of 500 GB.
StorageReportInput typicalInput()
{
    StorageReportInput input;
    input.totalCapacity = 500'000'000'000;
    input.totalUsed = 123'900'000'000;
    input.totalFree = 376'100'000'000;
    input.categories = {{QStringLiteral("Media"), 2'000'000'000}, {QStringLiteral("Developer"), 1'500'000'000}};
    input.topFiles = {{kTrickyName, QStringLiteral("/home/u/") + kTrickyName, 3'000'000'000}};
    input.history = historyRows(3);
    return input;
}

// The number of data rows in each table section, in the order of the headings.
QList<int> dataRowsPerSection(const QString &html)
{
    QList<int> counts;
    const QStringList sections = html.split(QStringLiteral("<h2>"));
    for (qsizetype i = 1; i < sections.size(); ++i)
        counts << int(sections[i].count(QStringLiteral("<tr><td>")));
    return counts;
}

// Runs a poppler tool; its output, or a failure naming the tool.
QString runTool(const QString &tool, const QStringList &arguments)
{
    const QString program = QStandardPaths::findExecutable(tool);
    if (program.isEmpty())
        return QStringLiteral("<%1 is not installed>").arg(tool);
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(60'000) || process.exitCode() != 0)
        return QStringLiteral("<%1 failed>").arg(tool);
    return QString::fromUtf8(process.readAllStandardOutput());
}

// Where the first word `word` starts on the page, in points from the left edge, in
// the output of `pdftotext -bbox`.
std::optional<double> firstWordLeft(const QString &bbox, const QString &word)
{
    QXmlStreamReader xml(bbox);
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement || xml.name() != QLatin1String("word"))
            continue;
        const double left = xml.attributes().value(QLatin1String("xMin")).toDouble();
        if (xml.readElementText() == word)
            return left;
    }
    return std::nullopt;
}

// Each line of text on the page and the size of its font in points, from the output
// of `pdftohtml -xml -zoom 1`.
using FontSizes = QMap<QString, int>;
FontSizes lineFontSizes(const QString &pdfXml)
{
    QHash<QString, int> fonts; // id → size
    FontSizes lines;
    QXmlStreamReader xml(pdfXml);
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (xml.name() == QLatin1String("fontspec")) {
            fonts.insert(xml.attributes().value(QLatin1String("id")).toString(),
                         xml.attributes().value(QLatin1String("size")).toInt());
        } else if (xml.name() == QLatin1String("text")) {
            const QString font = xml.attributes().value(QLatin1String("font")).toString();
            const QString line = xml.readElementText(QXmlStreamReader::IncludeChildElements).simplified();
            if (!lines.contains(line))
                lines.insert(line, fonts.value(font, -1));
        }
    }
    return lines;
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeFile(const QString &path, const QByteArray &data)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(data), data.size());
}

} // namespace

Q_DECLARE_METATYPE(Answer)
Q_DECLARE_METATYPE(TinyDisk::Format)

class TestStorageReport : public QObject
{
    Q_OBJECT

private slots:
    void makeHTML_data()
    {
        QTest::addColumn<StorageReportInput>("input");
        QTest::addColumn<QStringList>("present");
        QTest::addColumn<QStringList>("absent");
        QTest::addColumn<QList<int>>("rows"); // categories, top files, cleanups

        QTest::newRow("used share truncated, not rounded")
            << typicalInput()
            << QStringList{QStringLiteral("<div class=\"v\">500 GB</div><div class=\"l\">Total capacity</div>"),
                           QStringLiteral("<div class=\"v\">123.9 GB</div><div class=\"l\">Used (24%)</div>"),
                           QStringLiteral("<div class=\"v\">376.1 GB</div><div class=\"l\">Free</div>"),
                           QStringLiteral("<div class=\"bar\"><div style=\"width:24%\"></div></div>"),
                           QStringLiteral("<tr><td>Media</td><td class=right>2 GB</td></tr>\n"
                                          "<tr><td>Developer</td><td class=right>1.5 GB</td></tr>")}
            << QStringList{QStringLiteral("25%")} << QList<int>{2, 1, 3};

        StorageReportInput noCapacity;
        QTest::newRow("capacity of zero")
            << noCapacity
            << QStringList{QStringLiteral("Used (0%)"), QStringLiteral("width:0%"),
                           QStringLiteral("<div class=\"v\">Zero KB</div><div class=\"l\">Total capacity</div>")}
            << QStringList{} << QList<int>{0, 0, 0};

        StorageReportInput tricky = typicalInput();
        tricky.history = {{QDateTime(QDate(2024, 3, 5), QTime(9, 30)), kTrickyName, 5'000'000}};
        QTest::newRow("names escaped, quotes kept")
            << tricky
            << QStringList{QStringLiteral("<tr><td>") + kTrickyNameEscaped + QStringLiteral("</td><td>/home/u/")
                               + kTrickyNameEscaped + QStringLiteral("</td><td class=right>3 GB</td></tr>"),
                           QStringLiteral("<td>") + kTrickyNameEscaped + QStringLiteral("</td><td class=right>5 MB</td>")}
            << QStringList{QStringLiteral("a<b"), QStringLiteral("&quot;"), QStringLiteral("&#39;")}
            << QList<int>{2, 1, 1};

        StorageReportInput many = typicalInput();
        many.history = historyRows(60);
        many.topFiles = topFiles(30);
        QTest::newRow("15 cleanups and 25 files at most")
            << many << QStringList{QStringLiteral("<td>cleanup 14</td>"), QStringLiteral("<td>file24.mov</td>")}
            << QStringList{QStringLiteral("<td>cleanup 15</td>"), QStringLiteral("<td>file25.mov</td>")}
            << QList<int>{2, 25, 15};

        StorageReportInput empty = typicalInput();
        empty.categories.clear();
        empty.topFiles.clear();
        empty.history.clear();
        QTest::newRow("empty lists")
            << empty
            << QStringList{QStringLiteral("<table>\n<tr><th>Category</th><th class=\"right\">Bytes</th></tr>\n</table>"),
                           QStringLiteral("<table>\n<tr><th>Name</th><th>Location</th><th class=\"right\">Size</th></tr>\n"
                                          "</table>"),
                           QStringLiteral("<h2>Recent cleanups</h2>\n<p style=\"color:#94A3B8\">No cleanups recorded "
                                          "yet.</p>")}
            << QStringList{QStringLiteral("<th>When</th>")} << QList<int>{0, 0, 0};
    }
    void makeHTML()
    {
        QFETCH(StorageReportInput, input);
        QFETCH(QStringList, present);
        QFETCH(QStringList, absent);
        const QString html = StorageReportExporter::makeHTML(input);
        for (const QString &text : present)
            QVERIFY2(html.contains(text), qPrintable(text));
        for (const QString &text : absent)
            QVERIFY2(!html.contains(text), qPrintable(text));
        QTEST(dataRowsPerSection(html), "rows");
    }

    void documentLayoutAndStyle()
    {
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedKingdom));
        const QDateTime now(QDate(2024, 3, 5), QTime(15, 4));
        const QString html = StorageReportExporter::makeHTML(typicalInput(), now);
        QLocale::setDefault(QLocale::system());

        QVERIFY(html.startsWith(QStringLiteral("<!doctype html>")));
        QVERIFY(html.contains(QStringLiteral("<meta charset=\"utf-8\">")));
        // The parts of the page, in this order.
        const QStringList order{
            QStringLiteral("<style>"),
            QStringLiteral("<body>"),
            QStringLiteral("<h1>Halvery Storage Report</h1>"),
            QStringLiteral("<div class=\"meta\">Generated Tuesday, 5 March 2024 15:04</div>"),
            QStringLiteral("<span class=\"stat\">"),
            QStringLiteral("<div class=\"bar\">"),
            QStringLiteral("<h2>Categories</h2>\n<table>\n<tr><th>Category</th><th class=\"right\">Bytes</th></tr>"),
            QStringLiteral("<h2>Top files</h2>\n<table>\n<tr><th>Name</th><th>Location</th><th class=\"right\">Size</th></tr>"),
            QStringLiteral("<h2>Recent cleanups</h2>\n<table>\n<tr><th>When</th><th>Operation</th>"
                           "<th class=\"right\">Reclaimed</th></tr>\n"
                           "<tr><td>05/03/2024 09:30</td><td>cleanup 0</td><td class=right>1 GB</td></tr>"),
            QStringLiteral("<footer>Made with Halvery " HALVERY_VERSION " on Tuesday, 5 March 2024</footer>"),
            QStringLiteral("</body></html>"),
        };
        qsizetype at = 0;
        for (const QString &part : order) {
            const qsizetype found = html.indexOf(part, at);
            QVERIFY2(found >= 0, qPrintable(QStringLiteral("missing or out of order: ") + part));
            at = found + part.size();
        }

        // Every rule of the style sheet, exactly.
        const QString style = html.section(QStringLiteral("<style>"), 1).section(QStringLiteral("</style>"), 0, 0);
        const QList<std::pair<const char *, const char *>> rules{
            {"body", "font: 13px -apple-system, Inter, Helvetica, sans-serif; color: #0F172A; margin: 32px;"},
            {"h1", "font-size: 24px; margin-bottom: 4px;"},
            {"h2", "font-size: 16px; color: #475569; margin-top: 22px; margin-bottom: 8px; border-bottom: 1px solid "
                   "#E2E8F0; padding-bottom: 4px;"},
            {".meta", "color: #64748B; font-size: 12px; margin-bottom: 22px;"},
            {".stat", "display:inline-block; margin-right: 30px;"},
            {".stat .v", "font-size: 22px; font-weight: 700; color: #0F172A;"},
            {".stat .l", "font-size: 11px; color: #64748B; text-transform: uppercase; letter-spacing: 0.04em;"},
            {"table", "width: 100%; border-collapse: collapse; font-size: 12px;"},
            {"th, td", "text-align: left; padding: 6px 10px;"},
            {"tr:nth-child(even)", "background: #F8FAFC;"},
            {"th", "background: #6366F1; color: white; font-weight: 600;"},
            {".bar", "background: #F1F5F9; height: 14px; border-radius: 7px; overflow: hidden; margin: 4px 0 18px;"},
            {".bar > div", "background: linear-gradient(90deg, #6366F1, #7C3AED); height: 100%;"},
            {"footer", "margin-top: 32px; color: #94A3B8; font-size: 11px; text-align: center; border-top: 1px solid "
                       "#E2E8F0; padding-top: 12px;"},
            {".right", "text-align: right;"},
        };
        QStringList expected;
        for (const auto &[selector, declarations] : rules)
            expected << QString::fromUtf8(selector) + QStringLiteral(" { ") + QString::fromUtf8(declarations)
                    + QStringLiteral(" }");
        QCOMPARE(style.trimmed().split(QLatin1Char('\n')), expected);
    }

    void gatherTakesTheNewest50EntriesAnd25Files()
    {
        TestEnv env;
        FilledScanner scanner;
        QList<DiskItem> files;
        for (int i = 0; i < 30; ++i)
            files.append({QUuid::createUuid(), QStringLiteral("/home/u/Movies/clip %1.mov").arg(i), (90 - i) * 1'000'000'000LL,
                          {}, false});
        scanner.setBigFiles(files);
        scanner.setBreakdown({{QUuid::createUuid(), StorageCategory::Caches, 7}, {QUuid::createUuid(), StorageCategory::Other, 3}});
        QList<CleanupHistoryEntry> history;
        for (int i = 0; i < 60; ++i)
            history.append(CleanupHistoryEntry::make(CleanupHistoryEntry::Kind::smartCleanup,
                                                     QStringLiteral("entry %1").arg(i), i, {}));

        const StorageReportInput input = StorageReportInput::gather(scanner, history);
        QCOMPARE(input.totalCapacity, scanner.totalCapacity());
        QCOMPARE(input.totalUsed, scanner.totalUsed());
        QCOMPARE(input.totalFree, scanner.totalFree());
        QCOMPARE(input.categories, (QList<StorageReportInput::Category>{{QStringLiteral("Caches"), 7}, {QStringLiteral("Other"), 3}}));
        QCOMPARE(input.topFiles.size(), 25);
        QCOMPARE(input.topFiles.first(),
                 (StorageReportInput::TopFile{QStringLiteral("clip 0.mov"), QStringLiteral("/home/u/Movies/clip 0.mov"),
                                              90'000'000'000}));
        QCOMPARE(input.topFiles.last().name, QStringLiteral("clip 24.mov"));
        QCOMPARE(input.history.size(), 50);
        QCOMPARE(input.history.first(),
                 (StorageReportInput::HistoryRow{history.first().timestamp, QStringLiteral("entry 0"), 0}));
        QCOMPARE(input.history.last().summary, QStringLiteral("entry 49"));
    }

    void cancelWritesNothing()
    {
        TestEnv env;
        FakePrompter prompter(std::nullopt);
        int renders = 0;
        StorageReportExporter exporter(prompter, new FakeRenderer(QByteArray("%PDF-1.4"), &renders));
        const ReportOutcome outcome = QCoro::waitFor(exporter.exportReport(typicalInput()));

        QCOMPARE(outcome.status, ReportOutcome::Status::cancelled);
        QCOMPARE(prompter.panels.size(), 1);
        QCOMPARE(prompter.panels.first().title, QStringLiteral("Save Storage Report"));
        QCOMPARE(prompter.panels.first().proposedName, StorageReportExporter::proposedFileName(QDate::currentDate()));
        QCOMPARE(prompter.panels.first().suffix, QStringLiteral("pdf"));
        QCOMPARE(renders, 0);
        QVERIFY(prompter.alerts.isEmpty());
        QVERIFY(prompter.revealed.isEmpty());
        QCOMPARE(QDir(env.home()).entryList(QDir::Files | QDir::Hidden), QStringList());
    }

    // Whatever name the panel answers with, the PDF is saved under a .pdf name, and a
    // file of another type under the typed name is left as it was.
    void savedNameCarriesThePdfType_data()
    {
        QTest::addColumn<QString>("answered");
        QTest::addColumn<QString>("saved");
        QTest::newRow("pdf") << "Report.pdf" << "Report.pdf";
        QTest::newRow("pdf in capitals") << "Report.PDF" << "Report.PDF";
        QTest::newRow("no suffix") << "Report" << "Report.pdf";
        QTest::newRow("another type") << "Report.txt" << "Report.txt.pdf";
        QTest::newRow("trailing dot") << "Report." << "Report.pdf";
        QTest::newRow("pdf inside the name") << "Report.pdf.bak" << "Report.pdf.bak.pdf";
    }
    void savedNameCarriesThePdfType()
    {
        QFETCH(QString, answered);
        QFETCH(QString, saved);
        TestEnv env;
        const QString typed = env.inHome(answered);
        writeFile(typed, "the user's own file");
        FakePrompter prompter(typed);
        StorageReportExporter exporter(prompter, new FakeRenderer(QByteArray("%PDF-1.4 rendered")));
        const ReportOutcome outcome = QCoro::waitFor(exporter.exportReport(typicalInput()));

        QCOMPARE(outcome.status, ReportOutcome::Status::saved);
        QCOMPARE(outcome.path, env.inHome(saved));
        QCOMPARE(readAll(env.inHome(saved)), QByteArray("%PDF-1.4 rendered"));
        QCOMPARE(prompter.revealed, QStringList{env.inHome(saved)});
        if (saved != answered)
            QCOMPARE(readAll(typed), QByteArray("the user's own file"));
    }

    // The panel opens where the desktop's save panels open, whatever the program's
    // working folder: the documents folder, else the home folder.
    void panelOpensInTheDocumentsFolder_data()
    {
        QTest::addColumn<QString>("documents"); // made in the home folder; empty: none
        QTest::addColumn<QString>("userDirs");  // what user-dirs.dirs says; empty: no file
        QTest::addColumn<QString>("expected");  // in the home folder; empty: the home folder
        QTest::newRow("Documents") << "Documents" << "" << "Documents";
        QTest::newRow("no documents folder") << "" << "" << "";
        QTest::newRow("named by the desktop") << "Papers" << "XDG_DOCUMENTS_DIR=\"$HOME/Papers\"\n" << "Papers";
        QTest::newRow("named but missing") << "" << "XDG_DOCUMENTS_DIR=\"$HOME/Papers\"\n" << "";
    }
    void panelOpensInTheDocumentsFolder()
    {
        QFETCH(QString, documents);
        QFETCH(QString, userDirs);
        QFETCH(QString, expected);
        TestEnv env;
        if (!documents.isEmpty())
            TestEnv::makeDir(env.inHome(documents));
        if (!userDirs.isEmpty()) {
            TestEnv::makeDir(qEnvironmentVariable("XDG_CONFIG_HOME"));
            writeFile(qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/user-dirs.dirs"), userDirs.toUtf8());
        }
        const QString working = QDir::currentPath();
        TestEnv::makeDir(env.root() + QStringLiteral("/elsewhere"));
        QVERIFY(QDir::setCurrent(env.root() + QStringLiteral("/elsewhere")));
        FakePrompter prompter(std::nullopt);
        StorageReportExporter exporter(prompter, new FakeRenderer(QByteArray("%PDF")));
        QCoro::waitFor(exporter.exportReport(typicalInput()));
        QDir::setCurrent(working);

        QCOMPARE(prompter.panels.size(), 1);
        QCOMPARE(prompter.panels.first().startingFolder, expected.isEmpty() ? env.home() : env.inHome(expected));
    }

    void proposedFileName()
    {
        QCOMPARE(StorageReportExporter::proposedFileName(QDate(2024, 3, 5)), QStringLiteral("Halvery Storage Report 2024-03-05.pdf"));
    }

    void failedRenderKeepsTheExistingFile_data()
    {
        QTest::addColumn<std::optional<QByteArray>>("answer");
        QTest::addColumn<std::optional<ReportError>>("error");
        QTest::newRow("empty PDF") << std::optional<QByteArray>(QByteArray()) << std::optional(ReportError::renderFailed);
        QTest::newRow("never finishes") << std::optional<QByteArray>() << std::optional(ReportError::renderTimedOut);
    }
    void failedRenderKeepsTheExistingFile()
    {
        QFETCH(std::optional<QByteArray>, answer);
        QFETCH(std::optional<ReportError>, error);
        TestEnv env;
        const QString older = env.inHome(QStringLiteral("Report.pdf"));
        writeFile(older, "%PDF an older report");
        FakePrompter prompter(older);
        StorageReportExporter exporter(prompter, new FakeRenderer(answer), 200ms);
        const ReportOutcome outcome = QCoro::waitFor(exporter.exportReport(typicalInput()));

        QCOMPARE(outcome.status, ReportOutcome::Status::failed);
        QCOMPARE(outcome.error, error);
        QCOMPARE(readAll(older), QByteArray("%PDF an older report"));
        QCOMPARE(QDir(env.home()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("Report.pdf")});
        QCOMPARE(prompter.alerts.size(), 1);
        QCOMPARE(prompter.alerts.first().informativeText, message(*error));
        QVERIFY(prompter.alerts.first().style == ReportPrompter::Alert::Style::warning);
        QVERIFY(prompter.revealed.isEmpty());
    }

    void failedWriteIsReported_data()
    {
        QTest::addColumn<QString>("target"); // inside the home folder
        QTest::newRow("folder gone") << QStringLiteral("Gone/Report.pdf");
        QTest::newRow("a folder of that name") << QStringLiteral("Reports.pdf");
    }
    void failedWriteIsReported()
    {
        QFETCH(QString, target);
        TestEnv env;
        TestEnv::makeDir(env.inHome(QStringLiteral("Reports.pdf")));
        FakePrompter prompter(env.inHome(target));
        StorageReportExporter exporter(prompter, new FakeRenderer(QByteArray("%PDF-1.4 rendered")));
        const ReportOutcome outcome = QCoro::waitFor(exporter.exportReport(typicalInput()));

        QCOMPARE(outcome.status, ReportOutcome::Status::failed);
        QCOMPARE(outcome.error, std::optional(ReportError::writeFailed));
        QVERIFY(!outcome.detail.isEmpty());
        QCOMPARE(prompter.alerts.size(), 1);
        QVERIFY(prompter.alerts.first().informativeText.startsWith(message(ReportError::writeFailed)));
        QVERIFY(prompter.alerts.first().style == ReportPrompter::Alert::Style::warning);
        QVERIFY(prompter.revealed.isEmpty());
        QVERIFY(QFileInfo(env.inHome(QStringLiteral("Reports.pdf"))).isDir());
    }

    // However the making of the PDF ends against its time limit, the program goes on:
    // an answer in time is saved, a stop is told with its fixed message and leaves the
    // chosen name as it was, an answer that comes after the stop writes nothing, and
    // the next export works.
    void renderAgainstTheTimeLimit_data()
    {
        QTest::addColumn<Answer>("answer");
        QTest::addColumn<std::optional<ReportError>>("error");
        QTest::newRow("no answer") << Answer::never << std::optional(ReportError::renderTimedOut);
        QTest::newRow("answer just before the limit, in its turn") << Answer::beforeTheLimitInItsTurn
                                                                   << std::optional<ReportError>();
        QTest::newRow("answer just after the limit, in its turn")
            << Answer::afterTheLimitInItsTurn << std::optional(ReportError::renderTimedOut);
        QTest::newRow("answer while the stop is told") << Answer::whileTheStopIsTold
                                                       << std::optional(ReportError::renderTimedOut);
    }
    void renderAgainstTheTimeLimit()
    {
        QFETCH(Answer, answer);
        QFETCH(std::optional<ReportError>, error);
        constexpr std::chrono::milliseconds limit{400};
        TestEnv env;
        const QString folder = env.inHome(QStringLiteral("Documents"));
        TestEnv::makeDir(folder);
        const QString path = folder + QStringLiteral("/Report.pdf");
        writeFile(path, "%PDF an older report");
        const QMap<QString, QByteArray> before = TestEnv::snapshot(folder);
        {
            FakePrompter prompter(path);
            prompter.alertUp = 8 * TimedRenderer::kMargin;
            bool answered = false;
            StorageReportExporter exporter(prompter, new TimedRenderer(answer, limit, "%PDF-1.4 rendered", &answered),
                                           limit);
            const ReportOutcome outcome = QCoro::waitFor(exporter.exportReport(typicalInput()));

            QCOMPARE(outcome.error, error);
            QCOMPARE(outcome.status, error ? ReportOutcome::Status::failed : ReportOutcome::Status::saved);
            QCOMPARE(prompter.alerts.size(), error ? 1 : 0);
            if (error)
                QCOMPARE(prompter.alerts.first().informativeText, message(*error));
            QCOMPARE(prompter.revealed, error ? QStringList() : QStringList{path});
            // Whatever the renderer had still to say, it has said, and the event loop
            // has run on since.
            QTRY_VERIFY(answered || answer == Answer::never);
            QTest::qWait(100);
            if (error)
                QCOMPARE(TestEnv::snapshot(folder), before);
            else
                QCOMPARE(readAll(path), QByteArray("%PDF-1.4 rendered"));
        }

        FakePrompter prompter(path);
        StorageReportExporter exporter(prompter, new FakeRenderer(QByteArray("%PDF-1.4 the next report")));
        const ReportOutcome next = QCoro::waitFor(exporter.exportReport(typicalInput()));
        QCOMPARE(next.status, ReportOutcome::Status::saved);
        QCOMPARE(readAll(path), QByteArray("%PDF-1.4 the next report"));
    }

    // On a disk with no free byte the report is not saved, and the alert says so; an
    // older report at the chosen name stays whole, nothing is left beside it, and once
    // there is room again the next export saves.
    void aFullDiskKeepsTheOlderReport_data()
    {
        QTest::addColumn<TinyDisk::Format>("format");
        QTest::addColumn<int>("pdfBytes");
        QTest::addColumn<bool>("older"); // an older report at the chosen name
        // A PDF under 16 KB waits whole in the file's buffer until it is closed.
        QTest::newRow("tmpfs, small PDF") << TinyDisk::Format::tmpfs << 2'000 << true;
        QTest::newRow("tmpfs, small PDF, new name") << TinyDisk::Format::tmpfs << 2'000 << false;
        QTest::newRow("tmpfs, large PDF") << TinyDisk::Format::tmpfs << 200'000 << true;
        QTest::newRow("ext4, small PDF") << TinyDisk::Format::ext4 << 2'000 << true;
        QTest::newRow("ext4, large PDF") << TinyDisk::Format::ext4 << 200'000 << true;
        QTest::newRow("btrfs, small PDF") << TinyDisk::Format::btrfs << 2'000 << true;
        QTest::newRow("btrfs, large PDF") << TinyDisk::Format::btrfs << 200'000 << true;
    }
    void aFullDiskKeepsTheOlderReport()
    {
        QFETCH(TinyDisk::Format, format);
        QFETCH(int, pdfBytes);
        QFETCH(bool, older);
        TestEnv env;
        const QString disk = env.root() + QStringLiteral("/disk");
        TinyDisk tiny(disk, format == TinyDisk::Format::btrfs ? 128LL << 20 : 4LL << 20, format);
        if (const QString why = tiny.make(); !why.isEmpty())
            QSKIP(qPrintable(why));
        const QString path = disk + QStringLiteral("/Report.pdf");
        if (older)
            writeFile(path, "%PDF an older report");
        const QByteArray pdf = QByteArray("%PDF-1.4 ") + QByteArray(pdfBytes, 'p');
        QVERIFY(tiny.fill(0));
        const QStringList before = QDir(disk).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);

        FakePrompter prompter(path);
        StorageReportExporter exporter(prompter, new FakeRenderer(pdf));
        const ReportOutcome outcome = QCoro::waitFor(exporter.exportReport(typicalInput()));
        QCOMPARE(outcome.status, ReportOutcome::Status::failed);
        QCOMPARE(outcome.error, std::optional(ReportError::writeFailed));
        QCOMPARE(prompter.alerts.size(), 1);
        QVERIFY(prompter.alerts.first().informativeText.startsWith(message(ReportError::writeFailed)));
        QVERIFY(prompter.revealed.isEmpty());
        QCOMPARE(QDir(disk).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), before);
        if (older)
            QCOMPARE(readAll(path), QByteArray("%PDF an older report"));

        tiny.release();
        FakePrompter again(path);
        StorageReportExporter next(again, new FakeRenderer(pdf));
        QCOMPARE(QCoro::waitFor(next.exportReport(typicalInput())).status, ReportOutcome::Status::saved);
        QCOMPARE(readAll(path), pdf);
    }

    // The web page stopped at any point of its work leaves the program running and the
    // web engine able to make the next report. The page holds its renderer busy at one
    // point of the work (loading, the measuring script, printing) for longer than the
    // limit allows.
    void aStoppedWebPageLeavesTheEngineWorking_data()
    {
        QTest::addColumn<QString>("html");
        QTest::addColumn<int>("limitMs");
        QTest::addColumn<bool>("printing"); // stopped while it prints
        const QString busy = QStringLiteral("var end = Date.now() + %1; while (Date.now() < end) {}").arg(kBusyPageMs);
        const auto page = [](const QString &script) {
            return QStringLiteral("<!doctype html><html><body><p>report</p><script>") + script
                 + QStringLiteral("</script></body></html>");
        };
        QTest::newRow("before it loads") << StorageReportExporter::makeHTML(typicalInput()) << 1 << false;
        QTest::newRow("while it loads") << page(busy) << 1'500 << false;
        QTest::newRow("while it is measured")
            << page(QStringLiteral("setTimeout(function () {") + busy + QStringLiteral("}, 0);")) << 1'500 << false;
        QTest::newRow("while it is printed")
            << page(QStringLiteral("addEventListener('beforeprint', function () {") + busy + QStringLiteral("});"))
            << 3'000 << true;
    }
    void aStoppedWebPageLeavesTheEngineWorking()
    {
        QFETCH(QString, html);
        QFETCH(int, limitMs);
        QFETCH(bool, printing);
        TestEnv env;
        QElapsedTimer sinceTheStop;
        {
            FakePrompter prompter(std::nullopt);
            StorageReportExporter exporter(prompter, nullptr, std::chrono::milliseconds(limitMs));
            const StorageReportExporter::Rendered rendered = QCoro::waitFor(exporter.htmlToPDF(html));
            sinceTheStop.start();
            QCOMPARE(rendered.error, std::optional(ReportError::renderTimedOut));
            QVERIFY(rendered.pdf.isEmpty());
        }
        const QString path = env.inHome(QStringLiteral("Report.pdf"));
        FakePrompter prompter(path);
        StorageReportExporter exporter(prompter, nullptr, 120s);
        QCOMPARE(QCoro::waitFor(exporter.exportReport(typicalInput())).status, ReportOutcome::Status::saved);
        QVERIFY(readAll(path).startsWith("%PDF"));
        // The page stopped while it prints prints on until its script ends, and a
        // moment more; QtWebEngine 6.4 ends a process that exits while a page prints,
        // so the test does not end before.
        if (printing)
            QTest::qWait(int(qMax<qint64>(0, kBusyPageMs + 6'000 - sinceTheStop.elapsed())));
    }

    // The program quit while a report page stopped in the middle of its print still
    // prints ends cleanly: it waits for the print to end, for a while, then shuts the
    // web engine down; a print that has not ended by then is left, with the engine, as
    // the process ends. The page's own script holds its print (see report_quit_driver).
    void quittingWhileAStoppedPagePrints_data()
    {
        QTest::addColumn<QString>("busy"); // how long the page holds its print, in ms
        QTest::addColumn<bool>("held");    // the stopped export has not ended at the quit
        QTest::addColumn<bool>("engineShutDown");
        QTest::newRow("seconds before the print ends") << QStringLiteral("6000") << false << true;
        QTest::newRow("a moment before the print ends") << QStringLiteral("3300") << false << true;
        QTest::newRow("the stopped export still holding its page") << QStringLiteral("6000") << true << true;
        QTest::newRow("a print that never ends") << QStringLiteral("never") << false << false;
    }
    void quittingWhileAStoppedPagePrints()
    {
        QFETCH(QString, busy);
        QFETCH(bool, held);
        QFETCH(bool, engineShutDown);
        TestEnv env;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment(); // the test's home
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent/halvery-no-bus"));
        if (!environment.contains(QStringLiteral("QT_QPA_PLATFORM")))
            environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        QProcess driver;
        driver.setProcessEnvironment(environment);
        QStringList arguments{busy, QStringLiteral("3000")};
        if (held)
            arguments << QStringLiteral("held");
        driver.start(QStringLiteral(HALVERY_REPORT_QUIT_DRIVER), arguments);
        QVERIFY(driver.waitForStarted());

        // A cold web engine on a loaded machine is slow to make its first PDF.
        const QByteArray stopped = "stopped: " + message(ReportError::renderTimedOut).toUtf8() + '\n';
        QByteArray shown;
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         shown += driver.readAllStandardOutput();
                         return shown.count('\n') >= 2 || driver.state() == QProcess::NotRunning;
                     },
                     120'000),
                 "the render is stopped");
        QVERIFY2(shown.startsWith(stopped), shown.constData());
        if (!shown.contains("\nprinting: yes\n"))
            QSKIP("The limit ran out before the page reached its print: this machine is too slow for the case now.");
        // The quit comes at once after the stop.
        QElapsedTimer sinceTheQuit;
        sinceTheQuit.start();
        const int bound = int(ReportPrintsAtQuit::kWait.count()) + 15'000; // and the engine's shutdown
        QVERIFY2(QTest::qWaitFor([&] { return driver.state() == QProcess::NotRunning; }, bound),
                 "the program ends within its bound");
        shown += driver.readAllStandardOutput();
        QVERIFY2(driver.exitStatus() == QProcess::NormalExit,
                 qPrintable(QStringLiteral("ended by a signal: ") + driver.errorString()));
        QCOMPARE(driver.exitCode(), 0);
        QCOMPARE(shown.endsWith("shut down\n"), engineShutDown);
        qInfo("ended %lld ms after the quit", qint64(sinceTheQuit.elapsed()));
    }

    // The real renderer, end to end: the saved file is a one-page PDF 800 points wide
    // that reads as the report, and replaces the older file chosen.
    void savesTheRenderedReport_data()
    {
        QTest::addColumn<StorageReportInput>("input");
        QTest::addColumn<QStringList>("texts");
        // Lines of the page and the size of their font in points: a CSS pixel of the
        // style sheet is a point on the page.
        QTest::addColumn<QMap<QString, int>>("fontSizes");
        StorageReportInput full = typicalInput();
        full.history = historyRows(60);
        full.topFiles += topFiles(30);
        QTest::newRow("full") << full
                              << QStringList{QStringLiteral("Halvery Storage Report"), QStringLiteral("500 GB"),
                                             QStringLiteral("123.9 GB"), QStringLiteral("376.1 GB"),
                                             QStringLiteral("USED (24%)"), QStringLiteral("a<b&c 'q' \"d\" &lt;"),
                                             QStringLiteral("cleanup 14"), QStringLiteral("Made with Halvery")}
                              << QMap<QString, int>{{QStringLiteral("Halvery Storage Report"), 24},
                                                    {QStringLiteral("Categories"), 16},
                                                    {QStringLiteral("500 GB"), 22},
                                                    {QStringLiteral("cleanup 14"), 12}};
        StorageReportInput empty = typicalInput();
        empty.categories.clear();
        empty.topFiles.clear();
        empty.history.clear();
        QTest::newRow("empty lists") << empty << QStringList{QStringLiteral("No cleanups recorded yet.")}
                                     << QMap<QString, int>{{QStringLiteral("Halvery Storage Report"), 24},
                                                           {QStringLiteral("No cleanups recorded yet."), 13}};
    }
    void savesTheRenderedReport()
    {
        QFETCH(StorageReportInput, input);
        QFETCH(QStringList, texts);
        TestEnv env;
        const QString path = env.inHome(QStringLiteral("Report.pdf"));
        writeFile(path, "%PDF an older report");
        FakePrompter prompter(path);
        // A cold web engine on a loaded machine may take longer than the export allows.
        StorageReportExporter exporter(prompter, nullptr, 120s);
        const ReportOutcome outcome = QCoro::waitFor(exporter.exportReport(input));

        QCOMPARE(outcome.status, ReportOutcome::Status::saved);
        QVERIFY(prompter.alerts.isEmpty());
        QCOMPARE(prompter.revealed, QStringList{path});
        QVERIFY(readAll(path).startsWith("%PDF"));

        const QString info = runTool(QStringLiteral("pdfinfo"), {path});
        QVERIFY2(info.contains(QRegularExpression(QStringLiteral("Pages:\\s+1\\n"))), qPrintable(info));
        const QRegularExpressionMatch size =
            QRegularExpression(QStringLiteral("Page size:\\s+([0-9.]+) x ([0-9.]+) pts")).match(info);
        QVERIFY2(size.hasMatch(), qPrintable(info));
        QVERIFY2(qAbs(size.captured(1).toDouble() - HtmlToPdf::kPageWidthPoints) < 1, qPrintable(info));

        const QString text = runTool(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), path, QStringLiteral("-")});
        for (const QString &expected : texts)
            QVERIFY2(text.contains(expected), qPrintable(expected + QStringLiteral(" not in:\n") + text));

        // The body's margin of 32 CSS pixels is 32 points from the page's left edge.
        const QString words = runTool(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), path, QStringLiteral("-")});
        const std::optional<double> titleLeft = firstWordLeft(words, QStringLiteral("Halvery"));
        QVERIFY2(titleLeft, qPrintable(words));
        QVERIFY2(qAbs(*titleLeft - 32) < 0.5, qPrintable(QString::number(*titleLeft)));
        const std::optional<double> headingLeft = firstWordLeft(words, QStringLiteral("Recent"));
        QVERIFY2(headingLeft, qPrintable(words));
        QVERIFY2(qAbs(*headingLeft - 32) < 0.5, qPrintable(QString::number(*headingLeft)));

        QFETCH(FontSizes, fontSizes);
        const FontSizes sizes = lineFontSizes(runTool(QStringLiteral("pdftohtml"),
                                                      {QStringLiteral("-xml"), QStringLiteral("-i"), QStringLiteral("-stdout"),
                                                       QStringLiteral("-zoom"), QStringLiteral("1"), path}));
        for (auto it = fontSizes.cbegin(); it != fontSizes.cend(); ++it)
            QVERIFY2(sizes.value(it.key()) == it.value(),
                     qPrintable(it.key() + QStringLiteral(": ") + QString::number(sizes.value(it.key())) + QStringLiteral(" pt")));
    }
};

int main(int argc, char **argv)
{
    platform::prepareWebRendering(); // before the application exists
    QApplication app(argc, argv);
    TestStorageReport test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_storagereport.moc"
