#include "TestEnv.h"

#include "platform/FileSystem.h"
#include "platform/InlineText.h"
#include "platform/PlatformWords.h"
#include "platform/Trash.h"
#include "platform/UserDefaults.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QtTest>

using namespace platform;

class TestPlatform : public QObject
{
    Q_OBJECT
private slots:
    void trashReturnsPathInsideHomeTrash()
    {
        TestEnv env;
        const QString file = env.inHome(QStringLiteral("doc.txt"));
        TestEnv::makeFile(file, 10);
        // The data folder does not exist yet: the Trash must still land in it, not in
        // the working directory.
        QVERIFY(!QDir(env.dataHome()).exists());
        const auto outcome = trash::moveToTrash(file);
        QVERIFY2(outcome.ok, qPrintable(outcome.error));
        QVERIFY(outcome.trashedPath.startsWith(env.trashFiles() + QLatin1Char('/')));
        QVERIFY(QFile::exists(outcome.trashedPath));
        QVERIFY(!QFile::exists(file));
        QVERIFY(!QDir(QDir::currentPath() + QStringLiteral("/files")).exists() || QDir::currentPath() == env.root());
    }

    void trashMovesALinkNotItsTarget()
    {
        TestEnv env;
        const QString target = env.inHome(QStringLiteral("real/data.bin"));
        TestEnv::makeFile(target, 100);
        const QString link = env.inHome(QStringLiteral("link"));
        QVERIFY(TestEnv::makeSymlink(env.inHome(QStringLiteral("real")), link));
        const auto outcome = trash::moveToTrash(link);
        QVERIFY(outcome.ok);
        QVERIFY(fs::isSymlink(outcome.trashedPath));
        QVERIFY(QFile::exists(target));
    }

    void restorePutsBackAndRemovesInfo()
    {
        TestEnv env;
        const QString file = env.inHome(QStringLiteral("a.txt"));
        TestEnv::makeFile(file, 10);
        const auto outcome = trash::moveToTrash(file);
        QVERIFY(outcome.ok);
        const QString info = env.dataHome() + QStringLiteral("/Trash/info/") + QFileInfo(outcome.trashedPath).fileName()
                           + QStringLiteral(".trashinfo");
        QVERIFY(QFile::exists(info));
        QVERIFY(trash::restore(outcome.trashedPath, file));
        QVERIFY(QFile::exists(file));
        QVERIFY(!QFile::exists(info));
    }

