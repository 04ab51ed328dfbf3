/*
 * Checks the cleanup catalogue: each persona's row count, name and texts, that every row id is
 * unique, and that rows store paths relative to the test's home folder. It also checks that
 * merging personas drops a row whose location an earlier row already holds, and that profile and
 * safety names parse only in their exact form. Two rows, the video library and the virtual
 * devices, may touch only certain subfolders; the last test builds real files to prove this. Tests
 * that resolve paths create a TestEnv first, so locations land in its home folder.
 */
#include "TestEnv.h"

#include "core/CleanupCatalogue.h"

#include <QSet>
#include <QtTest>

class TestCatalogue : public QObject
{
    Q_OBJECT
private slots:
    void personasAndRows()
    {
        TestEnv env;
        // Expected rows per persona, indexed by the profile's enum value; 6+4+5+3+4+5 = 27 rows in
        // all.
        const QList<int> rows{6, 4, 5, 3, 4, 5};
        QStringList names;
        QList<CleanupTarget> all;
        QSet<QString> ids;
        for (CleanupProfile p : allCleanupProfiles()) {
            QCOMPARE(targets(p).size(), rows[int(p)]);
            names << displayName(p);
            all += targets(p);
            for (const auto &t : targets(p)) {
                ids.insert(t.id);
                // Rows hold home-relative paths; resolvedURL turns them into full paths.
                QVERIFY(!t.path.startsWith(QLatin1Char('/')));
            }
        }
        QCOMPARE(names, (QStringList{"iOS Developer", "Android Developer", "Adobe Creative", "Video Editor",
                                     "Web Developer", "Everyday Computer"}));
        QCOMPARE(all.size(), 27);
        QCOMPARE(ids.size(), 27);
        QSet<QString> locations;
        for (const auto &t : all)
            locations.insert(t.resolvedURL());
        // 27 rows but 26 locations, so exactly two rows share one location.
        QCOMPARE(locations.size(), 26);

        // Joining personas keeps the first row of a shared location.
        const auto unique = uniqueCatalogueTargets();
        // One row is dropped for the shared location, leaving 26.
        QCOMPARE(unique.size(), 26);
        const auto ids2 = [&] {
            QStringList l;
            for (const auto &t : unique)
                l << t.id;
            return l;
        }();
        QVERIFY(ids2.contains(QStringLiteral("adobe.media")));
        // The Adobe persona comes before the video editor persona, so its row for the shared media
        // location is kept and the video editor's is dropped.
        QVERIFY(!ids2.contains(QStringLiteral("premiere.media")));
        // Order follows the profiles and their rows, so the first iOS row leads.
        QCOMPARE(ids2.first(), QStringLiteral("ios.derived"));
    }

    void textsAsWritten()
    {
        const auto &ios = targets(CleanupProfile::iosDeveloper);
        QCOMPARE(ios[5].description,
                 QStringLiteral("Downloaded podspecs and Pod source archives. Re-fetched on next `pod install`."));
        // fromUtf8 because the expected text holds an em dash.
        QCOMPARE(ios[4].description,
                 QString::fromUtf8("Simulator caches (not the simulator data — just the cache shell). Rebuilt on next launch."));
        const auto &android = targets(CleanupProfile::androidDeveloper);
        QCOMPARE(android[2].id, QStringLiteral("android.avd"));
        QCOMPARE_ENUM(android[2].safety, SafetyLevel::caution);
        QCOMPARE(targets(CleanupProfile::videoEditor)[0].path, QStringLiteral("Movies/Final Cut Library.fcpbundle"));
    }

    void rawValues_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("isProfile");
        QTest::addColumn<bool>("isSafety");
        QTest::newRow("generalUser") << "generalUser" << true << false;
        // Parsing is exact: a different case or the display name yields nothing, and an empty
        // string matches neither enum.
        QTest::newRow("GeneralUser") << "GeneralUser" << false << false;
        QTest::newRow("display name") << "Everyday Computer" << false << false;
        QTest::newRow("empty") << "" << false << false;
        QTest::newRow("advanced") << "advanced" << false << true;
        QTest::newRow("Advanced") << "Advanced" << false << false;
    }
    void rawValues()
    {
        QFETCH(QString, text);
        QFETCH(bool, isProfile);
        QFETCH(bool, isSafety);
        QCOMPARE(cleanupProfileFromString(text).has_value(), isProfile);
        QCOMPARE(safetyLevelFromString(text).has_value(), isSafety);
    }

    void equalityAndResolution()
    {
        TestEnv env;
        CleanupTarget a{"x", "X", "d", "eye", "Library/Caches", SafetyLevel::safe};
        CleanupTarget b = a;
        QCOMPARE(a, b);
        b.safety = SafetyLevel::caution;
        QVERIFY(!(a == b));
        // A relative path resolves under the test's home folder.
        QCOMPARE(a.resolvedURL(), env.inHome(QStringLiteral("Library/Caches")));
        a.path = QStringLiteral("/Library/Caches");
        // An absolute path is returned unchanged.
        QCOMPARE(a.resolvedURL(), QStringLiteral("/Library/Caches"));
    }

    void scopedRowsReachOnlyWhatTheyPromise()
    {
        TestEnv env;
        // A video library: only its render folders may be emptied.
        const QString bundle = env.inHome(QStringLiteral("Movies/Final Cut Library.fcpbundle"));
        TestEnv::makeFile(bundle + QStringLiteral("/Event A/Render Files/r1.mov"), 10);
        TestEnv::makeFile(bundle + QStringLiteral("/Event A/Original Media/clip.mov"), 10);
        TestEnv::makeFile(bundle + QStringLiteral("/Event B/Render Files/r2.mov"), 10);
        const auto fcp = targets(CleanupProfile::videoEditor)[0];
        // Only each event's Render Files folder is listed, in event order; Original Media is left
        // out even though it sits in the same bundle.
        QCOMPARE(fcp.contentFolders(), (QStringList{bundle + QStringLiteral("/Event A/Render Files"),
                                                    bundle + QStringLiteral("/Event B/Render Files")}));
        // Virtual devices: only each device's snapshots folder.
        const QString avd = env.inHome(QStringLiteral(".android/avd"));
        TestEnv::makeFile(avd + QStringLiteral("/Pixel.avd/snapshots/default_boot/ram.img"), 10);
        TestEnv::makeFile(avd + QStringLiteral("/Pixel.avd/userdata.img"), 10);
        TestEnv::makeFile(avd + QStringLiteral("/Pixel.ini"), 10);
        TestEnv::makeFile(avd + QStringLiteral("/Tablet.avd/config.ini"), 10);
        const auto avdRow = targets(CleanupProfile::androidDeveloper)[2];
        // Pixel.ini is a file and Tablet.avd has no snapshots folder, so neither adds an entry;
        // userdata.img stays out of reach.
        QCOMPARE(avdRow.contentFolders(), QStringList{avd + QStringLiteral("/Pixel.avd/snapshots")});
    }
};

// No windows are needed, so the test runs without a GUI application.
QTEST_GUILESS_MAIN(TestCatalogue)
#include "tst_catalogue.moc"
