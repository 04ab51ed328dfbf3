#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QUuid>
#include <QVariantList>
#include <optional>

// One file or folder that belongs to an installed application.
struct AppStorageLocation
{
    Q_GADGET
    Q_PROPERTY(QUuid id MEMBER id)
    Q_PROPERTY(QString url MEMBER url)
    Q_PROPERTY(Kind kind MEMBER kind)
    Q_PROPERTY(QString kindName READ kindName)
    Q_PROPERTY(qint64 bytes MEMBER bytes)
    Q_PROPERTY(QByteArray rawPath MEMBER rawPath)
public:
    // What a location is; the raw value is the case name.
    enum class Kind { appBundle, applicationSupport, cache, container, groupContainer, preferences, logs, savedState };
    Q_ENUM(Kind)

    QUuid id;
    QString url; // absolute path, as text to show
    Kind kind = Kind::appBundle;
    qint64 bytes = 0; // allocated size
    QByteArray rawPath; // the same path as the file system's bytes: what is measured and revealed

    QString kindName() const;
    bool operator==(const AppStorageLocation &) const = default;
};

// The storage footprint of one installed application.
struct AppStorage
{
    Q_GADGET
    Q_PROPERTY(QString id MEMBER id)
    Q_PROPERTY(QString displayName MEMBER displayName)
    Q_PROPERTY(bool hasBundleIdentifier READ hasBundleIdentifier)
    Q_PROPERTY(QString bundleIdentifier READ bundleIdentifierText)
    Q_PROPERTY(QString appBundleURL READ appBundlePath)
    Q_PROPERTY(qint64 totalBytes MEMBER totalBytes)
    Q_PROPERTY(QVariantList locations READ locationList)
    Q_PROPERTY(qint64 reclaimableBytes READ reclaimableBytes)
public:
    using Kind = AppStorageLocation::Kind;
    using Location = AppStorageLocation;

    QString id; // the bundle identifier, else the display name
    QString displayName;
    std::optional<QString> bundleIdentifier;
    std::optional<QString> appBundleURL; // absolute path of the bundle
    qint64 totalBytes = 0;
    QList<Location> locations; // largest first

    bool hasBundleIdentifier() const { return bundleIdentifier.has_value(); }
    QString bundleIdentifierText() const { return bundleIdentifier.value_or(QString()); }
    QString appBundlePath() const { return appBundleURL.value_or(QString()); }
    QVariantList locationList() const;
    // Caches, logs and saved window state: what the app regenerates by itself.
    static bool isReclaimable(Kind kind) { return kind == Kind::cache || kind == Kind::logs || kind == Kind::savedState; }
    // The bytes of the reclaimable locations.
    qint64 reclaimableBytes() const;
    bool operator==(const AppStorage &) const = default;
};

QString toString(AppStorage::Kind kind);
std::optional<AppStorage::Kind> appStorageKindFromString(const QString &raw);

size_t qHash(const AppStorageLocation &location, size_t seed = 0);
size_t qHash(const AppStorage &app, size_t seed = 0);

Q_DECLARE_METATYPE(AppStorageLocation)
Q_DECLARE_METATYPE(AppStorage)
