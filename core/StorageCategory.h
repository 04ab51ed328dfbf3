#pragma once

#include <QList>
#include <QMetaType>
#include <QString>
#include <QUuid>
#include <optional>

// The disk's use by kind of content. The raw value is the display title.
enum class StorageCategory { Applications, Developer, Media, Documents, Downloads, Caches, System, Other };

QString toString(StorageCategory category);
std::optional<StorageCategory> storageCategoryFromString(const QString &title);
QList<StorageCategory> allStorageCategories();

// One category's share of the disk.
struct StorageBreakdown
{
    Q_GADGET
    Q_PROPERTY(QUuid id MEMBER id)
    Q_PROPERTY(QString category READ categoryTitle)
    Q_PROPERTY(qint64 bytes MEMBER bytes)
public:
    QUuid id = QUuid::createUuid();
    StorageCategory category = StorageCategory::Other;
    qint64 bytes = 0;
    QString categoryTitle() const { return toString(category); }
};

Q_DECLARE_METATYPE(StorageBreakdown)
