/*
 * Tests the Recommendation value type and its enums. It checks that Kind and Risk convert from
 * their exact lowercase raw strings and back, with no trimming or case folding. It checks that
 * rankedBefore orders rows by saving and risk and breaks ties by lower risk. It checks that the
 * ordering is strict, so stable_sort keeps merge order for true ties. It also checks the gadget's
 * meta-object properties that screens read.
 */
#include "smartscan/Recommendation.h"

#include <QtTest>

using Kind = Recommendation::Kind;
using Risk = Recommendation::Risk;

namespace {
// Only savings and risk feed rankedBefore, so every other field is left empty and each row gets a
// fresh UUID.
Recommendation rec(const QString &title, qint64 savings, Risk risk)
{
    return Recommendation::make(QUuid::createUuid(), Kind::clean, title, {}, {}, savings, risk, {}, QColor(),
                                std::nullopt, {});
}
} // namespace

class TestRecommendation : public QObject
{
    Q_OBJECT
private slots:
    void kindFromRawValue_data()
    {
        QTest::addColumn<QString>("raw");
        // Rows that must not parse use -1, since no enum value is negative.
        QTest::addColumn<int>("expected"); // -1: no case
        QTest::newRow("reclaim") << "reclaim" << int(Kind::reclaim);
        QTest::newRow("move") << "move" << int(Kind::move);
        QTest::newRow("clean") << "clean" << int(Kind::clean);
        QTest::newRow("organize") << "organize" << int(Kind::organize);
        QTest::newRow("info") << "info" << int(Kind::info);
        QTest::newRow("maintenance") << "maintenance" << int(Kind::maintenance);
        QTest::newRow("capitalised") << "Maintenance" << -1;
        QTest::newRow("trailing space") << "maintenance " << -1;
        QTest::newRow("empty") << "" << -1;
    }
    void kindFromRawValue()
    {
        QFETCH(QString, raw);
        QFETCH(int, expected);
        const auto kind = recommendationKindFromString(raw);
        // Parsing succeeds exactly for the rows with a real enum value.
        QCOMPARE(kind.has_value(), expected >= 0);
        if (kind) {
            QCOMPARE(int(*kind), expected);
            // toString must give back the raw text unchanged, so the conversion round-trips.
            QCOMPARE(toString(*kind), raw);
        }
    }

    void riskFromRawValue_data()
    {
        QTest::addColumn<QString>("raw");
        QTest::addColumn<int>("expected");
        QTest::newRow("safe") << "safe" << int(Risk::safe);
        QTest::newRow("caution") << "caution" << int(Risk::caution);
        QTest::newRow("advanced") << "advanced" << int(Risk::advanced);
        QTest::newRow("capitalised") << "Safe" << -1;
        QTest::newRow("padded") << " safe" << -1;
    }
    void riskFromRawValue()
    {
        QFETCH(QString, raw);
        QFETCH(int, expected);
        const auto risk = recommendationRiskFromString(raw);
        QCOMPARE(risk.has_value(), expected >= 0);
        if (risk) {
            QCOMPARE(int(*risk), expected);
            QCOMPARE(toString(*risk), raw);
        }
    }

