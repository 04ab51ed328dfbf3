/*
 * Keeps a bounded, stored series of disk usage samples and fits a least-squares line through the
 * newest of them. record() stamps each sample with the injected clock and skips it when it is
 * close to the last sample in both time and usage. It then trims the oldest samples past the
 * limit, signals and saves. load() and save() move the list through the user-defaults store as
 * compact JSON, with times counted from the 2001 reference. daysUntil() and bytesPerDay() both
 * read fittedSlope(), and each first checks that at least two samples exist.
 */
#include "core/DiskForecast.h"

#include "core/VariantList.h"
#include "platform/UserDefaults.h"

#include <QHashFunctions>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <cmath>
#include <utility>

namespace {

// Stored dates count seconds from this moment, not from 1970.
const qint64 kReferenceMSecs = QDateTime(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC).toMSecsSinceEpoch();
// About 317 000 years either side: anything further is not a date we can hold.
constexpr double kMaxStoredSeconds = 1e13;

// Turns sample spacing into days, so the fitted slope comes out in bytes per day.
constexpr double kSecondsPerDay = 86400.0;

// Milliseconds from the reference, as fractional seconds: a stamp 1.5 s after the reference gives
// 1.5, one second before it gives -1.
double storedSeconds(const QDateTime &timestamp)
{
    return double(timestamp.toMSecsSinceEpoch() - kReferenceMSecs) / 1000.0;
}

std::optional<QDateTime> dateFromStoredSeconds(const QJsonValue &value)
{
    if (!value.isDouble())
        return std::nullopt;
    const double seconds = value.toDouble();
    // NaN, infinities and magnitudes past the limit give no date, which keeps the millisecond
    // product below and the addition to the reference well inside 64 bits.
    if (!std::isfinite(seconds) || std::fabs(seconds) > kMaxStoredSeconds)
        return std::nullopt;
    return QDateTime::fromMSecsSinceEpoch(kReferenceMSecs + std::llround(seconds * 1000.0), Qt::UTC);
}

// A JSON number holding a whole value that fits in 64 bits; 1.5, 1e19 or "5" do not.
std::optional<qint64> wholeNumber(const QJsonValue &value)
{
    if (!value.isDouble())
        return std::nullopt;
    // toInteger returns its default when the number is not a whole 64-bit value, so asking with
    // two different defaults exposes the fallback. For 1.5 the calls give 0 and 1, which differ,
    // so the result is none. For 7 both calls give 7.
    const qint64 a = value.toInteger(0);
    const qint64 b = value.toInteger(1);
    if (a != b)
        return std::nullopt; // toInteger fell back to its default: not a whole 64-bit value
    return a;
}

// |a − b| < limit, without overflowing on extreme stored values.
bool differsByLessThan(qint64 a, qint64 b, qint64 limit)
{
    qint64 difference = 0;
    // On overflow the true gap is larger than any qint64 limit, so "not less than" is the right
    // answer.
    if (__builtin_sub_overflow(a, b, &difference))
        return false;
    // Both bounds are strict: a gap of exactly the limit counts as a change.
    return difference > -limit && difference < limit;
}

} // namespace

// An empty clock is replaced, so m_clock is always callable. load() runs here, so its signal fires
// before any outside connection can exist.
DiskForecast::DiskForecast(QString key, int maxSamples, Clock clock, QObject *parent)
    : QObject(parent)
    , m_key(std::move(key))
    , m_maxSamples(maxSamples)
    , m_clock(clock ? std::move(clock) : Clock([] { return QDateTime::currentDateTimeUtc(); }))
{
    load();
}

QVariantList DiskForecast::samplesList() const { return toVariantList(m_samples); }

QByteArray DiskForecast::encodeSamples(const QList<Sample> &samples)
{
    QJsonArray array;
    for (const Sample &sample : samples) {
        QJsonObject object;
        object.insert(QStringLiteral("timestamp"), storedSeconds(sample.timestamp));
        object.insert(QStringLiteral("usedBytes"), sample.usedBytes);
        object.insert(QStringLiteral("totalBytes"), sample.totalBytes);
        array.append(object);
    }
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

std::optional<QList<DiskForecast::Sample>> DiskForecast::decodeSamples(const QByteArray &bytes)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    // A parse error, or a top-level value other than an array, rejects the input.
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return std::nullopt;
    QList<Sample> samples;
    const QJsonArray array = document.array();
    samples.reserve(array.size());
    for (const QJsonValue &element : array) {
        if (!element.isObject())
            return std::nullopt;
        const QJsonObject object = element.toObject();
        // A missing key reads as an undefined value, which fails the isDouble checks inside these
        // helpers.
        const auto timestamp = dateFromStoredSeconds(object.value(QLatin1String("timestamp")));
        const auto used = wholeNumber(object.value(QLatin1String("usedBytes")));
        const auto total = wholeNumber(object.value(QLatin1String("totalBytes")));
        if (!timestamp || !used || !total)
            return std::nullopt;
        samples.append(Sample{*timestamp, *used, *total});
    }
    // An empty array decodes to an empty list, not to none.
    return samples;
}

