#pragma once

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
    //       and the link trade places).
    enum class Phase { copying, settingAside, linked, restoring, swapping, undoing };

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
    QUuid itemId;         // bring-back: the history item of the move
    Phase phase = Phase::settingAside;
    // Start-up repair found the disk not as the record's own operation left it, left
    // everything in place and told the user: the record is kept, and acted on no more.
    bool heldBack = false;

    bool operator==(const Record &) const = default;
};

// "$XDG_DATA_HOME/app.halvery.Halvery/moves-in-progress.json"
QString filePath();

// A file that cannot be read whole (not JSON, or a record in it not one of these) is
// set aside before anything replaces it, and the records that could be read are kept
// in a new one: nothing it held is lost, and the user is told (damagedNotice).
QList<Record> load();
// Adds or replaces the record with the same id. False when the file could not be written.
bool put(const Record &record);
void remove(const QUuid &id);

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
