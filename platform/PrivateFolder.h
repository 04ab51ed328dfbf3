#pragma once

#include "platform/FileSystem.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>

namespace platform {

// One of the program's own folders (its data folder, its settings folder, its socket
// folder) and the files in it, which say what the user cleaned and moved: private to
// the user, and never reached through a link or through something another user put
// there.
//
// The folder is created 0700 (missing parents too), and made 0700 when it exists
// wider. Anything else at its name (a link, a file, another user's folder) is set
// aside, renamed beside it, and a new folder is made. Its files are reached from the
// opened folder without following a link, and read only when they are the user's
// regular files: anything else at a file's name is set aside and reads as refused.
// Files are written whole through a temporary file made exclusively beside them and
// renamed over the name, and are 0600 whatever the umask.
//
// Opening the folder is cheap: open one for each piece of work, so a folder deleted
// while the program runs is made again.
class PrivateFolder
{
public:
    // Opens (making as needed) the folder at the absolute `path`.
    explicit PrivateFolder(const QString &path);

    // False when no private folder could be had at the path (its parent cannot be
    // reached or written, or what is there could not be set aside); every operation
    // then fails and reading finds nothing.
    bool isOpen() const { return m_fd.valid(); }
    QString path() const { return m_path; }

    enum class ReadStatus {
        missing,    // nothing at the name
        refused,    // a link, not a regular file, or another user's: set aside, not read
        unreadable, // the user's file, but reading it failed
        read,
    };
    struct Read
    {
        ReadStatus status = ReadStatus::missing;
        QByteArray bytes;
    };
    Read read(const QString &name) const;

    // Replaces the file `name` by `bytes` in one step: a reader sees the old content
    // or the new, never a mix. What is at the name and is not the user's regular file
    // is set aside first. After a false result errno says why writing failed (ENOSPC or
    // EDQUOT: the disk is full; see fs::replaceFileAt).
    bool write(const QString &name, const QByteArray &bytes) const;
    // True when nothing is at `name` afterwards (a link is removed as a link).
    bool remove(const QString &name) const;

    // Renames what is at `name` to `name` + ".unreadable-" + UTC time (with "-2",
    // "-3"… when that is taken), never replacing an earlier one. True when nothing is
    // at `name` afterwards; `asideName` gets the new name when something was moved.
    bool setAside(const QString &name, QString *asideName = nullptr) const;

    // For a file another library opens by its path (the settings): sets aside what
    // is at `name` unless it is the user's regular file, makes it 0600, and with
    // `create` makes it (empty, 0600) when it is missing, so that a writer that keeps
    // the permissions of the file it replaces keeps these. True when the user's
    // regular file is there afterwards, or nothing is and `create` was false.
    bool prepare(const QString &name, bool create) const;

    // Removes the temporary files that writes of the files `names` left in the folder
    // when the process ended between making one and renaming it over its name: only
    // names of the form only our writer gives (see fs::replaceFileAt,
    // fs::isTemporaryNameOf), so the user's copies ("Halvery.conf.backup") and other
    // programs' temporary files (a QSettings script's) stay. Only the user's regular
    // files with no other name go, never a link, a folder or another user's file, and
    // only those last written at least `minimumAgeSeconds` ago: another process of ours
    // may be writing one right now. Each goes only while its name holds the very file
    // looked at, unchanged. Gives the names removed.
    QStringList removeLeftoverTemporaries(const QStringList &names, qint64 minimumAgeSeconds) const;

    // A lock held by this process for as long as `held` stays open: a private file
    // `name` with an exclusive lock on it. `heldElsewhere` when another process holds
    // it; `unavailable` when no lock file could be had (a full or read-only disk).
    enum class LockResult { acquired, heldElsewhere, unavailable };
    LockResult tryLock(const QString &name, fs::UniqueFd &held) const;

    // The user's own regular file `name`, opened with `flags` (never creating it, never
    // through a link), for a file another library made here; invalid otherwise, with
    // anything at the name that is not theirs set aside.
    fs::UniqueFd openExisting(const QString &name, int flags) const;

    // Whether the disk that holds the folder has no room for a few bytes in a new file
    // (it is full, the quota is used up, or no file can be made): tried with an unnamed
    // file, which no one sees and which goes when it is closed. Where the file system
    // makes no unnamed files, told by the blocks left to the user.
    bool isDiskFull() const;

    // Tests: names the temporary file a write uses (the given name, once), to plant
    // something there first. Empty to go back to random names.
    static void setTemporaryNameForTesting(std::function<QString(const QString &name)> namer);

private:
    fs::UniqueFd openFile(const QByteArray &name, int flags, mode_t mode, ReadStatus &status) const;

    QString m_path;
    fs::UniqueFd m_fd;
};

} // namespace platform
