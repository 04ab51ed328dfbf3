/*
 * Starts the program: any command other than run is answered by printing its text and returning
 * its exit code, and otherwise web rendering and the shader cache are prepared before the
 * application is built and run.
 */
#include "app/CommandLine.h"
#include "app/HalveryApp.h"
#include "platform/DesktopApplication.h"
#include "platform/ShaderCache.h"
#include "platform/WebRendering.h"

#include <cstdio>

int main(int argc, char **argv)
{
    // Before anything else: the toolkit clears the launcher's token once it starts.
    platform::captureLaunchToken();
    const CommandLine::Result command = CommandLine::parse(CommandLine::fromArgv(argc, argv));
    if (command.action != CommandLine::Action::run) {
        // Errors go to standard error, every other answer to standard output.
        std::fputs(command.text.toLocal8Bit().constData(),
                   command.action == CommandLine::Action::error ? stderr : stdout);
        return command.exitCode();
    }
    platform::prepareWebRendering();
    platform::prepareShaderCache();
    HalveryApp app(argc, argv);
    return app.run();
}
