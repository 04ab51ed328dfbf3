#pragma once

#include "moves/FileOperations.h"
#include "moves/TreeMirror.h"

#include <QFuture>
#include <QtConcurrent>
#include <memory>

// The tree work of moves and bring-backs as background tasks. Each takes everything
// by value, so the task holds what it works on even if its caller goes away.
namespace mirrortasks {

// What one operation made in its copy, shared by its passes.
using Made = std::shared_ptr<TreeMirror::CopiedEntries>;

namespace detail {
inline TreeMirror::Result copy(std::shared_ptr<FileOperations> ops, QString from, QString to, Made made)
{
    return TreeMirror::copyItem(*ops, from, to, made.get());
}
inline TreeMirror::Result settle(std::shared_ptr<FileOperations> ops, QString source, QString copy, qint64 since,
                                 Made made)
{
    return TreeMirror::settle(*ops, source, copy, since, made.get());
}
inline TreeMirror::Result seal(std::shared_ptr<FileOperations> ops, QString source, QString copy)
{
    return TreeMirror::seal(*ops, source, copy);
}
inline QStringList differences(QString source, QString copy) { return TreeMirror::differences(source, copy); }
inline bool changedSince(QString path, qint64 since) { return TreeMirror::changedSince(path, since); }
inline FileOpResult remove(std::shared_ptr<FileOperations> ops, QByteArray path) { return ops->removeTree(path); }
inline FileOpResult removeItem(std::shared_ptr<FileOperations> ops, QByteArray path, platform::fs::Identity expected)
{
    return ops->removeTree(path, expected);
}
inline FileOpResult flush(std::shared_ptr<FileOperations> ops, QString path) { return ops->syncFileSystem(path); }
inline qint64 spaceNeeded(QString path) { return TreeMirror::spaceNeeded(path); }
} // namespace detail

// `made` notes what the copy makes; a catch-up removes only those entries when the
// source no longer has them.
inline QFuture<TreeMirror::Result> copy(std::shared_ptr<FileOperations> ops, QString from, QString to, Made made = {})
{
    return QtConcurrent::run(&detail::copy, std::move(ops), std::move(from), std::move(to), std::move(made));
}
inline QFuture<TreeMirror::Result> settle(std::shared_ptr<FileOperations> ops, QString source, QString copy, qint64 since,
                                          Made made = {})
{
    return QtConcurrent::run(&detail::settle, std::move(ops), std::move(source), std::move(copy), since,
                             std::move(made));
}
inline QFuture<TreeMirror::Result> seal(std::shared_ptr<FileOperations> ops, QString source, QString copy)
{
    return QtConcurrent::run(&detail::seal, std::move(ops), std::move(source), std::move(copy));
}
inline QFuture<QStringList> differences(QString source, QString copy)
{
    return QtConcurrent::run(&detail::differences, std::move(source), std::move(copy));
}
inline QFuture<bool> changedSince(QString path, qint64 since)
{
    return QtConcurrent::run(&detail::changedSince, std::move(path), since);
}
inline QFuture<FileOpResult> remove(std::shared_ptr<FileOperations> ops, QString path)
{
    return QtConcurrent::run(&detail::remove, std::move(ops), QFile::encodeName(path));
}
// The same, only while the item at `path` is `expected`.
inline QFuture<FileOpResult> remove(std::shared_ptr<FileOperations> ops, QString path, platform::fs::Identity expected)
{
    return QtConcurrent::run(&detail::removeItem, std::move(ops), QFile::encodeName(path), expected);
}
// Flushes the file system holding `path` to its device.
inline QFuture<FileOpResult> flush(std::shared_ptr<FileOperations> ops, QString path)
{
    return QtConcurrent::run(&detail::flush, std::move(ops), std::move(path));
}
inline QFuture<qint64> spaceNeeded(QString path) { return QtConcurrent::run(&detail::spaceNeeded, std::move(path)); }

} // namespace mirrortasks
