#pragma once

#include "moves/ExternalDrive.h"

#include <QByteArray>
#include <QHash>
#include <QMap>
#include <QObject>
#include <QStringList>
#include <memory>
#include <QCoro/QCoroTask>

class DestinationPrompter;
class FileOperations;
class ScopedURL;

// What one look at a drive's remembered folder found.
struct DestinationCheck
{
    enum class Outcome {
        noBookmark,   // nothing is remembered for the drive
        usable,       // the "Halvery Storage" folder is there and takes a write
        notMounted,   // the drive is not mounted just now
        missing,      // the picked folder is gone or something else stands in its place
        elsewhere,    // it lies on another drive or file system now
        denied,       // the drive refuses to let this user write there
        notAnswering, // the drive did not answer (a read error, a full or busy disk): may pass
    };

    Outcome outcome = Outcome::noBookmark;
    QString folder; // the "Halvery Storage" folder, where the bookmark names one

    // The remembered folder is certainly of no use any more: its entry goes.
    bool isDefinite() const
    {
        return outcome == Outcome::missing || outcome == Outcome::elsewhere || outcome == Outcome::denied;
    }
    bool operator==(const DestinationCheck &) const = default;
};

// Per drive, the folder the user allowed Halvery to write to, remembered as a bookmark
// in the user defaults, and the writable "Halvery Storage" folder inside it.
// Main thread only.
class ExternalDestinationStore : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QStringList bookmarkedMountPoints READ bookmarkedMountPoints NOTIFY bookmarksChanged)

public:
    static inline const QString defaultStorageKey = QStringLiteral("HalveryExternalBookmarks.v1");
    static inline const QString subfolderName = QStringLiteral("Halvery Storage");
    static inline const QString probeName = QStringLiteral(".halvery-write-test");

    // Loads the stored bookmarks at once. Without a prompter, requestAccess gives none.
    explicit ExternalDestinationStore(QString storageKey = defaultStorageKey, DestinationPrompter *prompter = nullptr,
                                      std::shared_ptr<FileOperations> ops = {}, QObject *parent = nullptr);
    ~ExternalDestinationStore() override;

    void setPrompter(DestinationPrompter *prompter) { m_prompter = prompter; }

    QString storageKey() const { return m_storageKey; }
    // Bookmark data by mount-point path.
    const QMap<QString, QByteArray> &bookmarks() const { return m_bookmarks; }
    void setBookmarks(QMap<QString, QByteArray> bookmarks);
    QStringList bookmarkedMountPoints() const { return m_bookmarks.keys(); }
    // Drops the drive's entry and saves (the settings screen's "forget").
    Q_INVOKABLE void forget(const QString &mountPoint);

    void load();
    void save();

    // The writable destination on `drive` from its stored bookmark, or none. The entry
    // is dropped only when the folder is certainly of no use any more (see
    // DestinationCheck); a drive that does not answer keeps it. Runs the write test on
    // every call, on the calling thread.
    std::shared_ptr<ScopedURL> scope(const ExternalDrive &drive);

    // Looks at the folder `bookmark` names for the drive mounted at `mountPoint`: it
    // must resolve, lie on that drive, hold (or get) "Halvery Storage" and take a
    // probe file there. Touches no state of a store; safe on any thread.
    static DestinationCheck inspect(const QByteArray &bookmark, const QString &mountPoint, FileOperations &ops);

    // The same look, on a worker thread: the answer is kept (`lastCheck`) and
    // announced with checkChanged, and an entry that certainly no longer works is
    // dropped. A slow drive only keeps its answer waiting. A check of the same entry
    // already under way is not started twice.
    void checkInBackground(const QString &mountPoint);
    // The answer of the newest finished check of the drive's current entry, if any.
    std::optional<DestinationCheck> lastCheck(const QString &mountPoint) const;
    bool isChecking(const QString &mountPoint) const { return m_checking.contains(mountPoint); }
    // Asks the user for a folder on `drive` and remembers it.
    QCoro::Task<std::shared_ptr<ScopedURL>> requestAccess(ExternalDrive drive);
    QCoro::Task<> showOwnershipProtectionHelp(ExternalDrive drive);
    QCoro::Task<> showAlert(QString title, QString message);

    // The texts of the flow, kept here so the dialogs and tests agree.
    static QString panelMessage(const ExternalDrive &drive);
    static QString panelTitle(const ExternalDrive &drive);
    static QString ownershipInformativeText(const ExternalDrive &drive);
    // The alert for a folder of the user's own that refuses writes; `reason` is the
    // system's word for why ("Read-only file system"), or empty.
    static QString notWritableTitle(const ExternalDrive &drive);
    static QString notWritableMessage(const ExternalDrive &drive, const QString &reason);

signals:
    void bookmarksChanged();
    // A check of the drive started, ended, or its kept answer went with its entry.
    void checkChanged(const QString &mountPoint);

private:
    void removeEntry(const QString &mountPoint);
    void finishCheck(const QString &mountPoint, const QByteArray &bookmark, quint64 ticket, const DestinationCheck &check);
    // Keeps `check` as the drive's answer; drops the entry when it is definite.
    void recordCheck(const QString &mountPoint, const DestinationCheck &check);

    QString m_storageKey;
    QMap<QString, QByteArray> m_bookmarks;
    QHash<QString, DestinationCheck> m_checks; // by mount point, for the entry stored now
    QHash<QString, quint64> m_checking;        // mount point → the newest check under way
    QHash<QString, QByteArray> m_checkingBookmark;
    quint64 m_tickets = 0;
    DestinationPrompter *m_prompter = nullptr;
    std::shared_ptr<FileOperations> m_ops;
};
