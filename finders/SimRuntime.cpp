/*
 * Turns the simulator tool's JSON output into SimRuntime values and a count of unavailable
 * devices. parseRuntimes checks that every top-level value is an object before reading any of
 * them. It then parses each one with parseRuntime, which reads the size through byteCount, the
 * name through displayName and the last-used date through parseInternetDate. Both parsers report
 * through the optional flag whether the text had the expected shape, so callers can tell
 * unreadable output from an empty list.
 */
#include "finders/SimRuntime.h"

#include <QHashFunctions>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <limits>

size_t qHash(const SimRuntime &r, size_t seed)
{
    // The date goes in as a presence flag plus milliseconds, so a missing date and a date at the
    // epoch still hash differently.
    return qHashMulti(seed, r.id, r.name, r.bytes, r.lastUsedAt.has_value(),
                      r.lastUsedAt ? r.lastUsedAt->toMSecsSinceEpoch() : 0, r.deletable, r.state);
}

namespace simctl {

namespace {

// Internet date-time: date, time and a zone offset, no fractional seconds.
std::optional<QDateTime> parseInternetDate(const QString &text)
{
    // Checked before Qt's parser so only this one form passes: Qt::ISODate alone would also take
    // fractional seconds or a missing zone. The offset may have or lack its colon.
    static const QRegularExpression form(
        QStringLiteral("^\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}(Z|[+-]\\d{2}:?\\d{2})$"));
    if (!form.match(text).hasMatch())
        return std::nullopt;
    // The pattern checks no ranges, so a month of 13 passes it and is rejected here as an invalid
    // date.
    const QDateTime date = QDateTime::fromString(text, Qt::ISODate);
    if (!date.isValid())
        return std::nullopt;
    return date;
}

// A JSON number as a byte count: whole part only, clamped to the 64-bit range.
std::optional<qint64> byteCount(const QJsonValue &value)
{
    if (!value.isDouble())
        return std::nullopt;
    constexpr qint64 notWhole = std::numeric_limits<qint64>::min();
    // toInteger gives the fallback unless the value is a whole number in range, so the qint64
    // minimum marks "not whole". A value exactly at that minimum falls through and comes back as
    // the same minimum below.
    if (const qint64 exact = value.toInteger(notWhole); exact != notWhole)
        return exact; // an integer that fits, read without going through a double
    const double d = value.toDouble();
    if (std::isnan(d))
        return std::nullopt;
    // 2^63 is the first double beyond qint64. For example, 1e30 comes back as the qint64 maximum.
    if (d >= 9223372036854775808.0)
        return std::numeric_limits<qint64>::max();
    if (d <= -9223372036854775808.0)
        return notWhole;
    // Truncates toward zero: 1500.9 gives 1500, and -0.5 gives 0, which parseRuntime then rejects
    // as under 1 byte.
    return qint64(std::trunc(d));
}

} // namespace

QString displayName(const QString &identifier)
{
    // Matches do not overlap, so "iOS-17-2-1" becomes "iOS 17 2 1" and then "iOS 17.2 1".
    static const QRegularExpression versionGap(QStringLiteral("(\\d+) (\\d+)"));
    static const QString marker = QStringLiteral("SimRuntime.");
    const qsizetype at = identifier.lastIndexOf(marker);
    // Without the marker, the whole identifier is used.
    QString name = at < 0 ? identifier : identifier.mid(at + marker.size());
    name.replace(QLatin1Char('-'), QLatin1Char(' '));
    name.replace(versionGap, QStringLiteral("\\1.\\2"));
    return name;
}

std::optional<SimRuntime> parseRuntime(const QString &key, const QJsonObject &entry)
{
    // An empty object is dropped before anything is read.
    if (entry.isEmpty())
        return std::nullopt;
    const std::optional<qint64> size = byteCount(entry.value(QLatin1String("sizeBytes")));
    // A missing, non-numeric, zero or negative size drops only this entry, and parseRuntimes skips
    // it without failing.
    if (!size || *size < 1)
        return std::nullopt;
    SimRuntime r;
    r.bytes = *size;
    const QJsonValue runtimeIdentifier = entry.value(QLatin1String("runtimeIdentifier"));
    // Falls back to the JSON key when the entry has no text identifier, and so does the id below.
    r.name = displayName(runtimeIdentifier.isString() ? runtimeIdentifier.toString() : key);
    const QJsonValue lastUsed = entry.value(QLatin1String("lastUsedAt"));
    if (lastUsed.isString())
        r.lastUsedAt = parseInternetDate(lastUsed.toString());
    const QJsonValue identifier = entry.value(QLatin1String("identifier"));
    r.id = identifier.isString() ? identifier.toString() : key;
    const QJsonValue deletable = entry.value(QLatin1String("deletable"));
    // A missing or non-boolean value counts as deletable.
    r.deletable = deletable.isBool() ? deletable.toBool() : true;
    const QJsonValue state = entry.value(QLatin1String("state"));
    r.state = state.isString() ? state.toString() : QStringLiteral("Unknown");
    return r;
}

QList<SimRuntime> parseRuntimes(const QString &text, bool *understood)
{
    if (understood)
        *understood = false;
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return {};
    const QJsonObject root = doc.object();
    // All or nothing: a single non-object value makes the whole text not understood, before any
    // entry is parsed.
    for (auto it = root.begin(); it != root.end(); ++it) {
        if (!it.value().isObject())
            return {};
    }
    QList<SimRuntime> runtimes;
    for (auto it = root.begin(); it != root.end(); ++it) {
        if (auto r = parseRuntime(it.key(), it.value().toObject()))
            runtimes << *r;
    }
    // stable_sort keeps equal sizes in the order QJsonObject iterates, which is sorted by key.
    std::stable_sort(runtimes.begin(), runtimes.end(),
                     [](const SimRuntime &a, const SimRuntime &b) { return a.bytes > b.bytes; });
    if (understood)
        *understood = true;
    return runtimes;
}

qint64 countUnavailableDevices(const QString &text, bool *understood)
{
    if (understood)
        *understood = false;
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return 0;
    const QJsonValue devices = doc.object().value(QLatin1String("devices"));
    if (!devices.isObject())
        return 0;
    qint64 count = 0;
    const QJsonObject byRuntime = devices.toObject();
    for (auto it = byRuntime.begin(); it != byRuntime.end(); ++it) {
        // Each runtime's value must be an array of objects. Any other shape rejects the whole
        // text, and the partial count is discarded.
        if (!it.value().isArray())
            return 0;
        for (const QJsonValue &device : it.value().toArray()) {
            if (!device.isObject())
                return 0;
            const QJsonValue available = device.toObject().value(QLatin1String("isAvailable"));
            // Only an explicit false counts. A missing or non-boolean isAvailable does not.
            if (available.isBool() && !available.toBool())
                ++count;
        }
    }
    if (understood)
        *understood = true;
    return count;
}

} // namespace simctl
