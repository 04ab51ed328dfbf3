/*
 * Keeps the moves and bring-backs under way as a JSON array in one file in the application's
 * private data folder, and rewrites the whole file on each change. put and remove each load the
 * current list, edit it in memory and write all of it back; writing an empty list removes the
 * file. toJson and fromJson turn each Record into an object and back, storing enums as text from
 * fixed tables, and fromJson rejects any record whose fields don't fit its operation and phase.
 * When load can't read the file whole, it sets the file aside, stores a notice in a process-wide
 * string and writes the records it could read to a new file. A second process-wide set holds the
 * ids of operations running now, filled and emptied by Running's lifetime.
 */
#include "moves/MoveJournal.h"

#include "core/RawValues.h"
#include "platform/Paths.h"
#include "platform/FileSystem.h"
#include "platform/PrivateFolder.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include <cerrno>

namespace MoveJournal {

namespace {

const QString kFileName = QStringLiteral("moves-in-progress.json");

// Texts for Record::Phase, listed in the enum's order as kKinds is for its enum; a phase stored on
// disk is read back only if its text is still here, so renaming one makes existing records fail to
// parse.
constexpr std::array<const char *, 7> kPhases = {"copying",  "settingAside", "linked",   "restoring",
                                                 "swapping", "undoing",      "recording"};
constexpr std::array<const char *, 2> kOperations = {"move", "bringBack"};
// platform::fs::Kind's cases, in its order.
constexpr std::array<const char *, 5> kKinds = {"missing", "file", "folder", "link", "other"};

// Gives kind as text and the generation as a decimal string, leaving it out when there is none: a
// file kind with generation 42 gives {"kind": <its text>, "generation": "42"}.
QJsonObject traitsJson(const Record::Traits &t)
{
    QJsonObject o{{QStringLiteral("kind"), rawvalues::text(kKinds, t.kind)}};
    if (t.generation)
        o.insert(QStringLiteral("generation"), QString::number(*t.generation));
    return o;
}

// None in `traits` when `o` has none under `key`; false when what it has is not traits.
bool readTraits(const QJsonObject &o, const QString &key, std::optional<Record::Traits> &traits)
{
    // An absent key leaves `traits` untouched, so a record without traits keeps the empty optional
    // that Record starts with.
    if (!o.contains(key))
        return true;
    // A value that is not an object reads as an empty object, whose missing "kind" fails the parse
    // and so rejects the record.
    const QJsonObject t = o.value(key).toObject();
    const auto kind = rawvalues::parse<platform::fs::Kind>(kKinds, t.value(QStringLiteral("kind")).toString());
    if (!kind)
        return false;
    traits = Record::Traits{*kind, std::nullopt};
    if (t.contains(QStringLiteral("generation"))) {
        bool ok = false;
        // The generation is stored as text; "abc" or "-1" leaves ok false, and the caller then
        // drops the whole record even though `traits` was already set.
        traits->generation = t.value(QStringLiteral("generation")).toString().toUInt(&ok);
        return ok;
    }
    return true;
}

// The 64-bit counts are written as decimal strings because a JSON number is a double and holds
// integers exactly only up to 2^53. Optional fields are left out when empty or false, and fromJson
// reads an absent field as that same default.
QJsonObject toJson(const Record &r)
{
    QJsonObject o;
    o.insert(QStringLiteral("id"), r.id.toString(QUuid::WithoutBraces));
    o.insert(QStringLiteral("operation"), rawvalues::text(kOperations, r.operation));
    o.insert(QStringLiteral("source"), r.source);
    o.insert(QStringLiteral("setAside"), r.setAside);
    o.insert(QStringLiteral("destination"), r.destination);
    o.insert(QStringLiteral("copyPath"), r.copyPath);
    o.insert(QStringLiteral("copyIdentity"), r.copyIdentity);
    o.insert(QStringLiteral("sourceIdentity"), r.sourceIdentity);
    if (r.sourceTraits)
        o.insert(QStringLiteral("sourceTraits"), traitsJson(*r.sourceTraits));
    if (r.copyTraits)
        o.insert(QStringLiteral("copyTraits"), traitsJson(*r.copyTraits));
    if (!r.folderIdentity.isEmpty())
        o.insert(QStringLiteral("folderIdentity"), r.folderIdentity);
    if (!r.driveIdentity.isEmpty())
        o.insert(QStringLiteral("driveIdentity"), r.driveIdentity);
    if (!r.destinationIdentity.isEmpty())
        o.insert(QStringLiteral("destinationIdentity"), r.destinationIdentity);
    o.insert(QStringLiteral("bytes"), QString::number(r.bytes));
    o.insert(QStringLiteral("deleteOriginal"), r.deleteOriginal);
    // Stored in UTC, so reading it back gives the same instant whatever the local time zone.
    o.insert(QStringLiteral("startedAt"), r.startedAt.toUTC().toString(Qt::ISODate));
    o.insert(QStringLiteral("settledAt"), QString::number(r.settledAt));
    if (r.linkedAt != 0)
        o.insert(QStringLiteral("linkedAt"), QString::number(r.linkedAt));
    if (!r.itemId.isNull())
        o.insert(QStringLiteral("itemId"), r.itemId.toString(QUuid::WithoutBraces));
    o.insert(QStringLiteral("phase"), rawvalues::text(kPhases, r.phase));
    if (r.heldBack)
        o.insert(QStringLiteral("heldBack"), true);
    if (r.entry)
        o.insert(QStringLiteral("entry"), QJsonDocument::fromJson(encodeHistory({*r.entry})).array().first());
    if (r.defaultsPending)
        o.insert(QStringLiteral("defaultsPending"), true);
    if (!r.warning.isEmpty())
        o.insert(QStringLiteral("warning"), r.warning);
    if (r.toTrash)
        o.insert(QStringLiteral("toTrash"), true);
    if (r.deleting)
        o.insert(QStringLiteral("deleting"), true);
    if (!r.keptInTrash.isEmpty()) {
        QJsonArray kept;
        // A name is bytes, not always text.
        for (const Record::KeptFile &k : r.keptInTrash)
            kept.append(QJsonObject{{QStringLiteral("path"), QString::fromLatin1(k.path.toPercentEncoding("/"))},
                                    {QStringLiteral("identity"), k.identity}});
        o.insert(QStringLiteral("keptInTrash"), kept);
    }
    return o;
}

// Returns nullopt for any object it can't read as a whole record; load counts that as damage to
// the file.
std::optional<Record> fromJson(const QJsonObject &o)
{
    Record r;
    // A missing or malformed id gives a null QUuid, which the final check rejects.
    r.id = QUuid::fromString(o.value(QStringLiteral("id")).toString());
    // Records written before bring-backs were journaled have no operation: moves.
    const auto operation = o.contains(QStringLiteral("operation"))
                             ? rawvalues::parse<Record::Operation>(kOperations, o.value(QStringLiteral("operation")).toString())
                             : std::optional<Record::Operation>(Record::Operation::move);
    const auto phase = rawvalues::parse<Record::Phase>(kPhases, o.value(QStringLiteral("phase")).toString());
    if (!operation || !phase)
        return std::nullopt;
    r.operation = *operation;
    r.phase = *phase;
    r.source = o.value(QStringLiteral("source")).toString();
    r.setAside = o.value(QStringLiteral("setAside")).toString();
    r.destination = o.value(QStringLiteral("destination")).toString();
    r.copyPath = o.value(QStringLiteral("copyPath")).toString();
    r.copyIdentity = o.value(QStringLiteral("copyIdentity")).toString();
    r.sourceIdentity = o.value(QStringLiteral("sourceIdentity")).toString();
    if (!readTraits(o, QStringLiteral("sourceTraits"), r.sourceTraits)
        || !readTraits(o, QStringLiteral("copyTraits"), r.copyTraits))
        return std::nullopt;
    r.folderIdentity = o.value(QStringLiteral("folderIdentity")).toString();
    r.driveIdentity = o.value(QStringLiteral("driveIdentity")).toString();
    r.destinationIdentity = o.value(QStringLiteral("destinationIdentity")).toString();
    r.heldBack = o.value(QStringLiteral("heldBack")).toBool();
    bool ok = false;
    // Of the numeric fields, only `bytes` is checked: settledAt and linkedAt read missing or
    // unparsable text as 0, the value toJson leaves linkedAt out for.
    r.bytes = o.value(QStringLiteral("bytes")).toString().toLongLong(&ok);
    r.deleteOriginal = o.value(QStringLiteral("deleteOriginal")).toBool();
    r.startedAt = QDateTime::fromString(o.value(QStringLiteral("startedAt")).toString(), Qt::ISODate);
    r.settledAt = o.value(QStringLiteral("settledAt")).toString().toLongLong();
    r.linkedAt = o.value(QStringLiteral("linkedAt")).toString().toLongLong();
    // A missing itemId gives a null QUuid, which toJson in turn leaves out.
    r.itemId = QUuid::fromString(o.value(QStringLiteral("itemId")).toString());
    if (o.contains(QStringLiteral("entry"))) {
        // Decode failure, or any number of entries other than one, rejects the record.
        const auto entries = decodeHistory(QJsonDocument(QJsonArray{o.value(QStringLiteral("entry"))}).toJson());
        if (!entries || entries->size() != 1)
            return std::nullopt;
        r.entry = entries->first();
    }
    r.defaultsPending = o.value(QStringLiteral("defaultsPending")).toBool();
    r.warning = o.value(QStringLiteral("warning")).toString();
    r.toTrash = o.value(QStringLiteral("toTrash")).toBool();
    r.deleting = o.value(QStringLiteral("deleting")).toBool();
    // A missing keptInTrash array gives no iterations; an entry whose path decodes to nothing
    // rejects the record.
    for (const auto &v : o.value(QStringLiteral("keptInTrash")).toArray()) {
        const QJsonObject k = v.toObject();
        const QByteArray path = QByteArray::fromPercentEncoding(k.value(QStringLiteral("path")).toString().toLatin1());
        if (path.isEmpty())
            return std::nullopt;
        r.keptInTrash << Record::KeptFile{path, k.value(QStringLiteral("identity")).toString()};
    }
    const bool isMove = r.operation == Record::Operation::move;
    const bool bringBackPhase = r.phase == Record::Phase::restoring || r.phase == Record::Phase::swapping;
    // restoring and swapping belong only to bring-backs, the other phases only to moves, and
    // recording to either. A move in swapping gives true != true, a bring-back in linked gives
    // false != false, and both are rejected.
    const bool phaseFits = r.phase == Record::Phase::recording || isMove != bringBackPhase;
    // A move must name where its original was set aside, and a bring-back the copy it is making.
    if (r.id.isNull() || !ok || !phaseFits || r.source.isEmpty() || r.destination.isEmpty()
        || (isMove && r.setAside.isEmpty()) || (!isMove && r.copyPath.isEmpty()))
        return std::nullopt;
    return r;
}

// The file is private, and reached only as the user's own regular file: a record in
// it is acted on at the next start.
Written write(const QList<Record> &records)
{
    const platform::PrivateFolder folder = platform::applicationDataFolder();
    // errno is cleared first so that the code returned comes from this write or removal; a failure
    // that sets no errno is reported as EIO, so a failed Written never reads as success.
    errno = 0;
    bool ok = false;
    if (records.isEmpty()) {
        // With no records left the file is removed rather than holding an empty array, and the
        // next load finds nothing to read.
        ok = folder.remove(kFileName);
    } else {
        QJsonArray array;
        for (const auto &r : records)
            array.append(toJson(r));
        ok = folder.write(kFileName, QJsonDocument(array).toJson());
    }
    if (ok)
        return {};
    return {errno != 0 ? errno : EIO};
}

QString &damaged()
{
    // Function-local static: built on first use and kept for the process, so the notice lasts
    // until dismissDamagedNotice clears it.
    static QString notice;
    return notice;
}

QSet<QUuid> &running()
{
    // Process-wide, like the notice; only Running adds and removes ids.
    static QSet<QUuid> ids;
    return ids;
}

// Keeps a file that could not be read whole aside, where nothing replaces it, and
// what could be read of it in a new one.
void keepDamaged(const platform::PrivateFolder &folder, const QList<Record> &readable)
{
    QString aside;
    // If setting the file aside fails, no notice is set and the readable records are not
    // rewritten, so nothing replaces the damaged file.
    if (!folder.setAside(kFileName, &aside))
        return; // left where it is, and read again next time
    damaged() = QStringLiteral("Halvery's list of moves in progress was damaged, so it was kept aside as ")
              + platform::appendPath(folder.path(), aside)
              + QStringLiteral(". If a move or bring-back was cut short, look for names containing \".halvery-\" "
                               "beside the folder's old place and in \"Halvery Storage\" on the drive.");
    // The new file is written only after the old one is aside; with no readable records none is
    // made. The result is not checked.
    if (!readable.isEmpty())
        write(readable);
}

} // namespace

QString filePath()
{
    return platform::appendPath(platform::applicationDataPath(), kFileName);
}

QList<Record> load()
{
    // Nothing to read: the program's folder is not made for it.
    if (!platform::fs::existsNoFollow(platform::appendPath(platform::applicationDataLocation(), kFileName)))
        return {};
    const platform::PrivateFolder folder = platform::applicationDataFolder();
    // Reading goes through the private folder, so its status tells a file that isn't the user's
    // own apart from one that is missing.
    const auto file = folder.read(kFileName);
    using Status = platform::PrivateFolder::ReadStatus;
    // A file that is not the user's own was never this program's: it is set aside as read.
    if (file.status == Status::missing || file.status == Status::refused
        || (file.status == Status::read && file.bytes.trimmed().isEmpty()))
        return {};
    QJsonParseError parsing{};
    const QJsonDocument document = QJsonDocument::fromJson(file.bytes, &parsing);
    // Any status other than read that gets this far, a parse error, or a top level that is not an
    // array makes the file damaged. A failed parse gives an empty document, so the loop below
    // reads nothing.
    bool whole = file.status == Status::read && parsing.error == QJsonParseError::NoError && document.isArray();
    QList<Record> out;
    // A damaged record does not hide the others: each one guards a folder.
    for (const auto &v : document.array()) {
        if (const auto r = fromJson(v.toObject()))
            out << *r;
        else
            whole = false;
    }
    // With three records, one of them in an unknown phase, the file is set aside and the other two
    // are written to a new file.
    if (!whole)
        keepDamaged(folder, out);
    return out;
}

bool Written::diskFull() const { return platform::fs::isDiskFull(error); }

QString Written::reason() const
{
    if (diskFull())
        return QStringLiteral("the disk that holds your home folder is full, so Halvery couldn't write its list of moves "
                              "in progress; free some space on it and try again");
    return QStringLiteral("the list of moves in progress couldn't be written");
}

// Reads, edits and writes the whole list, so each call re-reads the file; every record with the id
// is replaced, and a new one is appended at the end.
Written put(const Record &record)
{
    QList<Record> records = load();
    bool replaced = false;
    for (auto &r : records) {
        if (r.id == record.id) {
            r = record;
            replaced = true;
        }
    }
    if (!replaced)
        records << record;
    return write(records);
}

Written remove(const QUuid &id)
{
    QList<Record> records = load();
    // Drops every record with the id. The list is written even when none matched, which also
    // removes the file once it is empty.
    records.removeIf([&id](const Record &r) { return r.id == id; });
    return write(records);
}

QString damagedNotice() { return damaged(); }

void dismissDamagedNotice() { damaged().clear(); }

// The id is in the set for as long as this object lives. Two live objects with the same id share
// one entry, and destroying the first one removes it.
Running::Running(QUuid id) : m_id(id) { running().insert(m_id); }

Running::~Running() { running().remove(m_id); }

bool isRunning(const QUuid &id) { return running().contains(id); }

} // namespace MoveJournal
