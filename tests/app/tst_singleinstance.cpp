#include "TestEnv.h"

#include "app/SingleInstance.h"

#include <QFile>
#include <QSysInfo>
#include <QtTest>

// One running copy per data folder; a second launch asks the first to come forward.
class TestSingleInstance : public QObject
{
    Q_OBJECT
private slots:
    void secondCopyRaisesTheFirst()
    {
        TestEnv env;
        const QString folder = env.dataHome() + QStringLiteral("/app.halvery.Halvery");
        SingleInstance first(folder);
        QVERIFY(first.claim());
        QSignalSpy raised(&first, &SingleInstance::activationRequested);

        SingleInstance second(folder);
        QVERIFY(!second.claim());
        QVERIFY(second.activateRunning());
        QTRY_COMPARE(raised.count(), 1);
    }

    void copiesWithOtherFoldersDoNotMeet()
    {
        TestEnv env;
        SingleInstance a(env.root() + QStringLiteral("/one"));
        SingleInstance b(env.root() + QStringLiteral("/two"));
        QVERIFY(a.claim());
        QVERIFY(b.claim());
        QVERIFY(a.serverName() != b.serverName());
    }

    void folderIsFreeAgainWhenTheFirstEnds()
    {
        TestEnv env;
        const QString folder = env.root() + QStringLiteral("/data");
        {
            SingleInstance first(folder);
            QVERIFY(first.claim());
        }
        SingleInstance next(folder);
        QVERIFY(next.claim());
        QSignalSpy raised(&next, &SingleInstance::activationRequested);
        SingleInstance later(folder);
        QVERIFY(!later.claim());
        QVERIFY(later.activateRunning());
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
        SingleInstance copy(folder);
        QVERIFY(copy.claim());
    }

    void noAnswerWithoutARunningCopy()
    {
        TestEnv env;
        SingleInstance lone(env.root() + QStringLiteral("/data"));
        QVERIFY(!lone.activateRunning(200));
    }
};

QTEST_GUILESS_MAIN(TestSingleInstance)
#include "tst_singleinstance.moc"
