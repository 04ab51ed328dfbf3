#pragma once

#include "app/DialogPrompter.h"
#include "app/SharedServices.h"

#include <QApplication>
#include <memory>
#include <vector>

class Appearance;
class QQmlApplicationEngine;
class QQuickWindow;
class SingleInstance;
namespace platform {
class ColorScheme;
}

// The application object: makes the long-lived services once, in dependency order,
// owns them until the process ends, hands them to the window as `App`, and opens the
// window. A second launch of the program only raises the running window.
class HalveryApp : public QApplication
{
    Q_OBJECT
public:
    HalveryApp(int &argc, char **argv);
    ~HalveryApp() override;

    // Runs the program; returns the exit code.
    int run();

    const SharedServices &services() const { return m_services; }

private:
    void createServices();
    void openWindow();
    // Brings the window forward for a second launch or a notification; `token` lets
    // it take the focus.
    void raiseWindow(const QString &token);
    QQuickWindow *window() const;

    // Makes a service that lives as long as the application.
    template <class T, class... Args>
    T *own(Args &&...args)
    {
        auto service = std::make_unique<T>(std::forward<Args>(args)...);
        T *raw = service.get();
        m_owned.push_back(std::move(service));
        return raw;
    }

    std::unique_ptr<SingleInstance> m_instance;
    std::unique_ptr<platform::ColorScheme> m_colorScheme;
    std::unique_ptr<Appearance> m_appearance;
    // Answers the drive-destination flow with dialogs; outlives the services.
    DialogPrompter m_prompter;
    // In the order they were made; released in reverse, after the window.
    std::vector<std::unique_ptr<QObject>> m_owned;
    SharedServices m_services{nullptr};
    std::unique_ptr<QQmlApplicationEngine> m_engine;
};
