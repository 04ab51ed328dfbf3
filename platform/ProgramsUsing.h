#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace platform::processes {

// A running program, as the system names it, and what it holds under a path.
struct Program
{
    // What the program holds there; several may be set.
    enum Hold : unsigned {
        openFile = 1u << 0,       // a file open
        workingFolder = 1u << 1,  // its working folder
        rootFolder = 1u << 2,     // its root folder
        executable = 1u << 3,     // the program file it runs
        mappedFile = 1u << 4,     // a file mapped in memory
        // A file open for writing (or mapped shared and writable), as the kernel tells
        // it without saying who: such a program has no pid and no name here.
        openForWriting = 1u << 5,
    };

    qint64 pid = 0;   // 0 for a program the system does not name
    QString name;     // its command name ("bash"), fit to stand in a sentence (see inlineText)
    unsigned holds = 0;

    // A program the system does not name, known only by a file of a folder that the
    // kernel says it holds open for writing.
    static Program unnamedWriter() { return {0, {}, openForWriting}; }

    // The name the user is told: its command name, else its pid; empty for a program
    // the system does not name.
    QString shownName() const { return name.isEmpty() && pid != 0 ? QString::number(pid) : name; }

    bool operator==(const Program &) const = default;
};

// This user's running programs, this one aside, that have a file open, their working
// or root folder, their program file or a file mapped at `path` or anywhere inside it,
// read from /proc as fuser reads it, each with what it holds there. Such a program
// goes on writing to what it holds whatever becomes of the path. A program whose
// entries cannot be read (one that made itself non-dumpable) is left out; the kernel's
// own check before a file is deleted (platform::fs::writersOf) still sees it. Memory
// stays small whatever a program maps. Blocking: it reads every process's entries.
QList<Program> programsUsing(const QString &path);

// Who may still write to the files at `path`: the programs found there, and whether
// some file's writers could not be told.
struct ProgramsAtWork
{
    QList<Program> programs;
    // A file there whose writers the kernel cannot tell (see fs::writersOf: another
    // user's, one this user may not read, one on a file system whose leases do not see
    // every writer): a program may be writing to it unseen.
    bool writersUnchecked = false;

    bool operator==(const ProgramsAtWork &) const = default;
};

// `programs`, found using `path`; when the kernel says a file in the tree at `path` is
// held open for writing (see fs::writersInTree) and none of `programs` has it open for
// writing or mapped shared and writable, the one /proc does not show is added as
// Program::unnamedWriter(). Blocking: it opens every file there.
ProgramsAtWork withUnnamedWriter(QList<Program> programs, const QString &path);
// withUnnamedWriter(programsUsing(path), path).
ProgramsAtWork programsUsingOrWriting(const QString &path);

// Tests read the processes from another folder laid out as /proc ({} restores /proc).
void setProcRootForTesting(const QString &root);

} // namespace platform::processes
