#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QMetaType>
#include <QString>
#include <optional>

// One installed simulator runtime, as the simulator tool lists it.
struct SimRuntime
{
    Q_GADGET
    Q_PROPERTY(QString id MEMBER id)
    Q_PROPERTY(QString name MEMBER name)
    Q_PROPERTY(qint64 bytes MEMBER bytes)
    Q_PROPERTY(bool hasLastUsedAt READ hasLastUsedAt)
    // Invalid when the runtime was never used (or the tool gave no readable date).
    Q_PROPERTY(QDateTime lastUsedAt READ lastUsedAtOrInvalid)
    Q_PROPERTY(bool deletable MEMBER deletable)
    Q_PROPERTY(QString state MEMBER state)
public:
    QString id;   // the identifier the delete command takes
    QString name; // e.g. "iOS 17.2"
    qint64 bytes = 0;
    std::optional<QDateTime> lastUsedAt;
    bool deletable = true;
    QString state;

    bool hasLastUsedAt() const { return lastUsedAt.has_value(); }
    QDateTime lastUsedAtOrInvalid() const { return lastUsedAt.value_or(QDateTime()); }
    bool operator==(const SimRuntime &) const = default;
};

size_t qHash(const SimRuntime &runtime, size_t seed = 0);

Q_DECLARE_METATYPE(SimRuntime)

namespace simctl {

// "simctl runtime list -j": every entry with a usable size, largest first. Text
// that is not the expected JSON gives an empty list and, through `understood`, false.
QList<SimRuntime> parseRuntimes(const QString &text, bool *understood = nullptr);

// One entry of that list; nothing when the entry has no size of at least 1 byte.
std::optional<SimRuntime> parseRuntime(const QString &key, const QJsonObject &entry);

// "simctl list devices -j": the number of devices marked unavailable. Text that is
// not the expected JSON counts 0 and, through `understood`, false.
qint64 countUnavailableDevices(const QString &text, bool *understood = nullptr);

// "com.apple.CoreSimulator.SimRuntime.iOS-17-2" -> "iOS 17.2".
QString displayName(const QString &identifier);

} // namespace simctl
