#pragma once

namespace platform {

// Readies the process for off-screen web rendering (the storage report). Call it
// before the application object exists, although the web engine itself is loaded
// only with the report's renderer, on the first export: the engine shares OpenGL
// contexts with the windows, which can only be asked for then, and its renderer
// processes refuse to start as root unless their sandbox is switched off (as under
// CI).
void prepareWebRendering();

} // namespace platform
