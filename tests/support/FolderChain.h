#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <QtGlobal>

// A chain of nested folders deeper than any path the system takes, made, read and
// removed from open folders (a path that long cannot be handed to the system), in
// time that grows with its depth alone and never more than two folders open at once.
namespace folderchain {

struct Shape
{
    int levels = 0;              // folders in the chain, each inside the one before
    QByteArray name;             // of every folder of the chain but the first
    int fileBytes = 1;           // each folder of the chain holds a file of this size
    bool side = false;           // and, when set, a folder "s" holding a file "f" of its own
    int linkEvery = 0;           // every this many levels, a link "up" to "../.." and one "top" to the root
    QByteArray fileName = "f";   // of each folder's own file
    bool numbered = false;       // each folder's file holds "level <n>\n" in place of fileBytes bytes
    QByteArray first;            // of the chain's first folder, when not `name`

    QByteArray firstName() const { return first.isEmpty() ? name : first; }
};

struct Made
{
    bool ok = false;
    qint64 allocated = 0;       // of every file made, as st_blocks * 512
    qint64 folderAllocated = 0; // of every folder made, as it was left
    int folders = 0;            // made below the root
    int files = 0;
};

// Where to put the temporary folders that hold chains: a file system in memory with
// room for them where the system offers one (making and removing tens of thousands of
// folders on a busy disk can take minutes), else the usual temporary folder.
QString scratchFolder();

// Makes the chain in the existing folder `root`; the deepest folder of the chain
// gets `bottom` (names with their contents) as files of its own.
Made make(const QByteArray &root, const Shape &shape, const QList<QPair<QByteArray, QByteArray>> &bottom = {});

// The folder `level` down the chain of `shape` below `root`, open, reached one level
// at a time without following a link; -1 when there is none.
int openLevel(const QByteArray &root, const Shape &shape, int level);

// Every entry below the folder `root` with what it holds, keyed by its path relative
// to `root`: a folder as "<path>/" with its permission bits, a link as "-> <target>",
// a file as its permission bits and content. Empty when `root` cannot be opened.
QMap<QByteArray, QByteArray> snapshot(const QByteArray &root);

// Removes the folder `path` with everything below it, however deep and whatever it
// holds. True when it is gone.
bool remove(const QByteArray &path);

} // namespace folderchain
