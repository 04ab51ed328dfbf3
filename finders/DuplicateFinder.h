#pragma once

#include "finders/DuplicateGroup.h"
#include "core/CleanupHistoryEntry.h"
#include "core/StagedLeftovers.h"
#include "core/RowActionStatus.h"
#include "finders/ProgressRelay.h"
#include "platform/Trash.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QStringList>
#include <functional>
#include <optional>
#include <sys/types.h>

// What keeping one file of a group and trashing the others did.
struct DuplicateTrashOutcome
{
    Q_GADGET
    Q_PROPERTY(qint64 freedBytes MEMBER freedBytes)
    Q_PROPERTY(int trashedCount MEMBER trashedCount)
    Q_PROPERTY(QStringList failedFiles MEMBER failedFiles)
    Q_PROPERTY(QStringList skippedFiles MEMBER skippedFiles)
    Q_PROPERTY(bool refused READ refused)
    Q_PROPERTY(QString message READ message)
public:
    // Why nothing at all was moved.
    enum class Refusal { none, keptNotInGroup, keptMissing, keptChanged };
    Q_ENUM(Refusal)

    Refusal refusal = Refusal::none;
    qint64 freedBytes = 0;
    int trashedCount = 0;
    QStringList failedFiles;  // could not be moved to the Trash; they stay in the group
    QStringList skippedFiles; // gone, changed since the scan, or the kept file itself under another path

    bool refused() const { return refusal != Refusal::none; }
    // A fixed text for the user; empty when every other file went to the Trash.
    QString message() const;
};

// Finds files with identical content (same size and SHA-256) in a set of folders
// and lets the user keep one file of a set and move the others to the Trash.
class DuplicateFinder : public QObject
{
    Q_OBJECT
    Q_PROPERTY(DuplicateGroupModel *groups READ groupModel CONSTANT)
    Q_PROPERTY(int groupCount READ groupCount NOTIFY groupsChanged)
    Q_PROPERTY(bool isScanning READ isScanning NOTIFY isScanningChanged)
    Q_PROPERTY(QString scanProgress READ scanProgress NOTIFY scanProgressChanged)
    Q_PROPERTY(double totalReclaimable READ totalReclaimable NOTIFY totalReclaimableChanged)
    Q_PROPERTY(double minBytes READ minBytes CONSTANT)
    // True while a keep-and-trash started with startTrashOthers runs.
    Q_PROPERTY(bool isWorking READ isWorking NOTIFY isWorkingChanged)
    // Keep-and-trash work and its outcome, keyed by the group's id (without braces).
    Q_PROPERTY(RowActionStatus *actionStatus READ actionStatus CONSTANT)
public:
    static constexpr qint64 kMinBytes = 1024 * 1024;

    // One file found by the walk: where (as the file system's bytes), how large, and
    // which file it is, so that two paths of one file (hard links, a linked root, a
    // bind mount) count once.
    struct Candidate
    {
        QByteArray rawPath;
        qint64 size = 0;
        dev_t device = 0;
        ino_t inode = 0;
    };
    using CandidateIndex = QList<Candidate>;
    // Moves the file at the raw path to the Trash, only while it is still the file
    // that was checked (the identity).
    using TrashFunction = std::function<platform::trash::Outcome(const QByteArray &rawPath, platform::fs::Identity)>;

    explicit DuplicateFinder(QObject *parent = nullptr);

    const QList<DuplicateGroup> &groups() const { return m_model.groups(); }
    DuplicateGroupModel *groupModel() { return &m_model; }
    int groupCount() const { return int(groups().size()); }
    bool isScanning() const { return m_isScanning; }
    QString scanProgress() const { return m_scanProgress; }
    qint64 totalReclaimable() const { return m_totalReclaimable; }
    qint64 minBytes() const { return kMinBytes; }
    bool isWorking() const { return !m_status.workingIds().isEmpty(); }
    RowActionStatus *actionStatus() { return &m_status; }
    // The key of a group in `actionStatus`.
    static QString keyOf(const DuplicateGroup &group) { return group.id.toString(QUuid::WithoutBraces); }

