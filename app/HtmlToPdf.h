#pragma once

#include <QByteArray>
#include <QString>
#include <QtPlugin>

#include <chrono>
#include <functional>
#include <memory>

// Turns an HTML document into a PDF. The web engine that does it is large and slow
// to load, so it lives in a plug-in that the program loads on the first export,
// never at start-up. Header only: the program and the plug-in share it without
// linking each other.
class HtmlToPdf
{
public:
    // The page is this many points wide, and one CSS pixel of the document is one
    // point on it: the document is laid out this many CSS pixels wide.
    static constexpr double kPageWidthPoints = 800;

    using Done = std::function<void(const QByteArray &pdf)>;

    virtual ~HtmlToPdf() = default;
    // Starts making a one-page PDF, as tall as the content, of `html`. `done` is
    // called once, later and from the event loop, with the PDF or with empty data
    // when that failed. A new render abandons the one before (its `done` is never
    // called), and so does destroying the object.
    virtual void render(const QString &html, Done done) = 0;
};

// What the plug-in's root object offers: a new renderer for each export.
class HtmlToPdfFactory
{
public:
    virtual ~HtmlToPdfFactory() = default;
    virtual std::unique_ptr<HtmlToPdf> create() = 0;
    // Before the application ends, which takes the web engine down with it: runs the
    // event loop, the user's input left waiting, until no page of the engine prints
    // (a render abandoned while it printed prints on), for at most `bound`. False
    // when one still prints then: the engine's shutdown would end the process.
    virtual bool waitForPrintsToEnd(std::chrono::milliseconds bound) = 0;
};

#define HalveryHtmlToPdfFactory_iid "app.halvery.Halvery.HtmlToPdfFactory/1.1"
Q_DECLARE_INTERFACE(HtmlToPdfFactory, HalveryHtmlToPdfFactory_iid)
