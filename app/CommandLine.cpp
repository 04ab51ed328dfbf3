#include "app/CommandLine.h"

#include <QCommandLineParser>
#include <QFile>

#ifndef HALVERY_VERSION
#error "HALVERY_VERSION is set by the build"
#endif

namespace {
// The toolkit's options that take a value, and those that stand alone. They are
// accepted here (and hidden from the help) because the application object reads
// them; naming them is what lets every other unknown option be refused.
const char *const kToolkitOptionsWithValue[] = {
    "platform", "platformpluginpath", "platformtheme", "plugin", "qmljsdebugger", "qwindowgeometry",
    "qwindowicon", "qwindowtitle", "session", "style", "stylesheet", "display", "geometry", "name", "title",
};
const char *const kToolkitFlags[] = {"reverse", "widgetcount", "nograb", "dograb", "sync"};
} // namespace

CommandLine::Result CommandLine::parse(const QStringList &arguments)
{
    const QString program = QStringLiteral("halvery");
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Halvery shows how full your disk is, explains what fills it, "
                                                    "and frees space safely."));
    // Qt's own options are written with one dash: -platform offscreen.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    // Not addHelpOption(): its --help-all would promise the toolkit's options.
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Displays help on commandline options."));
    parser.addOption(help);
    const QCommandLineOption version = parser.addVersionOption();
    for (const char *name : kToolkitOptionsWithValue) {
        QCommandLineOption option(QString::fromLatin1(name), QString(), QStringLiteral("value"));
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }
    for (const char *name : kToolkitFlags) {
        QCommandLineOption option(QString::fromLatin1(name));
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }

    QStringList args = arguments;
    if (args.isEmpty())
        args << program;

    // The parser names the program after the application object, which does not
    // exist yet: the first line is written here.
    auto usage = [&parser, &program] {
        const QString text = parser.helpText();
        return QStringLiteral("Usage: %1 [options]").arg(program) + text.mid(text.indexOf(QLatin1Char('\n')));
    };
    if (!parser.parse(args))
        return {Action::error, parser.errorText() + QStringLiteral("\n\n") + usage()};
    if (parser.isSet(help))
        return {Action::help, usage()};
    if (parser.isSet(version))
        return {Action::version, QStringLiteral("Halvery ") + QStringLiteral(HALVERY_VERSION) + QLatin1Char('\n')};
    if (!parser.positionalArguments().isEmpty())
        return {Action::error,
                QStringLiteral("Unexpected argument '%1'.\n\n").arg(parser.positionalArguments().constFirst()) + usage()};
    return {};
}

QStringList CommandLine::fromArgv(int argc, char **argv)
{
    QStringList list;
    for (int i = 0; i < argc; ++i)
        list << QFile::decodeName(argv[i]);
    return list;
}
