#include "TestEnv.h"

#include "platform/FileSystem.h"
#include "platform/Removal.h"
#include "platform/InlineText.h"
#include "platform/PlatformWords.h"
#include "platform/Trash.h"
#include "platform/UserDefaults.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QtTest>

#include <algorithm>
#include <optional>
#include <utility>

using namespace platform;

namespace {

// Paths a drive's label can give its mount point, each with the line it is quoted as.
QList<std::pair<QString, QString>> quotedPaths()
{
    const QString override(QChar(0x202E));
    // U+8A31 U+529F U+84CB end in 0x5C, a backslash, in Big5.
    const QString big5Backslashes = QString::fromUtf8("\xE8\xA8\xB1\xE5\x8A\x9F\xE8\x93\x8B");
    const QString sun = QString::fromUtf8("\xE6\x97\xA5"); // U+65E5
    return {
        {"/media/me/Disk", "'/media/me/Disk'"},
        {"/media/me/My Disk", "'/media/me/My Disk'"},
        {"/media/me/Al's", "'/media/me/Al'\\''s'"},
        {"/media/me/$HOME `id` \\x $(touch ran)", "'/media/me/$HOME `id` \\x $(touch ran)'"},
        {"/media/me/a\nb's \\ $x\t", "$'/media/me/a\\nb\\'s \\\\ $x\\t'"},
        // The next to a hexadecimal digit: \x takes two digits at most.
        {"/media/me/" + override + "abc", "$'/media/me/\\xE2\\x80\\xAEabc'"},
        {"/media/me/" + QString::fromUcs4(U"\U000E0001") + "x", "$'/media/me/\\xF3\\xA0\\x80\\x81x'"},
        {"/media/me/a\rb", "$'/media/me/a\\x0Db'"},
        {"/media/me/" + override + sun + "' / " + sun + "'",
         "$'/media/me/\\xE2\\x80\\xAE\\xE6\\x97\\xA5\\' / \\xE6\\x97\\xA5\\''"},
        {"/media/me/" + big5Backslashes + "'$(touch ran)`touch ran`\\",
         "$'/media/me/\\xE8\\xA8\\xB1\\xE5\\x8A\\x9F\\xE8\\x93\\x8B\\'$(touch ran)`touch ran`\\\\'"},
        {"/media/me/" + big5Backslashes + "\n' ; touch ran #",
         "$'/media/me/\\xE8\\xA8\\xB1\\xE5\\x8A\\x9F\\xE8\\x93\\x8B\\n\\' ; touch ran #'"},
        // Not a control, but not ASCII: a terminal in another locale would re-encode it.
        {"/media/me/" + sun, "$'/media/me/\\xE6\\x97\\xA5'"},
    };
}

// The environment of a program run in `locale`, whose character map is `charmap`;
// where the system lacks it, made by localedef from `source` into a folder of the
// test's own (LOCPATH). None where it cannot be had.
std::optional<QProcessEnvironment> localeEnvironment(const QString &locale, const QString &source, const QString &charmap)
{
    const auto takes = [&charmap](const QProcessEnvironment &env) {
        QProcess probe;
        probe.setProcessEnvironment(env);
        probe.start(QStringLiteral("locale"), {QStringLiteral("charmap")});
        return probe.waitForFinished(10000) && probe.exitCode() == 0 && probe.readAllStandardError().isEmpty()
            && probe.readAllStandardOutput().trimmed() == charmap.toLatin1();
    };
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LC_ALL"), locale);
    env.remove(QStringLiteral("LOCPATH"));
    if (takes(env))
        return env;
    static QTemporaryDir made;
    if (source.isEmpty() || !made.isValid())
        return std::nullopt;
    QProcess localedef;
    localedef.start(QStringLiteral("localedef"), {QStringLiteral("-i"), source, QStringLiteral("-f"), charmap,
                                                  made.filePath(locale)});
    if (!localedef.waitForFinished(120000)) // GB18030 takes seconds
        return std::nullopt;
    env.insert(QStringLiteral("LOCPATH"), made.path());
    return takes(env) ? std::optional(env) : std::nullopt;
}

} // namespace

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
    // and written in plain printable ASCII, which reads the same in every locale and
    // shows no character that inlineText would have to replace.
    void shellQuotedRunsAsShown_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("quoted");
        for (const auto &[path, quoted] : quotedPaths())
            QTest::newRow(qPrintable(path.toUtf8().toPercentEncoding("/ '$`\\()"))) << path << quoted;
    }
    void shellQuotedRunsAsShown()
    {
        QFETCH(QString, path);
        QFETCH(QString, quoted);
        QCOMPARE(shellQuoted(path), quoted);
        QVERIFY(std::all_of(quoted.cbegin(), quoted.cend(), [](QChar c) { return c >= u' ' && c < u'\x7F'; }));
    }

    // The line the user is told to run, through bash in the locales where the bytes of a
    // character may be a backslash or a quote: root gets the very path as one argument
    // and runs nothing of it.
    void theChownLineNamesTheSameBytesInEveryLocale_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("source"); // what localedef makes it from where it is missing
        QTest::addColumn<QString>("charmap");
        QTest::newRow("C") << "C" << "" << "ANSI_X3.4-1968";
        QTest::newRow("C.UTF-8") << "C.UTF-8" << "C" << "UTF-8";
        QTest::newRow("Big5") << "zh_TW.BIG5" << "zh_TW" << "BIG5";
        QTest::newRow("GB18030") << "zh_CN.GB18030" << "zh_CN" << "GB18030";
    }
    void theChownLineNamesTheSameBytesInEveryLocale()
    {
        QFETCH(QString, locale);
        QFETCH(QString, source);
        QFETCH(QString, charmap);
        const std::optional<QProcessEnvironment> environment = localeEnvironment(locale, source, charmap);
        if (!environment)
            QSKIP(qPrintable(QStringLiteral("no locale ") + locale + QStringLiteral(" here, and localedef cannot make it")));
        QTemporaryDir work; // where a command smuggled in would leave its mark
        QVERIFY(work.isValid());
        for (const auto &quotedPath : quotedPaths()) {
            const QString &path = quotedPath.first;
            const QStringList steps = PlatformWords::current().ownershipStepsFor(QStringLiteral("Disk"), shellQuoted(path));
            const QString line = steps.filter(QStringLiteral("sudo chown")).value(0).section(QStringLiteral("Run: "), 1);
            QVERIFY2(line.startsWith(QStringLiteral("sudo chown \"$USER\" ")), qPrintable(steps.join(u'\n')));
            QProcess bash;
            bash.setProcessEnvironment(*environment);
            bash.setWorkingDirectory(work.path());
            // Each argument sudo would get, and that it ends there.
            bash.start(QStringLiteral("bash"), {QStringLiteral("-c"), QStringLiteral("sudo() { printf '%s\\0' \"$@\"; }; ")
                                                                          + line + QStringLiteral("; printf end")});
            QVERIFY2(bash.waitForFinished(10000), "bash did not run");
            QVERIFY2(bash.exitCode() == 0, bash.readAllStandardError().constData());
            const QList<QByteArray> arguments = bash.readAllStandardOutput().split('\0');
            const QList<QByteArray> expected = {"chown", qgetenv("USER"), path.toUtf8(), "end"};
            if (arguments != expected)
                qInfo().noquote() << "bash read" << line << "as" << arguments;
            QCOMPARE(arguments, expected);
            QVERIFY2(QDir(work.path()).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                     qPrintable(line));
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
