#include "platform/Processors.h"

#include <QThread>

namespace platform {

// Qt counts the CPUs in the process's affinity mask on Linux, and answers 1 when it
// cannot tell.
int usableProcessorCount() { return QThread::idealThreadCount(); }

} // namespace platform
