#include "app/ui/KeyboardNavigation.h"

#include <QCoreApplication>
#include <QJSEngine>
#include <QKeyEvent>

namespace {
bool isBareModifier(int key)
{
    switch (key) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Meta:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_CapsLock:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
        return true;
    default:
        return false;
    }
}
} // namespace

KeyboardNavigation::KeyboardNavigation()
{
    // Every key and button of the process passes here first; nothing is consumed.
    if (QCoreApplication *app = QCoreApplication::instance())
        app->installEventFilter(this);
}

KeyboardNavigation *KeyboardNavigation::instance()
{
    static KeyboardNavigation *navigation = new KeyboardNavigation; // lives for the process; shared by every engine
    return navigation;
}

KeyboardNavigation *KeyboardNavigation::create(QQmlEngine *, QJSEngine *)
{
    QJSEngine::setObjectOwnership(instance(), QJSEngine::CppOwnership);
    return instance();
}

bool KeyboardNavigation::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
        // An event reaches the window and then each item it is delivered to; the
        // first one decides, the rest change nothing.
        if (!isBareModifier(static_cast<QKeyEvent *>(event)->key()))
            setActive(true);
        break;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::TouchBegin:
        setActive(false);
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

void KeyboardNavigation::setActive(bool active)
{
    if (m_active == active)
        return;
    m_active = active;
    emit activeChanged();
}
