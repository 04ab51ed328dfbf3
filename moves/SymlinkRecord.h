#pragma once

#include <QDateTime>
#include <QMetaType>
#include <QString>
#include <QUuid>
#include <optional>

// One folder moved to an external drive, rebuilt from the history; never stored.
struct SymlinkRecord
{
    Q_GADGET
    Q_PROPERTY(QUuid id MEMBER id CONSTANT)
    Q_PROPERTY(QString originalPath MEMBER originalPath CONSTANT)
    Q_PROPERTY(QString externalPath MEMBER externalPath CONSTANT)
    Q_PROPERTY(qint64 bytes MEMBER bytes CONSTANT)
    Q_PROPERTY(QDateTime movedAt MEMBER movedAt CONSTANT)
    Q_PROPERTY(QString status READ statusText CONSTANT)

public:
    enum class Status {
        active,          // the link stands and the copy is reachable
        externalMissing, // the link stands, the copy is not reachable
        symlinkMissing,  // the copy is there, the link is gone
        broken,          // neither
        broughtBack,     // brought back by Halvery: the folder is home again
    };

    QUuid id; // the history item's id
    QString originalPath;
    QString externalPath;
    qint64 bytes = 0;
    QDateTime movedAt;
    Status status = Status::active;

    static Status statusFor(bool isLink, bool externalExists);
    QString statusText() const;

    bool operator==(const SymlinkRecord &) const = default;
};

QString toString(SymlinkRecord::Status status);
std::optional<SymlinkRecord::Status> symlinkStatusFromString(const QString &raw);
size_t qHash(const SymlinkRecord &record, size_t seed = 0);

Q_DECLARE_METATYPE(SymlinkRecord)
