#pragma once

#include "app/HtmlToPdf.h"
#include "app/PdfRenderer.h"

#include <QStringList>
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

private:
    std::unique_ptr<HtmlToPdf> m_engine;
};
