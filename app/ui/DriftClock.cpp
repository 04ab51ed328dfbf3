#include "app/ui/DriftClock.h"

#include <algorithm>

DriftClock::DriftClock(QObject *parent)
    : QObject(parent)
{
    m_timer.setInterval(125);
    // Coarse timers may be late by 5 %: invisible in a slow drift, and cheaper.
    m_timer.setTimerType(Qt::CoarseTimer);
    connect(&m_timer, &QTimer::timeout, this, &DriftClock::tick);
}

void DriftClock::setRunning(bool running)
{
    if (running == m_timer.isActive())
        return;
    if (running) {
        m_since.start();
        m_timer.start();
    } else {
        m_timer.stop();
    }
    emit runningChanged();
}

void DriftClock::setInterval(int ms)
{
    ms = std::max(ms, 1);
    if (ms == m_timer.interval())
        return;
    m_timer.setInterval(ms);
    emit intervalChanged();
}

void DriftClock::setSeconds(double seconds)
{
    if (seconds == m_seconds)
        return;
    m_seconds = seconds;
    emit secondsChanged();
}

void DriftClock::tick()
{
    // The time that really passed, so a busy moment does not slow the motion; but
    // never more than a few ticks' worth, so a stall does not make it jump.
    const qint64 ms = std::min<qint64>(m_since.restart(), 4 * qint64(m_timer.interval()));
    setSeconds(m_seconds + ms / 1000.0);
}
