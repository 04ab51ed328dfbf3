#include "app/ServiceSet.h"

#include "platform/Paths.h"
#include "platform/Workspace.h"

ServiceSet::ServiceSet(ServiceOptions options)
    : m_options(std::move(options))
{
    if (m_options.home.isEmpty())
        m_options.home = platform::homePath();
    auto &s = m_shared;
    s.options = &m_options;
    // First made, last gone: it writes what any other service left waiting.
    s.settingsSaver = own<SettingsSaver>(m_options.settingsRetryInterval);
    s.scanner = own<DiskScanner>(); // reads the volume figures at once
    s.drives = own<ExternalDriveManager>(m_options.driveEnumerator);
    s.onboarding = own<OnboardingState>();
    s.settings = own<SettingsStore>(); // reads every setting back
    s.forecast = own<DiskForecast>(QString::fromLatin1(DiskForecast::kDefaultKey), DiskForecast::kDefaultMaxSamples);
    s.notifications = own<NotificationManager>(m_options.notificationCenter);
    s.destinations = own<ExternalDestinationStore>(ExternalDestinationStore::defaultStorageKey, m_options.prompter,
                                                   m_options.fileOperations);

    AutoCleanupScheduler::Options scheduler;
    scheduler.startOnCreation = m_options.startTimers; // checks at once, then every 600 s
    s.autoCleanup = own<AutoCleanupScheduler>(*s.settings, *s.notifications, scheduler);
    StorageAutopilot::Options autopilot;
    autopilot.tmutilPath = m_options.tmutilPath;
    autopilot.monitorOnCreation = m_options.startTimers; // checks at once, then every 300 s
    s.autopilot = own<StorageAutopilot>(*s.settings, *s.notifications, autopilot);

    s.maintenance = m_options.tmutilPath.isEmpty() ? own<MaintenanceService>() : own<MaintenanceService>(m_options.tmutilPath);
    s.maintenance->setPurgeableReader(m_options.purgeableBytes);
    s.smartScan = own<SmartScanService>(s.scanner, s.drives, s.forecast, s.destinations);
    if (!m_options.tmutilPath.isEmpty())
        s.smartScan->setMaintenanceToolForTesting(m_options.tmutilPath);
    s.easyClean = own<EasyCleanRun>(*s.scanner, *s.smartScan, *s.maintenance,
                                    m_options.workspace ? *m_options.workspace : platform::Workspace::standard());

    // Made when first asked for, each with the home folder.
    s.xray.make = [this] {
        SystemDataXRay::Options xray = m_options.xray;
        if (xray.tmutilPath.isEmpty())
            xray.tmutilPath = m_options.tmutilPath;
        if (!xray.workspace)
            xray.workspace = m_options.workspace;
        return own<SystemDataXRay>(m_options.home, xray);
    };
    s.devClean.make = [this] { return own<DevDeepClean>(m_options.home, m_options.devTools); };
    SharedServices::setCurrent(&m_shared);
}

ServiceSet::~ServiceSet()
{
    if (SharedServices::current() == &m_shared)
        SharedServices::setCurrent(nullptr);
    // Screen-owned services and moves first: they may watch the shared ones.
    qDeleteAll(m_shared.keeper().children());
    m_shared.endMoves();
    while (!m_owned.empty())
        m_owned.pop_back();
}
