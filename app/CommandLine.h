#pragma once

#include <QString>
#include <QStringList>

// The program's command line: `--help` and `--version`, nothing else of its own.
// Read before the application object exists, so that both answer without a
// display. The toolkit's own options (-platform, -style, …) are let through for
// the application object to take.
class CommandLine
{
public:
    enum class Action {
        run,     // start the program
        help,    // print `text` to standard output, exit 0
        version, // print `text` to standard output, exit 0
        error    // print `text` to standard error, exit with `exitCode()`
    };

    struct Result
    {
        Action action = Action::run;
        QString text;
        int exitCode() const { return action == Action::error ? 2 : 0; }
    };

    // `arguments` as main() received them, the program's name first.
    static Result parse(const QStringList &arguments);
    static QStringList fromArgv(int argc, char **argv);
};
