#pragma once

#include "core/RowActionStatus.h"
#include "core/SettingsSaver.h"
#include "moves/OffloadScanner.h"
#include "moves/SymlinkInventory.h"

#include <QObject>
#include <QPointer>
#include <QCoro/QCoroTask>
#include <QtQml/qqmlregistration.h>

// What the Moves tab does with its two services: rebuilds the moved-folder list,
// brings folders back one at a time each (the ids in progress and the one outcome
// shown sit in `bringBacks`, which the record list shows as its status roles),
// dismisses a record, scans for offload candidates, and after the move sheet closes
// drops the candidates that have become links. Lives as long as the tab.
class MovesController : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    // The tab's SymlinkInventory and OffloadScanner.
    Q_PROPERTY(QObject *inventory READ inventoryObject WRITE setInventoryObject NOTIFY inventoryChanged)
    Q_PROPERTY(QObject *offload READ offloadObject WRITE setOffloadObject NOTIFY offloadChanged)
    Q_PROPERTY(RowActionStatus *bringBacks READ bringBacks CONSTANT)
    // The figures strip.
    Q_PROPERTY(double spaceFreed READ spaceFreed NOTIFY figuresChanged)
    Q_PROPERTY(int activeCount READ activeCount NOTIFY figuresChanged)
    Q_PROPERTY(int needsAttention READ needsAttention NOTIFY figuresChanged)
    // The application's SettingsSaver, which tells when the settings reach the disk.
    Q_PROPERTY(QObject *settingsSaver READ settingsSaverObject WRITE setSettingsSaverObject NOTIFY settingsSaverChanged)
    // While a dismissal made here is not on disk: that what was dismissed comes back
    // at the next start unless it is saved first. Empty otherwise.
    Q_PROPERTY(QString dismissalNote READ dismissalNote NOTIFY dismissalNoteChanged)

public:
    explicit MovesController(QObject *parent = nullptr);

    SymlinkInventory *inventory() const { return m_inventory; }
    void setInventory(SymlinkInventory *inventory);
    OffloadScanner *offload() const { return m_offload; }
    void setOffload(OffloadScanner *offload);
    QObject *inventoryObject() const { return m_inventory; }
    void setInventoryObject(QObject *inventory) { setInventory(qobject_cast<SymlinkInventory *>(inventory)); }
    QObject *offloadObject() const { return m_offload; }
    void setOffloadObject(QObject *offload) { setOffload(qobject_cast<OffloadScanner *>(offload)); }
    RowActionStatus *bringBacks() { return &m_bringBacks; }
    QObject *settingsSaverObject() const { return m_saver; }
    void setSettingsSaverObject(QObject *saver);
    QString dismissalNote() const { return m_dismissalNote; }

    // Space that moves keep off this disk: every record but those brought back.
    qint64 spaceFreed() const;
    int activeCount() const;
    // Records that are neither active nor brought back.
    int needsAttention() const;

    Q_INVOKABLE void refresh();
    // Starts bringing the record back; false while it already is on its way.
    Q_INVOKABLE bool bringBack(const QString &recordId);
    // Forgets a record that has nothing left to bring back.
    Q_INVOKABLE void dismiss(const QString &recordId);
    // The user has read the warning a move or bring-back left on the record's card.
    Q_INVOKABLE void dismissWarning(const QString &recordId);
    // Forgets a note of an unfinished move that nothing will act on.
    Q_INVOKABLE void dismissUnfinished(const QString &id);
    Q_INVOKABLE void scan();
    // After the move sheet closes: the list again, and candidates now links dropped.
    Q_INVOKABLE void afterMoveSheetClosed();

signals:
    void inventoryChanged();
    void offloadChanged();
    void figuresChanged();
    void settingsSaverChanged();
    void dismissalNoteChanged();
    // afterMoveSheetClosed() has finished.
    void moveSheetFollowUpDone();

private:
    QCoro::Task<> runBringBack(SymlinkRecord record);
    QCoro::Task<> followUpMoveSheet();
    std::optional<SymlinkRecord> record(const QString &recordId) const;
    // Shows on each record's card the warning a move or bring-back left for it and the
    // user has not dismissed, unless this session has told more of it.
    void showKeptWarnings();
    // A dismissal whose settings (`settingsWait`) or history (`historyWait`) part did
    // not reach the disk: told until it does.
    void dismissalNotSaved(bool settingsWait, bool historyWait);
    void updateDismissalNote();

    QPointer<SymlinkInventory> m_inventory;
    QPointer<OffloadScanner> m_offload;
    RowActionStatus m_bringBacks;
    QPointer<SettingsSaver> m_saver;
    bool m_settingsDismissalWaits = false;
    bool m_historyDismissalWaits = false;
    QString m_dismissalNote;
};
