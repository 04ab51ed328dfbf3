#include "app/SharedServices.h"

#include <QJSEngine>
#include <QQmlEngine>

QPointer<SharedServices> SharedServices::s_current;

SharedServices::SharedServices(QObject *parent)
    : QObject(parent)
{
}

void SharedServices::showWelcomeTour()
{
    if (onboarding)
        onboarding->setShowing(true);
}

void SharedServices::exportStorageReport()
{
    if (exportReport)
        exportReport();
}

void SharedServices::setCurrent(SharedServices *services) { s_current = services; }

SharedServices *SharedServices::current() { return s_current; }

SharedServices *SharedServices::create(QQmlEngine *, QJSEngine *)
{
    Q_ASSERT_X(s_current, "App", "the shared services must be set before QML is loaded");
    // The owner keeps it; the engine must never delete it.
    QJSEngine::setObjectOwnership(s_current, QJSEngine::CppOwnership);
    return s_current;
}
