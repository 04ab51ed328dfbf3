#pragma once

#include "app/HtmlToPdf.h"

#include <QObject>

// The plug-in's root object: makes the web-engine renderers. The program loads the
// plug-in, and with it the web engine, only when the first report is exported.
class WebPdfPlugin final : public QObject, public HtmlToPdfFactory
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID HalveryHtmlToPdfFactory_iid)
    Q_INTERFACES(HtmlToPdfFactory)
public:
    std::unique_ptr<HtmlToPdf> create() override;
    bool waitForPrintsToEnd(std::chrono::milliseconds bound) override;
};
