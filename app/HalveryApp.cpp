#include "app/HalveryApp.h"

#include "app/MenubarController.h"
#include "app/QmlModules.h"
#include "app/ServiceSet.h"
#include "app/SingleInstance.h"
#include "app/StorageReportExporter.h"
#include "app/ui/Motion.h"
#include "core/CleanupHistoryStore.h"
#include "platform/Paths.h"
#include "platform/ReduceMotion.h"

#include <QQmlApplicationEngine>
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
    // The window goes first, then the services.
    m_engine.reset();
    m_menubar.reset();
    m_services.reset();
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
    ServiceOptions options;
    options.prompter = &m_prompter;
    m_services = std::make_unique<ServiceSet>(std::move(options));
    m_services->shared().exportReport = [this] { exportStorageReport(); };
    startStatusItem();
    openWindow();
    if (!window())
        return 1;
    return exec();
}

void HalveryApp::startStatusItem()
{
    const SharedServices &s = m_services->shared();
    MenubarController::Options options;
    options.openApp = [this] { raiseWindow(); };
    m_menubar = std::make_unique<MenubarController>(*s.scanner, *s.settings, *s.autopilot, *s.maintenance,
                                                    std::move(options));
    m_menubar->start();
}

void HalveryApp::openWindow()
{
    m_engine = std::make_unique<QQmlApplicationEngine>();
    setUpQmlEngine(*m_engine);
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
    if (m_exportingReport || !m_services)
        return;
    m_exportingReport = true;
    runStorageReportExport(StorageReportInput::gather(*m_services->shared().scanner, CleanupHistoryStore::shared().entries()));
}

QCoro::Task<void> HalveryApp::runStorageReportExport(StorageReportInput input)
{
    StorageReportExporter exporter(m_prompter);
    QCoro::Task<ReportOutcome> exporting = exporter.exportReport(std::move(input));
    co_await exporting;
    m_exportingReport = false;
}
