/*
 * Checks byte-count text and the palette. A table in bytesToText_data feeds bytesToText, which
 * compares formatBytes with the expected strings. paletteAndGradient checks fixed colour
 * components and the brand gradient's two stops and diagonal geometry.
 */
#include "core/ByteFormatter.h"
#include "core/Palette.h"

#include <QtTest>

class TestFormatting : public QObject
{
    Q_OBJECT
private slots:
    void bytesToText_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << qint64(0) << "Zero KB";
        // Any positive count under a kilobyte still reads as 1 KB; in this table only zero gets
        // the word form.
        QTest::newRow("one byte is a kilobyte figure") << qint64(1) << "1 KB";
        QTest::newRow("999 bytes") << qint64(999) << "1 KB";
        QTest::newRow("kilobytes") << qint64(123'456) << "123 KB";
        QTest::newRow("megabyte") << qint64(1'000'000) << "1 MB";
        QTest::newRow("megabytes") << qint64(12'345'678) << "12.3 MB";
        QTest::newRow("just under a gigabyte") << qint64(999'990'000) << "1 GB";
        QTest::newRow("gigabytes") << qint64(1'234'567'890) << "1.23 GB";
        // No unit above GB is expected: 2e12 bytes read as 2,000 GB, with commas grouping the
        // thousands.
        QTest::newRow("two terabytes stay in GB") << qint64(2'000'000'000'000) << "2,000 GB";
        QTest::newRow("negative") << qint64(-1'500'000) << "-1.5 MB";
        QTest::newRow("largest") << std::numeric_limits<qint64>::max() << "9,223,372,036.85 GB";
    }
    void bytesToText()
    {
        QFETCH(qint64, bytes);
        QFETCH(QString, text);
        QCOMPARE(formatBytes(bytes), text);
        // Two calls on the same input must agree, so the text does not drift between calls.
        QCOMPARE(formatBytes(bytes), formatBytes(bytes));
    }

    void paletteAndGradient()
    {
        QCOMPARE(Palette::indigo(), QColor::fromRgbF(0.388f, 0.400f, 0.945f));
        QCOMPARE(Palette::emerald().alphaF(), 1.0f);
        const QLinearGradient g = Palette::brandGradient();
        QCOMPARE(g.stops().size(), 2);
        QCOMPARE(g.stops().first(), QGradientStop(0.0, Palette::indigo()));
        QCOMPARE(g.stops().last(), QGradientStop(1.0, Palette::violet()));
        QCOMPARE(g.start(), QPointF(0, 0));
        QCOMPARE(g.finalStop(), QPointF(1, 1));
    }
};

QTEST_GUILESS_MAIN(TestFormatting)
#include "tst_formatting.moc"
