#pragma once

#include "core/FileWalker.h"
#include "moves/VerificationReport.h"
#include "platform/FileSystem.h"

#include <QByteArray>
#include <QHash>
#include <QMutex>
#include <QPair>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class FileOperations;
struct stat;

// Copies a tree, and later brings the copy up to date with its source, through the
// file-operations seam. Each tree's top is found at the path given; every entry below
// it is reached from the open folder that holds it, by its name, and a folder at the
// same place in the other tree from an open folder there (see walker::Options::mirror):
// a folder of either swapped for a link, or moved away, meanwhile leads nowhere, and
// what is below it counts as gone from there. Names are carried as the file system's bytes, so every name
// arrives whatever its encoding; symbolic links are copied as links, byte for byte,
// and never followed; holes in files stay holes. An entry of the source that is
// another kind when it is read than when it was listed (a folder swapped for a link or
// a file, a file for a folder, a link or a pipe) is a change, like an entry gone
// meanwhile: nothing of it is copied then, and the next pass takes what is there. A
// folder or entry that cannot be read, another mounted file system inside the tree, or
// a special file (device, socket, pipe) stops the work instead of being left out. Nothing is ever created
// above the copy's top item: when that is gone (its drive went away), the work fails.
// Blocking: run it on a worker thread.
namespace TreeMirror {

struct Result
{
    bool ok = true;
    QString error;             // the first failure, as the platform describes it
    bool createdRoot = false;  // the copy's top item was made by this call
    int changed = 0;           // entries created or copied again
    int sourceChanged = 0;     // of those, entries whose source changed since the round's start
    qint64 settledAt = 0;      // for settle(): when the last round began (the quiet one, when ok)
    bool unsettled = false;    // for settle(): the source was still changing after every round
    bool copyDiffers = false;  // for settle(): copies of unchanged files kept coming out wrong
    // An instant until which a file copied again may still look changed: its stamp keeps
    // whole seconds (see platform::fs::mayBeAtOrAfter). A later pass waits past it, else
    // it would copy that file again and again.
    qint64 unclearUntil = 0;
    // Metadata the copy's file system refused, as "<path in the tree>: <attribute>".
    QStringList notKept;
};

// The entries one move or bring-back made in its copy, each as it left it: a later
// pass removes from the copy what the source no longer has only among these, so that
// nothing else found there is ever touched. A folder is known by its identity (what is
// made in it changes it), any other entry by its identity and its status change time.
// Thread-safe.
class CopiedEntries
{
public:
    // Notes the entry `name` of the open folder `dir`, just made, as it is now.
    void note(int dir, const char *name);
    // The entry whose status is `st` was made by this operation and is as it left it.
    bool holds(const struct stat &st) const;
    void forget(const struct stat &st);

private:
    mutable QMutex m_mutex;
    QHash<QPair<quint64, quint64>, qint64> m_entries; // (device, inode) → change time; -1 for a folder
};

// Copies the item at `from` to `to`, where nothing may be yet. Stops at the first
// failure. An entry that is another kind when it is read is left out: the catch-up
// (settle) that follows every copy takes it as it finds it. Folders stay writable for their owner until seal() gives them their own
// permission bits and times. What it makes is noted in `made`.
Result copyItem(FileOperations &ops, const QString &from, const QString &to, CopiedEntries *made = nullptr);

// One pass over `source`: creates what the copy lacks and copies again every file whose
// copy differs in kind or size, or that changed at or after `changedSinceNs`. With
// `made`, it first removes from the copy what the source no longer has (deleted, or
// renamed away), deepest first, among the entries `made` holds: a folder only once
// nothing is left in it. What it makes is noted there too.
Result syncRound(FileOperations &ops, const QString &source, const QString &copy, qint64 changedSinceNs,
                 CopiedEntries *made = nullptr);

// Passes until one finds nothing to do; fails after `maxRounds` passes, saying whether
// the source kept changing or the copy kept coming out wrong.
Result settle(FileOperations &ops, const QString &source, const QString &copy, qint64 changedSinceNs,
              CopiedEntries *made = nullptr, int maxRounds = 5);

// Gives every folder of the copy the permission bits, times and attributes of its
// source folder, deepest first, once nothing more is written into them. Fails only
// when the copy's top folder is gone; what a folder could not be given is named in
// `notKept`.
Result seal(FileOperations &ops, const QString &source, const QString &copy);

// Whether anything in the tree at `path` but its folders changed at or after
// `sinceNs` (written, made, renamed, given other metadata); for an item that is not a
// folder, whether it did. Folders do not count: an entry taken out of one loses
// nothing, and whatever is put into one is an entry of its own. What cannot be read
// counts as changed, and so does a folder found to be something else when it is read.
// With `copy`, a file whose contents are older than `sinceNs` and
// whose copy (at the same place in `copy`) has its length, modification time and
// permission bits does not count: only its status changed, as when another of its
// names was removed, and nothing of it is missing from the copy.
bool changedSince(const QString &path, qint64 sinceNs, const QString &copy = {});

// Entries of `source` that `copy` lacks or holds differently (another kind, another
// logical size, another link target), as paths relative to the roots (for reading),
// in the order found; at most `limit`. Sizes are compared as the files' lengths,
// which do not depend on the file system, unlike the space they take up.
QStringList differences(const QString &source, const QString &copy, int limit = 10);

// The names in which the tree at `drive` and its copy at `home` differ, the copy having
// been brought up to date with it by catch-ups: what `drive` holds that `home` lacks or
// holds as another kind (made or renamed there since), and what `home` holds that
// `drive` lacks among the entries `copied` (given the entry's folder and name) says the catch-ups
// put there (deleted or renamed away on the drive since). As paths relative to the
// roots, in the order found, a missing folder without what is in it; at most `limit`.
using CopiedTest = std::function<bool(int dir, const char *name)>;
QStringList namesDiffer(const QString &drive, const QString &home, const CopiedTest &copied, int limit = 10);
// For a copy known only by an instant after its last write (see changeClockAfterNow):
// what was made in it at or after `sinceNs` (a file by its status change, a folder by
// its birth where the file system tells it) was not put there by a catch-up. With no
// instant (0), every entry counts as put there.
CopiedTest copiedBefore(qint64 sinceNs);
// What `made` holds, as it left it.
CopiedTest copiedBy(std::shared_ptr<const CopiedEntries> made);

// What a copy of the item at `path` takes on a file system like its own: the blocks of
// every entry (files, folders, links), a file reached by several names once per name,
// since the copy makes each one a file of its own. Holes take nothing.
qint64 spaceNeeded(const QString &path);

// Compares the copy with its source by logical size, copying again what differs and
// what is missing (unless created or changed at or after `copyStartedAtNs`); what it
// copies again is noted in `made`.
VerificationReport verify(FileOperations &ops, const QString &source, const QString &copy, qint64 copyStartedAtNs,
                          CopiedEntries *made = nullptr);

// Walks the tree at `root` on one thread, in a stable order, handing each entry with
// its path relative to `root` as the file system's bytes.
void walkRelative(const QByteArray &root,
                  const std::function<walker::Visit(const walker::Entry &, const QByteArray &relative)> &visit);
// The same with the tree whose top is open as `mirror` walked in step (see
// walker::Options::mirror): each entry's counterpart there is Entry::mirrorFolder's.
void walkRelative(const QByteArray &root, int mirror,
                  const std::function<walker::Visit(const walker::Entry &, const QByteArray &relative)> &visit);
// A tree's top folder, opened (O_PATH) as the path leads to it; a walk in step reaches
// everything below it from there.
platform::fs::UniqueFd openTop(const QString &path);

// The clock that stamps file changes (nanoseconds since 1970).
qint64 changeClockNow();
// An instant of that clock later than the stamp of every change made before the call,
// and no later than that of any change made after it returns (waits about a tick).
qint64 changeClockAfterNow();

} // namespace TreeMirror