void DiskForecast::load()
{
    const auto stored = platform::UserDefaults::standard().dataValue(m_key);
    // With nothing stored, the current series stays and nothing is emitted. Stored but undecodable
    // bytes clear the series and still emit.
    if (!stored)
        return;
    m_samples = decodeSamples(*stored).value_or(QList<Sample>{});
    emit samplesChanged();
}

void DiskForecast::save()
{
    platform::UserDefaults::standard().setData(m_key, encodeSamples(m_samples));
}

void DiskForecast::record(qint64 usedBytes, qint64 totalBytes)
{
    // The clock is read once, and that reading is both the sample's stamp and "now" for the
    // spacing test.
    const Sample sample{m_clock(), usedBytes, totalBytes};
    if (!m_samples.isEmpty()) {
        const Sample &last = m_samples.constLast();
        // A last sample stamped in the future counts as recent.
        const bool recent = last.timestamp.msecsTo(sample.timestamp) < kMinSpacingSeconds * 1000;
        if (recent && differsByLessThan(sample.usedBytes, last.usedBytes, kMinUsageChange))
            return;
    }
    m_samples.append(sample);
    // With a limit of zero the new sample is removed again. With a negative limit the isEmpty
    // check ends the loop once the list is empty.
    while (m_samples.size() > m_maxSamples && !m_samples.isEmpty())
        m_samples.removeFirst();
    // Listeners are told before the list is written to the store.
    emit samplesChanged();
    save();
}

// Least-squares slope, in bytes per day, over the newest samples. None when the
// times do not spread (all equal) or the arithmetic gives no finite number.
std::optional<double> DiskForecast::fittedSlope() const
{
    // With 25 samples, first is 15 and n is 10. With 3 samples, first is 0 and n is 3.
    const qsizetype first = std::max<qsizetype>(0, m_samples.size() - kFitWindow);
    const qsizetype n = m_samples.size() - first;
    // Times are measured from the window's first sample, so x starts at 0 and stays small.
    const QDateTime &t0 = m_samples.at(first).timestamp;
    double sx = 0, sy = 0, sxy = 0, sxx = 0;
    for (qsizetype i = first; i < m_samples.size(); ++i) {
        const double x = double(t0.msecsTo(m_samples.at(i).timestamp)) / 1000.0 / kSecondsPerDay;
        const double y = double(m_samples.at(i).usedBytes);
        sx += x;
        sy += y;
        sxy += x * y;
        sxx += x * x;
    }
    // d is n times the spread of x: zero when every stamp is equal. The negated test also rejects
    // NaN.
    const double d = double(n) * sxx - sx * sx;
    if (!(d > 0))
        return std::nullopt;
    // Samples at day 0 and day 1 holding 10 GB and 12 GB give sx=1, sy=22e9, sxy=12e9, sxx=1 and
    // d=1. The slope is then (24e9−22e9)/1 = 2e9 bytes per day.
    const double slope = (double(n) * sxy - sx * sy) / d;
    if (!std::isfinite(slope))
        return std::nullopt;
    return slope;
}

std::optional<double> DiskForecast::daysUntil(double fraction) const
{
    if (m_samples.size() < 2)
        return std::nullopt;
    const Sample &newest = m_samples.constLast();
    // For example, 500 GB total at fraction 0.9 gives a threshold of 450 GB.
    const double threshold = double(newest.totalBytes) * fraction;
    const double current = double(newest.usedBytes);
    if (std::isnan(threshold))
        return std::nullopt;
    // Usage equal to or past the threshold counts as already reached. The fit is not consulted.
    if (!(threshold > current))
        return 0.0;
    const auto slope = fittedSlope();
    if (!slope || !(*slope > 0))
        return std::nullopt;
    // At 440 GB used, a 450 GB threshold and 2e9 bytes per day, this gives 5 days.
    const double days = (threshold - current) / *slope;
    if (!std::isfinite(days))
        return std::nullopt;
    return days;
}

std::optional<qint64> DiskForecast::bytesPerDay() const
{
    if (m_samples.size() < 2)
        return std::nullopt;
    const auto slope = fittedSlope();
    // 2^63 is exact as a double; anything at or beyond it has no 64-bit value.
    constexpr double limit = 9223372036854775808.0;
    // The negated range test also rejects NaN, since it fails both comparisons.
    if (!slope || !(*slope >= -limit && *slope < limit))
        return std::nullopt;
    // A slope of -2.7 gives -2, and 1.9 gives 1.
    return static_cast<qint64>(*slope); // drops the fraction, toward zero
}

size_t qHash(const DiskForecastSample &sample, size_t seed)
{
    // Hashes the same three fields that the defaulted operator== compares, so equal samples hash
    // alike.
    return qHashMulti(seed, sample.timestamp, sample.usedBytes, sample.totalBytes);
}
