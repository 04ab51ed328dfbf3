#pragma once

#include <chrono>

// The end of the process while a storage report's web page may still be printing: an
// export stopped while its page printed leaves the page printing on. QtWebEngine 6.4
// ends the process (SIGTRAP) when its shutdown, which comes with the application's,
// destroys a page in the middle of printing to PDF; stopping the page, or ending its
// renderer process, ends the process as well, so only the print's own end is safe.
namespace ReportPrintsAtQuit {

// How long the program waits, once quit, for such a print to end.
inline constexpr std::chrono::milliseconds kWait{10'000};

// Waits for such prints, at most kWait. Should one still print then, ends the process
// here with `exitCode`, without the web engine's shutdown, once the work left on the
// program's thread pools is done (as the normal end of the process waits for it).
// Call it once the program's own objects are gone, before the application object goes.
void waitForThemOrEnd(int exitCode);

} // namespace ReportPrintsAtQuit
