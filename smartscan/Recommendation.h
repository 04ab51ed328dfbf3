#pragma once

#include "smartscan/ApplyResult.h"

#include <QColor>
#include <QCoro/QCoroTask>
#include <QMetaType>
#include <QString>
#include <QUuid>
#include <functional>
#include <optional>

// One Smart Scan suggestion. Made once with every field given; a changed
// suggestion is made anew (keeping its id when it is a rebuild).
struct Recommendation
{
    Q_GADGET
    Q_PROPERTY(QString id READ idText)
    Q_PROPERTY(QString kind READ kindText)
    Q_PROPERTY(QString title MEMBER title)
    Q_PROPERTY(QString oneLiner MEMBER oneLiner)
    Q_PROPERTY(QString explanation READ explanation)
    Q_PROPERTY(qint64 estimatedSavings MEMBER estimatedSavings)
    Q_PROPERTY(QString riskLevel READ riskText)
    Q_PROPERTY(QString icon MEMBER icon)
    Q_PROPERTY(QColor tint MEMBER tint)
    Q_PROPERTY(QString subjectPath READ subjectPathText)
    Q_PROPERTY(bool canApply READ canApply)
public:
    enum class Kind { reclaim, move, clean, organize, info, maintenance };
    Q_ENUM(Kind)
    enum class Risk { safe, caution, advanced };
    Q_ENUM(Risk)

    // Runs on the main thread, may suspend as long as its work takes, never throws.
    using Action = std::function<QCoro::Task<ApplyResult>()>;

    QUuid id;
    Kind kind = Kind::info;
    QString title;
    QString oneLiner;
    // Words the explanation when it is read, so that a text depending on a setting
    // says what applying would do as the setting stands when it is shown.
    std::function<QString()> explain;
    qint64 estimatedSavings = 0;
    Risk riskLevel = Risk::safe;
    QString icon;
    QColor tint;
    std::optional<QString> subjectPath;
    Action apply; // empty for a suggestion that only informs

    static Recommendation make(QUuid id, Kind kind, QString title, QString oneLiner, QString explanation,
                               qint64 estimatedSavings, Risk riskLevel, QString icon, QColor tint,
                               std::optional<QString> subjectPath, Action apply);

    QString explanation() const { return explain ? explain() : QString(); }
    QString idText() const { return id.toString(QUuid::WithoutBraces); }
    QString kindText() const;
    QString riskText() const;
    QString subjectPathText() const { return subjectPath.value_or(QString()); }
    bool canApply() const { return bool(apply); }

    // Ranking weight of a risk: the lower the risk, the more a saving counts.
    static double weight(Risk risk);
    // Largest weighted saving first; equal scores put the lower risk first.
    static bool rankedBefore(const Recommendation &a, const Recommendation &b);
};

QString toString(Recommendation::Kind kind);
QString toString(Recommendation::Risk risk);
std::optional<Recommendation::Kind> recommendationKindFromString(const QString &raw);
std::optional<Recommendation::Risk> recommendationRiskFromString(const QString &raw);
size_t qHash(Recommendation::Kind kind, size_t seed = 0);
size_t qHash(Recommendation::Risk risk, size_t seed = 0);

// The interface framework's standard orange, used for warnings that are not failures.
QColor standardOrange();

Q_DECLARE_METATYPE(Recommendation)
