/*
 * A process-wide singleton watches every event delivered in the application and restarts a
 * single-shot timer on input. The timer's timeout clears recent, the next input sets it again, and
 * setRecent emits recentChanged only when the value really changes.
 */
#include "app/ui/UserActivity.h"

#include <QCoreApplication>
#include <QEvent>
#include <QJSEngine>

UserActivity *UserActivity::instance()
{
    static UserActivity *activity = new UserActivity; // lives for the process; shared by every engine
    return activity;
}

UserActivity *UserActivity::create(QQmlEngine *, QJSEngine *)
{
    QJSEngine::setObjectOwnership(instance(), QJSEngine::CppOwnership);
    return instance();
}

UserActivity::UserActivity()
{
    m_rest.setSingleShot(true);
    m_rest.setInterval(kDefaultRestAfterMs);
    connect(&m_rest, &QTimer::timeout, this, [this] { setRecent(false); });
    // Started here so an idle program rests after the default 30 s even if no input ever comes.
    m_rest.start();
    // Input is only seen if the application object exists when the singleton is first made.
    if (QCoreApplication *app = QCoreApplication::instance())
        app->installEventFilter(this);
}

void UserActivity::setRestAfterMs(int ms)
{
    m_rest.setInterval(ms);
    touched();
}

void UserActivity::touched()
{
    m_rest.start();
    setRecent(true);
}

void UserActivity::setRecent(bool recent)
{
    if (m_recent == recent)
        return;
    m_recent = recent;
    emit recentChanged();
}

bool UserActivity::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::MouseButtonPress:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::TouchBegin:
    case QEvent::TabletPress:
        // Every event goes to several objects in turn; restarting a timer is cheap.
        touched();
        break;
    default:
        break;
    }
    // The event is only observed, never consumed: its normal delivery goes on.
    return QObject::eventFilter(watched, event);
}
