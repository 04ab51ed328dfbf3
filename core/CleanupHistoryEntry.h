#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QUuid>
#include <optional>

// One logged action of the activity history, and the history file's format.
struct CleanupHistoryEntry
{
    enum class Kind { profileCleanup, bigFileTrash, moveToExternal, smartCleanup };
    enum class Status { active, partiallyRestored, fullyRestored, unrestorable };

    struct Item
    {
        QUuid id;
        QString originalPath;
        std::optional<QString> trashedPath;
        std::optional<QString> externalPath;
        qint64 bytes = 0;

        // A fresh item with a new random id.
        static Item make(const QString &originalPath, std::optional<QString> trashedPath,
                         std::optional<QString> externalPath, qint64 bytes);
        bool operator==(const Item &) const = default;
    };

    QUuid id;
    QDateTime timestamp; // UTC
    Kind kind = Kind::profileCleanup;
    QString summary;
    qint64 bytesReclaimed = 0;
    QList<Item> items;
    Status status = Status::active;

    // A fresh entry: new id, stamped now, `unrestorable` for a move and `active` otherwise.
    static CleanupHistoryEntry make(Kind kind, const QString &summary, qint64 bytesReclaimed, QList<Item> items);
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

Q_DECLARE_METATYPE(CleanupHistoryEntry)
