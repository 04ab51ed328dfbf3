#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

// Turns an HTML document into PDF data. render() starts the work; `rendered` is
// emitted once for it, with the PDF or with empty data when rendering failed.
class PdfRenderer : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    virtual void render(const QString &html) = 0;

signals:
    void rendered(const QByteArray &pdf);
};
