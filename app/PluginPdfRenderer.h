#pragma once

#include "app/HtmlToPdf.h"
#include "app/PdfRenderer.h"

#include <QStringList>
#include <chrono>
#include <memory>

// The report's renderer as the program sees it: the web-engine renderer of the
// plug-in, loaded on the first render (the program does not link the web engine,
// so it starts without loading it). When the plug-in cannot be loaded, each render
// answers with empty data, which the export reports as a failed PDF.
class PluginPdfRenderer final : public PdfRenderer
{
    Q_OBJECT
public:
    explicit PluginPdfRenderer(QObject *parent = nullptr);
    ~PluginPdfRenderer() override;

    void render(const QString &html) override;

    // The plug-in files to try, in order, for a program in `programFolder`: the
    // one installed beside it (lib/halvery under the same prefix), then, for a
    // program (or test) that runs from inside the build folder, the one built there.
    static QStringList pluginFiles(const QString &programFolder);
    // The plug-in's renderer factory, loaded once per process from the first of
    // pluginFiles() that loads; null when none does.
    static HtmlToPdfFactory *factory();
    // Before the application ends: waits, at most `bound`, until no page of the
    // plug-in's web engine prints (see HtmlToPdfFactory). True when none does, or
    // when the plug-in was never loaded.
    static bool waitForPrintsToEnd(std::chrono::milliseconds bound);

private:
    std::unique_ptr<HtmlToPdf> m_engine;
};
