/*
 * Tests MoveSuggestions: its fixed catalogue of candidate home paths, the static measure step that
 * sizes candidates under a given home folder against a minimum, and the analyze coroutine that
 * publishes a ranked list with fresh ids. Each test builds real folders and files of known sizes
 * in a temporary home through TestEnv and makeFolderOfExactly. It then checks the url, bytes and
 * category of each result. Links, missing paths and folders behind linked parents must yield
 * nothing. Plain files and hidden or package contents must be counted.
 */
#include "SizedFolder.h"
#include "TestEnv.h"

#include "smartscan/MoveSuggestions.h"

#include <QSignalSpy>
#include <QtTest>

using Candidates = QList<MoveSuggestions::Candidate>;

class TestMoveSuggestions : public QObject
{
    Q_OBJECT

    static Candidates rows(std::initializer_list<const char *> paths)
    {
        // Each path becomes a Candidate whose label is "label " plus the path, so a test can match
        // a result's category to its row, e.g. "exact" gives "label exact".
        Candidates out;
        for (const char *p : paths)
            out << MoveSuggestions::Candidate{QString::fromUtf8(p), QStringLiteral("label ") + QString::fromUtf8(p)};
        return out;
    }

private slots:
    void catalogueRows()
    {
        const auto &c = MoveSuggestions::candidates();
        // Nine rows; checking both ends pins the catalogue's order, which later tests rely on for
        // ties.
        QCOMPARE(c.size(), 9);
        QCOMPARE(c.first().path, QStringLiteral("Library/Developer/CoreSimulator/Devices"));
        QCOMPARE(c.first().label, QStringLiteral("iOS simulators"));
        QCOMPARE(c.last().path, QStringLiteral("AndroidSDK"));
        QCOMPARE(c.last().label, QStringLiteral("Android SDK"));
        // The built-in minimum is 2^31 bytes, 2 GiB.
        QCOMPARE(MoveSuggestions::minimumBytes, qint64(2147483648));
    }

    void minimumIsInclusive()
    {
        TestEnv env;
        // 64 * 4096 = 262144 bytes, exactly the minimum passed below, while 63 * 4096 = 258048
        // falls one block short.
        QVERIFY(makeFolderOfExactly(env.inHome("exact"), 64 * 4096));
        QVERIFY(makeFolderOfExactly(env.inHome("under"), 63 * 4096));
        const auto found = MoveSuggestions::measure(rows({"exact", "under"}), env.home(), 64 * 4096);
        QCOMPARE(found.size(), 1);
        QCOMPARE(found[0].url, env.inHome("exact"));
        QCOMPARE(found[0].bytes, 64 * 4096);
        QCOMPARE(found[0].category, QStringLiteral("label exact"));
    }

    void linksAreNeverSuggested()
    {
        TestEnv env;
        QTemporaryDir drive;
        TestEnv::makeFile(drive.path() + "/moved/data.bin", 100'000);
        // Already moved: the catalogue path is a link to the drive.
        QVERIFY(TestEnv::makeSymlink(drive.path() + "/moved", env.inHome("Library/Developer/Xcode/DerivedData")));
        // A link whose target is gone counts as missing.
        QVERIFY(TestEnv::makeSymlink(env.inHome("nowhere"), env.inHome("AndroidSDK")));
        // A folder lying behind a linked parent is not on this disk either.
        TestEnv::makeFile(drive.path() + "/gradle/caches/x.bin", 100'000);
        QVERIFY(TestEnv::makeSymlink(drive.path() + "/gradle", env.inHome(".gradle")));
        // A minimum of one byte means any content actually measured would qualify, so an empty
        // result shows that every linked path was passed over.
        const auto found = MoveSuggestions::measure(MoveSuggestions::candidates(), env.home(), 1);
        QVERIFY2(found.isEmpty(), qPrintable(found.isEmpty() ? QString() : found.first().url));
    }

    void filesAndHiddenContentsCount()
    {
        TestEnv env;
        // A regular file at a catalogue path is measured by its own size.
        TestEnv::makeFile(env.inHome("AndroidSDK"), 40'000);
        // Hidden files and package contents inside a folder count.
        TestEnv::makeFile(env.inHome(".android/avd/.hidden/disk.img"), 40'000);
        TestEnv::makeFile(env.inHome(".android/avd/Pixel.avd/Contents/x"), 40'000);
        // The threshold of 40'000 is met exactly by the AndroidSDK file and exceeded by the two
        // 40'000-byte files under .android/avd. The expected order matches the catalogue, where
        // AndroidSDK is the last row.
        const auto found = MoveSuggestions::measure(MoveSuggestions::candidates(), env.home(), 40'000);
        QCOMPARE(found.size(), 2);
        QCOMPARE(found[0].category, QStringLiteral("Android emulators"));
        // At least the 80'000 bytes of the two files, the hidden one included.
        QVERIFY(found[0].bytes >= 80'000);
        QCOMPARE(found[1].category, QStringLiteral("Android SDK"));
    }

    void analyzePublishesLargestFirstWithNewIds()
    {
        TestEnv env;
        // 2^31, the same value as the built-in minimum that analyze uses.
        const qint64 min = qint64(1) << 31;
        // The largest comes first although it is the last row; equal sizes keep row order.
        QVERIFY(makeFolderOfExactly(env.inHome("Library/Application Support/Adobe/Common/Media Cache Files"), min));
        QVERIFY(makeFolderOfExactly(env.inHome("Library/Application Support/Adobe/Common/Media Cache"), min));
        QVERIFY(makeFolderOfExactly(env.inHome("AndroidSDK"), min + 4096));
        // Far below the minimum, so .gradle must not appear among the suggestions.
        TestEnv::makeFile(env.inHome(".gradle/caches/small.bin"), 10'000);
        MoveSuggestions ms;
        QSignalSpy analyzing(&ms, &MoveSuggestions::isAnalyzingChanged);
        QCoro::waitFor(ms.analyze());
        // One change when analysis starts and one when it ends.
        QCOMPARE(analyzing.count(), 2);
        QVERIFY(!ms.isAnalyzing());
        QStringList categories;
        for (const auto &s : ms.suggestions())
            categories << s.category;
        // AndroidSDK is 4096 bytes larger than the rest, so it leads. The two Adobe folders are
        // equal, so they stay in catalogue row order.
        QCOMPARE(categories, (QStringList{"Android SDK", "Adobe Media Cache", "Adobe Media Cache Files"}));
        QCOMPARE(ms.suggestions()[1].bytes, min);
        QCOMPARE(ms.suggestions()[1].url, env.inHome("Library/Application Support/Adobe/Common/Media Cache"));
        const QUuid firstId = ms.suggestions()[0].id;

        // Running again with the same folders gives the same three rows, but each gets a new id.
        QCoro::waitFor(ms.analyze());
        QCOMPARE(ms.suggestions().size(), 3);
        QVERIFY(ms.suggestions()[0].id != firstId);

        // Nothing qualifies any more: the list empties.
        QVERIFY(QDir(env.inHome("Library")).removeRecursively());
        // Removes the contents makeFolderOfExactly wrote, leaving AndroidSDK an empty folder below
        // the minimum.
        QVERIFY(QFile::remove(env.inHome("AndroidSDK/a.bin")));
        QCoro::waitFor(ms.analyze());
        QVERIFY(ms.suggestions().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestMoveSuggestions)
#include "tst_movesuggestions.moc"
