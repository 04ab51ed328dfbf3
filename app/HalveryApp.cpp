#include "app/HalveryApp.h"

#include "app/Appearance.h"
#include "app/QmlModules.h"
#include "app/SingleInstance.h"
#include "app/ui/Motion.h"
#include "app/ui/SymbolTable.h"
#include "platform/ColorScheme.h"
#include "platform/DesktopApplication.h"
#include "platform/Paths.h"
#include "platform/ReduceMotion.h"
#include "platform/WindowActivation.h"

#include <QIcon>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QQuickWindow>

#include <cstdio>

HalveryApp::HalveryApp(int &argc, char **argv)
    : QApplication(argc, argv)
{
    setOrganizationName(QStringLiteral("Halvery"));
    setApplicationName(QStringLiteral("Halvery"));
    setApplicationDisplayName(QStringLiteral("Halvery"));
    setApplicationVersion(QStringLiteral(HALVERY_VERSION));
    setDesktopFileName(QString::fromLatin1(platform::kApplicationIdentifier));
    setWindowIcon(QIcon(QStringLiteral(":/icons/app.halvery.Halvery.svg")));
}

HalveryApp::~HalveryApp()
{
    // The window goes first, then the services in the reverse order of their making.
    m_engine.reset();
    SharedServices::setCurrent(nullptr);
    while (!m_owned.empty())
        m_owned.pop_back();
}

int HalveryApp::run()
{
    m_instance = std::make_unique<SingleInstance>(platform::applicationDataPath());
    if (!m_instance->claim()) {
        if (m_instance->activateRunning(platform::launchToken()))
            return 0;
        std::fputs("Halvery is already running but did not answer.\n", stderr);
        return 1;
    }
    connect(m_instance.get(), &SingleInstance::activationRequested, this, &HalveryApp::raiseWindow);

    platform::accessibility::readReduceMotion(this, [](bool reduce) { Motion::instance()->setReduceMotion(reduce); });
    createServices();
    // A click on one of our notifications brings the window forward.
    connect(m_services.notifications, &NotificationManager::activationRequested, this, &HalveryApp::raiseWindow);
    openWindow();
    if (!window())
        return 1;
    return exec();
}

void HalveryApp::createServices()
{
    // Each service is made once, after the ones it is given, and owned until exit.
    auto &s = m_services;
    s.scanner = own<DiskScanner>(); // reads the volume figures at once
    s.drives = own<ExternalDriveManager>();
    s.onboarding = own<OnboardingState>();
    s.settings = own<SettingsStore>(); // reads every setting back
    s.forecast = own<DiskForecast>(QString::fromLatin1(DiskForecast::kDefaultKey), DiskForecast::kDefaultMaxSamples);
    s.notifications = own<NotificationManager>();
    s.destinations = own<ExternalDestinationStore>(ExternalDestinationStore::defaultStorageKey, &m_prompter);
    s.autoCleanup = own<AutoCleanupScheduler>(*s.settings, *s.notifications); // checks at once, then every 600 s
    s.autopilot = own<StorageAutopilot>(*s.settings, *s.notifications);       // checks at once, then every 300 s
    s.maintenance = own<MaintenanceService>();
    s.smartScan = own<SmartScanService>(s.scanner, s.drives, s.forecast, s.destinations);
    // Made when first asked for, each with the home folder.
    s.xray.make = [this] { return own<SystemDataXRay>(platform::homePath()); };
    s.devClean.make = [this] { return own<DevDeepClean>(platform::homePath()); };
    SharedServices::setCurrent(&m_services);
}

void HalveryApp::openWindow()
{
    registerQmlModules();
    SymbolTable::fontFamily();
    // Menus and controls drawn from the palette, which follows the desktop's light or dark.
    m_colorScheme = std::make_unique<platform::ColorScheme>();
    m_appearance = std::make_unique<Appearance>(*m_colorScheme);
    QQuickStyle::setStyle(QString::fromLatin1(Appearance::kControlsStyle));
    m_engine = std::make_unique<QQmlApplicationEngine>();
    m_engine->addImportPath(QStringLiteral("qrc:/"));
    m_engine->load(QUrl(QStringLiteral("qrc:/Halvery/Main.qml")));
}

QQuickWindow *HalveryApp::window() const
{
    if (!m_engine || m_engine->rootObjects().isEmpty())
        return nullptr;
    return qobject_cast<QQuickWindow *>(m_engine->rootObjects().constFirst());
}

void HalveryApp::raiseWindow(const QString &token)
{
    platform::bringForward(window(), token);
}
