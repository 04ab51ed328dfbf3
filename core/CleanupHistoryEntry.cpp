/*
 * Models cleanup history entries and the files they touched, and converts a list of them to JSON
 * text and back. encodeHistory writes keys in sorted order, ids as bare uppercase UUIDs,
 * timestamps in UTC to the second with a trailing Z, and omits item fields that are unknown, empty
 * or false. decodeHistory is all-or-nothing: one malformed entry or item makes the whole decode
 * fail, while keys it does not read are ignored. The make factories stamp a fresh random id, and
 * the entry factory also sets the current UTC time and a starting status that depends on the kind.
 */
#include "core/CleanupHistoryEntry.h"

#include "core/RawValues.h"
#include "core/VariantList.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <algorithm>
#include <array>
#include <cmath>

namespace {
// Positions follow the enum declaration order of Kind and Status; the texts are what the JSON file
// stores.
constexpr std::array<const char *, 4> kKinds = {"profileCleanup", "bigFileTrash", "moveToExternal", "smartCleanup"};
constexpr std::array<const char *, 4> kStatuses = {"active", "partiallyRestored", "fullyRestored", "unrestorable"};

// QUuid's default form is braced and lowercase; the file stores it without braces and in
// uppercase.
QString uuidText(const QUuid &id) { return id.toString(QUuid::WithoutBraces).toUpper(); }

std::optional<QUuid> readUuid(const QJsonValue &v)
{
    // Either letter case is accepted, but braces or any other layout is rejected, so a braced id
    // fails to read.
    static const QRegularExpression re(QStringLiteral(
        "^[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}$"));
    if (!v.isString() || !re.match(v.toString()).hasMatch())
        return std::nullopt;
    return QUuid::fromString(v.toString());
}

// Milliseconds are dropped, so an entry read back from the file holds its timestamp only to the
// whole second.
QString dateText(const QDateTime &t) { return t.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) + QLatin1Char('Z'); }

std::optional<QDateTime> readDate(const QJsonValue &v)
{
    // The pattern fixes only the shape; QDate and QTime then reject impossible values, so a month
    // of 13 or an hour of 25 still fails.
    static const QRegularExpression re(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}Z$"));
    if (!v.isString() || !re.match(v.toString()).hasMatch())
        return std::nullopt;
    const QString text = v.toString();
    const QDate date = QDate::fromString(text.left(10), QStringLiteral("yyyy-MM-dd"));
    const QTime time = QTime::fromString(text.mid(11, 8), QStringLiteral("HH:mm:ss"));
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    return QDateTime(date, time, Qt::UTC);
}

// A JSON integer: whole and within the signed 64-bit range.
std::optional<qint64> readInt64(const QJsonValue &v)
{
    if (!v.isDouble())
        return std::nullopt;
    const QVariant var = v.toVariant();
    // An integer held by the JSON value comes back as a LongLong variant and is taken exactly; any
    // other number goes through the checks on the double below.
    if (var.typeId() == QMetaType::LongLong)
        return var.toLongLong();
    const double d = v.toDouble();
    // A number with a fraction or one beyond this bound is refused: 3.0 reads as 3, while 1.5
    // gives no value.
    if (std::isfinite(d) && d == std::trunc(d) && std::abs(d) <= 9007199254740992.0)
        return qint64(d);
    return std::nullopt;
}

// Absent or null reads as no value; anything but a string is an error.
bool readOptionalString(const QJsonObject &o, const char *key, std::optional<QString> &out)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isUndefined() || v.isNull()) {
        out.reset();
        return true;
    }
    if (!v.isString())
        return false;
    out = v.toString();
    return true;
}

