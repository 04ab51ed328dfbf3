#pragma once

#include "app/MoveRun.h"
#include "app/EasyCleanRun.h"
#include "app/OnboardingState.h"
#include "app/ServiceKeeper.h"
#include "core/CleanupService.h"
#include "core/DiskForecast.h"
#include "core/DiskScanner.h"
#include "core/MaintenanceService.h"
#include "core/SettingsSaver.h"
#include "core/SettingsStore.h"
#include "finders/AppStorageScanner.h"
#include "finders/DevDeepClean.h"
#include "finders/DuplicateFinder.h"
#include "finders/UniversalSearchService.h"
#include "moves/ExternalDestinationStore.h"
#include "moves/ExternalDriveManager.h"
#include "moves/OffloadScanner.h"
#include "moves/SymlinkInventory.h"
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
class MoveRuns;
struct ServiceOptions;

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
// singleton `App` (`App.scanner.totalFree`, `App.settings.interfaceMode`). Only a
// screen's root reads `App`; what it shows below it hands on as properties.
// It only points at the shared services; `ServiceSet` makes and owns them.
//
// It also makes the services a screen owns for its own life (`newCleanupService`,
// …): give the screen's root as `owner`; the service stays until the screen is gone
// and its work has finished.
class SharedServices : public QObject
{
    Q_OBJECT
    QML_NAMED_ELEMENT(App)
    QML_SINGLETON
    Q_PROPERTY(DiskScanner *scanner MEMBER scanner CONSTANT)
    Q_PROPERTY(ExternalDriveManager *drives MEMBER drives CONSTANT)
    Q_PROPERTY(OnboardingState *onboarding MEMBER onboarding CONSTANT)
    Q_PROPERTY(SettingsStore *settings MEMBER settings CONSTANT)
    // Whether every change to the settings is on disk, and why not.
    Q_PROPERTY(SettingsSaver *settingsSaver MEMBER settingsSaver CONSTANT)
    Q_PROPERTY(DiskForecast *forecast MEMBER forecast CONSTANT)
    Q_PROPERTY(NotificationManager *notifications MEMBER notifications CONSTANT)
    Q_PROPERTY(AutoCleanupScheduler *autoCleanup MEMBER autoCleanup CONSTANT)
    Q_PROPERTY(StorageAutopilot *autopilot MEMBER autopilot CONSTANT)
    Q_PROPERTY(SystemDataXRay *xray READ xrayService CONSTANT)
    Q_PROPERTY(DevDeepClean *devClean READ devCleanService CONSTANT)
    Q_PROPERTY(MaintenanceService *maintenance MEMBER maintenance CONSTANT)
    Q_PROPERTY(SmartScanService *smartScan MEMBER smartScan CONSTANT)
    Q_PROPERTY(ExternalDestinationStore *destinations MEMBER destinations CONSTANT)
    Q_PROPERTY(CleanupHistoryStore *history READ history CONSTANT)
    // The easy screen's one-button run.
    Q_PROPERTY(EasyCleanRun *easyClean MEMBER easyClean CONSTANT)
    // The user's home folder, for showing paths as "~/…".
    Q_PROPERTY(QString homePath READ homePath CONSTANT)
public:
    // No default argument: QML must take the current set through create(), never
    // make an empty one of its own.
    explicit SharedServices(QObject *parent);

    DiskScanner *scanner = nullptr;
    ExternalDriveManager *drives = nullptr;
    OnboardingState *onboarding = nullptr;
    SettingsStore *settings = nullptr;
    SettingsSaver *settingsSaver = nullptr;
    DiskForecast *forecast = nullptr;
    NotificationManager *notifications = nullptr;
    AutoCleanupScheduler *autoCleanup = nullptr;
    StorageAutopilot *autopilot = nullptr;
    LazyService<SystemDataXRay> xray;
    LazyService<DevDeepClean> devClean;
    MaintenanceService *maintenance = nullptr;
    SmartScanService *smartScan = nullptr;
    ExternalDestinationStore *destinations = nullptr;
    EasyCleanRun *easyClean = nullptr;
    // How the per-screen services are made (set by ServiceSet).
    const ServiceOptions *options = nullptr;

    SystemDataXRay *xrayService() { return xray.get(); }
    DevDeepClean *devCleanService() { return devClean.get(); }
    static CleanupHistoryStore *history();
    QString homePath() const;

    // Presents the welcome tour (the Help menu's "Show Welcome Tour").
    Q_INVOKABLE void showWelcomeTour();
    // Shows the item selected in the file browser, without checking that it exists.
    Q_INVOKABLE void reveal(const QString &path);
    // The same for a path as the file system's bytes (what the finders give as
    // `rawPath`): a name that is not UTF-8 is shown as it is on disk.
    Q_INVOKABLE void revealRaw(const QByteArray &rawPath);

    // Services a screen owns for its own life.
    Q_INVOKABLE CleanupService *newCleanupService(QObject *owner);
    Q_INVOKABLE AppStorageScanner *newAppStorageScanner(QObject *owner);
    Q_INVOKABLE DuplicateFinder *newDuplicateFinder(QObject *owner);
    Q_INVOKABLE UniversalSearchService *newSearchService(QObject *owner);
    Q_INVOKABLE SymlinkInventory *newSymlinkInventory(QObject *owner);
    Q_INVOKABLE OffloadScanner *newOffloadScanner(QObject *owner);

    // The move of one item to an external drive that a move sheet shows: the one
    // running for that item, else a new one. It lasts while it runs or `owner` holds it.
    Q_INVOKABLE MoveRun *moveRun(const QString &itemPath, double itemBytes, QObject *owner);
    MoveRuns &moveRuns();
    // Lets go of every move (the services they use are about to go).
    void endMoves();

    ServiceKeeper &keeper() { return m_keeper; }
    // The File menu's "Export Storage Report…": runs `exportReport`, which the
    // application object sets (and tests may set to a recorder).
    Q_INVOKABLE void exportStorageReport();
    std::function<void()> exportReport;

    // The set that QML engines made from now on receive as `App`.
    static void setCurrent(SharedServices *services);
    static SharedServices *current();
    static SharedServices *create(QQmlEngine *, QJSEngine *);

private:
    // The file browser: the options' own, else the desktop's.
    platform::Workspace &workspace() const;

    ServiceKeeper m_keeper;
    MoveRuns *m_moveRuns = nullptr;
    static QPointer<SharedServices> s_current;
};
