#include "core/WorkPool.h"

#include <QThreadPool>

QThreadPool *workPool()
{
    static QThreadPool pool;
    return &pool;
}
