#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

// The desktop's reduce-motion accessibility setting, as every moving block of the
// interface reads it. One process-wide value: the application asks the desktop once
// at start-up; tests switch it on so that animations finish at once.
class Motion : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool reduceMotion READ reduceMotion NOTIFY reduceMotionChanged)
public:
    static Motion *instance();
    static Motion *create(QQmlEngine *, QJSEngine *);

    bool reduceMotion() const { return m_reduceMotion; }
    void setReduceMotion(bool on);

signals:
    void reduceMotionChanged();

private:
    Motion() = default;
    bool m_reduceMotion = false;
};
