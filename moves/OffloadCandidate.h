#pragma once

#include <QDateTime>
#include <QMetaType>
#include <QString>
#include <QUrl>
#include <optional>

// A big folder in which nothing changed for a long time: worth moving to a drive.
struct OffloadCandidate
{
    Q_GADGET
    Q_PROPERTY(QString id READ id CONSTANT)
    Q_PROPERTY(QUrl url MEMBER url CONSTANT)
    Q_PROPERTY(qint64 bytes MEMBER bytes CONSTANT)
    Q_PROPERTY(QDateTime lastUsed READ lastUsedDate CONSTANT)
    Q_PROPERTY(QString category MEMBER category CONSTANT)
    Q_PROPERTY(QString displayName MEMBER displayName CONSTANT)

public:
    QUrl url;
    qint64 bytes = 0;
    std::optional<QDateTime> lastUsed; // newest content change among its files
    QString category;
    QString displayName;

    QString id() const { return url.toLocalFile(); }
    QString path() const { return url.toLocalFile(); }
    QDateTime lastUsedDate() const { return lastUsed.value_or(QDateTime()); }

    bool operator==(const OffloadCandidate &) const = default;
};

size_t qHash(const OffloadCandidate &candidate, size_t seed = 0);

Q_DECLARE_METATYPE(OffloadCandidate)
