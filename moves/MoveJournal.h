#pragma once

#include "core/CleanupHistoryEntry.h"
#include "platform/FileSystem.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QUuid>
#include <optional>

// Moves and bring-backs under way, kept in a small file so that one cut short (a
// crash, a power cut, a pulled drive) can be finished or undone at the next start-up.
namespace MoveJournal {

struct Record
{
    enum class Operation { move, bringBack };
    // move: copying (the original in place, the copy being made on the drive),
    //       settingAside (the original leaves its place), linked (the link stands),
    //       undoing (the original and the link trade places back, then the link and
    //       the copy go);
    // bring-back: restoring (the copy being made beside the link), swapping (the copy
    //       and the link trade places);
    // either: recording (done on disk; what it leaves to store, its history entry and
    //       what it keeps in the user defaults, is not all on disk yet: see MoveRecording).
    enum class Phase { copying, settingAside, linked, restoring, swapping, undoing, recording };

    QUuid id;
    Operation operation = Operation::move;
    QString source;      // move: where the item was, and where the link goes; bring-back: the link
    QString setAside;    // move: the hidden name the original is moved to
    QString destination; // move: the copy's own name on the drive; bring-back: the drive's copy
    // The copy while it is made: for a move its hidden name on the drive, for a
    // bring-back the folder beside the link. Empty in records written before copies
    // were journaled.
    QString copyPath;
    QString copyIdentity;   // "device:inode" of the copy's top item, once made
    QString sourceIdentity; // "device:inode" of the original, which the rename keeps
    // What, besides its identity, tells an item noted here from one given its inode
    // number since: its kind, and the inode's generation where the file system keeps
    // one (see platform::fs::generationOf). Noted with the identity; none in earlier
    // records.
    struct Traits
    {
        platform::fs::Kind kind = platform::fs::Kind::Directory;
        std::optional<quint32> generation;
        bool operator==(const Traits &) const = default;
    };
    std::optional<Traits> sourceTraits; // move: the original's
    std::optional<Traits> copyTraits;   // bring-back: the copy's
    // "device:inode" of the folder on the drive that holds `destination`, and the
    // identity of that drive's file system: they tell that drive from another one
    // mounted at the same place. Empty in earlier records.
    QString folderIdentity;
    QString driveIdentity;
    // bring-back: "device:inode" of the drive's copy, the one item sent to the Trash.
    QString destinationIdentity;
    qint64 bytes = 0;
    bool deleteOriginal = false;
    QDateTime startedAt;
    qint64 settledAt = 0; // linked: when the last catch-up that found nothing began
    // linked, undoing: an instant between the move's last write into the copy and the
    // link: what in the copy changed at or after it was written through the link.
    // swapping: an instant between the bring-back's last write into its copy and the
    // swap: what in the folder home was made at or after it was not put there by the
    // bring-back. 0 in earlier records.
    qint64 linkedAt = 0;
    QUuid itemId;         // bring-back, recording: the history item of the move
    Phase phase = Phase::settingAside;
    // Start-up repair found the disk not as the record's own operation left it, left
    // everything in place and told the user: the record is kept, and acted on no more.
    bool heldBack = false;
    // recording: the history entry still to be saved, whether what the user defaults
    // keep of it (the warning, a bring-back's mark) is still to be saved, and the
    // warning to keep for `itemId`.
    // linked, swapping: the set-aside original (a bring-back: the drive's copy) is on
    // its way to the Trash, and `warning` is what the user is to be told of it there:
    // should a crash come before `recording`, the next start finds it in the Trash and
    // tells it.
    std::optional<CleanupHistoryEntry> entry;
    bool defaultsPending = false;
    QString warning;
    bool toTrash = false;
    // linked: an outright deletion of the set-aside original began (journaled before its
    // first file goes): what is left of it may lack files the drive's copy has, and is
    // never put back in the item's place as if it were whole.
    bool deleting = false;
    // A file that start-up found staged by a deletion cut short and whose counterpart
    // was gone by then, journaled right before it goes to the Trash: a start cut short
    // after that still tells it, found in the Trash by its identity.
    struct KeptFile
    {
        QByteArray path;  // where it was in view
        QString identity; // "device:inode"
        bool operator==(const KeptFile &) const = default;
    };
    QList<KeptFile> keptInTrash;

    bool operator==(const Record &) const = default;
};

// "$XDG_DATA_HOME/app.halvery.Halvery/moves-in-progress.json"
QString filePath();

// A file that cannot be read whole (not JSON, or a record in it not one of these) is
// set aside before anything replaces it, and the records that could be read are kept
// in a new one: nothing it held is lost, and the user is told (damagedNotice).
QList<Record> load();
// How a write of the file went: `error` is the errno of the step that failed.
struct Written
{
    int error = 0;
    explicit operator bool() const { return error == 0; }
    // The disk that holds the file is full (or the user's quota is used up).
    bool diskFull() const;
    // Why a move or bring-back could not go on, for its error message.
    QString reason() const;
};

// Adds or replaces the record with the same id.
Written put(const Record &record);
Written remove(const QUuid &id);

// What the user is told when the file was set aside in this run (where it is and what
// to look for); empty when it was not, or once dismissed. Main thread only.
QString damagedNotice();
void dismissDamagedNotice();

// A move or bring-back running in this process, from when it is journaled until it
// ends: its record is not one kept unfinished. Main thread only.
class Running
{
public:
    explicit Running(QUuid id);
    ~Running();
    Running(const Running &) = delete;
    Running &operator=(const Running &) = delete;

private:
    QUuid m_id;
};
bool isRunning(const QUuid &id);

} // namespace MoveJournal
