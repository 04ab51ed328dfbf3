/*
 * Checks CommandLine::parse against a table of argument lists. Each row gives the arguments after
 * the program path, the action expected, and how the result's text must begin. parse() also ties
 * the exit code to the action: 2 for an error and 0 for everything else. A separate test reads the
 * help text to check that it names the program's own flags and none of the toolkit's.
 */
#include "app/CommandLine.h"

#include <QtTest>

using Action = CommandLine::Action;

// The program's own options, and the toolkit's that it lets through.
class TestCommandLine : public QObject
{
    Q_OBJECT
private slots:
    void parse_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("action");
        QTest::addColumn<QString>("textStart");
        // An empty textStart means the result's text must itself be empty, not merely start with
        // an empty string.
        QTest::newRow("nothing") << QStringList() << int(Action::run) << "";
        QTest::newRow("--help") << QStringList{"--help"} << int(Action::help) << "Usage: halvery [options]\n";
        QTest::newRow("-h") << QStringList{"-h"} << int(Action::help) << "Usage: halvery [options]\n";
        QTest::newRow("--version") << QStringList{"--version"} << int(Action::version) << "Halvery " HALVERY_VERSION "\n";
        QTest::newRow("-v") << QStringList{"-v"} << int(Action::version) << "Halvery ";
        // "--version" comes first here and help is still chosen, so help does not depend on being
        // the first flag seen.
        QTest::newRow("help wins over the rest") << QStringList{"--version", "--help"} << int(Action::help) << "Usage:";
        QTest::newRow("unknown long") << QStringList{"--frobnicate"} << int(Action::error)
                                      << "Unknown option 'frobnicate'.\n\nUsage: halvery [options]\n";
        QTest::newRow("unknown short") << QStringList{"-x"} << int(Action::error) << "Unknown option 'x'.";
        QTest::newRow("help-all is not offered") << QStringList{"--help-all"} << int(Action::error) << "Unknown option";
        QTest::newRow("a file") << QStringList{"notes.txt"} << int(Action::error)
                                << "Unexpected argument 'notes.txt'.\n\nUsage:";
        // Toolkit options such as -platform with its value, --style= and -reverse lead to a plain
        // run with no text. A toolkit option that lacks its value is an error.
        QTest::newRow("toolkit: -platform") << QStringList{"-platform", "offscreen"} << int(Action::run) << "";
        QTest::newRow("toolkit: --style=") << QStringList{"--style=Fusion"} << int(Action::run) << "";
        QTest::newRow("toolkit: -reverse") << QStringList{"-reverse"} << int(Action::run) << "";
        QTest::newRow("toolkit option without its value") << QStringList{"-platform"} << int(Action::error)
                                                          << "Missing value after '-platform'.";
    }
    void parse()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, action);
        QFETCH(QString, textStart);
        // The list passed in is shaped like argv: the first element is the executable path, and
        // the arguments under test follow it.
        const CommandLine::Result result = CommandLine::parse(QStringList{"/opt/bin/halvery"} + arguments);
        QCOMPARE(int(result.action), action);
        // Only a prefix is compared, so a row can check the start of a long help text. On failure
        // the whole text is printed.
        QVERIFY2(textStart.isEmpty() ? result.text.isEmpty() : result.text.startsWith(textStart),
                 qPrintable(result.text));
        // Help and version exit with 0 like a run; only an error gives 2.
        QCOMPARE(result.exitCode(), result.action == Action::error ? 2 : 0);
    }

    void helpNamesTheOptionsAndHidesTheToolkits()
    {
        const QString help = CommandLine::parse({"halvery", "--help"}).text;
        QVERIFY(help.contains(QStringLiteral("--help")));
        QVERIFY(help.contains(QStringLiteral("--version")));
        QVERIFY(!help.contains(QStringLiteral("platform")));
        QVERIFY(!help.contains(QStringLiteral("<executable_name>")));
    }
};

QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_commandline.moc"
