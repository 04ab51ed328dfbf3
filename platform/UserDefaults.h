#pragma once

#include <QByteArray>
#include <QMap>
#include <QSet>
#include <QString>
#include <QVariant>
#include <chrono>
#include <functional>
#include <optional>

namespace platform {

class PrivateFolder;

// The user-defaults store: one INI file in Qt's format (QSettings reads it and reads
// what earlier versions wrote), held in memory and written whole by our own checked
// replace. Qt 6.4's QSettings commits a file whose final flush failed, so on a nearly
// full disk it would leave an empty settings file: QSettings only ever reads here.
//
// Reads are strict: a stored value of the wrong type reads as absent, because the
// INI backend keeps text and "abc" must never pass for true or for a number.
// Every change is in memory at once and writes the whole store; a write that fails
// leaves the file as it was, and the change goes to disk with the next write that
// works (the application also retries while one waits). A write takes the lock QSettings
// takes around its own (a QLockFile at the file's path + ".lock"), then takes in what
// another process wrote to the file since this one last read or wrote it, keeping
// only this process's own changes on top: two writers, ours or a script's QSettings,
// never lose each other's keys. A file the user made read-only is left as it is.
// The file and its folder are private (see PrivateFolder): what is at the file's
// name and is not the user's regular file (a FIFO, a link, another user's file) is
// set aside unread, and the store starts from defaults. Where no private folder can
// be had, values live in memory for this run only and nothing reaches the disk.
class UserDefaults
{
public:
    static UserDefaults &standard();

    // Tests (and only tests) point the store at a file of their own.
    static void setFilePathForTesting(const QString &path);
    QString filePath() const;

    std::optional<bool> boolValue(const QString &key) const;
    std::optional<qint64> int64Value(const QString &key) const;
    std::optional<double> doubleValue(const QString &key) const;
    std::optional<QString> stringValue(const QString &key) const;
    std::optional<QByteArray> dataValue(const QString &key) const;
    bool contains(const QString &key) const;

    // True when the whole store, with this change, is on disk.
    bool setBool(const QString &key, bool value);
    bool setInt64(const QString &key, qint64 value);
    bool setDouble(const QString &key, double value);
    bool setString(const QString &key, const QString &value);
    bool setData(const QString &key, const QByteArray &value);
    bool remove(const QString &key);

    // How long a write waits for another writer to let go of the file.
    static constexpr std::chrono::milliseconds kLockWait{3000};

    // Writes the changes not yet on disk; true when everything is on disk. Waits at
    // most `lockWait` for the file's lock.
    bool sync(std::chrono::milliseconds lockWait = kLockWait);
    // Nothing waits to be written: the file holds what this store holds.
    bool isSaved() const;

    // Why the last write left changes waiting.
    enum class WriteFailure {
        none,
        diskFull, // the disk (or the quota) is full; so when a lock left by a writer that
                  // is gone outlasts the wait, for clearing it away needs room
        readOnly, // the user made the file read-only: it is left as it is
        busy,     // another writer held the file's lock for longer than the wait
        failed,   // anything else: no private folder, the lock or the file not writable
    };
    WriteFailure lastWriteFailure() const { return m_lastFailure; }
    bool lastWriteFoundDiskFull() const { return m_lastFailure == WriteFailure::diskFull; }

    // Called (on the writing thread, the main one) after every write, and when tests
    // replace the store: whether it is saved and why not may have changed. Gives a
    // handle for removeObserver().
    static int addObserver(std::function<void()> observer);
    static void removeObserver(int handle);

private:
    // What tells one version of the file from another; all zero when there is none.
    struct FileStamp
    {
        quint64 device = 0;
        quint64 inode = 0;
        qint64 size = 0;
        qint64 modifiedSeconds = 0;
        qint64 modifiedNanoseconds = 0;
        bool operator==(const FileStamp &) const = default;
    };

    explicit UserDefaults(const QString &path);
    std::optional<QVariant> raw(const QString &key) const;
    bool write(const QString &key, const std::optional<QVariant> &value);
    WriteFailure writePending(std::chrono::milliseconds lockWait);
    // Reads the file again and puts this process's pending changes on top.
    bool reload(const PrivateFolder &folder);
    std::optional<FileStamp> stampNow() const;
    // The user's own file, with no write permission for them: theirs to keep as it is.
    bool isReadOnlyFile() const;

    QString m_path;
    bool m_hasFolder = false;            // else memory only
    QMap<QString, QVariant> m_values;    // by stored key
    QSet<QString> m_pending;             // keys set or removed since the last write
    std::optional<FileStamp> m_stamp;    // the file as last read or written; none: read it first
    WriteFailure m_lastFailure = WriteFailure::none;
};

} // namespace platform
