#include "moves/MoveJournal.h"

#include "platform/Paths.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

namespace MoveJournal {

namespace {

QJsonObject toJson(const Record &r)
{
    QJsonObject o;
    o.insert(QStringLiteral("id"), r.id.toString(QUuid::WithoutBraces));
    o.insert(QStringLiteral("source"), r.source);
    o.insert(QStringLiteral("setAside"), r.setAside);
    o.insert(QStringLiteral("destination"), r.destination);
    o.insert(QStringLiteral("sourceIdentity"), r.sourceIdentity);
    o.insert(QStringLiteral("bytes"), QString::number(r.bytes));
    o.insert(QStringLiteral("deleteOriginal"), r.deleteOriginal);
    o.insert(QStringLiteral("startedAt"), r.startedAt.toUTC().toString(Qt::ISODate));
    o.insert(QStringLiteral("phase"), r.phase == Record::Phase::linked ? QStringLiteral("linked")
                                                                       : QStringLiteral("settingAside"));
    return o;
}

std::optional<Record> fromJson(const QJsonObject &o)
{
    Record r;
    r.id = QUuid::fromString(o.value(QStringLiteral("id")).toString());
    r.source = o.value(QStringLiteral("source")).toString();
    r.setAside = o.value(QStringLiteral("setAside")).toString();
    r.destination = o.value(QStringLiteral("destination")).toString();
    r.sourceIdentity = o.value(QStringLiteral("sourceIdentity")).toString();
    bool ok = false;
    r.bytes = o.value(QStringLiteral("bytes")).toString().toLongLong(&ok);
    r.deleteOriginal = o.value(QStringLiteral("deleteOriginal")).toBool();
    r.startedAt = QDateTime::fromString(o.value(QStringLiteral("startedAt")).toString(), Qt::ISODate);
    const QString phase = o.value(QStringLiteral("phase")).toString();
    if (phase == QLatin1String("linked"))
        r.phase = Record::Phase::linked;
    else if (phase != QLatin1String("settingAside"))
        return std::nullopt;
    if (r.id.isNull() || !ok || r.source.isEmpty() || r.setAside.isEmpty() || r.destination.isEmpty())
        return std::nullopt;
    return r;
}

bool write(const QList<Record> &records)
{
    if (records.isEmpty()) {
        QFile::remove(filePath());
        return !QFile::exists(filePath());
    }
    QJsonArray array;
    for (const auto &r : records)
        array.append(toJson(r));
    QSaveFile f(filePath());
    if (!f.open(QIODevice::WriteOnly))
        return false;
    f.write(QJsonDocument(array).toJson());
    return f.commit();
}

} // namespace

QString filePath()
{
    return platform::appendPath(platform::applicationDataPath(), QStringLiteral("moves-in-progress.json"));
}

QList<Record> load()
{
    QFile f(filePath());
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QJsonArray array = QJsonDocument::fromJson(f.readAll()).array();
    QList<Record> out;
    // A damaged record is skipped, not the whole journal: each one guards a folder.
    for (const auto &v : array) {
        if (const auto r = fromJson(v.toObject()))
            out << *r;
    }
    return out;
}

bool put(const Record &record)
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

void remove(const QUuid &id)
{
    QList<Record> records = load();
    records.removeIf([&id](const Record &r) { return r.id == id; });
    write(records);
}

} // namespace MoveJournal
