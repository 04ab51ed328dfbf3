/*
 * Makes a new WebPdfRenderer on each create() call and hands the shutdown wait on to PrintingPage.
 */
#include "app/webpdf/WebPdfPlugin.h"

#include "app/webpdf/PrintingPage.h"
#include "app/webpdf/WebPdfRenderer.h"

std::unique_ptr<HtmlToPdf> WebPdfPlugin::create() { return std::make_unique<WebPdfRenderer>(); }

bool WebPdfPlugin::waitForPrintsToEnd(std::chrono::milliseconds bound) { return PrintingPage::waitForPrintsToEnd(bound); }
