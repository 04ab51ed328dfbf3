#include "PrivateBus.h"
#include "TestEnv.h"

#include "app/SingleInstance.h"

#include <QFile>
#include <QSysInfo>
#include <QtConcurrent>
#include <QtTest>

namespace {
QDBusConnection noBus()
{
    return QDBusConnection::connectToBus(QString::fromLatin1(PrivateBus::nowhere()), QStringLiteral("no-bus"));
}
} // namespace

// One running copy; a second launch asks the first to come forward. On a session
// bus the copies meet by the application's name, elsewhere by a lock file in the
// data folder; a full or read-only disk never keeps the first copy from starting.
class TestSingleInstance : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { qputenv("DBUS_SESSION_BUS_ADDRESS", PrivateBus::nowhere()); }

    void onABusTheSecondCopyRaisesTheFirstWithItsToken()
    {
        TestEnv env;
        PrivateBus bus;
        QVERIFY(bus.isRunning());
        const QString folder = env.dataHome() + QStringLiteral("/app.halvery.Halvery");
        SingleInstance first(folder, bus.connect(QStringLiteral("first")));
        QVERIFY(first.claim());
        QCOMPARE(first.guard(), SingleInstance::Guard::busName);
        // The name needs no disk: no lock file was written.
        QVERIFY(!QFile::exists(folder + QStringLiteral("/halvery.lock")));
        QSignalSpy raised(&first, &SingleInstance::activationRequested);

        // The second copy's blocking call is answered by this thread: make it elsewhere.
        QDBusConnection secondBus = bus.connect(QStringLiteral("second"));
        SingleInstance second(folder, secondBus);
        QVERIFY(!second.claim());
        QFuture<bool> asked = QtConcurrent::run([&second] { return second.activateRunning(QStringLiteral("tok-2")); });
        QTRY_COMPARE(raised.count(), 1);
        QCOMPARE(raised.at(0).at(0).toString(), QStringLiteral("tok-2"));
        QTRY_VERIFY(asked.isFinished());
        QVERIFY(asked.result());
    }

    void onABusTheDataFolderDoesNotMatter()
    {
        // Whatever the folder, one name per session: a copy with an unwritable
        // folder still finds the running one.
        TestEnv env;
        PrivateBus bus;
        QVERIFY(bus.isRunning());
        SingleInstance first(env.root() + QStringLiteral("/one"), bus.connect(QStringLiteral("first")));
        SingleInstance second(QStringLiteral("/proc/halvery-cannot-exist"), bus.connect(QStringLiteral("second")));
        QVERIFY(first.claim());
        QVERIFY(!second.claim());
    }

    void withoutABusTheSecondCopyRaisesTheFirst()
    {
        TestEnv env;
        const QString folder = env.dataHome() + QStringLiteral("/app.halvery.Halvery");
        SingleInstance first(folder, noBus());
        QVERIFY(first.claim());
        QCOMPARE(first.guard(), SingleInstance::Guard::lockFile);
        QSignalSpy raised(&first, &SingleInstance::activationRequested);

        SingleInstance second(folder, noBus());
        QVERIFY(!second.claim());
        QVERIFY(second.activateRunning(QStringLiteral("tok-x11")));
        QTRY_COMPARE(raised.count(), 1);
        QCOMPARE(raised.at(0).at(0).toString(), QStringLiteral("tok-x11"));

        // And without a token.
        SingleInstance third(folder, noBus());
        QVERIFY(third.activateRunning(QString()));
        QTRY_COMPARE(raised.count(), 2);
        QCOMPARE(raised.at(1).at(0).toString(), QString());
    }

    void copiesWithOtherFoldersDoNotMeet()
    {
        TestEnv env;
        SingleInstance a(env.root() + QStringLiteral("/one"), noBus());
        SingleInstance b(env.root() + QStringLiteral("/two"), noBus());
        QVERIFY(a.claim());
        QVERIFY(b.claim());
        QVERIFY(a.serverName() != b.serverName());
    }

    void folderIsFreeAgainWhenTheFirstEnds()
    {
        TestEnv env;
        const QString folder = env.root() + QStringLiteral("/data");
        {
            SingleInstance first(folder, noBus());
            QVERIFY(first.claim());
        }
        SingleInstance next(folder, noBus());
        QVERIFY(next.claim());
        QSignalSpy raised(&next, &SingleInstance::activationRequested);
        SingleInstance later(folder, noBus());
        QVERIFY(!later.claim());
        QVERIFY(later.activateRunning(QString()));
        QTRY_COMPARE(raised.count(), 1);
    }

    void lockOfADeadProcessIsTakenOver()
    {
        TestEnv env;
        const QString folder = env.root() + QStringLiteral("/data");
        QDir().mkpath(folder);
        // A lock left by a process that no longer runs (no process has this id).
        QFile lock(folder + QStringLiteral("/halvery.lock"));
        QVERIFY(lock.open(QIODevice::WriteOnly));
        lock.write("2147483646\nhalvery\n" + QSysInfo::machineHostName().toUtf8() + "\n");
        lock.close();
        SingleInstance copy(folder, noBus());
        QVERIFY(copy.claim());
    }

    // A lock that cannot be written is no sign of another copy.
    void unwritableLockDoesNotStopTheStart()
    {
        TestEnv env;
        // Root writes anywhere, but nobody makes a folder inside a file.
        const QString file = env.root() + QStringLiteral("/plain-file");
        TestEnv::makeFile(file, 10);
        SingleInstance copy(file + QStringLiteral("/app.halvery.Halvery"), noBus());
        QVERIFY(copy.claim());
        QCOMPARE(copy.guard(), SingleInstance::Guard::none);
        QVERIFY(!copy.activateRunning(QString(), 200)); // and it does not pretend another copy runs
    }

    void noAnswerWithoutARunningCopy()
    {
        TestEnv env;
        SingleInstance lone(env.root() + QStringLiteral("/data"), noBus());
        QVERIFY(!lone.activateRunning(QString(), 200));
    }
};

QTEST_GUILESS_MAIN(TestSingleInstance)
#include "tst_singleinstance.moc"
