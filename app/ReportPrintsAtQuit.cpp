#include "app/ReportPrintsAtQuit.h"

#include "app/PluginPdfRenderer.h"
#include "core/WorkPool.h"

#include <QThreadPool>
#include <cstdio>
#include <cstdlib>

namespace ReportPrintsAtQuit {

void waitForThemOrEnd(int exitCode)
{
    if (PluginPdfRenderer::waitForPrintsToEnd(kWait))
        return;
    // What the rest of the process's end would have done for the program: its output
    // written out and its background work finished.
    QThreadPool::globalInstance()->waitForDone();
    workPool()->waitForDone();
    std::fflush(nullptr);
    std::_Exit(exitCode);
}

} // namespace ReportPrintsAtQuit
