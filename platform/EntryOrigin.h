#pragma once

#include "platform/FileSystem.h"

#include <QByteArray>
#include <optional>

// Telling an entry from another one given its inode number later: a number a removal
// frees goes to the next item made on that file system, by anyone, and a hard link
// gives a file of this user's another name anywhere on it.
namespace platform::fs {

// The entry at `path` (not followed if a link) as its status tells it.
struct EntryStatus
{
    Identity identity;
    Kind kind = Kind::Missing;
    bool own = false; // this user's
    // When it came to be, in nanoseconds since 1970, where the file system tells (ext4
    // with 128-byte inodes, ext3, XFS v4 and NFS do not).
    std::optional<qint64> bornNs;
    // Whether it came to be before `instantNs`: true where the file system does not
    // tell, or with no instant (0).
    bool bornBefore(qint64 instantNs) const { return instantNs <= 0 || !bornNs || *bornNs < instantNs; }
};
std::optional<EntryStatus> entryStatus(const QByteArray &path);

// The generation of the inode at `path` (not followed if a link), a regular file or a
// folder, while it is the item `expected`. ext2/3/4 and XFS give an inode a new one
// each time its number is reused (Btrfs never reuses a number), so the pair tells items
// apart where no birth time is kept. None where the file system keeps none (tmpfs…),
// when something else is at `path` by now, or when it cannot be opened to ask.
std::optional<quint32> generationOf(const QByteArray &path, Identity expected);

} // namespace platform::fs
