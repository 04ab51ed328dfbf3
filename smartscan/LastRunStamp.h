#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

// When an unattended job (the autopilot, the scheduled cleanup) last ran, kept in
// the user defaults as seconds since 1970, and the rule for when it may run again.
class LastRunStamp
{
public:
    explicit LastRunStamp(QString key);

    QString key() const { return m_key; }
    // The stored moment; absent when nothing usable is stored (no value, 0 or less,
    // or a number no date can hold).
    std::optional<QDateTime> load() const;
    void store(const QDateTime &at) const;

    // True when there is no last run, or it lies at least `intervalSeconds` before
    // `now`. A last run in the future (the clock went back) waits until the clock
    // has passed it by the whole interval.
    static bool hasElapsed(const std::optional<QDateTime> &last, const QDateTime &now, qint64 intervalSeconds);

private:
    QString m_key;
};
