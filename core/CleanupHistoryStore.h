#pragma once

#include "core/CleanupHistoryEntry.h"
#include "core/GadgetListModel.h"

#include <QObject>
#include <QVariantMap>

// The one activity history of the process, newest first, mirrored in history.json.
// Used from the main thread only.
class CleanupHistoryStore : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY entriesChanged)
    // Newest first; rows keyed by the entry's id.
    Q_PROPERTY(GadgetListModel *entryModel READ entryModel CONSTANT)
    Q_PROPERTY(QString lastSaveError READ lastSaveError NOTIFY lastSaveErrorChanged)
    // Sum of every entry's reclaimed bytes, and how many entries a restore is open to.
    Q_PROPERTY(double totalReclaimed READ totalReclaimed NOTIFY entriesChanged)
    Q_PROPERTY(int restorableCount READ restorableCount NOTIFY entriesChanged)
public:
    static constexpr int maxEntries = 1000;

    struct RestoreCounts
    {
        int restored = 0;
        int failed = 0;
        bool operator==(const RestoreCounts &) const = default;
    };

    // The process-wide store, created (and its file loaded) on first use.
    static CleanupHistoryStore &shared();
    // Tests: forget the shared store so the next shared() reloads from the current HOME.
    static void resetSharedForTesting();

    const QList<CleanupHistoryEntry> &entries() const { return m_entries; }
    // Replaces the list without saving (clearing = setEntries({}) then save()).
    void setEntries(QList<CleanupHistoryEntry> entries);
    int count() const { return int(m_entries.size()); }
    GadgetListModel *entryModel() const { return m_entryModel; }

    // The path of history.json; its folder is created when missing.
    static QString historyFilePath();

    qint64 totalReclaimed() const;
    int restorableCount() const;

    // Adds the entry at the front and saves; false when the save failed (the entry is
    // then in memory only, see save()).
    bool record(const CleanupHistoryEntry &entry);
    // Puts the entry's items back from the Trash. Items an earlier restore put back
    // are skipped, so the counts are of this call alone; the status follows all items.
    RestoreCounts restore(const QUuid &entryId);
    // restore() for QML: { "restored": n, "failed": n }.
    Q_INVOKABLE QVariantMap restoreEntry(const QString &entryId);
    void removeItem(const QUuid &itemId);
    Q_INVOKABLE void clear();
    // Writes the list to the file; false (with the reason in lastSaveError) when it
    // could not, in which case the change lives in memory only.
    bool save();

    // Why the last save failed; empty after a save that worked.
    QString lastSaveError() const { return m_lastSaveError; }
    // What is in memory is on disk: every change saves, so the last save tells.
    bool isSaved() const { return m_lastSaveError.isEmpty(); }
    // The last save failed because the disk was full (or the quota used up).
    bool lastSaveFoundDiskFull() const { return m_lastSaveDiskFull; }
    static QString saveFailedMessage();
    static QString setAsideFailedMessage();

signals:
    void entriesChanged();
    void lastSaveErrorChanged();

private:
    CleanupHistoryStore();
    void load();
    void publish();
    void setLastSaveError(const QString &error);

    QList<CleanupHistoryEntry> m_entries;
    GadgetListModel *m_entryModel;
    // Set when the file on disk could not be read: it is renamed aside before the
    // first save replaces it, so nothing it held is lost for good.
    bool m_fileUnreadable = false;
    QString m_lastSaveError;
    bool m_lastSaveDiskFull = false;
};
