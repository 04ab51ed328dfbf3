#include "app/PluginPdfRenderer.h"

#include "platform/Paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QPluginLoader>
#include <QPointer>
#include <utility>

#if !defined(HALVERY_PLUGIN_FILE) || !defined(HALVERY_PLUGIN_FROM_PROGRAM) || !defined(HALVERY_BUILD_DIR) \
    || !defined(HALVERY_BUILD_PLUGIN_DIR)
#error "The plug-in's locations are set by the build"
#endif

PluginPdfRenderer::PluginPdfRenderer(QObject *parent)
    : PdfRenderer(parent)
{
}

PluginPdfRenderer::~PluginPdfRenderer() = default;

QStringList PluginPdfRenderer::pluginFiles(const QString &programFolder)
{
    const QString file = QStringLiteral(HALVERY_PLUGIN_FILE);
    // Relative to the program's folder, or absolute when the install named one.
    QStringList files{QDir::cleanPath(QDir(programFolder).filePath(QStringLiteral(HALVERY_PLUGIN_FROM_PROGRAM)
                                                                   + QLatin1Char('/') + file))};
    // The build folder is looked in only by what runs from it: an installed program
    // never loads code from wherever it happened to be built.
    const QString build = QFileInfo(QStringLiteral(HALVERY_BUILD_DIR)).canonicalFilePath();
    const QString folder = QFileInfo(programFolder).canonicalFilePath();
    if (platform::isSameOrInside(folder, build)) {
        const QString built = QDir::cleanPath(QStringLiteral(HALVERY_BUILD_PLUGIN_DIR) + QLatin1Char('/') + file);
        if (!files.contains(built))
            files << built;
    }
    return files;
}

namespace {

// Loaded once and never unloaded: the web engine cannot be taken down while the
// process lives. Main thread only.
HtmlToPdfFactory *loadedFactory = nullptr;
bool loadTried = false;

HtmlToPdfFactory *load()
{
    for (const QString &file : PluginPdfRenderer::pluginFiles(QCoreApplication::applicationDirPath())) {
        if (!QFileInfo(file).isFile())
            continue;
        auto *loader = new QPluginLoader(file);
        loader->setLoadHints(QLibrary::PreventUnloadHint);
        if (auto *factory = qobject_cast<HtmlToPdfFactory *>(loader->instance()))
            return factory;
        delete loader;
    }
    return nullptr;
}

} // namespace

HtmlToPdfFactory *PluginPdfRenderer::factory()
{
    if (!std::exchange(loadTried, true))
        loadedFactory = load();
    return loadedFactory;
}

bool PluginPdfRenderer::waitForPrintsToEnd(std::chrono::milliseconds bound)
{
    // A plug-in never loaded started no web engine, and is not loaded for this.
    return !loadedFactory || loadedFactory->waitForPrintsToEnd(bound);
}

void PluginPdfRenderer::render(const QString &html)
{
    if (!m_engine) {
        if (HtmlToPdfFactory *engines = factory())
            m_engine = engines->create();
    }
    if (!m_engine) {
        QMetaObject::invokeMethod(this, [this] { emit rendered({}); }, Qt::QueuedConnection);
        return;
    }
    const QPointer<PluginPdfRenderer> self(this);
    m_engine->render(html, [self](const QByteArray &pdf) {
        if (self)
            emit self->rendered(pdf);
    });
}
