#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <QUuid>
#include <QVariantList>
#include <optional>

// One affected path of a logged action (CleanupHistoryEntry::Item). Declared on its
// own because a gadget cannot be nested in another.
struct CleanupHistoryItem
{
    Q_GADGET
    Q_PROPERTY(QUuid id MEMBER id)
    Q_PROPERTY(QString originalPath MEMBER originalPath)
    Q_PROPERTY(bool hasExternalPath READ hasExternalPath)
    // Empty when the item was not moved to a drive.
    Q_PROPERTY(QString externalPath READ externalPathText)
    Q_PROPERTY(qint64 bytes MEMBER bytes)
public:
    QUuid id;
    QString originalPath;
    std::optional<QString> trashedPath;
    std::optional<QString> externalPath;
    qint64 bytes = 0;
    // Put back from the Trash by a restore; a later restore leaves it alone.
    bool restored = false;
    // A move's copy: the identity of the drive's file system and "device:inode" of the
    // copy's top item, so that a bring-back takes it only from that very drive. Empty
    // in items recorded before they were noted.
    QString driveIdentity{};
    QString externalIdentity{};

    // A fresh item with a new random id.
    static CleanupHistoryItem make(const QString &originalPath, std::optional<QString> trashedPath,
                                   std::optional<QString> externalPath, qint64 bytes);
    bool hasExternalPath() const { return externalPath.has_value(); }
    QString externalPathText() const { return externalPath.value_or(QString()); }
    bool operator==(const CleanupHistoryItem &) const = default;
};

// One logged action of the activity history, and the history file's format.
struct CleanupHistoryEntry
{
    Q_GADGET
    Q_PROPERTY(QUuid id MEMBER id)
    Q_PROPERTY(QDateTime timestamp MEMBER timestamp)
    Q_PROPERTY(QString kind READ kindText)
    Q_PROPERTY(QString summary MEMBER summary)
    Q_PROPERTY(qint64 bytesReclaimed MEMBER bytesReclaimed)
    Q_PROPERTY(int itemCount READ itemCount)
    // CleanupHistoryItem values, in stored order.
    Q_PROPERTY(QVariantList items READ itemList)
    Q_PROPERTY(QString status READ statusText)
    // The entry is open to a restore: active or partly restored.
    Q_PROPERTY(bool restorable READ isRestorable)
public:
    enum class Kind { profileCleanup, bigFileTrash, moveToExternal, smartCleanup };
    enum class Status { active, partiallyRestored, fullyRestored, unrestorable };
    using Item = CleanupHistoryItem;

    QUuid id;
    QDateTime timestamp; // UTC
    Kind kind = Kind::profileCleanup;
    QString summary;
    qint64 bytesReclaimed = 0;
    QList<Item> items;
    Status status = Status::active;

    // A fresh entry: new id, stamped now, `unrestorable` for a move and `active` otherwise.
    static CleanupHistoryEntry make(Kind kind, const QString &summary, qint64 bytesReclaimed, QList<Item> items);
    QString kindText() const;
    QString statusText() const;
    int itemCount() const { return int(items.size()); }
    // Active or partly restored. An entry whose items were deleted outright still
    // counts: its restore then reports honestly that nothing came back.
    bool isRestorable() const;
    QVariantList itemList() const;
    bool operator==(const CleanupHistoryEntry &) const = default;
};

QString toString(CleanupHistoryEntry::Kind kind);
QString toString(CleanupHistoryEntry::Status status);
std::optional<CleanupHistoryEntry::Kind> historyKindFromString(const QString &raw);
std::optional<CleanupHistoryEntry::Status> historyStatusFromString(const QString &raw);

size_t qHash(const CleanupHistoryEntry::Item &item, size_t seed = 0);
size_t qHash(const CleanupHistoryEntry &entry, size_t seed = 0);

// The history file: a pretty-printed JSON array, keys sorted, UTC dates in whole
// seconds. Reading is all or nothing: any malformed record gives nullopt.
QByteArray encodeHistory(const QList<CleanupHistoryEntry> &entries);
std::optional<QList<CleanupHistoryEntry>> decodeHistory(const QByteArray &bytes);

Q_DECLARE_METATYPE(CleanupHistoryItem)
Q_DECLARE_METATYPE(CleanupHistoryEntry)
