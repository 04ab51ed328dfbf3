#include "FileHolder.h"
#include "RunningProgram.h"
#include "TestEnv.h"

#include "platform/ProgramsUsing.h"

#include <QDir>
#include <QtTest>

#include <sys/resource.h>

using namespace platform;
using Program = processes::Program;

namespace {

std::optional<Program> foundAmong(const QList<Program> &programs, qint64 pid)
{
    for (const auto &p : programs) {
        if (p.pid == pid)
            return p;
    }
    return std::nullopt;
}

// The most memory this process has held so far, in kibibytes.
long peakMemoryKiB()
{
    struct rusage usage;
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

} // namespace

class TestProgramsUsing : public QObject
{
    Q_OBJECT
private slots:
    // What keeps writing into a folder after it is moved, and what each program holds
    // there: a file open, a working folder, its program file, a file mapped. A folder
    // whose name merely begins like it is not it.
    void findsWhatUsesAFolder_data()
    {
        QTest::addColumn<QString>("workIn"); // relative to the home folder
        QTest::addColumn<QString>("script");
        QTest::addColumn<unsigned>("holds"); // 0: not found
        QTest::newRow("a file held open") << QString() << QStringLiteral("exec 3>>Big/sub/log.txt; exec sleep 30")
                                          << unsigned(Program::openFile);
        QTest::newRow("the working folder") << QStringLiteral("Big/sub") << QStringLiteral("exec sleep 30")
                                            << unsigned(Program::workingFolder);
        QTest::newRow("its program file") << QString() << QStringLiteral("exec Big/sleep 30")
                                          << unsigned(Program::executable);
        QTest::newRow("a folder named alike") << QStringLiteral("Big2") << QStringLiteral("exec 3<../Big2/x; exec sleep 30")
                                              << 0u;
        QTest::newRow("nothing of it") << QString() << QStringLiteral("exec sleep 30") << 0u;
    }

    void findsWhatUsesAFolder()
    {
        QFETCH(QString, workIn);
        QFETCH(QString, script);
        QFETCH(unsigned, holds);
        TestEnv env;
        const QString big = env.inHome(QStringLiteral("Big"));
        TestEnv::makeFile(big + QStringLiteral("/sub/log.txt"), 3, 'l');
        TestEnv::makeFile(env.inHome(QStringLiteral("Big2/x")), 3, 'x');
        QVERIFY(QFile::copy(QStringLiteral("/bin/sleep"), big + QStringLiteral("/sleep")));
        QVERIFY(QFile::setPermissions(big + QStringLiteral("/sleep"), QFile::ReadOwner | QFile::ExeOwner));
        RunningProgram program(workIn.isEmpty() ? env.home() : env.inHome(workIn), script);
        QVERIFY(program.becomes());
        const auto programs = processes::programsUsing(big);
        const auto found = foundAmong(programs, program.pid());
        QCOMPARE(found.has_value(), holds != 0);
        if (found) {
            QCOMPARE(found->holds, holds);
            QCOMPARE(found->shownName(), QStringLiteral("sleep"));
        }
    }

    // A file mapped in memory, written through or only read, holds the folder too,
    // whatever characters its path holds that the system writes escaped in the list of
    // mappings (a line break as \012).
    void findsAFileMapped_data()
    {
        QTest::addColumn<QString>("option");
        QTest::addColumn<QString>("folder");
        QTest::newRow("shared and writable") << QStringLiteral("--map-shared") << QStringLiteral("Big");
        QTest::newRow("read-only") << QStringLiteral("--map-private") << QStringLiteral("Big");
        QTest::newRow("a line break in the path") << QStringLiteral("--map-private") << QStringLiteral("Big\nTwo");
        QTest::newRow("a tab in the path") << QStringLiteral("--map-private") << QStringLiteral("Big\tTwo");
        QTest::newRow("a backslash in the path") << QStringLiteral("--map-private") << QStringLiteral("Big\\012");
        QTest::newRow("spaces in the path") << QStringLiteral("--map-private") << QStringLiteral("Big  Two ");
    }

    void findsAFileMapped()
    {
        QFETCH(QString, option);
        QFETCH(QString, folder);
        TestEnv env;
        const QString big = env.inHome(folder);
        TestEnv::makeFile(big + QStringLiteral("/data.bin"), 8192, 'd');
        FileHolder holder({option, big + QStringLiteral("/data.bin")});
        QVERIFY(holder.ready());
        const auto found = foundAmong(processes::programsUsing(big), holder.pid());
        QVERIFY(found);
        QCOMPARE(found->holds, unsigned(Program::mappedFile));
    }

    // A program chooses its own name: whatever it holds, it reaches the user with no
    // line break, tab, bidi control or invisible character of its own.
    void aProgramsNameCannotShapeOurText_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QString>("shown");
        const QString r(QChar(QChar::ReplacementCharacter));
        QTest::newRow("a line of its own") << QByteArray("x\nDone. Empty") << QStringLiteral("x") + r + QStringLiteral("Done. Empty");
        QTest::newRow("right-to-left override") << QByteArray("\xE2\x80\xAE" "evil") << r + QStringLiteral("evil");
        QTest::newRow("isolate and tab") << QByteArray("a\xE2\x81\xA6" "b\tc") << QStringLiteral("a") + r + QStringLiteral("b") + r + QStringLiteral("c");
        QTest::newRow("zero-width space") << QByteArray("zw\xE2\x80\x8B" "sp") << QStringLiteral("zw") + r + QStringLiteral("sp");
        QTest::newRow("plain") << QByteArray("vim") << QStringLiteral("vim");
    }

    void aProgramsNameCannotShapeOurText()
    {
        QFETCH(QByteArray, name);
        QFETCH(QString, shown);
        TestEnv env;
        const QString big = env.inHome(QStringLiteral("Big"));
        TestEnv::makeDir(big);
        FileHolder holder({QStringLiteral("--name"), QString::fromUtf8(name), QStringLiteral("--cwd"), big});
        QVERIFY(holder.ready());
        const auto found = foundAmong(processes::programsUsing(big), holder.pid());
        QVERIFY(found);
        QCOMPARE(found->name, shown);
        QCOMPARE(found->shownName(), shown);
    }

    // A program with tens of thousands of mappings of a long path is read through, not
    // held whole: the look stays small whatever the program maps.
    void manyMappingsAreReadInSmallPieces()
    {
        TestEnv env;
        const QString big = env.inHome(QStringLiteral("Big"));
        TestEnv::makeFile(big + QStringLiteral("/x"), 3, 'x');
        // A path of some 4000 bytes, outside the folder looked at: every line is read.
        QString deep = env.root();
        for (int i = 0; i < 19; ++i)
            deep += QLatin1Char('/') + QString(200, QLatin1Char('a' + i));
        TestEnv::makeFile(deep + QStringLiteral("/mapped"), 4096, 'm');
        FileHolder holder({QStringLiteral("--maps"), QStringLiteral("60000"), deep + QStringLiteral("/mapped")});
        QVERIFY(holder.ready());
        const long before = peakMemoryKiB();
        const auto programs = processes::programsUsing(big);
        QVERIFY(!foundAmong(programs, holder.pid()));
        // The whole text of those mappings is some 240 MB.
        QVERIFY2(peakMemoryKiB() - before < 32 * 1024,
                 qPrintable(QStringLiteral("peak grew by %1 KiB").arg(peakMemoryKiB() - before)));
    }
};

QTEST_GUILESS_MAIN(TestProgramsUsing)
#include "tst_programsusing.moc"
