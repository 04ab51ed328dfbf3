/*
 * Converts location kinds to and from their case names through Qt's meta-enum, so the raw values
 * follow the enum's declared names. It also sums an app's reclaimable bytes and hashes locations
 * and apps field by field.
 */
#include "finders/AppStorage.h"

#include "core/VariantList.h"

#include <QMetaEnum>

QString toString(AppStorage::Kind kind)
{
    // A value outside the enum has no key, so it converts to an empty string.
    return QString::fromLatin1(QMetaEnum::fromType<AppStorage::Kind>().valueToKey(int(kind)));
}

std::optional<AppStorage::Kind> appStorageKindFromString(const QString &raw)
{
    bool ok = false;
    const int value = QMetaEnum::fromType<AppStorage::Kind>().keyToValue(raw.toLatin1().constData(), &ok);
    // keyToValue also accepts "Kind::name" and numbers: only the bare case name counts.
    if (!ok || toString(AppStorage::Kind(value)) != raw)
        return std::nullopt;
    return AppStorage::Kind(value);
}

QString AppStorageLocation::kindName() const { return toString(kind); }

QVariantList AppStorage::locationList() const { return toVariantList(locations); }

qint64 AppStorage::reclaimableBytes() const
{
    qint64 total = 0;
    // Only cache, logs and saved-state locations count: a 300-byte cache and a 500-byte bundle
    // give 300.
    for (const auto &location : locations)
        if (isReclaimable(location.kind))
            total += location.bytes;
    return total;
}

size_t qHash(const AppStorageLocation &location, size_t seed)
{
    return qHashMulti(seed, location.id, location.url, int(location.kind), location.bytes, location.rawPath);
}

size_t qHash(const AppStorage &app, size_t seed)
{
    // Presence is hashed beside the text, so an absent identifier or bundle path and an empty one
    // hash apart.
    seed = qHashMulti(seed, app.id, app.displayName, app.bundleIdentifier.has_value(),
                      app.bundleIdentifier.value_or(QString()), app.appBundleURL.has_value(),
                      app.appBundleURL.value_or(QString()), app.totalBytes);
    // Each location feeds the seed of the next, so the same locations in another order hash
    // differently.
    for (const auto &location : app.locations)
        seed = qHash(location, seed);
    return seed;
}
