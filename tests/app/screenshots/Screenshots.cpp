// Writes the pictures that every SHOTS() in this folder takes: `make screenshots`.

#include "Shots.h"
#include "TestEnv.h"

#include "app/Appearance.h"
#include "platform/UserDefaults.h"

#include <QApplication>
#include <QDir>
#include <cstdio>

namespace {
// One entry of the run list: the name that SHOTS() turns into a string, used for filtering and in
// the failure line, and the function that takes the pictures.
struct Registered
{
    const char *name;
    ShotFunction take;
};
// A function-local static, so registrars in other files can append to it during static
// initialisation whatever order those files are initialised in.
QList<Registered> &registry()
{
    static QList<Registered> shots;
    return shots;
}
} // namespace

// Each SHOTS() expansion builds one of these at static initialisation, so main() runs the shots in
// the order they were registered.
ShotRegistrar::ShotRegistrar(const char *name, ShotFunction take) { registry().append({name, std::move(take)}); }

bool shoot(ScreenHarness &h, const QString &folder, const QString &file)
{
    const QString path = QDir(folder).filePath(file);
    const bool ok = h.saveScreenshot(path);
    std::printf("%s %s\n", ok ? "wrote" : "FAILED", qPrintable(path));
    return ok;
}

bool shootDark(ScreenHarness &h, const QString &folder, const QString &file)
{
    // The palette in use is kept and put back afterwards, so the shots that follow are light
    // again; each settle lets the screen repaint in the new palette.
    const QPalette found = QGuiApplication::palette();
    QGuiApplication::setPalette(Appearance::darkPalette());
    h.settle();
    const bool ok = shoot(h, folder, file);
    QGuiApplication::setPalette(found);
    h.settle();
    return ok;
}

bool shootLightAndDark(ScreenHarness &h, const QString &folder, const QString &file)
{
    const bool light = shoot(h, folder, file);
    // shootDark is the left operand, so the dark picture is taken even when the light one failed;
    // "grid.png" gives "grid-dark.png".
    return shootDark(h, folder, QString(file).replace(QLatin1String(".png"), QLatin1String("-dark.png"))) && light;
}

void prepareWindow(ScreenHarness &h, const QString &mode)
{
    platform::UserDefaults::standard().setBool(QStringLiteral("HalveryOnboardingCompletedV1"), true);
    h.setVolume(994'662'584'320, 412'300'000'000);
    h.settings().setInterfaceMode(mode);
}

int main(int argc, char **argv)
{
    TestEnv env;
    QApplication app(argc, argv);
    // Without arguments the pictures go to "screenshots" under the working directory.
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("screenshots");
    // A second argument takes only the shots whose name contains it.
    const QString only = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();
    QDir().mkpath(folder);
    bool ok = true;
    for (const Registered &shot : std::as_const(registry())) {
        // A case-insensitive match on the name, so "settings" runs both settingsScreen and
        // settingsFocusRings.
        if (!only.isEmpty() && !QString::fromLatin1(shot.name).contains(only, Qt::CaseInsensitive))
            continue;
        // A failing shot does not stop the rest; any failure makes the exit code 1.
        if (!shot.take(folder)) {
            std::printf("FAILED %s\n", shot.name);
            ok = false;
        }
    }
    return ok ? 0 : 1;
}
