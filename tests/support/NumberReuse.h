#pragma once

#include "TestEnv.h"

#include "platform/FileSystem.h"

#include <QString>

// What a test does to have an item given the inode number of one removed: a file
// system gives the lowest free number in a group first, so a few new items reach it.
namespace numberreuse {

// Makes folders (files when `files`) "o0", "o1", … in `folder` until one gets the
// inode number of `number`, leaving the others. Its path; empty when none did.
inline QString madeWithNumber(const QString &folder, const platform::fs::Identity &number, bool files)
{
    for (int i = 0; i < 200; ++i) {
        const QString made = folder + QStringLiteral("/o") + QString::number(i);
        if (files)
            TestEnv::makeFile(made, 0, 'o');
        else
            TestEnv::makeDir(made);
        if (platform::fs::identityOf(made) == std::optional(number))
            return made;
    }
    return {};
}

} // namespace numberreuse