    // Pairs (a, b): is a ranked before b, and b before a?
    void ranking_data()
    {
        QTest::addColumn<qint64>("savingsA");
        QTest::addColumn<int>("riskA");
        QTest::addColumn<qint64>("savingsB");
        QTest::addColumn<int>("riskB");
        QTest::addColumn<bool>("aFirst");
        QTest::addColumn<bool>("bFirst");
        const qint64 GiB = qint64(1) << 30;
        // A safe 5 GiB row beats a caution 6 GiB one, so the risk level weighs against the larger
        // saving.
        QTest::newRow("safe 5 GiB over caution 6 GiB") << 5 * GiB << int(Risk::safe) << 6 * GiB << int(Risk::caution)
                                                       << true << false;
        QTest::newRow("caution 3 GiB over safe 2 GiB") << 3 * GiB << int(Risk::caution) << 2 * GiB << int(Risk::safe)
                                                       << true << false;
        QTest::newRow("advanced 10 GiB over caution 5 GiB")
            << 10 * GiB << int(Risk::advanced) << 5 * GiB << int(Risk::caution) << true << false;
        // The row names state that 7 GiB safe and 10 GiB caution score the same. The tie then goes
        // to the lower risk.
        QTest::newRow("equal score: safe before caution")
            << 7 * GiB << int(Risk::safe) << 10 * GiB << int(Risk::caution) << true << false;
        QTest::newRow("equal score: caution before advanced")
            << 20 * GiB << int(Risk::caution) << 35 * GiB << int(Risk::advanced) << true << false;
        // Neither is before the other, so rankedBefore is a strict ordering, which stable_sort
        // requires.
        QTest::newRow("same saving, same risk: neither") << GiB << int(Risk::safe) << GiB << int(Risk::safe) << false
                                                         << false;
        QTest::newRow("nothing saved: both zero, safe first")
            << qint64(0) << int(Risk::safe) << qint64(0) << int(Risk::advanced) << true << false;
        // One byte of advanced saving still outranks a safe row that saves nothing.
        QTest::newRow("no saving ranks below any saving") << qint64(0) << int(Risk::safe) << qint64(1)
                                                          << int(Risk::advanced) << false << true;
    }
    void ranking()
    {
        QFETCH(qint64, savingsA);
        QFETCH(int, riskA);
        QFETCH(qint64, savingsB);
        QFETCH(int, riskB);
        QFETCH(bool, aFirst);
        QFETCH(bool, bFirst);
        const auto a = rec("a", savingsA, Risk(riskA));
        const auto b = rec("b", savingsB, Risk(riskB));
        QCOMPARE(Recommendation::rankedBefore(a, b), aFirst);
        // Both directions are checked, so a row that wrongly ranks both ways, or neither way,
        // fails.
        QCOMPARE(Recommendation::rankedBefore(b, a), bFirst);
    }

    void stableSortKeepsMergedOrderOfTies()
    {
        // Three rows tie at 100 bytes safe; the caution row's 500 bytes outranks them.
        QList<Recommendation> list = {rec("clean", 100, Risk::safe), rec("move", 100, Risk::safe),
                                      rec("big", 500, Risk::caution), rec("snapshot", 100, Risk::safe)};
        std::stable_sort(list.begin(), list.end(), &Recommendation::rankedBefore);
        QStringList titles;
        for (const auto &r : list)
            titles << r.title;
        // The ties keep their input order after the larger row.
        QCOMPARE(titles, (QStringList{"big", "clean", "move", "snapshot"}));
    }

    void gadgetExposesFieldsToScreens()
    {
        // The arguments in order are id, kind, title, two texts, savings 42, risk, an icon text,
        // colour, subject path and an empty last argument.
        auto r = Recommendation::make(QUuid::createUuid(), Kind::maintenance, "t", "o", "e", 42, Risk::caution, "i",
                                      QColor(Qt::red), QStringLiteral("/x"), {});
        const QVariant v = QVariant::fromValue(r);
        const QMetaObject &mo = Recommendation::staticMetaObject;
        // Reads a property by name through the static meta-object on the QVariant's stored gadget,
        // the way screens see it.
        auto read = [&](const char *name) { return mo.property(mo.indexOfProperty(name)).readOnGadget(v.constData()); };
        // Enums are exposed as their raw strings.
        QCOMPARE(read("kind").toString(), QStringLiteral("maintenance"));
        QCOMPARE(read("riskLevel").toString(), QStringLiteral("caution"));
        QCOMPARE(read("subjectPath").toString(), QStringLiteral("/x"));
        QCOMPARE(read("estimatedSavings").toLongLong(), 42);
        // False for this row, built with an empty last argument.
        QCOMPARE(read("canApply").toBool(), false);
        // The id property is the UUID text without braces.
        QCOMPARE(read("id").toString(), r.id.toString(QUuid::WithoutBraces));
    }
};

QTEST_GUILESS_MAIN(TestRecommendation)
#include "tst_recommendation.moc"
