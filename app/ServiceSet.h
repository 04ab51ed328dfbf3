#pragma once

#include "app/SharedServices.h"
#include "finders/DevDeepClean.h"
#include "smartscan/AutoCleanupScheduler.h"
#include "smartscan/StorageAutopilot.h"
#include "smartscan/SystemDataXRay.h"

#include <QStringList>
#include <memory>
#include <vector>

class DestinationPrompter;
class FileOperations;
namespace platform {
class NotificationCenter;
class Workspace;
}

// What differs between the program's services and a test's: the defaults are the
// program's. Tests pass fakes here rather than through process-wide hooks.
struct ServiceOptions
{
    QString home;                                                      // empty: the user's home folder
    bool startTimers = true;                                           // autopilot and schedule check by themselves
    std::shared_ptr<platform::NotificationCenter> notificationCenter;  // null: the desktop's
    DestinationPrompter *prompter = nullptr;                           // answers the drive-permission flow
    QString tmutilPath;                                                // empty: the utility's usual path
    MaintenanceService::PurgeableReader purgeableBytes;                // null: the volume's own figures
    SystemDataXRay::Options xray;
    DevDeepClean::Tools devTools;
    // The services a screen makes for itself.
    QStringList applicationFolders;                                    // empty: the usual application folders
    QStringList searchRoots;                                           // empty: the usual search roots
    std::shared_ptr<FileOperations> fileOperations;                    // null: the real file system
    platform::Workspace *workspace = nullptr;                          // null: the desktop's file browser
    ExternalDriveManager::Enumerator driveEnumerator;                  // null: the mounted volumes
    MoveRun::Mover mover;                                              // null: the folder mover
    std::chrono::milliseconds settingsRetryInterval = SettingsSaver::kRetryInterval; // a change the disk refused, tried again
};

// Makes the long-lived services once, each after the ones it is given, owns them,
// and presents them as the `App` that every QML engine made afterwards receives.
// The program and the screen tests both build their services here.
class ServiceSet
{
public:
    explicit ServiceSet(ServiceOptions options = {});
    ~ServiceSet();
    ServiceSet(const ServiceSet &) = delete;
    ServiceSet &operator=(const ServiceSet &) = delete;

    SharedServices &shared() { return m_shared; }
    const ServiceOptions &options() const { return m_options; }

private:
    template <class T, class... Args>
    T *own(Args &&...args)
    {
        auto service = std::make_unique<T>(std::forward<Args>(args)...);
        T *raw = service.get();
        m_owned.push_back(std::move(service));
        return raw;
    }

    ServiceOptions m_options;
    // In the order they were made; released in reverse.
    std::vector<std::unique_ptr<QObject>> m_owned;
    SharedServices m_shared{nullptr};
};
