/*
 * Stores a last-run moment under its key in the user defaults, as fractional seconds. It reads the
 * moment back only when it is positive and not past the latest trusted date, and it tests whether
 * an interval has passed since it.
 */
#include "smartscan/LastRunStamp.h"

#include "platform/UserDefaults.h"

#include <cmath>

namespace {
// The latest moment a date here is trusted with (the end of year 9999).
constexpr double kLatestSeconds = 253402300799.0;
} // namespace

LastRunStamp::LastRunStamp(QString key)
    : m_key(std::move(key))
{
}

std::optional<QDateTime> LastRunStamp::load() const
{
    const std::optional<double> seconds = platform::UserDefaults::standard().doubleValue(m_key);
    // The negated comparison also rejects a NaN value.
    if (!seconds || !(*seconds > 0) || *seconds > kLatestSeconds)
        return std::nullopt;
    // Example: a stored 1.5 becomes 1500 ms after rounding.
    return QDateTime::fromMSecsSinceEpoch(qint64(std::llround(*seconds * 1000.0)), Qt::UTC);
}

void LastRunStamp::store(const QDateTime &at) const
{
    platform::UserDefaults::standard().setDouble(m_key, double(at.toMSecsSinceEpoch()) / 1000.0);
}

bool LastRunStamp::hasElapsed(const std::optional<QDateTime> &last, const QDateTime &now, qint64 intervalSeconds)
{
    if (!last)
        return true;
    // Example: last at 10:00, now 10:09, interval 600 s: 540000 ms is less than 600000 ms, so it
    // gives false.
    return last->msecsTo(now) >= intervalSeconds * 1000;
}
