#pragma once

#include "core/CleanupCatalogue.h"
#include "core/CleanupHistoryEntry.h"
#include "core/StagedLeftovers.h"
#include "core/GadgetListModel.h"
#include "platform/FileSystem.h"
#include "platform/Removal.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QObject>
#include <functional>

namespace walker {
class LinkedFiles;
}

// The measured state of one catalogued folder.
struct CleanupTargetState
{
    Q_GADGET
    Q_PROPERTY(CleanupTarget target MEMBER target)
    Q_PROPERTY(qint64 bytes MEMBER bytes)
    Q_PROPERTY(bool exists MEMBER exists)
    Q_PROPERTY(int childCount MEMBER childCount)
public:
    CleanupTarget target;
    qint64 bytes = 0;    // allocated size of the visible top-level items
    bool exists = false; // something is at the target's location
    int childCount = 0;  // visible top-level items
    bool operator==(const CleanupTargetState &) const = default;
};

Q_DECLARE_METATYPE(CleanupTargetState)

// What one clean did: the bytes it removed (as its history entry records them) and
// the items it could not remove. An item deleted only in part counts in both.
struct CleanOutcome
{
    qint64 removedBytes = 0;
    int itemsLeft = 0;
    // Nothing went and something could not: the clean failed, whatever it found.
    bool failed() const { return removedBytes < 1 && itemsLeft > 0; }
    // What to say of the items left behind: "" when there are none, the failure when
    // nothing went, else their count ("1 item could not be removed.").
    QString leftBehindText() const;
    bool operator==(const CleanOutcome &) const = default;
};

// Measures catalogued folders and empties them into the Trash (or deletes their
// contents), keeping the folders themselves, and logs one history entry per call.
class CleanupService : public QObject
{
    Q_OBJECT
    Q_PROPERTY(double lastReclaimedBytes READ lastReclaimedBytes NOTIFY lastReclaimedBytesChanged)
    // True while any refresh runs.
    Q_PROPERTY(bool isMeasuring READ isMeasuring NOTIFY isMeasuringChanged)
    // True while any clean runs; it clears after the history entry is recorded and
    // `lastReclaimedBytes` is set, so whoever keeps the service sees the whole clean.
    Q_PROPERTY(bool isCleaning READ isCleaning NOTIFY isCleaningChanged)
    // The measured states, in catalogue order (targets from outside the catalogue
    // after, by id); rows keyed by target id.
    Q_PROPERTY(GadgetListModel *stateModel READ stateModel CONSTANT)
public:
    struct TrashResult
    {
        qint64 totalBytes = 0;
        QList<CleanupHistoryEntry::Item> trashed;
        int failedCount = 0; // items that could not be moved or deleted, wholly or in part
    };

    // How one item leaves its folder: to the Trash (returning where it landed) or
    // deleted outright. Tests replace it to make moves fail. `folder` is the folder
    // being emptied, open; `name` is the item's name there, as the file system's
    // bytes, so a name that is not UTF-8 leaves like any other; `listed` is the
    // identity the item had when its folder was listed, and only that very item may
    // leave.
    struct RemoveOutcome
    {
        bool ok = false; // the item is gone from its folder
        std::optional<QString> trashedPath;
        // A permanent delete says what it released, also when it stopped partway
        // (then `ok` is false and `partlyRemoved` true); none means the item's size.
        std::optional<qint64> freedBytes;
        bool partlyRemoved = false;
        // What an earlier removal cut short left staged beside the item and this one
        // took along (removeItem only).
        StagedLeftovers leftovers;
    };
    using ItemRemover = std::function<RemoveOutcome(platform::fs::FolderRemoval &folder, const QByteArray &name,
                                                    platform::fs::Identity listed, bool deleteImmediately)>;

    explicit CleanupService(QObject *parent = nullptr);

    const QHash<QString, CleanupTargetState> &states() const { return m_states; }
    GadgetListModel *stateModel() const { return m_stateModel; }
    qint64 lastReclaimedBytes() const { return m_lastReclaimedBytes; }
    bool isMeasuring() const { return m_measuring > 0; }
    bool isCleaning() const { return m_cleaning > 0; }

