#include "PrivateBus.h"
#include "TestEnv.h"

#include "app/HalveryApp.h"
#include "app/SingleInstance.h"
#include "platform/Paths.h"

#include <QIcon>
#include <QtConcurrent>
#include <QtTest>
#include <memory>

// The application object itself. It needs to be the process's one application, so
// this test has its own main.
class TestHalveryApp : public QObject
{
    Q_OBJECT
public:
    TestHalveryApp(HalveryApp &app, PrivateBus &bus)
        : m_app(app)
        , m_bus(bus)
    {
    }

private slots:
    // How the desktop knows the program: its id (which names the launcher, the icon
    // and the bus name), its version and its window icon, the brand mark.
    void identity()
    {
        QCOMPARE(QGuiApplication::desktopFileName(), QStringLiteral("app.halvery.Halvery"));
        QCOMPARE(QCoreApplication::applicationVersion(), QStringLiteral(HALVERY_VERSION));
        const QImage icon = QGuiApplication::windowIcon().pixmap(64).toImage();
        QVERIFY2(!icon.isNull(), "the window icon needs the SVG icon plug-in (libqt6svg6)");
        const QColor tile = icon.pixelColor(icon.width() / 5, icon.height() / 5);
        QVERIFY(tile.blue() > 200 && tile.red() < 130); // the indigo corner of the tile
    }

    void secondLaunchRaisesTheRunningCopyAndMakesNoService()
    {
        QVERIFY(m_bus.isRunning());
        // Another copy already holds the application's name on this session's bus.
        SingleInstance running(platform::applicationDataPath(), m_bus.connect(QStringLiteral("running")));
        QVERIFY(running.claim());
        QSignalSpy raised(&running, &SingleInstance::activationRequested);

        // run() asks with a blocking call that this thread must answer: run it elsewhere.
        qputenv("XDG_ACTIVATION_TOKEN", "launch-token");
        QFuture<int> exit = QtConcurrent::run([this] { return m_app.run(); });
        QTRY_COMPARE(raised.count(), 1);
        QCOMPARE(raised.at(0).at(0).toString(), QStringLiteral("launch-token"));
        QTRY_VERIFY(exit.isFinished());
        QCOMPARE(exit.result(), 0);
        QVERIFY(!m_app.services());
    }

private:
    HalveryApp &m_app;
    PrivateBus &m_bus;
};

int main(int argc, char **argv)
{
    TestEnv env; // before the application: it reads HOME and the data folder
    PrivateBus bus;
    bus.exportAsSessionBus(); // the application uses the session bus
    HalveryApp app(argc, argv);
    TestHalveryApp test(app, bus);
    return QTest::qExec(&test, argc, argv);
}

#include "tst_halveryapp.moc"