std::optional<CleanupHistoryEntry::Item> readItem(const QJsonValue &value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject o = value.toObject();
    CleanupHistoryEntry::Item item;
    const auto id = readUuid(o.value(QLatin1String("id")));
    const auto bytes = readInt64(o.value(QLatin1String("bytes")));
    const QJsonValue original = o.value(QLatin1String("originalPath"));
    // The id, the byte count and originalPath are required, and a missing or mistyped one rejects
    // the item.
    if (!id || !bytes || !original.isString())
        return std::nullopt;
    item.id = *id;
    item.bytes = *bytes;
    item.originalPath = original.toString();
    if (!readOptionalString(o, "trashedPath", item.trashedPath) || !readOptionalString(o, "externalPath", item.externalPath))
        return std::nullopt;
    // Not one of the file's own members: whatever is not true reads as false, and
    // never costs the rest of the history.
    item.restored = o.value(QLatin1String("restored")).toBool(false);
    // The same for the drive a move's copy is on: what is not text is not known.
    item.driveIdentity = o.value(QLatin1String("driveIdentity")).toString();
    // toString on a value that is not text gives an empty string, which means not known; the
    // encoder writes these keys back only when they are non-empty.
    item.externalIdentity = o.value(QLatin1String("externalIdentity")).toString();
    return item;
}

std::optional<CleanupHistoryEntry> readEntry(const QJsonValue &value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject o = value.toObject();
    const auto id = readUuid(o.value(QLatin1String("id")));
    const auto bytes = readInt64(o.value(QLatin1String("bytesReclaimed")));
    const auto timestamp = readDate(o.value(QLatin1String("timestamp")));
    const QJsonValue kind = o.value(QLatin1String("kind"));
    const QJsonValue status = o.value(QLatin1String("status"));
    const QJsonValue summary = o.value(QLatin1String("summary"));
    const QJsonValue items = o.value(QLatin1String("items"));
    // The required entry fields: a bad id, byte count, timestamp, summary or items array rejects
    // the entry.
    if (!id || !bytes || !timestamp || !summary.isString() || !items.isArray())
        return std::nullopt;
    const auto k = historyKindFromString(kind.toString());
    const auto s = historyStatusFromString(status.toString());
    // toString on a non-string value gives an empty string, which no raw value matches, so the
    // parse already fails for wrong types as well as for unknown names.
    if (!kind.isString() || !status.isString() || !k || !s)
        return std::nullopt;
    CleanupHistoryEntry e;
    e.id = *id;
    e.timestamp = *timestamp;
    e.kind = *k;
    e.status = *s;
    e.summary = summary.toString();
    e.bytesReclaimed = *bytes;
    for (const QJsonValue &iv : items.toArray()) {
        const auto item = readItem(iv);
        // A single malformed item rejects its whole entry, and through decodeHistory the whole
        // history.
        if (!item)
            return std::nullopt;
        e.items << *item;
    }
    return e;
}
} // namespace

CleanupHistoryItem CleanupHistoryItem::make(const QString &originalPath, std::optional<QString> trashedPath,
                                            std::optional<QString> externalPath, qint64 bytes)
{
    // Every new item gets a fresh random id; the paths record where the file went, trashed or
    // external, whichever applies.
    return CleanupHistoryItem{QUuid::createUuid(), originalPath, std::move(trashedPath), std::move(externalPath), bytes};
}

QString CleanupHistoryEntry::kindText() const { return toString(kind); }

QString CleanupHistoryEntry::statusText() const { return toString(status); }

QVariantList CleanupHistoryEntry::itemList() const { return toVariantList(items); }

bool CleanupHistoryEntry::isRestorable() const
{
    // Only entries with something left to put back count as restorable; fullyRestored and
    // unrestorable do not.
    return status == Status::active || status == Status::partiallyRestored;
}

CleanupHistoryEntry CleanupHistoryEntry::make(Kind kind, const QString &summary, qint64 bytesReclaimed, QList<Item> items)
{
    CleanupHistoryEntry e;
    e.id = QUuid::createUuid();
    e.timestamp = QDateTime::currentDateTimeUtc();
    e.kind = kind;
    e.summary = summary;
    e.bytesReclaimed = bytesReclaimed;
    e.items = std::move(items);
    // Moves to an external drive start as unrestorable; every other kind starts active.
    e.status = kind == Kind::moveToExternal ? Status::unrestorable : Status::active;
    return e;
}

QString toString(CleanupHistoryEntry::Kind kind) { return rawvalues::text(kKinds, kind); }
QString toString(CleanupHistoryEntry::Status status) { return rawvalues::text(kStatuses, status); }

std::optional<CleanupHistoryEntry::Kind> historyKindFromString(const QString &raw)
{
    return rawvalues::parse<CleanupHistoryEntry::Kind>(kKinds, raw);
}