    // Blocking; call it off the main thread.
    static CleanupTargetState measure(const CleanupTarget &target);
    QCoro::Task<void> refresh(QList<CleanupTarget> targets);
    // Returns the bytes removed.
    QCoro::Task<qint64> clean(QList<CleanupTarget> targets, QString profileName, bool deleteImmediately);
    // The same clean, telling also how many items it could not remove.
    QCoro::Task<CleanOutcome> cleanWithOutcome(QList<CleanupTarget> targets, QString profileName,
                                               bool deleteImmediately);

    // How a clean that left items behind says so: "1 item could not be removed.",
    // "3 items could not be removed."
    static QString itemsLeftText(int count);
    // A clean that removed nothing at all: "Nothing was cleared — 1 item could not be
    // removed."
    Q_INVOKABLE static QString nothingClearedText(int itemsLeft);
    // CleanOutcome::leftBehindText() of a clean that removed `removedBytes`.
    Q_INVOKABLE static QString leftBehindText(double removedBytes, int itemsLeft);
    // The outcome of work that removed something, followed by the count of the items
    // it left behind when there are any: "Reclaimed 2 GB. 1 item could not be removed."
    static QString withItemsLeft(const QString &done, int itemsLeft);

    // For the screens: refresh() and clean() of catalogue rows named by id (unknown
    // ids are left out), not awaited. Each reports its end with the signal below.
    Q_INVOKABLE void startRefresh(const QStringList &targetIds);
    Q_INVOKABLE void startClean(const QStringList &targetIds, const QString &profileName, bool deleteImmediately);

    // The total of several states, never counting twice a folder that lies inside
    // another measured folder of the list (one holds the other's bytes already).
    static qint64 combinedBytes(const QList<CleanupTargetState> &states);

    struct Contents
    {
        qint64 bytes = 0;
        int count = 0;
    };
    // `linked`, when given, is shared by several measurements whose total must count
    // a file with several names once.
    static Contents measureContents(const QString &folder, walker::LinkedFiles *linked = nullptr);
    TrashResult trashContents(const QString &folder, bool deleteImmediately) const
    {
        return trashContents(folder, deleteImmediately, m_remover);
    }
    static TrashResult trashContents(const QString &folder, bool deleteImmediately, const ItemRemover &remover);
    static TrashResult emptyFolders(const QStringList &folders, bool deleteImmediately, const ItemRemover &remover);
    // True when the target's location is a link or lies behind one inside the home
    // folder: such a target is never measured through nor emptied.
    static bool isLinked(const CleanupTarget &target);

    void setItemRemoverForTesting(ItemRemover remover) { m_remover = std::move(remover); }
    // Tests replace the measuring of one target (run off the main thread) to control
    // when each measurement completes.
    using Measurer = std::function<CleanupTargetState(const CleanupTarget &)>;
    void setMeasurerForTesting(Measurer measurer) { m_measurer = std::move(measurer); }
    // The standard ItemRemover.
    static RemoveOutcome removeEntry(platform::fs::FolderRemoval &folder, const QByteArray &name,
                                     platform::fs::Identity listed, bool deleteImmediately);
    // The same for one item on its own, at `rawPath`.
    static RemoveOutcome removeItem(const QByteArray &rawPath, platform::fs::Identity listed, bool deleteImmediately);

signals:
    void lastReclaimedBytesChanged();
    void isMeasuringChanged();
    void isCleaningChanged();
    void statesChanged();
    // startRefresh() has stored every state; `targetIds` as it was given.
    void refreshFinished(const QStringList &targetIds);
    // startClean() has removed `freedBytes`, leaving `itemsLeft` items it could not remove.
    void cleanFinished(double freedBytes, int itemsLeft);

private:
    void store(const CleanupTargetState &state);
    void setMeasuring(bool begins);
    void setCleaning(bool begins);
    QCoro::Task<void> refreshAndReport(QList<CleanupTarget> targets, QStringList ids);
    QCoro::Task<void> cleanAndReport(QList<CleanupTarget> targets, QString profileName, bool deleteImmediately);

    QHash<QString, CleanupTargetState> m_states;
    GadgetListModel *m_stateModel;
    qint64 m_lastReclaimedBytes = 0;
    // Runs under way: refreshes and cleans may overlap, and each flag stays set
    // until the last of its kind has ended.
    int m_measuring = 0;
    int m_cleaning = 0;
    ItemRemover m_remover = &CleanupService::removeEntry;
    Measurer m_measurer = &CleanupService::measure;
};
