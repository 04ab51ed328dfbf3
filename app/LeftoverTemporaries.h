#pragma once

#include <QStringList>

// The program's own files written whole through a temporary file renamed over them
// (the history, the moves journal, the settings): a process ended between the two
// steps leaves its temporary file for good, up to the size of the file, on a disk that
// may be full.
namespace LeftoverTemporaries {

// Removes those left in the program's folders; gives their paths. Call it only while
// this copy holds the lock that keeps one copy per home: without it, another copy's
// write may be under way.
QStringList remove();

} // namespace LeftoverTemporaries
