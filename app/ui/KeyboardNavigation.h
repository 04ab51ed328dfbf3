#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

// Whether the user is working the window from the keyboard: on after a key press
// (a bare modifier aside), off after a mouse button or a touch. Focus rings show
// only while it is on, so a click never leaves a ring that reads as a selection,
// while Tab, the arrows and the other keys bring it back at once.
class KeyboardNavigation : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool active READ active NOTIFY activeChanged)
public:
    static KeyboardNavigation *instance();
    static KeyboardNavigation *create(QQmlEngine *, QJSEngine *);

    bool active() const { return m_active; }

signals:
    void activeChanged();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    KeyboardNavigation();
    void setActive(bool active);

    bool m_active = false;
};
