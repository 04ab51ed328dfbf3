#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QUuid>
#include <optional>

// Moves whose original is set aside right now, kept in a small file so that a move
// cut short (a crash, a power cut) can be finished or undone at the next start-up.
namespace MoveJournal {

struct Record
{
    enum class Phase { settingAside, linked };

    QUuid id;
    QString source;      // where the item was, and where the link goes
    QString setAside;    // the hidden name the original is moved to
    QString destination; // the verified copy on the drive
    QString sourceIdentity; // "device:inode" of the original, which the rename keeps
    qint64 bytes = 0;
    bool deleteOriginal = false;
    QDateTime startedAt;
    Phase phase = Phase::settingAside;

    bool operator==(const Record &) const = default;
};

// "$XDG_DATA_HOME/app.halvery.Halvery/moves-in-progress.json"
QString filePath();

QList<Record> load();
// Adds or replaces the record with the same id. False when the file could not be written.
bool put(const Record &record);
void remove(const QUuid &id);

} // namespace MoveJournal
