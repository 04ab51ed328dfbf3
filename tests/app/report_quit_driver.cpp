// The program as main() starts it, quit while a storage report's web page, stopped in
// the middle of its print, still prints. Once the window is up it makes one PDF (the
// web engine then runs warm), renders a page whose print its own script holds for
// BUSY milliseconds ("never": for good) under a time limit of LIMIT milliseconds, and
// quits as soon as that render has been stopped. With "held", the stopped export has
// not ended when the program quits (as with its alert still up): its page is never
// let go. Writes "stopped: " and the export's message at the stop, then "printing: "
// and whether a page printed then (on a slow machine the limit may run out before
// the page reaches its print), and "shut down" once the application object, the web
// engine with it, is gone.
//
//   report_quit_driver BUSY|never LIMIT [held]
#include "app/HalveryApp.h"
#include "app/PluginPdfRenderer.h"
#include "app/StorageReportExporter.h"
#include "platform/DesktopApplication.h"
#include "platform/WebRendering.h"

#include <QTimer>
#include <chrono>
#include <cstdio>
#include <cstring>

namespace {

using namespace std::chrono_literals;

// The render never asks anything of it.
class Unasked final : public ReportPrompter
{
public:
    QCoro::Task<std::optional<QString>> chooseSaveFile(SavePanel) override { co_return std::nullopt; }
    QCoro::Task<int> runAlert(Alert) override { co_return 0; }
    void reveal(const QString &) override {}
};

QString pageHeldInItsPrint(const char *busy)
{
    const QString hold = std::strcmp(busy, "never") == 0
                           ? QStringLiteral("for (;;) {}")
                           : QStringLiteral("var end = Date.now() + %1; while (Date.now() < end) {}").arg(QString::fromLatin1(busy));
    return QStringLiteral("<!doctype html><html><body><p>report</p><script>addEventListener('beforeprint', function () {")
         + hold + QStringLiteral("});</script></body></html>");
}

QCoro::Task<void> stopAPrintThenQuit(QString html, std::chrono::milliseconds limit, bool held)
{
    static Unasked prompter;
    {
        StorageReportExporter warm(prompter, nullptr, 120s);
        QCoro::Task<StorageReportExporter::Rendered> warming = warm.htmlToPDF(QStringLiteral("<p>warm</p>"));
        co_await warming;
    }
    auto *exporter = new StorageReportExporter(prompter, nullptr, limit);
    QCoro::Task<StorageReportExporter::Rendered> rendering = exporter->htmlToPDF(html);
    const StorageReportExporter::Rendered rendered = co_await rendering;
    std::printf("stopped: %s\n", rendered.error ? qPrintable(message(*rendered.error)) : "no");
    std::printf("printing: %s\n", PluginPdfRenderer::waitForPrintsToEnd(0ms) ? "no" : "yes");
    std::fflush(stdout);
    if (!held)
        delete exporter; // its renderer goes from the event loop and lets the page go
    QTimer::singleShot(0, [] { QCoreApplication::quit(); });
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 3)
        return 2;
    const QString html = pageHeldInItsPrint(argv[1]);
    const std::chrono::milliseconds limit(std::atoi(argv[2]));
    const bool held = argc > 3 && std::strcmp(argv[3], "held") == 0;
    platform::captureLaunchToken();
    platform::prepareWebRendering();
    int code = 0;
    {
        HalveryApp app(argc, argv);
        QTimer::singleShot(0, [&] { stopAPrintThenQuit(html, limit, held); });
        code = app.run();
    }
    std::printf("shut down\n");
    return code;
}
