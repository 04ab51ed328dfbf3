#pragma once

#include "core/CleanupHistoryEntry.h"
#include "core/GadgetListModel.h"
#include "moves/BringBackError.h"
#include "moves/SymlinkRecord.h"
#include "moves/UnfinishedMove.h"
#include "platform/ProgramsUsing.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QStringList>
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
    // Moves and bring-backs kept unfinished from an earlier run or a failure, and a
    // damaged journal set aside in this run, rebuilt with the list; rows keyed by id.
    Q_PROPERTY(GadgetListModel *unfinishedModel READ unfinishedModel CONSTANT)

public:
    // The user-defaults key listing the history items that were brought back.
    static inline const QString broughtBackKey = QStringLiteral("HalveryMoves.broughtBack");
    // Suffix of the copy being brought back, beside the original path.
    static inline const QString restoreSuffix = QStringLiteral(".halvery-restore");

    explicit SymlinkInventory(std::shared_ptr<FileOperations> ops = {}, QObject *parent = nullptr);
    ~SymlinkInventory() override;

    const QList<SymlinkRecord> &records() const { return m_records; }
    GadgetListModel *recordModel() const { return m_recordModel; }
    GadgetListModel *unfinishedModel() const { return m_unfinishedModel; }
    const QList<UnfinishedMove> &unfinished() const { return m_unfinished; }
    bool isRefreshing() const { return m_refreshing; }
    CleanupHistoryStore &history() const;

    // Rebuilds the list; never suspends, never fails.
    QCoro::Task<> refresh();
    void refreshNow();
    // Forgets a dismissable note (a record held back leaves the journal; nothing on
    // disk is touched) and rebuilds the list. False when a warning it forgot could not
    // be saved (the user defaults keep it in memory until they can).
    bool dismissUnfinished(const QString &id);

    // What a bring-back came to: the error, none on success; and the metadata the
    // internal disk could not hold, as "<path in the folder>: <what>".
    struct Outcome
    {
        // What became of the drive's copy once the folder was home: in the Trash, left on
        // the drive (why in `copyKept`), or sent to the Trash by the next start-up with
        // the drive connected.
        enum class CopyFate { trashed, kept, later };

        std::optional<BringBackError> error;
        QStringList metadataNotKept;
        CopyFate copyFate = CopyFate::trashed;
        // Why the drive's copy is still on the drive, for the user to read: files in it
        // changed after their last copy home (only the drive has those versions), the
        // move never noted which drive it went to, or the drive refused the Trash. Empty
        // unless the fate is `kept`.
        QString copyKept{};
        // Programs found using the drive's copy right before it went (a terminal that
        // works in the folder through its link): what they write goes there, not home.
        QList<platform::processes::Program> programs{};
        // A file of the drive's copy whose writers the kernel cannot tell (another
        // user's, one this user may not read, one on a file system whose leases do not
        // see every writer): a program may still write to it unseen.
        bool writersUnchecked = false;
        // Where the drive's copy is in the Trash, when it went there and the Trash told.
        std::optional<QString> trashedAt{};
        // The sentence saying that what the bring-back recorded could not be saved (a
        // full disk) and when it will be; empty when it was.
        QString notSaved{};

        // The sentences naming those programs and what they hold, or saying that whether
        // one still writes couldn't be checked, where what they write now goes instead of
        // `original`, and what to do; empty when there is nothing to tell.
        QString programsNote(const QString &original, const QString &external) const;
        // What the user reads of it: the error, or that the folder is home, what became
        // of the drive's copy and the notes that go with it.
        QString message(const QString &original, const QString &external) const;
        // The folder is home, but something is left for the user to look at: the drive's
        // copy kept, or programs (maybe unseen) still writing to it.
        bool warns() const { return copyFate == CopyFate::kept || !programs.isEmpty() || writersUnchecked; }
    };

    // Copies the record's folder home beside its link, catches up with what was written
    // through the link meanwhile, swaps the folder and the link in one step and sends
    // the drive's copy to the Trash. Only from the drive the folder was moved to.
    // Journaled from before the first byte, so a crash is finished or undone at the
    // next start-up. None on success (the list is rebuilt before it returns).
    QCoro::Task<std::optional<BringBackError>> bringBack(SymlinkRecord record);
    QCoro::Task<Outcome> bringBackOutcome(SymlinkRecord record);

    // Finishes or undoes the bring-backs an earlier run left half done, from the
    // journal: a folder already swapped into place stays (its link is removed and the
    // drive's copy goes to the Trash once its drive is back); otherwise the copy beside
    // the link is removed. It acts only on what the record's own bring-back made (see
    // RecordedItems); a record naming anything else is held back. Gives what the user
    // is to be told, once; with `heldBack`, what it says of the records held back goes
    // there instead (they stay in the journal, told for as long as they do); with
    // `kept`, what asks the user to compare goes there instead (it stays on the Moves
    // tab until dismissed, see MoveWarnings). Call once at start-up.
    static QStringList recoverInterruptedBringBacks(std::shared_ptr<FileOperations> ops = {},
                                                    QStringList *heldBack = nullptr, QStringList *kept = nullptr);

    static qint64 allocatedSize(const QString &path);
    // <name> + ".halvery-restore" beside `original` (the name shortened when the whole
    // would be too long for a folder entry).
    static QString restorePath(const QString &original);
    // The name the copy takes when something else has that one: <name> +
    // ".halvery-restore." + eight hexadecimal digits of a new UUID, shortened alike.
    static QString otherRestorePath(const QString &original);
    // The history's item of a move to a drive, by its id.
    static std::optional<CleanupHistoryEntry::Item> historyItem(const QUuid &id);
    // Notes in the user defaults that the history item `id` was brought back.
    static void markBroughtBack(const QUuid &id);

signals:
    void recordsChanged();
    void isRefreshingChanged();

private:
    static QSet<QUuid> broughtBack();

    QList<SymlinkRecord> m_records;
    GadgetListModel *m_recordModel;
    QList<UnfinishedMove> m_unfinished;
    GadgetListModel *m_unfinishedModel;
    bool m_refreshing = false;
    std::shared_ptr<FileOperations> m_ops;
};
