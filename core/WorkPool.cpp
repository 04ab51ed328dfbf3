#include "core/WorkPool.h"

#include <QCoreApplication>
#include <QThreadPool>

QThreadPool *workPool()
{
    // A new pool starts as many threads as QThread::idealThreadCount(), which is what
    // platform::usableProcessorCount() answers.
    static QThreadPool pool;
    return &pool;
}

QObject *mainThreadContext() { return QCoreApplication::instance(); }
