/*
 * Builds Recommendation values and gives their Kind and Risk enums a text form, a parser and a
 * hash, all through two word tables. Ranking multiplies the estimated saving by a weight that
 * falls as risk rises, and breaks ties by that weight.
 */
#include "smartscan/Recommendation.h"

#include "core/RawValues.h"

#include <QHash>
#include <array>

namespace {
// These are in the same order as Kind's declarations, and the risk table follows Risk's order. The
// text, parse and hash functions all go through these tables.
constexpr std::array<const char *, 6> kKinds = {"reclaim", "move", "clean", "organize", "info", "maintenance"};
constexpr std::array<const char *, 3> kRisks = {"safe", "caution", "advanced"};
} // namespace

Recommendation Recommendation::make(QUuid id, Kind kind, QString title, QString oneLiner, QString explanation,
                                    qint64 estimatedSavings, Risk riskLevel, QString icon, QColor tint,
                                    std::optional<QString> subjectPath, Action apply)
{
    // The explanation is fixed text captured in a lambda. A caller that needs text depending on a
    // setting replaces explain afterwards.
    return Recommendation{id,
                          kind,
                          std::move(title),
                          std::move(oneLiner),
                          [text = std::move(explanation)] { return text; },
                          estimatedSavings,
                          riskLevel,
                          std::move(icon),
                          tint,
                          std::move(subjectPath),
                          std::move(apply)};
}

QString Recommendation::kindText() const { return toString(kind); }
QString Recommendation::riskText() const { return toString(riskLevel); }

double Recommendation::weight(Risk risk)
{
    switch (risk) {
    case Risk::safe:
        return 1.0;
    case Risk::caution:
        return 0.7;
    case Risk::advanced:
        return 0.4;
    }
    // This is reached only for a value outside the three enumerators. A zero weight ranks such an
    // item below any item with positive savings.
    return 0.0;
}

bool Recommendation::rankedBefore(const Recommendation &a, const Recommendation &b)
{
    const double wa = weight(a.riskLevel);
    const double wb = weight(b.riskLevel);
    // Example: a 10 GB caution item scores 7 GB-equivalent and an 8 GB safe item scores 8, so the
    // safe one ranks first despite saving less.
    const double sa = double(a.estimatedSavings) * wa;
    const double sb = double(b.estimatedSavings) * wb;
    if (sa != sb)
        return sa > sb;
    // Ties, such as two zero-saving items, fall back to weight, so safe comes before caution and
    // caution before advanced. Equal weights return false, so a stable sort keeps the items'
    // order.
    return wa > wb;
}

QString toString(Recommendation::Kind kind) { return rawvalues::text(kKinds, kind); }
QString toString(Recommendation::Risk risk) { return rawvalues::text(kRisks, risk); }

std::optional<Recommendation::Kind> recommendationKindFromString(const QString &raw)
{
    return rawvalues::parse<Recommendation::Kind>(kKinds, raw);
}

std::optional<Recommendation::Risk> recommendationRiskFromString(const QString &raw)
{
    return rawvalues::parse<Recommendation::Risk>(kRisks, raw);
}

// Hashing goes through the text form, so it agrees with hashing the same word as a QString.
size_t qHash(Recommendation::Kind kind, size_t seed) { return qHash(toString(kind), seed); }
size_t qHash(Recommendation::Risk risk, size_t seed) { return qHash(toString(risk), seed); }

QColor standardOrange() { return QColor::fromRgbF(1.0f, 0.584f, 0.0f); }
