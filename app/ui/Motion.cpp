/*
 * Keeps one process-wide reduce-motion flag in a never-deleted object that every QML engine
 * receives as its singleton.
 */
#include "app/ui/Motion.h"

#include <QJSEngine>

Motion *Motion::instance()
{
    static Motion *motion = new Motion; // lives for the process; shared by every engine
    return motion;
}

Motion *Motion::create(QQmlEngine *, QJSEngine *)
{
    // C++ ownership stops a QML engine from deleting the shared object when that engine goes.
    QJSEngine::setObjectOwnership(instance(), QJSEngine::CppOwnership);
    return instance();
}

void Motion::setReduceMotion(bool on)
{
    if (m_reduceMotion == on)
        return;
    m_reduceMotion = on;
    emit reduceMotionChanged();
}
