/*
 * Static helpers, reached from QML through a singleton, that turn raw figures into what the
 * Overview shows. They give disk fullness as a fraction or a whole percent, split a size text into
 * its number and unit, and map a risk name to a palette colour. The percent path first converts
 * the QML doubles to integer bytes, so its division is exact.
 */
#include "screens/overview/OverviewFormat.h"

#include "core/Palette.h"
#include "smartscan/Recommendation.h"

#include <QStringList>
#include <cmath>
#include <limits>

OverviewFormat::OverviewFormat(QObject *parent)
    : QObject(parent)
{
}

namespace {
// Byte counts reach QML as doubles, exact below 2^53; anything else reads as 0.
qint64 toBytes(double count)
{
    // 9.2e18 lies just below the largest qint64 value, about 9.22e18, so the cast cannot overflow.
    // NaN and infinities read as 0.
    if (!std::isfinite(count) || std::abs(count) >= 9.2e18)
        return 0;
    return qint64(count);
}
} // namespace

double OverviewFormat::capacityFloor(double capacity) { return capacity < 1 ? 1 : capacity; }

double OverviewFormat::usedFraction(double used, double capacity) { return used / capacityFloor(capacity); }

double OverviewFormat::usedPercent(double used, double capacity)
{
    return double(usedPercent(toBytes(used), toBytes(capacity)));
}

qint64 OverviewFormat::usedPercent(qint64 used, qint64 capacity)
{
    // Uses the same floor as capacityFloor: used 29 with capacity 0 gives 2900.
    const qint64 floor = capacity < 1 ? 1 : capacity;
    // Integer division truncates toward zero; 128 bits hold used × 100 for any count.
    const __int128 percent = __int128(used) * 100 / floor;
    if (percent > std::numeric_limits<qint64>::max())
        return std::numeric_limits<qint64>::max();
    if (percent < std::numeric_limits<qint64>::min())
        return std::numeric_limits<qint64>::min();
    return qint64(percent);
}

QString OverviewFormat::figureNumber(const QString &text)
{
    const qsizetype space = text.indexOf(QLatin1Char(' '));
    return space < 0 ? text : text.left(space);
}

QString OverviewFormat::figureUnit(const QString &text)
{
    const QStringList words = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    return words.size() >= 2 ? words.last() : QString();
}

QColor OverviewFormat::riskColour(const QString &risk)
{
    // An unrecognised risk name is treated as advanced and gets rose.
    switch (recommendationRiskFromString(risk).value_or(Recommendation::Risk::advanced)) {
    case Recommendation::Risk::safe:
        return Palette::emerald();
    case Recommendation::Risk::caution:
        return standardOrange();
    case Recommendation::Risk::advanced:
        return Palette::rose();
    }
    // Reached only for a value outside the three enumerators.
    return Palette::rose();
}
