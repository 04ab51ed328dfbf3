/*
 * Builds the record for one mounted volume and judges from its format description whether it can
 * hold moved folders. make fills every field, and qHash mixes all of them, so its result agrees
 * with the defaulted equality.
 */
#include "moves/ExternalDrive.h"

#include "platform/PlatformWords.h"

#include <QHashFunctions>

ExternalDrive ExternalDrive::make(const QString &mountPath, const QString &name, qint64 totalBytes, qint64 freeBytes,
                                  const std::optional<QString> &formatDescription)
{
    ExternalDrive d;
    d.id = QUrl::fromLocalFile(mountPath);
    d.mountPoint = d.id;
    d.name = name;
    d.totalBytes = totalBytes;
    d.freeBytes = freeBytes;
    // With no description the text is "Unknown", which isSupportedFormat never accepts, so such a
    // drive is always unsupported and given a reason.
    d.fileSystem = formatDescription.value_or(QStringLiteral("Unknown"));
    d.isSupported = isSupportedFormat(d.fileSystem);
    if (!d.isSupported) {
        d.unsupportedReason =
            d.fileSystem + QStringLiteral(" drives can't reliably host symlinked app data. Format as ")
            + platform::PlatformWords::current().usableDriveFormats + QStringLiteral(" to use this drive.");
    }
    return d;
}

bool ExternalDrive::isSupportedFormat(const QString &fileSystem)
{
    const QString lower = fileSystem.toLower();
    // These are substring tests, so a description such as "APFS (Encrypted)" passes; the native
    // names below must match whole once lowercased, so "ext4" passes but "ext4 (journaled)" does
    // not.
    if (lower.contains(QLatin1String("apfs")) || lower.contains(QLatin1String("mac os extended"))
        || lower.contains(QLatin1String("hfs")))
        return true;
    // The native formats of this platform that keep symbolic links.
    static const QStringList native = {QStringLiteral("ext2"), QStringLiteral("ext3"), QStringLiteral("ext4"),
                                       QStringLiteral("btrfs"), QStringLiteral("xfs"), QStringLiteral("f2fs")};
    return native.contains(lower);
}

size_t qHash(const ExternalDrive &d, size_t seed)
{
    QtPrivate::QHashCombine combine;
    seed = combine(seed, d.id);
    seed = combine(seed, d.name);
    seed = combine(seed, d.mountPoint);
    seed = combine(seed, d.totalBytes);
    seed = combine(seed, d.freeBytes);
    seed = combine(seed, d.fileSystem);
    seed = combine(seed, d.isSupported);
    // The presence flag goes in first, so an absent reason and a present empty one hash
    // differently.
    seed = combine(seed, d.unsupportedReason ? 1 : 0);
    if (d.unsupportedReason)
        seed = combine(seed, *d.unsupportedReason);
    return seed;
}
