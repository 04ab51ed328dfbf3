// The yardstick of bench_startup: a minimal Qt Quick window of the main window's
// size, which draws one empty frame. The start-up test runs it as another Qt Quick
// program of the user's.
#include <QGuiApplication>
#include <QQmlApplicationEngine>

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    QQmlApplicationEngine engine;
    engine.loadData("import QtQuick\nWindow { width: 980; height: 640; visible: true; color: \"white\" }\n");
    if (engine.rootObjects().isEmpty())
        return 1;
    return app.exec();
}
