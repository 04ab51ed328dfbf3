/*
 * Checks three text helpers that screens use. Format::displayPath shortens paths under a given
 * home to "~" and puts a replacement mark where a name holds line-breaking or direction-changing
 * characters. Format::relativeDate words the gap between two times in Full, Abbreviated or Named
 * style. Format::keepHyphenatedWords stops lines from breaking at hyphens inside words. Each check
 * is a Qt data-driven pair: the _data slot declares columns and rows, and the slot of the same
 * name fetches one row at a time and compares.
 */
#include "app/ui/Format.h"

#include <QtTest>

// How screens write paths and dates.
class TestFormat : public QObject
{
    Q_OBJECT

private slots:
    // Every row runs against the home "/home/al". The alice row shows that shortening needs the
    // home to end at a path separator, not just a matching string prefix: "/home/alice" starts
    // with "/home/al" but stays whole.
    void displayPath_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("shown");
        QTest::newRow("the home folder") << "/home/al" << "~";
        QTest::newRow("inside it") << "/home/al/Movies/x.mov" << "~/Movies/x.mov";
        QTest::newRow("a longer name that begins alike") << "/home/alice/x" << "/home/alice/x";
        QTest::newRow("outside it") << "/media/al/Drive/x" << "/media/al/Drive/x";
        // A file URL is turned into a local path before shortening, so the scheme goes along with
        // the home prefix.
        QTest::newRow("a file URL") << "file:///home/al/Music" << "~/Music";
        // An empty path gives an empty string, not "~".
        QTest::newRow("empty") << "" << "";
        // A name on the way is drawn on one line, read in the order it is written.
        const QString mark(QChar::ReplacementCharacter);
        // Each unsafe character becomes one replacement mark in its place, so the text on either
        // side keeps its order and the home still shortens to "~".
        QTest::newRow("line break, inside home") << "/home/al/a\nb" << "~/a" + mark + "b";
        // Replacement happens outside the home too, so a name cannot show reversed whatever folder
        // it sits in.
        QTest::newRow("override, outside home") << QString("/media/al/x") + QChar(0x202E) + "gpj.exe"
                                                << "/media/al/x" + mark + "gpj.exe";
        // Two different characters in one name are both replaced, each by its own mark.
        QTest::newRow("isolate and zero width") << QString("/srv/") + QChar(0x2066) + "a" + QChar(0x200B) + "b"
                                                << "/srv/" + mark + "a" + mark + "b";
        // The escaped line break in the URL is decoded first and then replaced, so
        // percent-encoding does not hide it.
        QTest::newRow("line break in a file URL") << "file:///home/al/a%0Ab" << "~/a" + mark + "b";
    }
    void displayPath()
    {
        QFETCH(QString, path);
        QFETCH(QString, shown);
        // Passing the home explicitly keeps the result independent of the HOME of the machine
        // running the test.
        QCOMPARE(Format::displayPath(path, QStringLiteral("/home/al")), shown);
    }

    // With "/" as home every absolute path would match as a prefix; the expected text shows that
    // no "~" is produced in that case.
    void rootHomeShortensNothing() { QCOMPARE(Format::displayPath(QStringLiteral("/etc/x"), QStringLiteral("/")), QStringLiteral("/etc/x")); }

    void relativeDate_data()
    {
        QTest::addColumn<qint64>("secondsAgo");
        QTest::addColumn<int>("style");
        QTest::addColumn<QString>("text");
        QTest::newRow("seconds") << qint64(5) << int(Format::Full) << "5 seconds ago";
        QTest::newRow("one minute") << qint64(60) << int(Format::Full) << "1 minute ago";
        // 3 * 3600 + 59 is 10859 seconds, which is 3 hours and 59 seconds; the expected "3 hours
        // ago" shows that the smaller leftover unit is dropped.
        QTest::newRow("hours") << qint64(3 * 3600 + 59) << int(Format::Full) << "3 hours ago";
        QTest::newRow("hours, short") << qint64(3 * 3600) << int(Format::Abbreviated) << "3 hr. ago";
        QTest::newRow("one day") << qint64(86400) << int(Format::Full) << "1 day ago";
        QTest::newRow("days, short") << qint64(2 * 86400) << int(Format::Abbreviated) << "2 days ago";
        // 15 days give "2 weeks ago", so whole weeks are counted: 15 / 7 is 2.
        QTest::newRow("weeks") << qint64(15 * 86400) << int(Format::Full) << "2 weeks ago";
        QTest::newRow("months, short") << qint64(95 * 86400) << int(Format::Abbreviated) << "3 mo. ago";
        // 400 days count as one year, not as 13 months.
        QTest::newRow("a year") << qint64(400 * 86400) << int(Format::Full) << "1 year ago";
        QTest::newRow("future") << qint64(-2 * 3600) << int(Format::Full) << "in 2 hours";
        // Named style swaps in words for some gaps: 20 seconds reads "now", 30 hours "yesterday"
        // and 8 days "last week", while 3 days falls back to the plain count.
        QTest::newRow("named now") << qint64(20) << int(Format::Named) << "now";
        QTest::newRow("named yesterday") << qint64(30 * 3600) << int(Format::Named) << "yesterday";
        QTest::newRow("named last week") << qint64(8 * 86400) << int(Format::Named) << "last week";
        QTest::newRow("named, several days") << qint64(3 * 86400) << int(Format::Named) << "3 days ago";
    }
    void relativeDate()
    {
        QFETCH(qint64, secondsAgo);
        QFETCH(int, style);
        QFETCH(QString, text);
        // A fixed now makes every expected text independent of the real clock; each row's date is
        // this now minus secondsAgo.
        const QDateTime now(QDate(2026, 12, 14), QTime(12, 0));
        // The style travels through the table as an int and is cast back to the enum here.
        QCOMPARE(Format::relativeDate(now.addSecs(-secondsAgo), now, Format::RelativeStyle(style)), text);
    }

    // Hyphens inside a word are made ones a line never breaks at; other hyphens stay.
    void keepHyphenatedWords_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("glyph");
        QTest::addColumn<QString>("shown");
        // glyph tells whether the font can draw the non-breaking hyphen. With it, the hyphen is
        // swapped for that character; without it, the hyphen stays and a joiner follows it so the
        // line still cannot break there.
        const QString nbh = QString(QChar(0x2011));
        const QString joiner = QString(QChar(0x2060));
        QTest::newRow("a word, the font has the glyph") << "Run the X-Ray to see" << true << "Run the X" + nbh + "Ray to see";
        QTest::newRow("a word, no glyph") << "Run the X-Ray to see" << false << "Run the X-" + joiner + "Ray to see";
        QTest::newRow("two words") << "re-scan the X-Ray" << true << "re" + nbh + "scan the X" + nbh + "Ray";
        // Only a hyphen between two letters is changed. A hyphen between figures, one between
        // spaces, one at either end of a word and an em dash are all left as they are.
        QTest::newRow("a range of figures") << "often 50-200 GB" << true << "often 50-200 GB";
        QTest::newRow("a dash between spaces") << "one - two" << true << "one - two";
        QTest::newRow("at the ends") << "-x y-" << true << "-x y-";
        QTest::newRow("em dash") << "safe — caches" << true << "safe — caches";
    }
    void keepHyphenatedWords()
    {
        QFETCH(QString, text);
        QFETCH(bool, glyph);
        // QTEST compares against the "shown" column directly, so that column needs no QFETCH.
        QTEST(Format::keepHyphenatedWords(text, glyph), "shown");
    }

    // A null date gives empty text; this overload takes no explicit now.
    void noDateNoText() { QVERIFY(Format::relativeDate(QDateTime(), Format::Full).isEmpty()); }
};

// The GUI-less main is enough here because these helpers open no windows.
QTEST_GUILESS_MAIN(TestFormat)
#include "tst_format.moc"
