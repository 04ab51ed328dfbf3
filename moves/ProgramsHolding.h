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

// What `programs` write to a folder they hold, as the object of "holds" or "may hold":
// "what a program still writes to it" when one has a file there open or mapped, else
// what they hold says where they write ("what a program with its working folder in it
// writes there"). `certain`: a file is held, so the folder does hold it.
struct Writes
{
    QString what;
    bool certain = false;
};
Writes whatTheyWrite(const QList<Program> &programs);

// "it" or "them", as the programs number.
QString them(const QList<Program> &programs);

// The sentence telling that `programs`, holding what they hold in `place`, go on
// writing to `goesTo` and not to `notTo`, and what to do: quit them and compare the
// two (before emptying the Trash, with `beforeEmptyingTrash`). Empty for no programs.
QString whereWritesGo(const QList<Program> &programs, const QString &place, const QString &goesTo,
                      const QString &notTo, bool beforeEmptyingTrash);

} // namespace ProgramsHolding
