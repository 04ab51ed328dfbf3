#pragma once

#include "TestEnv.h"

#include "core/FileWalker.h"

#include <QString>

// Fills `folder` so that it holds exactly `bytes` allocated bytes (a multiple of the
// file system's 4 KiB block): a large allocated file, then a small one for the rest,
// which fits one extent and so costs no extra metadata block. Returns false when the
// file system does not allow an exact figure; the caller then skips.
inline bool makeFolderOfExactly(const QString &folder, qint64 bytes)
{
    const qint64 tail = qint64(1) << 20;
    if (bytes <= tail) {
        TestEnv::allocateFile(folder + QStringLiteral("/a.bin"), bytes);
        return walker::allocatedSize(folder) == bytes;
    }
    TestEnv::allocateFile(folder + QStringLiteral("/a.bin"), bytes - tail);
    const qint64 rest = bytes - walker::allocatedSize(folder);
    if (rest < 0 || rest % 4096 != 0)
        return false;
    if (rest > 0)
        TestEnv::allocateFile(folder + QStringLiteral("/b.bin"), rest);
    return walker::allocatedSize(folder) == bytes;
}
