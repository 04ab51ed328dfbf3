#include "core/WorkPool.h"

#include <QCoreApplication>
#include <QThreadPool>

QThreadPool *workPool()
{
    static QThreadPool pool;
    return &pool;
}

QObject *mainThreadContext() { return QCoreApplication::instance(); }
