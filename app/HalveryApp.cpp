#include "app/HalveryApp.h"

#include "app/Appearance.h"
#include "app/LeftoverTemporaries.h"
#include "app/MenubarController.h"
#include "app/QmlModules.h"
#include "app/ReportPrintsAtQuit.h"
#include "app/ServiceSet.h"
#include "app/SingleInstance.h"
#include "app/StorageReportExporter.h"
#include "app/ui/Motion.h"
#include "core/CleanupHistoryStore.h"
#include "platform/ColorScheme.h"
#include "platform/DesktopApplication.h"
#include "platform/Paths.h"
#include "platform/ReduceMotion.h"
#include "platform/WindowActivation.h"

#include <QIcon>
#include <QMessageBox>
#include <QQmlApplicationEngine>
#include <QQuickWindow>

#include <cstdio>

HalveryApp::HalveryApp(int &argc, char **argv)
    : QApplication(argc, argv)
    , m_prompter([this]() -> QWindow * { return window(); })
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
    // The window goes first, then the services.
    m_engine.reset();
    m_menubar.reset();
    m_services.reset();
    // A launch from now on starts a copy of its own: this one has nothing left to show.
    m_instance.reset();
    // Before the application, and with it the web engine, goes.
    ReportPrintsAtQuit::waitForThemOrEnd(m_exitCode);
}

int HalveryApp::run()
{
    m_instance = std::make_unique<SingleInstance>(platform::applicationDataPath());
    if (!m_instance->claim()) {
        if (m_instance->activateRunning(platform::launchToken()))
            return 0;
        // Running in another session of the user's (or not answering): this copy
        // touches none of the user's data, and says why it does not open.
        tellAlreadyRunning();
        return 1;
    }
    connect(m_instance.get(), &SingleInstance::activationRequested, this, &HalveryApp::raiseWindow);
    // Only the holder of the lock knows that no copy of ours is writing its files.
    if (m_instance->holdsLock())
        LeftoverTemporaries::remove();

    platform::accessibility::readReduceMotion(this, [](bool reduce) { Motion::instance()->setReduceMotion(reduce); });
    ServiceOptions options;
    options.prompter = &m_prompter;
    m_services = std::make_unique<ServiceSet>(std::move(options));
    m_services->shared().exportReport = [this] { exportStorageReport(); };
    // A click on one of our notifications brings the window forward.
    connect(m_services->shared().notifications, &NotificationManager::activationRequested, this, &HalveryApp::raiseWindow);
    startStatusItem();
    openWindow();
    if (!window())
        return 1;
    m_exitCode = exec();
    return m_exitCode;
}

void HalveryApp::tellAlreadyRunning()
{
    const QString text = tr("Halvery is already running.");
    const QString detail = tr("It is open in another session of yours, or it did not answer. "
                              "Quit it there, then open Halvery again.");
    std::fprintf(stderr, "%s %s\n", qPrintable(text), qPrintable(detail));
    // Started from the desktop's launcher, nobody reads the error output.
    QMessageBox box(QMessageBox::Warning, applicationDisplayName(), text, QMessageBox::Ok);
    box.setTextFormat(Qt::PlainText);
    box.setInformativeText(detail);
    box.exec();
}

void HalveryApp::startStatusItem()
{
    const SharedServices &s = m_services->shared();
    MenubarController::Options options;
    options.openApp = [this] { raiseWindow(QString()); };
    m_menubar = std::make_unique<MenubarController>(*s.scanner, *s.settings, *s.autopilot, *s.maintenance,
                                                    std::move(options));
    m_menubar->start();
}

void HalveryApp::openWindow()
{
    // Menus and controls drawn from the palette, which follows the desktop's light or dark.
    m_colorScheme = std::make_unique<platform::ColorScheme>();
    m_appearance = std::make_unique<Appearance>(*m_colorScheme);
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

void HalveryApp::raiseWindow(const QString &token)
{
    platform::bringForward(window(), token);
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
