#pragma once

#include "app/PdfRenderer.h"

#include <memory>

class QWebEngineProfile;
class QWebEnginePage;

// Renders in an off-screen web page: the document is laid out 800 points wide and
// printed on one page of that width, as tall as its content. Each render gets a new
// page in a private profile that keeps nothing on disk; the page lives until the
// next render or until the renderer goes.
class WebPdfRenderer final : public PdfRenderer
{
    Q_OBJECT
public:
    static constexpr qreal kPageWidthPoints = 800;

    explicit WebPdfRenderer(QObject *parent = nullptr);
    ~WebPdfRenderer() override;

    void render(const QString &html) override;

private:
    // Each step goes on only while its render is the current, unfinished one.
    void loaded(quint64 render, bool ok);
    void measured(quint64 render, const QVariant &heightPixels);
    // Emits `rendered` from the event loop, never from inside the page's own callbacks.
    void finish(quint64 render, const QByteArray &pdf);
    bool isCurrent(quint64 render) const { return render == m_render && m_page && !m_finished; }

    // The page is destroyed before its profile.
    std::unique_ptr<QWebEngineProfile> m_profile;
    std::unique_ptr<QWebEnginePage> m_page;
    quint64 m_render = 0;
    bool m_finished = false;
};
