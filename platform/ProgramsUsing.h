#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace platform::processes {

// A running program, as the system names it.
struct Program
{
    qint64 pid = 0;
    QString name; // its command name ("bash", "soffice.bin")
    bool operator==(const Program &) const = default;
};

// This user's running programs, this one aside, that have a file open, their working
// or root folder, or a file mapped at `path` or anywhere inside it, read from /proc
// as fuser reads it. Such a program goes on writing to what it holds whatever becomes
// of the path. A program whose entries cannot be read is left out. Blocking: it reads
// every process's entries.
QList<Program> programsUsing(const QString &path);

// The programs' names, each once, in the order found: "bash, vim".
QStringList namesOf(const QList<Program> &programs);
// The names of programsUsing(`path`), as the user is told them.
QStringList programNamesUsing(const QString &path);

} // namespace platform::processes
