#include "app/HalveryApp.h"

#include "app/QmlModules.h"
#include "app/SingleInstance.h"
#include "app/StorageReportExporter.h"
#include "app/ui/Motion.h"
#include "app/ui/SymbolTable.h"
#include "core/CleanupHistoryStore.h"
#include "platform/Paths.h"
#include "platform/ReduceMotion.h"

#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QQuickWindow>

HalveryApp::HalveryApp(int &argc, char **argv)
    : QApplication(argc, argv)
{
    setOrganizationName(QStringLiteral("Halvery"));
    setApplicationName(QStringLiteral("Halvery"));
    setApplicationDisplayName(QStringLiteral("Halvery"));
    setDesktopFileName(QString::fromLatin1(platform::kApplicationIdentifier));
    setApplicationVersion(QStringLiteral(HALVERY_VERSION));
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
        m_instance->activateRunning();
        return 0;
    }
    connect(m_instance.get(), &SingleInstance::activationRequested, this, &HalveryApp::raiseWindow);

    platform::accessibility::readReduceMotion(this, [](bool reduce) { Motion::instance()->setReduceMotion(reduce); });
    createServices();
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
    s.exportReport = [this] { exportStorageReport(); };
    SharedServices::setCurrent(&m_services);
}

void HalveryApp::openWindow()
{
    registerQmlModules();
    SymbolTable::fontFamily();
    QQuickStyle::setStyle(QStringLiteral("Basic"));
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

void HalveryApp::raiseWindow()
{
    if (QQuickWindow *w = window()) {
        if (w->visibility() == QWindow::Minimized || !w->isVisible())
            w->showNormal();
        w->raise();
        w->requestActivate();
    }
}

void HalveryApp::exportStorageReport()
{
    if (m_exportingReport || !m_services.scanner)
        return;
    m_exportingReport = true;
    runStorageReportExport(StorageReportInput::gather(*m_services.scanner, CleanupHistoryStore::shared().entries()));
}

QCoro::Task<void> HalveryApp::runStorageReportExport(StorageReportInput input)
{
    StorageReportExporter exporter(m_prompter);
    QCoro::Task<ReportOutcome> exporting = exporter.exportReport(std::move(input));
    co_await exporting;
    m_exportingReport = false;
}
