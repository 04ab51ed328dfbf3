#pragma once

#include "platform/FileSystem.h"
#include "platform/PrivateFolder.h"

#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>

#include <cstdio>

// What a write of the program's file `name` in the private folder at `folderPath`
// leaves when its process ends between its temporary file and the rename: the
// temporary file, under the very name the writer gave it, holding `bytes`. The write
// is stopped there (its temporary file is taken away, so the rename fails) and the
// file is put back. Gives its name; empty when that did not go as planned.
inline QString leaveCutShortWrite(const QString &folderPath, const QString &name, const QByteArray &bytes)
{
    const auto entries = [&folderPath] {
        return QDir(folderPath).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    };
    const platform::PrivateFolder folder(folderPath);
    const QStringList before = entries();
    const QByteArray aside = QFile::encodeName(folderPath + QStringLiteral(".cut-short"));
    QString temporary;
    platform::fs::setBeforeReplaceHookForTesting([&](const QByteArray &) {
        for (const QString &entry : entries())
            if (!before.contains(entry))
                temporary = entry;
        if (!temporary.isEmpty() && std::rename(QFile::encodeName(folderPath + u'/' + temporary).constData(), aside.constData()) != 0)
            temporary.clear();
    });
    const bool written = folder.write(name, bytes);
    platform::fs::setBeforeReplaceHookForTesting({});
    if (written || temporary.isEmpty()
        || std::rename(aside.constData(), QFile::encodeName(folderPath + u'/' + temporary).constData()) != 0)
        return {};
    return temporary;
}