std::optional<CleanupHistoryEntry::Status> historyStatusFromString(const QString &raw)
{
    return rawvalues::parse<CleanupHistoryEntry::Status>(kStatuses, raw);
}

// The presence flags are mixed in next to value_or, so an absent path and an empty path hash
// differently, just as they differ as optionals.
size_t qHash(const CleanupHistoryEntry::Item &item, size_t seed)
{
    QtPrivate::QHashCombine combine;
    seed = combine(seed, item.id);
    seed = combine(seed, item.originalPath);
    seed = combine(seed, item.trashedPath.value_or(QString()));
    seed = combine(seed, item.trashedPath.has_value());
    seed = combine(seed, item.externalPath.value_or(QString()));
    seed = combine(seed, item.externalPath.has_value());
    seed = combine(seed, item.restored);
    seed = combine(seed, item.driveIdentity);
    seed = combine(seed, item.externalIdentity);
    return combine(seed, item.bytes);
}

size_t qHash(const CleanupHistoryEntry &entry, size_t seed)
{
    QtPrivate::QHashCombine combine;
    seed = combine(seed, entry.id);
    // Hashed to the millisecond, while the file keeps whole seconds only.
    seed = combine(seed, entry.timestamp.toMSecsSinceEpoch());
    seed = combine(seed, int(entry.kind));
    seed = combine(seed, entry.summary);
    seed = combine(seed, entry.bytesReclaimed);
    for (const auto &item : entry.items)
        seed = combine(seed, qHash(item));
    return combine(seed, int(entry.status));
}

QByteArray encodeHistory(const QList<CleanupHistoryEntry> &entries)
{
    QJsonArray array;
    for (const auto &e : entries) {
        QJsonArray items;
        for (const auto &item : e.items) {
            QJsonObject io; // QJsonObject keeps its keys sorted, as the file wants
            io.insert(QStringLiteral("bytes"), item.bytes);
            // Written only where known, so other items read as before.
            if (!item.driveIdentity.isEmpty())
                io.insert(QStringLiteral("driveIdentity"), item.driveIdentity);
            if (!item.externalIdentity.isEmpty())
                io.insert(QStringLiteral("externalIdentity"), item.externalIdentity);
            if (item.externalPath)
                io.insert(QStringLiteral("externalPath"), *item.externalPath);
            io.insert(QStringLiteral("id"), uuidText(item.id));
            io.insert(QStringLiteral("originalPath"), item.originalPath);
            // Written only once true, so a history without restores reads as before.
            if (item.restored)
                io.insert(QStringLiteral("restored"), true);
            if (item.trashedPath)
                io.insert(QStringLiteral("trashedPath"), *item.trashedPath);
            items.append(io);
        }
        QJsonObject eo;
        eo.insert(QStringLiteral("bytesReclaimed"), e.bytesReclaimed);
        eo.insert(QStringLiteral("id"), uuidText(e.id));
        eo.insert(QStringLiteral("items"), items);
        eo.insert(QStringLiteral("kind"), toString(e.kind));
        eo.insert(QStringLiteral("status"), toString(e.status));
        eo.insert(QStringLiteral("summary"), e.summary);
        eo.insert(QStringLiteral("timestamp"), dateText(e.timestamp));
        array.append(eo);
    }
    // Array order is kept as given, so entries read back in the order they were written.
    QByteArray json = QJsonDocument(array).toJson(QJsonDocument::Indented);
    // '/' only ever occurs inside strings in this output; the file writes it as "\/".
    json.replace("/", "\\/");
    return json;
}

std::optional<QList<CleanupHistoryEntry>> decodeHistory(const QByteArray &bytes)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    // A parse error or a top level that is not an array makes the whole decode fail.
    if (error.error != QJsonParseError::NoError || !doc.isArray())
        return std::nullopt;
    QList<CleanupHistoryEntry> entries;
    for (const QJsonValue &v : doc.array()) {
        const auto e = readEntry(v);
        // Any malformed entry fails the whole decode instead of being skipped.
        if (!e)
            return std::nullopt;
        entries << *e;
    }
    return entries;
}
