#pragma once

#include "app/DialogPrompter.h"
#include "app/StorageReportInput.h"

#include <QApplication>
#include <memory>

class Appearance;
class MenubarController;
class QQmlApplicationEngine;
class QQuickWindow;
class ServiceSet;
class SingleInstance;
namespace platform {
class ColorScheme;
}

// The application object: makes the long-lived services once, in dependency order,
// owns them until the process ends, hands them to the window as `App`, and opens the
// window. A second launch of the program only raises the running window; one that
// cannot reach it (another session of the user's) says it runs, and ends.
class HalveryApp : public QApplication
{
    Q_OBJECT
public:
    HalveryApp(int &argc, char **argv);
    ~HalveryApp() override;

    // Runs the program; returns the exit code.
    int run();

    // Saves the storage report of the scanner's figures and the history as they
    // stand; a second start while one export runs does nothing.
    void exportStorageReport();

    // The services, once the application has made them.
    const ServiceSet *services() const { return m_services.get(); }

private:
    // Says that another copy runs where this launch cannot bring it forward.
    void tellAlreadyRunning();
    void startStatusItem();
    void openWindow();
    // Brings the window forward for a second launch or a notification; `token` lets
    // it take the focus.
    void raiseWindow(const QString &token);
    QQuickWindow *window() const;
    QCoro::Task<void> runStorageReportExport(StorageReportInput input);

    std::unique_ptr<SingleInstance> m_instance;
    std::unique_ptr<platform::ColorScheme> m_colorScheme;
    std::unique_ptr<Appearance> m_appearance;
    // Answers the drive-destination flow and the report export with dialogs that
    // belong to the window; outlives the services.
    DialogPrompter m_prompter;
    std::unique_ptr<ServiceSet> m_services;
    // The status item; made after the services it shows, gone before them.
    std::unique_ptr<MenubarController> m_menubar;
    std::unique_ptr<QQmlApplicationEngine> m_engine;
    bool m_exportingReport = false;
    int m_exitCode = 0; // what run() answered
};
