#pragma once

class QQmlEngine;

// Makes the program's QML modules (compiled in as static plugins) known to every
// QML engine of the process. Call before the first engine loads a screen.
void registerQmlModules();

// Readies an engine to load the program's screens: the modules, the icon font, the
// controls' style, the import path and network access that stays on the computer. The program and the screen tests both use it.
void setUpQmlEngine(QQmlEngine &engine);
