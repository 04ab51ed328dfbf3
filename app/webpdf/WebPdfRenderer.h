#pragma once

#include "app/HtmlToPdf.h"

#include <QObject>

class PrintingPage;

// Renders in an off-screen web page: the document is laid out 800 CSS pixels wide
// and printed on one page 800 points wide, one CSS pixel to the point, as tall as
// its content. Each render gets a new page in a private profile that keeps nothing
// on disk; the page lives until the next render or until the renderer goes, or,
// should it be printing then, until its print has ended (see PrintingPage).
class WebPdfRenderer final : public QObject, public HtmlToPdf
{
    Q_OBJECT
public:
    explicit WebPdfRenderer(QObject *parent = nullptr);
    ~WebPdfRenderer() override;

    void render(const QString &html, Done done) override;

private:
    // Each step goes on only while its render is the current, unfinished one.
    void loaded(quint64 render, bool ok);
    void measured(quint64 render, const QVariant &heightPixels);
    // Answers from the event loop, never from inside the page's own callbacks.
    void finish(quint64 render, const QByteArray &pdf);
    bool isCurrent(quint64 render) const { return render == m_render && m_page && !m_finished; }

    void letPageGo();

    PrintingPage *m_page = nullptr; // let go, never deleted: see PrintingPage::letGo
    Done m_done;
    quint64 m_render = 0;
    bool m_finished = false;
};
