#include "app/RenderAnswer.h"

#include "app/PdfRenderer.h"

RenderAnswer::RenderAnswer(PdfRenderer &renderer, std::chrono::milliseconds limit)
{
    // Taken as it is given, not from the event queue: an answer given in the turn of
    // the event loop in which the limit runs out came in time, and one queued for later
    // could outlive this object.
    connect(&renderer, &PdfRenderer::rendered, this, [this](const QByteArray &pdf) { finish(pdf); },
            Qt::DirectConnection);
    m_limit.setSingleShot(true);
    connect(&m_limit, &QTimer::timeout, this, [this] { finish(std::nullopt); });
    m_limit.start(limit);
}

void RenderAnswer::finish(std::optional<QByteArray> pdf)
{
    if (m_done)
        return;
    m_done = true;
    m_limit.stop();
    m_pdf = std::move(pdf);
    emit done();
}
