/*
 * Turns an HTML string into a one-page PDF in asynchronous steps: render loads the HTML into a new
 * page, loaded measures the laid-out height with a script, measured prints at that height, and
 * finish hands the bytes out through `rendered`. Each step carries the number of its render and
 * stops once a newer render has started or the render has finished, so late callbacks from an
 * abandoned page change nothing. A failed load or an unusable height ends the render with an empty
 * byte array.
 */
#include "app/WebPdfRenderer.h"

#include <QMarginsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPointer>
#include <QSizeF>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <cmath>

namespace {

// A CSS pixel is 1/96 inch, a point 1/72.
constexpr qreal kPixelsPerPoint = 96.0 / 72.0;

// Lays the document out at the page's width (an off-screen page has no viewport
// width of its own) and answers its height in CSS pixels.
QString measuringScript()
{
    return QStringLiteral("(function () {"
                          " var root = document.documentElement;"
                          " root.style.width = '%1px';"
                          " return Math.ceil(root.getBoundingClientRect().height);"
                          "})()")
        .arg(WebPdfRenderer::kPageWidthPoints * kPixelsPerPoint, 0, 'f', 3);
}

} // namespace

WebPdfRenderer::WebPdfRenderer(QObject *parent)
    : PdfRenderer(parent)
{
}

WebPdfRenderer::~WebPdfRenderer()
{
    // Callbacks the page still owes find no current page and do nothing.
    m_page.reset();
    m_profile.reset();
}

void WebPdfRenderer::render(const QString &html)
{
    // Resetting the page first keeps the old page from outliving the profile that the next line
    // replaces.
    m_page.reset();
    m_profile = std::make_unique<QWebEngineProfile>(); // no storage name: nothing on disk
    m_page = std::make_unique<QWebEnginePage>(m_profile.get());
    m_finished = false;
    const quint64 render = ++m_render;
    connect(m_page.get(), &QWebEnginePage::loadFinished, this, [this, render](bool ok) { loaded(render, ok); });
    m_page->setHtml(html);
}

void WebPdfRenderer::loaded(quint64 render, bool ok)
{
    if (!isCurrent(render))
        return;
    if (!ok) {
        finish(render, {});
        return;
    }
    // The script and print callbacks can arrive after the renderer is gone; the guarded pointer
    // turns them into no-ops.
    const QPointer<WebPdfRenderer> self(this);
    m_page->runJavaScript(measuringScript(), QWebEngineScript::ApplicationWorld, [self, render](const QVariant &height) {
        if (self)
            self->measured(render, height);
    });
}

void WebPdfRenderer::measured(quint64 render, const QVariant &heightPixels)
{
    if (!isCurrent(render))
        return;
    bool ok = false;
    const qreal pixels = heightPixels.toReal(&ok);
    // Written as !(pixels > 0), the test also rejects a NaN height as well as zero or a negative
    // one.
    if (!ok || !(pixels > 0)) {
        finish(render, {});
        return;
    }
    // A content height of 1500 pixels gives a page of 800 by 1125 points; rounding up keeps the
    // last partial line on the page.
    const QSizeF size(kPageWidthPoints, std::ceil(pixels / kPixelsPerPoint));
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
    QMetaObject::invokeMethod(this, [this, pdf] { emit rendered(pdf); }, Qt::QueuedConnection);
}
