/*
 * Describes one listed file or folder as a Qt gadget, so its fields and its derived name read as
 * properties. Each default-constructed item draws a fresh random id.
 */
#pragma once

#include <QDateTime>
#include <QHash>
#include <QMetaType>
#include <QString>
#include <QUuid>

// One file or folder on disk. `modifiedAt` is invalid when the item has no date.
struct DiskItem
{
    Q_GADGET
    Q_PROPERTY(QUuid id MEMBER id)
    Q_PROPERTY(QString url MEMBER url)
    Q_PROPERTY(qint64 bytes MEMBER bytes)
    Q_PROPERTY(QDateTime modifiedAt MEMBER modifiedAt)
    Q_PROPERTY(bool isDirectory MEMBER isDirectory)
    Q_PROPERTY(QString name READ name)
public:
    QUuid id = QUuid::createUuid();
    QString url; // absolute path
    qint64 bytes = 0;
    QDateTime modifiedAt;
    bool isDirectory = false;

    QString name() const;
    bool operator==(const DiskItem &o) const
    {
        // Two invalid dates compare equal whatever their contents. A valid date and an invalid one
        // never do.
        return id == o.id && url == o.url && bytes == o.bytes && modifiedAt.isValid() == o.modifiedAt.isValid()
            && (!modifiedAt.isValid() || modifiedAt == o.modifiedAt) && isDirectory == o.isDirectory;
    }
};

size_t qHash(const DiskItem &item, size_t seed = 0);

Q_DECLARE_METATYPE(DiskItem)
