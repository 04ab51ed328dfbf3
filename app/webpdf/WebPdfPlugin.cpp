#include "app/webpdf/WebPdfPlugin.h"

#include "app/webpdf/WebPdfRenderer.h"

std::unique_ptr<HtmlToPdf> WebPdfPlugin::create() { return std::make_unique<WebPdfRenderer>(); }
