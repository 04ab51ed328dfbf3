#pragma once

#include "moves/ExternalDrive.h"

#include <QByteArray>
#include <QMap>
#include <QObject>
#include <QStringList>
#include <memory>
#include <QCoro/QCoroTask>

class DestinationPrompter;
class FileOperations;
class ScopedURL;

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

    // The writable destination on `drive` from its stored bookmark, or none. An entry
    // that no longer works is dropped. Runs the write test on every call.
    std::shared_ptr<ScopedURL> scope(const ExternalDrive &drive);
    // Asks the user for a folder on `drive` and remembers it.
    QCoro::Task<std::shared_ptr<ScopedURL>> requestAccess(ExternalDrive drive);
    // Creates the folder when missing, then writes and removes an empty probe file.
    bool canWrite(const QString &folder);
    QCoro::Task<> showOwnershipProtectionHelp(ExternalDrive drive);
    QCoro::Task<> showAlert(QString title, QString message);

    // The texts of the flow, kept here so the dialogs and tests agree.
    static QString panelMessage(const ExternalDrive &drive);
    static QString panelTitle(const ExternalDrive &drive);
    static QString ownershipInformativeText(const ExternalDrive &drive);

signals:
    void bookmarksChanged();

private:
    void removeEntry(const QString &mountPoint);

    QString m_storageKey;
    QMap<QString, QByteArray> m_bookmarks;
    DestinationPrompter *m_prompter = nullptr;
    std::shared_ptr<FileOperations> m_ops;
};
