#pragma once

#include "platform/Bookmarks.h"
#include "platform/Trash.h"

#include <QByteArray>
#include <QString>
#include <memory>
#include <optional>
#include <sys/types.h>

// The outcome of one file operation: ok, or the platform's description of why not.
struct FileOpResult
{
    bool ok = true;
    QString error;
    int errorNumber = 0;  // the errno behind `error`, when there was one

    static FileOpResult success() { return {}; }
    static FileOpResult failure(const QString &error) { return {false, error}; }
    static FileOpResult fromErrno(int error);
    explicit operator bool() const { return ok; }
};

// Every change the move and bring-back code makes to the disk goes through here, so
// tests can make a chosen operation fail (running as root, permissions stop nothing).
// Reading is done directly. Operations may be called from worker threads at once:
// an implementation must be thread-safe.
class FileOperations
{
public:
    virtual ~FileOperations();

    // The real operations, shared.
    static std::shared_ptr<FileOperations> standard();

    // Creates one folder; fails when anything is already at `path`.
    virtual FileOpResult makeDirectory(const QString &path, mode_t mode = 0777);
    // Creates a folder and any missing parents; an existing folder is fine.
    virtual FileOpResult makePath(const QString &path);
    // Copies one regular file to a path where nothing is (never replaces), keeping its
    // permissions and modification time. A failed copy leaves nothing behind.
    virtual FileOpResult copyFile(const QString &from, const QString &to);
    virtual FileOpResult makeSymlink(const QString &target, const QString &linkPath);
    // Renames without ever replacing what is at `to`.
    virtual FileOpResult rename(const QString &from, const QString &to);
    // Removes one entry that is not a folder (a file or a link, never what a link points to).
    virtual FileOpResult removeFile(const QString &path);
    // Removes a tree for good without following links or crossing into other mounts.
    virtual FileOpResult removeTree(const QString &path);
    virtual platform::trash::Outcome moveToTrash(const QString &path);
    // Creates or replaces a file with `data`; fails on a link instead of following it.
    virtual FileOpResult writeFile(const QString &path, const QByteArray &data);
    // Flushes everything written to the file system holding `path` to the device.
    virtual FileOpResult syncFileSystem(const QString &path);
    // Space available to the user on the volume holding `path`.
    virtual std::optional<qint64> freeSpace(const QString &path);
    virtual platform::bookmarks::Created createBookmark(const QString &folder);
    virtual platform::bookmarks::Resolution resolveBookmark(const QByteArray &bookmark);
};
