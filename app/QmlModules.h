#pragma once

// Makes the program's QML modules (compiled in as static plugins) known to every
// QML engine of the process. Call before the first engine loads a screen.
void registerQmlModules();