    // Downloads, Documents, Desktop, Movies, Music and Pictures of the home folder.
    Q_INVOKABLE static QStringList defaultRoots();

    // Finds the duplicates under `roots`; a call while a scan runs returns at once.
    QCoro::Task<> scan(QStringList roots);
    // The same for callers that do not wait (screens); no roots means the default ones.
    Q_INVOKABLE void startScan(const QStringList &roots = {});

    // Keeps the file at `keepRaw` (one of the group's `rawFiles`) and moves every
    // other file of `group` to the Trash (never deletes), logging them in the history.
    // Refuses, moving nothing, unless `keepRaw` is one of the group's files and still
    // holds the group's content. Each other file is checked right before its move the
    // same way and left in place (and reported) when it no longer matches; no path is
    // followed through a link.
    DuplicateTrashOutcome trashOthers(const QByteArray &keepRaw, const DuplicateGroup &group);
    // The same for the file shown as `keep` (the first of them, where names that are
    // not UTF-8 show alike).
    DuplicateTrashOutcome trashOthers(const QString &keep, const DuplicateGroup &group);
    // The same with the checks and moves in the background, so that a file that must
    // be hashed again does not hold up the caller's thread. The group's history entry
    // and its place in `groups` are settled back on the main thread; a second start
    // for a group already at work returns at once with a refusal-free, empty outcome.
    QCoro::Task<DuplicateTrashOutcome> trashOthersInBackground(QByteArray keepRaw, DuplicateGroup group);
    // For screens: keeps `keepRaw` (from the "rawFiles" role) of the listed group with
    // id `groupKey` (as in `actionStatus`); the outcome is stored under that key:
    // success with no message, or the outcome's message. A group no longer listed is
    // left alone.
    Q_INVOKABLE void startTrashOthers(const QByteArray &keepRaw, const QString &groupKey);

    // The steps of a scan; they touch no published property and run off the main thread.
    static CandidateIndex buildIndex(const QStringList &roots, qint64 minBytes);
    static QList<DuplicateGroup> hashAndGroup(const CandidateIndex &candidates,
                                              const std::function<void(const QString &)> &progress);
    // SHA-256 of a whole file as 64 lower-case hex digits; nullopt when it cannot be
    // read or a link lies anywhere on its path.
    static std::optional<QString> sha256(const QString &path);
    static std::optional<QString> sha256(const QByteArray &rawPath);
    // SHA-256 (32 bytes) of the whole open file, read from its start.
    static std::optional<QByteArray> digestOf(int fd);
    static QString hexString(const QByteArray &digest);

    // Tests: replaces the move to the Trash.
    void setTrashFunctionForTesting(TrashFunction trash) { m_trash = std::move(trash); }

signals:
    void groupsChanged();
    void isScanningChanged();
    void scanProgressChanged();
    void totalReclaimableChanged();
    void isWorkingChanged();

private:
    // What the file work of a keep-and-trash did, before it is logged and listed.
    struct TrashMoves
    {
        DuplicateTrashOutcome outcome;
        QList<CleanupHistoryEntry::Item> items;
        QList<qsizetype> remaining; // positions of the kept file and of those that could not be moved
        StagedLeftovers leftovers;  // what earlier removals cut short left beside them, taken along
    };
    // Checks and moves, touching no published property; any thread.
    static TrashMoves moveOthers(const QByteArray &keepRaw, const DuplicateGroup &group, const TrashFunction &trash);
    // Logs the moves and updates `groups`; main thread.
    void settleTrash(const DuplicateGroup &group, const TrashMoves &moves);

    void setScanning(bool scanning);
    void setScanProgress(const QString &text);
    void updateTotal();

    DuplicateGroupModel m_model;
    bool m_isScanning = false;
    QString m_scanProgress;
    qint64 m_totalReclaimable = 0;
    ProgressRelay m_progress;
    TrashFunction m_trash;
    RowActionStatus m_status;
};

Q_DECLARE_METATYPE(DuplicateTrashOutcome)
