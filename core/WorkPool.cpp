#include "core/WorkPool.h"

#include "platform/Processors.h"

#include <QCoreApplication>
#include <QThreadPool>

QThreadPool *workPool()
{
    static QThreadPool *const pool = [] {
        static QThreadPool threads;
        threads.setMaxThreadCount(platform::usableProcessorCount());
        return &threads;
    }();
    return pool;
}

QObject *mainThreadContext() { return QCoreApplication::instance(); }
