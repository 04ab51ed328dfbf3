#pragma once

#include <QByteArray>
#include <QObject>
#include <QTimer>
#include <chrono>
#include <optional>

class PdfRenderer;

// The answer to one render, waited for at most a time limit. It listens from its
// making on, so an answer given as the render starts is not missed; whichever comes
// first, the answer or the end of the limit, decides, and `done` is emitted once.
// Await `done` on this object and let it go once read: an answer or a `done` still
// on its way in the event queue goes with it, and never reaches a coroutine that
// has moved on.
class RenderAnswer final : public QObject
{
    Q_OBJECT
public:
    RenderAnswer(PdfRenderer &renderer, std::chrono::milliseconds limit);

    bool isDone() const { return m_done; }
    // The renderer's answer (empty data when it failed), or none when the limit ran
    // out first.
    const std::optional<QByteArray> &pdf() const { return m_pdf; }

signals:
    void done();

private:
    void finish(std::optional<QByteArray> pdf);

    QTimer m_limit;
    std::optional<QByteArray> m_pdf;
    bool m_done = false;
};
