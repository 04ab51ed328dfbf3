#include "app/webpdf/PrintingPage.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QPageLayout>
#include <QPointer>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineProfile>

namespace {

// Pages printing now, and pages let go that have not gone yet; main thread only.
int printing = 0;
int lingering = 0;

} // namespace

PrintingPage::PrintingPage()
    : m_profile(std::make_unique<QWebEngineProfile>()) // no storage name: nothing on disk
    , m_page(std::make_unique<QWebEnginePage>(m_profile.get()))
{
    // A renderer process that ended took its print with it; no answer comes then.
    connect(m_page.get(), &QWebEnginePage::renderProcessTerminated, this, &PrintingPage::printEnded);
}

PrintingPage::~PrintingPage()
{
    if (m_letGo)
        --lingering;
    m_page.reset();
    m_profile.reset();
}

void PrintingPage::printToPdf(std::function<void(const QByteArray &pdf)> printed, const QPageLayout &layout)
{
    if (!m_printing)
        ++printing;
    m_printing = true;
    const QPointer<PrintingPage> self(this);
    m_page->printToPdf(
        [self, printed = std::move(printed)](const QByteArray &pdf) {
            if (self)
                self->printEnded();
            printed(pdf);
        },
        layout);
}

void PrintingPage::letGo()
{
    m_letGo = true;
    ++lingering;
    if (!m_printing)
        delete this;
}

void PrintingPage::printEnded()
{
    if (!m_printing)
        return;
    m_printing = false;
    --printing;
    // From inside the page's own call: it goes once that call has returned.
    if (m_letGo)
        deleteLater();
}

bool PrintingPage::waitForPrintsToEnd(std::chrono::milliseconds bound)
{
    const auto settled = [] { return printing == 0 && lingering == 0; };
    if (settled())
        return true;
    // A page's answer comes through the event loop; a loop of its own also takes
    // the deletions its pages ask for, which need not wait for the main loop.
    const QDeadlineTimer deadline(bound);
    QEventLoop loop;
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, &loop, [&] {
        if (settled() || deadline.hasExpired())
            loop.quit();
    });
    look.start(20);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    return printing == 0;
}
