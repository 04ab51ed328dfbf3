#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <QVariantList>

#include <functional>
#include <optional>

// One usage sample of the start-up volume (DiskForecast::Sample). Declared outside
// the class because a gadget cannot be nested in it.
struct DiskForecastSample
{
    Q_GADGET
    Q_PROPERTY(QDateTime timestamp MEMBER timestamp)
    Q_PROPERTY(qint64 usedBytes MEMBER usedBytes)
    Q_PROPERTY(qint64 totalBytes MEMBER totalBytes)
public:
    QDateTime timestamp;
    qint64 usedBytes = 0;
    qint64 totalBytes = 0;
    bool operator==(const DiskForecastSample &) const = default;
};

size_t qHash(const DiskForecastSample &sample, size_t seed = 0);

// A short, persistent series of start-up disk usage samples, and a straight line
// fitted through the newest of them: how fast usage grows, and when it will reach a
// given share of the disk. The caller supplies the figures; nothing here touches
// the file system. Main thread only.
class DiskForecast : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QVariantList samples READ samplesList NOTIFY samplesChanged)
public:
    using Sample = DiskForecastSample;

    using Clock = std::function<QDateTime()>;

    static constexpr const char *kDefaultKey = "HalveryForecast.samples";
    static constexpr int kDefaultMaxSamples = 30;
    // The fit looks at the newest samples only, so old habits fade quickly.
    static constexpr int kFitWindow = 10;
    // A new sample is skipped when it comes this soon after the last one...
    static constexpr qint64 kMinSpacingSeconds = 21600;
    // ...and usage moved by less than this (512 MiB).
    static constexpr qint64 kMinUsageChange = qint64(1) << 29;

    // Loads the stored series at once. `clock` gives "now" (the real UTC clock when empty).
    explicit DiskForecast(QString key = QString::fromLatin1(kDefaultKey), int maxSamples = kDefaultMaxSamples,
                          Clock clock = {}, QObject *parent = nullptr);

    const QList<Sample> &samples() const { return m_samples; }
    QVariantList samplesList() const;
    QString key() const { return m_key; }
    int maxSamples() const { return m_maxSamples; }

    // Replaces the series by the stored one, if one is stored; an undecodable one reads as empty.
    void load();
    // Stores the series under the key.
    void save();
    // Adds a sample now unless it would add nothing new; keeps the newest `maxSamples`; saves.
    void record(qint64 usedBytes, qint64 totalBytes);

    // Days from the newest sample until usage reaches `fraction` of capacity; 0 when it
    // already has; none with too few samples, a flat or shrinking trend, or no usable fit.
    std::optional<double> daysUntil(double fraction) const;
    // Fitted daily growth (negative when usage shrinks); none without a usable fit.
    std::optional<qint64> bytesPerDay() const;

    // The stored form: a compact JSON array; dates as seconds since 2001-01-01 UTC.
    // Decoding is all or nothing: one bad sample gives nullopt.
    static QByteArray encodeSamples(const QList<Sample> &samples);
    static std::optional<QList<Sample>> decodeSamples(const QByteArray &bytes);

signals:
    void samplesChanged();

private:
    std::optional<double> fittedSlope() const;

    QList<Sample> m_samples;
    QString m_key;
    int m_maxSamples;
    Clock m_clock;
};

Q_DECLARE_METATYPE(DiskForecastSample)
