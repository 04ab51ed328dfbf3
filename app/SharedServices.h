#pragma once

#include "app/OnboardingState.h"
#include "core/DiskForecast.h"
#include "core/DiskScanner.h"
#include "core/MaintenanceService.h"
#include "core/SettingsStore.h"
#include "finders/DevDeepClean.h"
#include "moves/ExternalDestinationStore.h"
#include "moves/ExternalDriveManager.h"
#include "smartscan/AutoCleanupScheduler.h"
#include "smartscan/NotificationManager.h"
#include "smartscan/SmartScanService.h"
#include "smartscan/StorageAutopilot.h"
#include "smartscan/SystemDataXRay.h"

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>
#include <functional>

class QQmlEngine;
class QJSEngine;

// A service made the first time someone asks for it.
template <class T>
struct LazyService
{
    std::function<T *()> make;
    T *get()
    {
        if (!instance && make)
            instance = make();
        return instance;
    }
    T *instance = nullptr;
};

// The shared services every screen takes what it needs from, seen in QML as the
// singleton `App` (`App.scanner.totalFree`, `App.settings.interfaceMode`). It only
// points at services; whoever fills it owns them: the application object for the
// real program, a test for its own set.
//
// A new service is one property line and one field here, plus the line in
// HalveryApp that makes it.
class SharedServices : public QObject
{
    Q_OBJECT
    QML_NAMED_ELEMENT(App)
    QML_SINGLETON
    Q_PROPERTY(DiskScanner *scanner MEMBER scanner CONSTANT)
    Q_PROPERTY(ExternalDriveManager *drives MEMBER drives CONSTANT)
    Q_PROPERTY(OnboardingState *onboarding MEMBER onboarding CONSTANT)
    Q_PROPERTY(SettingsStore *settings MEMBER settings CONSTANT)
    Q_PROPERTY(DiskForecast *forecast MEMBER forecast CONSTANT)
    Q_PROPERTY(NotificationManager *notifications MEMBER notifications CONSTANT)
    Q_PROPERTY(AutoCleanupScheduler *autoCleanup MEMBER autoCleanup CONSTANT)
    Q_PROPERTY(StorageAutopilot *autopilot MEMBER autopilot CONSTANT)
    Q_PROPERTY(SystemDataXRay *xray READ xrayService CONSTANT)
    Q_PROPERTY(DevDeepClean *devClean READ devCleanService CONSTANT)
    Q_PROPERTY(MaintenanceService *maintenance MEMBER maintenance CONSTANT)
    Q_PROPERTY(SmartScanService *smartScan MEMBER smartScan CONSTANT)
    Q_PROPERTY(ExternalDestinationStore *destinations MEMBER destinations CONSTANT)
public:
    // No default argument: QML must take the current set through create(), never
    // make an empty one of its own.
    explicit SharedServices(QObject *parent);

    DiskScanner *scanner = nullptr;
    ExternalDriveManager *drives = nullptr;
    OnboardingState *onboarding = nullptr;
    SettingsStore *settings = nullptr;
    DiskForecast *forecast = nullptr;
    NotificationManager *notifications = nullptr;
    AutoCleanupScheduler *autoCleanup = nullptr;
    StorageAutopilot *autopilot = nullptr;
    LazyService<SystemDataXRay> xray;
    LazyService<DevDeepClean> devClean;
    MaintenanceService *maintenance = nullptr;
    SmartScanService *smartScan = nullptr;
    ExternalDestinationStore *destinations = nullptr;

    SystemDataXRay *xrayService() { return xray.get(); }
    DevDeepClean *devCleanService() { return devClean.get(); }

    // Presents the welcome tour (the Help menu's "Show Welcome Tour").
    Q_INVOKABLE void showWelcomeTour();

    // The File menu's "Export Storage Report…": runs `exportReport`, which the
    // application object sets (and tests may set to a recorder).
    Q_INVOKABLE void exportStorageReport();
    std::function<void()> exportReport;

    // The set that QML engines made from now on receive as `App`.
    static void setCurrent(SharedServices *services);
    static SharedServices *current();
    static SharedServices *create(QQmlEngine *, QJSEngine *);

private:
    static QPointer<SharedServices> s_current;
};
