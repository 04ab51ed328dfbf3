#include "app/webpdf/PrintingPage.h"

#include <QPageLayout>
#include <QPointer>
#include <QWebEnginePage>
#include <QWebEngineProfile>

PrintingPage::PrintingPage()
    : m_profile(std::make_unique<QWebEngineProfile>()) // no storage name: nothing on disk
    , m_page(std::make_unique<QWebEnginePage>(m_profile.get()))
{
    // A renderer process that ended took its print with it; no answer comes then.
    connect(m_page.get(), &QWebEnginePage::renderProcessTerminated, this, &PrintingPage::printEnded);
}

PrintingPage::~PrintingPage()
{
    m_page.reset();
    m_profile.reset();
}

void PrintingPage::printToPdf(std::function<void(const QByteArray &pdf)> printed, const QPageLayout &layout)
{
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
    if (!m_printing)
        delete this;
}

void PrintingPage::printEnded()
{
    m_printing = false;
    // From inside the page's own call: it goes once that call has returned.
    if (m_letGo)
        deleteLater();
}
