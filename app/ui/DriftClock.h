#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

// A clock for slow, continuous motion that only needs a few frames a second: it
// counts the seconds it has run and ticks every `interval` milliseconds while
// `running`. Unlike a QML animation or Timer it does not keep the scene graph's
// animation driver going, so between two ticks the window draws nothing. Stopped,
// it keeps its time: the motion rests where it is and goes on from there.
//
//     DriftClock { id: clock; interval: 125; running: shown }
//     x: 30 * Math.sin(clock.seconds)
class DriftClock : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool running READ running WRITE setRunning NOTIFY runningChanged)
    Q_PROPERTY(int interval READ interval WRITE setInterval NOTIFY intervalChanged)
    Q_PROPERTY(double seconds READ seconds WRITE setSeconds NOTIFY secondsChanged)
public:
    explicit DriftClock(QObject *parent = nullptr);

    bool running() const { return m_timer.isActive(); }
    void setRunning(bool running);
    int interval() const { return m_timer.interval(); }
    void setInterval(int ms);
    double seconds() const { return m_seconds; }
    void setSeconds(double seconds);

signals:
    void runningChanged();
    void intervalChanged();
    void secondsChanged();

private:
    void tick();

    QTimer m_timer;
    QElapsedTimer m_since; // since the last tick
    double m_seconds = 0;
};
