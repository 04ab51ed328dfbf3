#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QtGlobal>

// A chain of nested folders deeper than any path the system takes, made and removed
// from open folders (a path that long cannot be handed to the system), in time that
// grows with its depth alone.
namespace folderchain {

struct Shape
{
    int levels = 0;     // folders in the chain, each inside the one before
    QByteArray name;    // of every folder of the chain
    int fileBytes = 1;  // each folder of the chain holds a file "f" of this size
    bool side = false;  // and, when set, a folder "s" holding a file "f" of its own
};

struct Made
{
    bool ok = false;
    qint64 allocated = 0; // of every file made, as st_blocks * 512
    int folders = 0;      // made below the root
    int files = 0;
};

// Where to put the temporary folder that holds a chain: a file system in memory where
// the system offers one (making and removing tens of thousands of folders on a busy
// disk can take a minute), else the usual temporary folder.
QString scratchFolder();

// Makes the chain in the existing folder `root`; the deepest folder of the chain
// gets `bottom` (names with their contents) as files of its own.
Made make(const QByteArray &root, const Shape &shape, const QList<QPair<QByteArray, QByteArray>> &bottom = {});

// Removes the chain `name` below `root`, whatever lies in its folders (one level of
// files and folders of files beside the chain). True when it is gone.
bool remove(const QByteArray &root, const QByteArray &name);

} // namespace folderchain