    void restoreNeverReplaces()
    {
        TestEnv env;
        const QString file = env.inHome(QStringLiteral("a.txt"));
        TestEnv::makeFile(file, 10, 'a');
        const auto outcome = trash::moveToTrash(file);
        QVERIFY(outcome.ok);
        TestEnv::makeFile(file, 3, 'b'); // something new took its place
        QVERIFY(!trash::restore(outcome.trashedPath, file));
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("bbb"));
        QVERIFY(QFile::exists(outcome.trashedPath));
        // A dangling link at the original path also blocks the restore.
        QFile::remove(file);
        QVERIFY(TestEnv::makeSymlink(env.inHome(QStringLiteral("gone")), file));
        QVERIFY(!trash::restore(outcome.trashedPath, file));
    }

    void removeRecursivelyNeverFollowsLinks()
    {
        TestEnv env;
        const QString outside = env.inHome(QStringLiteral("outside/keep.txt"));
        TestEnv::makeFile(outside, 10);
        const QString victim = env.inHome(QStringLiteral("victim"));
        TestEnv::makeFile(victim + QStringLiteral("/sub/file"), 10);
        QVERIFY(TestEnv::makeSymlink(env.inHome(QStringLiteral("outside")), victim + QStringLiteral("/sub/link")));
        QVERIFY(fs::removeRecursively(victim));
        QVERIFY(!fs::existsNoFollow(victim));
        QVERIFY(QFile::exists(outside));
        // A link given directly is removed as a link.
        const QString link = env.inHome(QStringLiteral("l"));
        QVERIFY(TestEnv::makeSymlink(env.inHome(QStringLiteral("outside")), link));
        QVERIFY(fs::removeRecursively(link));
        QVERIFY(QFile::exists(outside));
    }

    void listNamesHidesDotNames()
    {
        TestEnv env;
        TestEnv::makeFile(env.inHome(QStringLiteral("d/.hidden")), 1);
        TestEnv::makeFile(env.inHome(QStringLiteral("d/shown")), 1);
        QCOMPARE(*fs::listNames(env.inHome(QStringLiteral("d")), true), QStringList{QStringLiteral("shown")});
        QCOMPARE(fs::listNames(env.inHome(QStringLiteral("d")), false)->size(), 2);
        QVERIFY(!fs::listNames(env.inHome(QStringLiteral("nope")), true));
    }

    // The value as it stands in the settings file, read as each type.
    void userDefaultsReadsStrictly_data()
    {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<int>("asBool");   // -1 absent, 0 false, 1 true
        QTest::addColumn<bool>("isInt");
        QTest::addColumn<bool>("isDouble");
        QTest::newRow("true") << QByteArray("true") << 1 << false << false;
        QTest::newRow("false") << QByteArray("false") << 0 << false << false;
        QTest::newRow("quoted true") << QByteArray("\"true\"") << 1 << false << false;
        QTest::newRow("abc") << QByteArray("abc") << -1 << false << false;
        QTest::newRow("42") << QByteArray("42") << -1 << true << true;
        QTest::newRow("empty") << QByteArray("") << -1 << false << false;
        QTest::newRow("4.5") << QByteArray("4.5") << -1 << false << true;
        QTest::newRow("data that reads true") << QByteArray("@ByteArray(true)") << -1 << false << false;
        QTest::newRow("data that reads 42") << QByteArray("@ByteArray(42)") << -1 << false << false;
        QTest::newRow("list") << QByteArray("true, false") << -1 << false << false;
    }
    void userDefaultsReadsStrictly()
    {
        QFETCH(QByteArray, stored);
        QFETCH(int, asBool);
        QFETCH(bool, isInt);
        QFETCH(bool, isDouble);
        TestEnv env;
        {
            QDir().mkpath(QFileInfo(env.settingsFile()).absolutePath());
            QFile raw(env.settingsFile());
            QVERIFY(raw.open(QIODevice::WriteOnly));
            raw.write("[General]\nHalverySettings.key=" + stored + "\n");
        }
        UserDefaults::setFilePathForTesting(env.settingsFile());
        auto &d = UserDefaults::standard();
        QVERIFY(d.contains(QStringLiteral("HalverySettings.key")));
        const auto b = d.boolValue(QStringLiteral("HalverySettings.key"));
        QCOMPARE(b.has_value() ? int(*b) : -1, asBool);
        QCOMPARE(d.int64Value(QStringLiteral("HalverySettings.key")).has_value(), isInt);
        QCOMPARE(d.doubleValue(QStringLiteral("HalverySettings.key")).has_value(), isDouble);
        QVERIFY(!d.boolValue(QStringLiteral("HalverySettings.absent")));
    }

    // What this build tells a user names nothing that only macOS has.
    void platformWordsNameNoMacOnlyThing()
    {
        const PlatformWords &w = PlatformWords::current();
        const QStringList texts = QStringList{w.fileManager, w.system, w.machine, w.snapshotTool, w.snapshotUtility,
                                              w.snapshotName, w.backupDriveBackups, w.usableDriveFormats,
                                              w.usableDriveFormatted, w.storageSettings, w.ownershipTitle,
                                              w.ownershipExplanation}
                                + w.ownershipSteps;
        static const QRegularExpression macOnly(
            QStringLiteral("Finder|APFS|Time Machine|macOS|\\bMac\\b|Apple|Get Info|System Settings|Sharing & Permissions"));
        for (const QString &text : texts) {
            QVERIFY2(!text.isEmpty(), "every word is set");
            QVERIFY2(!macOnly.match(text).hasMatch(), qPrintable(text));
        }
        QCOMPARE(w.usableDriveFormats, QStringLiteral("ext4, Btrfs or XFS"));
        QCOMPARE(sentenceStart(w.system), QStringLiteral("The system"));
        QCOMPARE(sentenceStart(QString()), QString());
    }

    // A drive's name is put in as it is, even when it looks like a placeholder.
    void ownershipStepsNameTheDrive()
    {
        const QStringList steps = PlatformWords::current().ownershipStepsFor(QStringLiteral("Disk %2"), QStringLiteral("'/media/me/Disk %1'"));
        QCOMPARE(steps.size(), PlatformWords::current().ownershipSteps.size());
        QVERIFY(steps.contains(QStringLiteral("2.  Run: sudo chown \"$USER\" '/media/me/Disk %1'")));
        const QString all = steps.join(QLatin1Char('\n'));
        QVERIFY2(!all.contains(QStringLiteral("%2")) && all.count(QStringLiteral("%1")) == 1, qPrintable(all));
    }

    // A path in a command the user copies: quoted so that bash gets back the very path,
    // and shown with no character that inlineText would have to replace.
    void shellQuotedRunsAsShown_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("quoted");
        QTest::newRow("plain") << "/media/me/Disk" << "'/media/me/Disk'";
        QTest::newRow("space") << "/media/me/My Disk" << "'/media/me/My Disk'";
        QTest::newRow("quote") << "/media/me/Al's" << "'/media/me/Al'\\''s'";
        QTest::newRow("dollar and backtick") << "/media/me/$HOME `id` \\x" << "'/media/me/$HOME `id` \\x'";
        QTest::newRow("line break") << "/media/me/a\nb's \\ $x\t" << "$'/media/me/a\\nb\\'s \\\\ $x\\t'";
        // The next to a hexadecimal digit: \x takes two digits at most.
        QTest::newRow("right-to-left override") << QString("/media/me/") + QChar(0x202E) + "abc"
                                                << "$'/media/me/\\xE2\\x80\\xAEabc'";
        QTest::newRow("outside the first plane") << QString("/media/me/") + QString::fromUcs4(U"\U000E0001") + "x"
                                                 << "$'/media/me/\\xF3\\xA0\\x80\\x81x'";
        QTest::newRow("another control") << "/media/me/a\rb" << "$'/media/me/a\\x0Db'";
    }
    void shellQuotedRunsAsShown()
    {
        QFETCH(QString, path);
        QFETCH(QString, quoted);
        QCOMPARE(shellQuoted(path), quoted);
        QCOMPARE(inlineText(quoted), quoted);

        // The very bytes come back whatever the locale the user's terminal runs in.
        for (const QString locale : {QStringLiteral("C.UTF-8"), QStringLiteral("C")}) {
            QProcess bash;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("LC_ALL"), locale);
            bash.setProcessEnvironment(env);
            bash.start(QStringLiteral("bash"), {QStringLiteral("-c"), QStringLiteral("printf %s ") + quoted});
            QVERIFY2(bash.waitForFinished(10000), "bash did not run");
            QCOMPARE(bash.exitCode(), 0);
            QCOMPARE(bash.readAllStandardOutput(), path.toUtf8());
        }
    }

    void userDefaultsRoundTripsAcrossReload()
    {
        TestEnv env;
        auto &d = UserDefaults::standard();
        d.setBool(QStringLiteral("HalverySettings.deleteImmediately"), true);
        d.setInt64(QStringLiteral("HalveryAutopilot.lastRunAt"), 1700000000);
        d.setString(QStringLiteral("HalverySettings.interfaceMode"), QStringLiteral("simple, really"));
        UserDefaults::setFilePathForTesting(env.settingsFile());
        auto &e = UserDefaults::standard();
        QCOMPARE(e.boolValue(QStringLiteral("HalverySettings.deleteImmediately")), std::optional<bool>(true));
        QCOMPARE(e.int64Value(QStringLiteral("HalveryAutopilot.lastRunAt")), std::optional<qint64>(1700000000));
        QCOMPARE(e.stringValue(QStringLiteral("HalverySettings.interfaceMode")),
                 std::optional<QString>(QStringLiteral("simple, really")));
    }
};

QTEST_GUILESS_MAIN(TestPlatform)
#include "tst_platform.moc"
