#pragma once

#include <QMetaType>
#include <QString>
#include <QUrl>
#include <optional>

// One mounted external volume that a folder could be moved to.
struct ExternalDrive
{
    Q_GADGET
    Q_PROPERTY(QUrl id MEMBER id CONSTANT)
    Q_PROPERTY(QString name MEMBER name CONSTANT)
    Q_PROPERTY(QUrl mountPoint MEMBER mountPoint CONSTANT)
    Q_PROPERTY(qint64 totalBytes MEMBER totalBytes CONSTANT)
    Q_PROPERTY(qint64 freeBytes MEMBER freeBytes CONSTANT)
    Q_PROPERTY(QString fileSystem MEMBER fileSystem CONSTANT)
    Q_PROPERTY(bool isSupported MEMBER isSupported CONSTANT)
    Q_PROPERTY(QString unsupportedReason READ unsupportedReasonText CONSTANT)

public:
    QUrl id;         // the mount point's URL
    QString name;    // the volume's name, else the mount point's last component
    QUrl mountPoint; // the same URL as id
    qint64 totalBytes = 0;
    qint64 freeBytes = 0;
    QString fileSystem; // format description, "Unknown" when there is none
    bool isSupported = false;
    std::optional<QString> unsupportedReason;

    // Builds a record and decides from the format whether it can hold moved folders.
    static ExternalDrive make(const QString &mountPath, const QString &name, qint64 totalBytes, qint64 freeBytes,
                              const std::optional<QString> &formatDescription);
    // The formats that keep symbolic links and ownership reliably.
    static bool isSupportedFormat(const QString &fileSystem);

    QString mountPath() const { return mountPoint.toLocalFile(); }
    QString unsupportedReasonText() const { return unsupportedReason.value_or(QString()); }

    bool operator==(const ExternalDrive &) const = default;
};

size_t qHash(const ExternalDrive &drive, size_t seed = 0);

Q_DECLARE_METATYPE(ExternalDrive)
