#include "app/webpdf/WebPdfRenderer.h"

#include "app/webpdf/PrintingPage.h"

#include <QMarginsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPointer>
#include <QSizeF>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <cmath>
#include <utility>

namespace {

// The engine prints a CSS pixel as 1/96 inch, and a point is 1/72 inch: the
// document is magnified by this much so that each of its CSS pixels covers a point.
constexpr double kPointScale = 96.0 / 72.0;

// Lays the document out at the page's width in CSS pixels (an off-screen page has
// no viewport width of its own), magnifies it onto the page, and answers its height
// in its own CSS pixels, which is its height on the page in points.
QString measuringScript()
{
    return QStringLiteral("(function () {"
                          " var root = document.documentElement;"
                          " root.style.width = '%1px';"
                          " root.style.zoom = '%2';"
                          " return root.getBoundingClientRect().height;"
                          "})()")
        .arg(HtmlToPdf::kPageWidthPoints, 0, 'f', 0)
        .arg(kPointScale, 0, 'f', 10);
}

} // namespace

WebPdfRenderer::WebPdfRenderer(QObject *parent)
    : QObject(parent)
{
}

WebPdfRenderer::~WebPdfRenderer() { letPageGo(); }

void WebPdfRenderer::letPageGo()
{
    // Callbacks the page still owes find no current page and do nothing.
    if (PrintingPage *page = std::exchange(m_page, nullptr))
        page->letGo();
}

void WebPdfRenderer::render(const QString &html, Done done)
{
    letPageGo();
    m_page = new PrintingPage;
    m_done = std::move(done);
    m_finished = false;
    const quint64 render = ++m_render;
    connect(&m_page->page(), &QWebEnginePage::loadFinished, this, [this, render](bool ok) { loaded(render, ok); });
    m_page->page().setHtml(html);
}

void WebPdfRenderer::loaded(quint64 render, bool ok)
{
    if (!isCurrent(render))
        return;
    if (!ok) {
        finish(render, {});
        return;
    }
    const QPointer<WebPdfRenderer> self(this);
    m_page->page().runJavaScript(measuringScript(), QWebEngineScript::ApplicationWorld, [self, render](const QVariant &height) {
        if (self)
            self->measured(render, height);
    });
}

void WebPdfRenderer::measured(quint64 render, const QVariant &heightPixels)
{
    if (!isCurrent(render))
        return;
    bool ok = false;
    const double pixels = heightPixels.toDouble(&ok);
    if (!ok || !(pixels > 0)) {
        finish(render, {});
        return;
    }
    const QSizeF size(kPageWidthPoints, std::ceil(pixels));
    const QPageLayout layout(QPageSize(size, QPageSize::Point, QString(), QPageSize::ExactMatch), QPageLayout::Portrait,
                             QMarginsF(), QPageLayout::Point);
    const QPointer<WebPdfRenderer> self(this);
    m_page->printToPdf(
        [self, render](const QByteArray &pdf) {
            if (self)
                self->finish(render, pdf);
        },
        layout);
}

void WebPdfRenderer::finish(quint64 render, const QByteArray &pdf)
{
    if (!isCurrent(render))
        return;
    m_finished = true;
    QMetaObject::invokeMethod(
        this,
        [this, render, pdf] {
            // A render started meanwhile has its own answer to give.
            if (render != m_render || !m_done)
                return;
            const Done done = std::exchange(m_done, {});
            done(pdf);
        },
        Qt::QueuedConnection);
}
