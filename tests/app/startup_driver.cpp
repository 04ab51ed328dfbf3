// The program as main() starts it, for the start-up test. Every alert it shows is
// written to standard output, its text and then its details, and answered as a user
// would, so that the test reads what the user would and sees the program go on.
#include "app/HalveryApp.h"
#include "platform/DesktopApplication.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QTimer>

#include <cstdio>

int main(int argc, char **argv)
{
    platform::captureLaunchToken();
    HalveryApp app(argc, argv);
    QTimer watch;
    watch.setInterval(50);
    QObject::connect(&watch, &QTimer::timeout, [] {
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            auto *box = qobject_cast<QMessageBox *>(widget);
            if (!box || !box->isVisible() || box->buttons().isEmpty())
                continue;
            std::printf("alert: %s\n%s\n", qPrintable(box->text()), qPrintable(box->informativeText()));
            std::fflush(stdout);
            box->buttons().constFirst()->click();
        }
    });
    watch.start();
    return app.run();
}
