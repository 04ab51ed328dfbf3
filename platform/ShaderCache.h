#pragma once

#include <QProcessEnvironment>

namespace platform {

// Readies the GL driver's on-disk shader cache for a disk with no free byte. Call it
// before the application object exists: the driver reads its settings when the first
// GL context is made.
//
// Mesa's cache maps its `index` file shared and writes a key into it for each shader
// source it has not seen. Mesa 22 (Debian 12's) makes that file sparse, and on a full
// disk a key that lands on a page without a block kills the process with SIGBUS: at
// start-up when the window's shaders are new to the cache, or later when something is
// first shown. So the index gets all its blocks now, as newer Mesa gives them itself.
// Where that cannot be done (no room, a file system without fallocate), or no index
// is there yet and its disk is close to full, the driver's cache is switched off for
// this process. It is kept otherwise: Qt's own shader cache needs it (Mesa offers no
// program binary format without it), and with neither every start compiles every
// shader again.
//
// Programs started from this one inherit the switch on purpose: one that draws with
// the same driver on the same disk (the storage report's web renderer may) is kept
// from the same fault. A user's own MESA_SHADER_CACHE_DISABLE or
// MESA_GLSL_CACHE_DISABLE is left as it is.
void prepareShaderCache();

enum class DriverShaderCache { usersChoice, kept, switchedOff };

// What prepareShaderCache() decides for a process with `environment`, having given
// the index its blocks where it can; it switches nothing itself.
DriverShaderCache readyDriverShaderCache(const QProcessEnvironment &environment);

} // namespace platform
