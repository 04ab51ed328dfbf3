#include "platform/WebRendering.h"

#include <QCoreApplication>
#include <unistd.h>

namespace platform {

void prepareWebRendering()
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    // Chromium's sandbox cannot run as root; only then is it switched off.
    if (::geteuid() == 0)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
}

} // namespace platform
