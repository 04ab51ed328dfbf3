#pragma once

#include "platform/ProgramsUsing.h"

#include <QList>
#include <QString>

// How the user is told which programs still hold something in a folder, and what they
// hold: "“bash” has its working folder in the original, and “vim” has files in it
// open". A program has files open, a working folder or a mapping there, never just
// "files open" when it holds only its working folder.
namespace ProgramsHolding {

using Program = platform::processes::Program;

// The clause naming `programs` and what each holds in `place` ("the original"), the
// first naming the place and the others "it". Programs of one name are named once,
// with their number ("2 programs named “bash” have their working folders in it");
// past four names, how many more programs. Empty for no programs.
QString clause(const QList<Program> &programs, const QString &place);

// Whether the clause speaks of a single program ("it") rather than several ("they").
bool isOne(const QList<Program> &programs);

// "it" or "them", "it writes" or "they write", as the programs number.
QString them(const QList<Program> &programs);
QString theyWrite(const QList<Program> &programs);

} // namespace ProgramsHolding
