#include "TestEnv.h"

#include "app/HalveryApp.h"
#include "app/SingleInstance.h"
#include "platform/Paths.h"

#include <QtTest>
#include <memory>

// The application object itself. It needs to be the process's one application, so
// this test has its own main.
class TestHalveryApp : public QObject
{
    Q_OBJECT
public:
    explicit TestHalveryApp(HalveryApp &app)
        : m_app(app)
    {
    }

private slots:
    void secondLaunchRaisesTheRunningCopyAndMakesNoService()
    {
        // Another copy already holds this user's data folder.
        SingleInstance running(platform::applicationDataPath());
        QVERIFY(running.claim());
        QSignalSpy raised(&running, &SingleInstance::activationRequested);

        QCOMPARE(m_app.run(), 0);
        QTRY_COMPARE(raised.count(), 1);
        QVERIFY(!m_app.services());
    }

private:
    HalveryApp &m_app;
};

int main(int argc, char **argv)
{
    TestEnv env; // before the application: it reads HOME and the data folder
    HalveryApp app(argc, argv);
    TestHalveryApp test(app);
    return QTest::qExec(&test, argc, argv);
}

#include "tst_halveryapp.moc"
