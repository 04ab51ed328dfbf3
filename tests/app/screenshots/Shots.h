#pragma once

#include "ScreenHarness.h"

#include <QString>
#include <functional>

// `make screenshots`: every file in this folder adds its pictures with SHOTS(name),
// a function that shows screens in harnesses of its own and writes them with shoot().
// Show each screen with realistic data: a full list, an empty one, work running, a
// failure.
//
//     SHOTS(devClean) { ScreenHarness h; prepareWindow(h, "advanced"); …; return shoot(h, folder, "dev-clean.png"); }

using ShotFunction = std::function<bool(const QString &folder)>;

struct ShotRegistrar
{
    ShotRegistrar(const char *name, ShotFunction take);
};

#define SHOTS(name)                                                                                                    \
    static bool name(const QString &folder);                                                                           \
    static const ShotRegistrar name##Registrar(#name, name);                                                           \
    static bool name(const QString &folder)

// Writes the harness's window to <folder>/<file> and says so.
bool shoot(ScreenHarness &h, const QString &folder, const QString &file);
// The same with the desktop's palette dark for the picture (and light again after).
bool shootDark(ScreenHarness &h, const QString &folder, const QString &file);
// The same, then once more on a dark desktop as <name>-dark.png.
bool shootLightAndDark(ScreenHarness &h, const QString &folder, const QString &file);
// A disk of 994.66 GB with 412.3 GB free, a user who has seen the tour, and the
// window in the given form ("advanced" or "simple").
void prepareWindow(ScreenHarness &h, const QString &mode);
