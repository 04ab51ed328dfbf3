#pragma once

#include "core/GadgetListModel.h"
#include "moves/BringBackError.h"
#include "moves/SymlinkRecord.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QUuid>
#include <memory>
#include <optional>
#include <QCoro/QCoroTask>

class CleanupHistoryStore;
class FileOperations;

// The folders moved to external drives, rebuilt from the history's move entries with
// what the disk shows now, and bringing one back. Main thread only.
class SymlinkInventory : public QObject
{
    Q_OBJECT
    // Newest move first; rows keyed by the record's id.
    Q_PROPERTY(GadgetListModel *recordModel READ recordModel CONSTANT)
    Q_PROPERTY(bool isRefreshing READ isRefreshing NOTIFY isRefreshingChanged)

public:
    // The user-defaults key listing the history items that were brought back.
    static inline const QString broughtBackKey = QStringLiteral("HalveryMoves.broughtBack");
    // Suffix of the copy being brought back, beside the original path.
    static inline const QString restoreSuffix = QStringLiteral(".halvery-restore");

    explicit SymlinkInventory(std::shared_ptr<FileOperations> ops = {}, QObject *parent = nullptr);
    ~SymlinkInventory() override;

    const QList<SymlinkRecord> &records() const { return m_records; }
    GadgetListModel *recordModel() const { return m_recordModel; }
    bool isRefreshing() const { return m_refreshing; }
    CleanupHistoryStore &history() const;

    // Rebuilds the list; never suspends, never fails.
    QCoro::Task<> refresh();
    void refreshNow();

    // Copies the record's folder home, swaps the link for it and sends the drive's
    // copy to the Trash. None on success (the list is rebuilt before it returns).
    QCoro::Task<std::optional<BringBackError>> bringBack(SymlinkRecord record);

    static qint64 allocatedSize(const QString &path);

signals:
    void recordsChanged();
    void isRefreshingChanged();

private:
    static QSet<QUuid> broughtBack();
    static void markBroughtBack(const QUuid &id);

    QList<SymlinkRecord> m_records;
    GadgetListModel *m_recordModel;
    bool m_refreshing = false;
    std::shared_ptr<FileOperations> m_ops;
};
