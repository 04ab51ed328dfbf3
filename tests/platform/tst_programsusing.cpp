#include "RunningProgram.h"
#include "TestEnv.h"

#include "platform/ProgramsUsing.h"

#include <QtTest>

using namespace platform;

namespace {

bool foundAmong(const QList<processes::Program> &programs, qint64 pid)
{
    for (const auto &p : programs) {
        if (p.pid == pid)
            return true;
    }
    return false;
}

} // namespace

class TestProgramsUsing : public QObject
{
    Q_OBJECT
private slots:
    // What keeps writing into a folder after it is moved: a file held open, a working
    // folder, a file mapped. A folder whose name merely begins like it is not it.
    void findsWhatUsesAFolder_data()
    {
        QTest::addColumn<QString>("workIn");  // relative to the home folder
        QTest::addColumn<QString>("script");
        QTest::addColumn<bool>("found");
        QTest::newRow("a file held open") << QString() << QStringLiteral("exec 3>>Big/sub/log.txt; exec sleep 30") << true;
        QTest::newRow("the working folder") << QStringLiteral("Big/sub") << QStringLiteral("exec sleep 30") << true;
        QTest::newRow("a file mapped, by its program") << QString() << QStringLiteral("exec Big/sleep 30") << true;
        QTest::newRow("a folder named alike") << QStringLiteral("Big2") << QStringLiteral("exec 3<../Big2/x; exec sleep 30")
                                              << false;
        QTest::newRow("nothing of it") << QString() << QStringLiteral("exec sleep 30") << false;
    }

    void findsWhatUsesAFolder()
    {
        QFETCH(QString, workIn);
        QFETCH(QString, script);
        QFETCH(bool, found);
        TestEnv env;
        const QString big = env.inHome(QStringLiteral("Big"));
        TestEnv::makeFile(big + QStringLiteral("/sub/log.txt"), 3, 'l');
        TestEnv::makeFile(env.inHome(QStringLiteral("Big2/x")), 3, 'x');
        QVERIFY(QFile::copy(QStringLiteral("/bin/sleep"), big + QStringLiteral("/sleep")));
        QVERIFY(QFile::setPermissions(big + QStringLiteral("/sleep"), QFile::ReadOwner | QFile::ExeOwner));
        RunningProgram program(workIn.isEmpty() ? env.home() : env.inHome(workIn), script);
        QVERIFY(program.becomes());
        const auto programs = processes::programsUsing(big);
        QCOMPARE(foundAmong(programs, program.pid()), found);
        if (found)
            QCOMPARE(processes::namesOf(programs), QStringList{QStringLiteral("sleep")});
    }
};

QTEST_GUILESS_MAIN(TestProgramsUsing)
#include "tst_programsusing.moc"
