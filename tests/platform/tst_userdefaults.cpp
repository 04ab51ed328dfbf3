#include "HostileFiles.h"
#include "SettingsFile.h"
#include "TestEnv.h"
#include "TinyDisk.h"

#include "platform/PrivateFolder.h"
#include "platform/UserDefaults.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLockFile>
#include <QProcess>
#include <QRect>
#include <QSettings>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <bit>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>

using platform::UserDefaults;

namespace {

QByteArray contentOf(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A key as QSettings sees it in the file: the store keeps '/' (QSettings' group
// separator) out of keys as "%2F", as it always has.
QString keyInFile(QString key) { return key.replace(QLatin1Char('/'), QStringLiteral("%2F")); }

bool set(UserDefaults &d, const QString &key, const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Bool: return d.setBool(key, value.toBool());
    case QMetaType::LongLong: return d.setInt64(key, value.toLongLong());
    case QMetaType::Double: return d.setDouble(key, value.toDouble());
    case QMetaType::QString: return d.setString(key, value.toString());
    case QMetaType::QByteArray: return d.setData(key, value.toByteArray());
    }
    return false; // no setter for this type: the row fails
}

template<typename T>
QVariant orInvalid(const std::optional<T> &v) { return v ? QVariant::fromValue(*v) : QVariant(); }

// The value as the store's getter of its type reads it.
QVariant get(const UserDefaults &d, const QString &key, int type)
{
    switch (type) {
    case QMetaType::Bool: return orInvalid(d.boolValue(key));
    case QMetaType::LongLong: return orInvalid(d.int64Value(key));
    case QMetaType::Double: return orInvalid(d.doubleValue(key));
    case QMetaType::QString: return orInvalid(d.stringValue(key));
    case QMetaType::QByteArray: return orInvalid(d.dataValue(key));
    }
    return {};
}

// Equal and of the same type; doubles to the bit.
bool same(const QVariant &a, const QVariant &b)
{
    if (a.typeId() == QMetaType::Double && b.typeId() == QMetaType::Double)
        return std::bit_cast<quint64>(a.toDouble()) == std::bit_cast<quint64>(b.toDouble());
    return a.metaType() == b.metaType() && a == b;
}

QByteArray describe(const QVariant &v)
{
    QString text;
    QDebug(&text) << v;
    return text.toUtf8();
}

#define COMPARE_SAME(actual, expected)                                                                  \
    QVERIFY2(same(actual, expected), describe(actual) + " is not " + describe(expected))

} // namespace

class TestUserDefaults : public QObject
{
    Q_OBJECT
private slots:
    // On a disk with little or no room, a change that does not fit leaves the file as
    // it was, byte for byte, and stays in memory; the next write that fits takes it.
    void aWriteThatDoesNotFitLeavesTheFileWhole_data()
    {
        QTest::addColumn<qint64>("leaveFree");
        QTest::addColumn<int>("changeBytes");
        const QList<std::pair<const char *, qint64>> room{
            {"no room", 0}, {"one page", 4096}, {"a few pages", 3 * 4096}, {"plenty", 64 * 1024}};
        const QList<std::pair<const char *, int>> changes{{"small change", 10}, {"20 KB change", 20 * 1024}};
        for (const auto &[roomName, leaveFree] : room)
            for (const auto &[changeName, changeBytes] : changes)
                QTest::addRow("%s, %s", roomName, changeName) << leaveFree << changeBytes;
    }
    void aWriteThatDoesNotFitLeavesTheFileWhole()
    {
        QFETCH(qint64, leaveFree);
        QFETCH(int, changeBytes);
        TestEnv env;
        TinyDisk disk(env.root() + QStringLiteral("/disk"), 256 * 1024);
        if (const QString why = disk.make(); !why.isEmpty())
            QSKIP(qPrintable(why));
        const QString path = env.root() + QStringLiteral("/disk/Halvery/Halvery.conf");
        const QString deleteKey = QStringLiteral("HalverySettings.deleteImmediately");
        const QString drivesKey = QStringLiteral("HalveryDrives.bookmarks");
        const QString changeKey = QStringLiteral("HalverySettings.change");
        const QString laterKey = QStringLiteral("HalverySettings.later");
        const QString change(changeBytes, QLatin1Char('x'));
        const QByteArray drives("\0\x01" "bookmark\xff", 11);
        UserDefaults::setFilePathForTesting(path);
        {
            auto &d = UserDefaults::standard();
            QVERIFY(d.setBool(deleteKey, true));
            QVERIFY(d.setData(drivesKey, drives));
            const QByteArray before = contentOf(path);
            QVERIFY(!before.isEmpty());

            QVERIFY2(disk.fill(leaveFree), qPrintable(QString::number(disk.available())));
            // The new file: one more line, "key=value", in [General]; written beside the
            // old one before it replaces it.
            const qint64 block = QStorageInfo(path).blockSize();
            const qint64 newSize = before.size() + changeKey.size() + 1 + change.size() + 1;
            const bool fits = (newSize + block - 1) / block * block <= disk.available();

            QCOMPARE(d.setString(changeKey, change), fits);
            QCOMPARE(d.isSaved(), fits);
            QCOMPARE(d.stringValue(changeKey), std::optional(change));
            if (fits) {
                QCOMPARE(readSettingsFile(path).value(changeKey), QVariant(change));
            } else {
                QCOMPARE(contentOf(path), before);
                QVERIFY(d.lastWriteFoundDiskFull());
            }
            QCOMPARE(QDir(QFileInfo(path).absolutePath()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
                     QStringList{QStringLiteral("Halvery.conf")}); // no temporary file left behind

            disk.release();
            QVERIFY(d.setBool(laterKey, true));
            QVERIFY(d.isSaved());
        }
        const QVariantMap file = readSettingsFile(path);
        QCOMPARE(file.value(changeKey), QVariant(change));
        QCOMPARE(file.value(laterKey), QVariant(QStringLiteral("true")));
        QCOMPARE(file.value(drivesKey), QVariant(drives));
        UserDefaults::setFilePathForTesting(path); // a fresh start
        const auto &fresh = UserDefaults::standard();
        QCOMPARE(fresh.stringValue(changeKey), std::optional(change));
        QCOMPARE(fresh.boolValue(laterKey), std::optional(true));
        QCOMPARE(fresh.boolValue(deleteKey), std::optional(true));
        QCOMPARE(fresh.dataValue(drivesKey), std::optional(drives));
    }

    // What the store writes, QSettings and the store read back as it was, and the
    // line after it is untouched.
    void valuesReadBackAsWritten_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("value");
        const QString k = QStringLiteral("HalverySettings.value");
        const auto text = [&](const char *name, const QString &s) { QTest::newRow(name) << k << QVariant(s); };
        text("quotes", QStringLiteral("say \"hi\" and \"bye"));
        text("backslashes", QStringLiteral("C:\\path\\to\\ \\x41 \\"));
        text("commas, like a list", QStringLiteral("a, b,c"));
        text("semicolon, equals, hash", QStringLiteral("a;b=c #d ;e"));
        text("spaces at both ends", QStringLiteral("  padded  "));
        text("only spaces", QStringLiteral("   "));
        text("leading @", QStringLiteral("@ByteArray(fake)"));
        text("leading @@", QStringLiteral("@@x"));
        text("line breaks, tab, controls", QStringLiteral("a\nb\r\nc\td") + QChar(1) + QChar(0x1f) + QChar(0x7f) + "\a\b\f\v");
        text("NUL then hex digits", QStringLiteral("a") + QChar(0) + QStringLiteral("1f") + QChar(2) + QStringLiteral("b"));
        text("control then hex digits", QString(QChar(1)) + QStringLiteral("abc"));
        text("bidi controls", QString(QChar(0x202E)) + QStringLiteral("gpj.exe") + QChar(0x200F) + QChar(0x2066));
        text("outside the first plane", QString::fromUcs4(U"\U0001F600 \U000E0001 \U0010FFFF"));
        text("byte order marks and non-ASCII", QString(QChar(0xFEFF)) + QStringLiteral("Größe 日本 ÿ") + QChar(0xFEFF) + "1");
        text("section header", QStringLiteral("[General]\n[x]"));
        text("quoted true", QStringLiteral("\"true\""));
        text("empty", QString());
        QByteArray allBytes;
        for (int b = 0; b < 256; ++b)
            allBytes += char(b);
        QTest::newRow("all 256 bytes") << k << QVariant(allBytes);
        QTest::newRow("bytes of text") << k << QVariant(QByteArray("true"));
        QTest::newRow("no bytes") << k << QVariant(QByteArray());
        QTest::newRow("true") << k << QVariant(true);
        QTest::newRow("false") << k << QVariant(false);
        QTest::newRow("int64 min") << k << QVariant(std::numeric_limits<qint64>::min());
        QTest::newRow("int64 max") << k << QVariant(std::numeric_limits<qint64>::max());
        QTest::newRow("negative") << k << QVariant(qint64(-3));
        QTest::newRow("0.1") << k << QVariant(0.1);
        QTest::newRow("1e300") << k << QVariant(1e300);
        QTest::newRow("tiny negative") << k << QVariant(-2.5e-308);
        QTest::newRow("key with slashes") << QStringLiteral("/a/b//c/") << QVariant(QStringLiteral("v"));
        QTest::newRow("key with percent") << QStringLiteral("100%25 sure") << QVariant(QStringLiteral("v"));
        QTest::newRow("key with spaces") << QStringLiteral(" spaced key ") << QVariant(qint64(1));
        QTest::newRow("key with INI syntax") << QStringLiteral("a=b;c[d]#e\\f\"g,h") << QVariant(true);
        QTest::newRow("key not in ASCII") << QStringLiteral("Größe.日本\U0001F600") << QVariant(QByteArray("x"));
        QTest::newRow("key named General") << QStringLiteral("General") << QVariant(QStringLiteral("v"));
    }
    void valuesReadBackAsWritten()
    {
        QFETCH(QString, key);
        QFETCH(QVariant, value);
        TestEnv env;
        const QString neighbour = QStringLiteral("zz.after"); // sorts after every key above
        {
            auto &d = UserDefaults::standard();
            QVERIFY(set(d, key, value));
            QVERIFY(d.setString(neighbour, QStringLiteral("kept")));
            COMPARE_SAME(get(d, key, value.typeId()), value);
        }

        const QVariantMap file = readSettingsFile(env.settingsFile());
        QCOMPARE(file.keys(), QStringList({keyInFile(key), neighbour}));
        QCOMPARE(file.value(neighbour), QVariant(QStringLiteral("kept")));
        const QVariant inFile = file.value(keyInFile(key));
        switch (value.typeId()) {
        case QMetaType::QString:
        case QMetaType::QByteArray:
            COMPARE_SAME(inFile, value);
            break;
        case QMetaType::Double: // INI keeps numbers as text
            QCOMPARE(inFile.typeId(), QMetaType::QString);
            COMPARE_SAME(QVariant(inFile.toString().toDouble()), value);
            break;
        default:
            COMPARE_SAME(inFile, QVariant(value.toString()));
        }

        UserDefaults::setFilePathForTesting(env.settingsFile()); // a fresh start
        COMPARE_SAME(get(UserDefaults::standard(), key, value.typeId()), value);
        QCOMPARE(UserDefaults::standard().stringValue(neighbour), std::optional(QStringLiteral("kept")));
    }

    // A file QSettings wrote (every earlier version of the program) loads, and our
    // first write keeps every key in it, whatever its type, as QSettings reads it.
    void aFileQSettingsWroteIsKept()
    {
        TestEnv env;
        const QString written = env.root() + QStringLiteral("/written.conf");
        const QByteArray drives("\0\x01\xfe\xff bplist", 11);
        {
            QSettings old(written, QSettings::IniFormat);
            old.setValue(QStringLiteral("HalverySettings.deleteImmediately"), true);
            old.setValue(QStringLiteral("HalverySettings.lowDiskThresholdPercent"), 85);
            old.setValue(QStringLiteral("HalverySettings.interfaceMode"), QStringLiteral("@advanced, really"));
            old.setValue(QStringLiteral("HalveryDrives.bookmarks"), drives);
            old.setValue(QStringLiteral("HalveryForecast.lastRunAt"), 1.7e9);
            old.setValue(QStringLiteral("HalverySettings.recent"), QStringList{"a", "b, c", "@d", ""});
            old.setValue(QStringLiteral("HalverySettings.none"), QStringList{});
            old.setValue(QStringLiteral("HalverySettings.one"), QVariantList{7});
            old.setValue(QStringLiteral("HalverySettings.mixed"), QVariantList{1.5, QByteArray("\x01"), QStringLiteral("@x")});
            old.setValue(QStringLiteral("HalverySettings.map"), QVariantMap{{"k", QByteArray("v")}});
            old.setValue(QStringLiteral("HalverySettings.nothing"), QVariant());
            old.setValue(QStringLiteral("Window/geometry"), QRect(1, -2, 300, 400));
            old.setValue(QStringLiteral("Window/state/opened"), QDateTime(QDate(2024, 2, 29), QTime(23, 59, 58), Qt::UTC));
            old.setValue(QStringLiteral("general/lower"), QStringLiteral("v"));
        }
        QVERIFY(QDir().mkpath(QFileInfo(env.settingsFile()).absolutePath()));
        QVERIFY(QFile::copy(written, env.settingsFile()));
        const QVariantMap before = readSettingsFile(written);
        QVERIFY(before.contains(QStringLiteral("Window/state/opened")));

        UserDefaults::setFilePathForTesting(env.settingsFile()); // a start
        auto &d = UserDefaults::standard();
        QCOMPARE(d.boolValue(QStringLiteral("HalverySettings.deleteImmediately")), std::optional(true));
        QCOMPARE(d.int64Value(QStringLiteral("HalverySettings.lowDiskThresholdPercent")), std::optional<qint64>(85));
        QCOMPARE(d.stringValue(QStringLiteral("HalverySettings.interfaceMode")), std::optional(QStringLiteral("@advanced, really")));
        QCOMPARE(d.dataValue(QStringLiteral("HalveryDrives.bookmarks")), std::optional(drives));
        QCOMPARE(d.doubleValue(QStringLiteral("HalveryForecast.lastRunAt")), std::optional(1.7e9));
        QVERIFY(!d.stringValue(QStringLiteral("HalverySettings.recent"))); // a list is no text

        QVERIFY(d.setString(QStringLiteral("HalverySettings.added"), QStringLiteral("new")));
        QVariantMap after = readSettingsFile(env.settingsFile());
        QCOMPARE(after.take(QStringLiteral("HalverySettings.added")), QVariant(QStringLiteral("new")));
        QCOMPARE(after.keys(), before.keys());
        for (auto it = before.cbegin(); it != before.cend(); ++it)
            QVERIFY2(same(after.value(it.key()), it.value()), qPrintable(it.key() + ": " + describe(after.value(it.key()))));
    }

    // Another writer changed the file after we read it: a write of ours puts only our
    // own change on top of what it wrote.
    void anotherWritersChangesAreKept_data()
    {
        QTest::addColumn<bool>("weRemove");
        QTest::newRow("we set a key") << false;
        QTest::newRow("we remove a key") << true;
    }
    void anotherWritersChangesAreKept()
    {
        QFETCH(bool, weRemove);
        TestEnv env;
        const QString ours = QStringLiteral("HalverySettings.ours");
        const QString theirs = QStringLiteral("HalverySettings.theirs");
        const QString added = QStringLiteral("HalverySettings.added");
        const QString dropped = QStringLiteral("HalverySettings.dropped");
        auto &d = UserDefaults::standard();
        QVERIFY(d.setString(ours, QStringLiteral("a0")));
        QVERIFY(d.setString(theirs, QStringLiteral("b0")));
        QVERIFY(d.setString(dropped, QStringLiteral("d0")));
        {
            QSettings other(env.settingsFile(), QSettings::IniFormat);
            other.setValue(theirs, QStringLiteral("b1"));
            other.setValue(added, QStringLiteral("c1"));
            other.remove(dropped);
        }
        QVERIFY(weRemove ? d.remove(ours) : d.setString(ours, QStringLiteral("a1")));

        QVariantMap expected{{theirs, QStringLiteral("b1")}, {added, QStringLiteral("c1")}};
        if (!weRemove)
            expected.insert(ours, QStringLiteral("a1"));
        QCOMPARE(readSettingsFile(env.settingsFile()), expected);
        QCOMPARE(d.stringValue(theirs), std::optional(QStringLiteral("b1")));
        QVERIFY(!d.contains(dropped));
    }

    // Two processes setting keys of their own in the file at once, each set saved at
    // once: every key of both is in the file at the end, and every set said so. Each
    // takes the file's lock around its read, merge and write, as QSettings does.
    void twoWritersAtOnceKeepEveryKey_data()
    {
        QTest::addColumn<QString>("other");
        QTest::newRow("against another of ours") << QStringLiteral("ours");
        QTest::newRow("against a plain QSettings") << QStringLiteral("qsettings");
    }
    void twoWritersAtOnceKeepEveryKey()
    {
        QFETCH(QString, other);
        TestEnv env;
        const QString go = env.root() + QStringLiteral("/go");
        const int count = 150;
        QVERIFY(UserDefaults::standard().setString(QStringLiteral("HalverySettings.before"), QStringLiteral("kept")));
        QProcess first, second;
        for (QProcess *p : {&first, &second})
            p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        first.start(QStringLiteral(HALVERY_SETTINGS_WRITER),
                    {QStringLiteral("ours"), env.settingsFile(), QStringLiteral("a"), QString::number(count), go});
        second.start(QStringLiteral(HALVERY_SETTINGS_WRITER),
                     {other, env.settingsFile(), QStringLiteral("b"), QString::number(count), go});
        QVERIFY(first.waitForStarted() && second.waitForStarted());
        TestEnv::makeFile(go, 0); // both at once
        for (QProcess *p : {&first, &second}) {
            QVERIFY(p->waitForFinished(120000));
            QCOMPARE(p->exitStatus(), QProcess::NormalExit);
            QVERIFY2(p->exitCode() == 0, p->readAllStandardOutput().constData());
        }

        const QVariantMap file = readSettingsFile(env.settingsFile());
        QStringList missing;
        for (const char *prefix : {"a", "b"}) {
            for (int n = 0; n < count; ++n) {
                const QString key = QStringLiteral("%1.%2").arg(QLatin1String(prefix)).arg(n);
                if (file.value(key) != QVariant(QStringLiteral("value %1 of %2").arg(n).arg(QLatin1String(prefix))))
                    missing << key;
            }
        }
        QVERIFY2(missing.isEmpty(), qPrintable(QString::number(missing.size()) + QStringLiteral(" lost: ") + missing.join(u' ')));
        QCOMPARE(file.value(QStringLiteral("HalverySettings.before")), QVariant(QStringLiteral("kept")));
        QCOMPARE(file.size(), 2 * count + 1);
        QVERIFY(!QFile::exists(env.settingsFile() + QStringLiteral(".lock")));
    }

    // While another writer holds the file's lock, a write waits for it, a few seconds
    // at most: one let go meanwhile is written after it, one held past the wait leaves
    // the file as it was and the change waiting in memory for the next write.
    void aWriteWaitsForAnotherWritersLock_data()
    {
        QTest::addColumn<int>("holdMs");
        QTest::addColumn<bool>("saved");
        QTest::newRow("let go meanwhile") << 300 << true;
        QTest::newRow("held past the wait") << int(UserDefaults::kLockWait.count()) + 2000 << false;
    }
    void aWriteWaitsForAnotherWritersLock()
    {
        QFETCH(int, holdMs);
        QFETCH(bool, saved);
        TestEnv env;
        auto &d = UserDefaults::standard();
        const QString key = QStringLiteral("HalverySettings.change");
        QVERIFY(d.setString(key, QStringLiteral("old")));
        const QByteArray before = contentOf(env.settingsFile());
        QLockFile other(env.settingsFile() + QStringLiteral(".lock"));
        QVERIFY(other.tryLock(0));
        std::thread letGo([&other, holdMs] {
            std::this_thread::sleep_for(std::chrono::milliseconds(holdMs));
            other.unlock();
        });
        QElapsedTimer took;
        took.start();
        const bool written = d.setString(key, QStringLiteral("new"));
        const qint64 waited = took.elapsed();
        const QByteArray during = contentOf(env.settingsFile());
        letGo.join();

        QCOMPARE(written, saved);
        QCOMPARE(d.isSaved(), saved);
        QCOMPARE(d.stringValue(key), std::optional(QStringLiteral("new")));
        if (saved) {
            QVERIFY2(waited >= holdMs - 50, qPrintable(QString::number(waited)));
            QCOMPARE(readSettingsFile(env.settingsFile()).value(key), QVariant(QStringLiteral("new")));
        } else {
            QVERIFY2(waited >= UserDefaults::kLockWait.count() && waited < holdMs, qPrintable(QString::number(waited)));
            QCOMPARE(int(d.lastWriteFailure()), int(UserDefaults::WriteFailure::busy));
            QCOMPARE(during, before);
            QVERIFY(d.sync()); // let go since
            QCOMPARE(readSettingsFile(env.settingsFile()).value(key), QVariant(QStringLiteral("new")));
        }
    }

    // On a full disk a lock left by a writer that is gone cannot be cleared away
    // (QLockFile needs room for a lock file of its own to do it): a write whose wait
    // runs out on one is told as a full disk, not as another program keeping the file
    // busy. One a live writer holds, however old, is busy. Once there is room again,
    // the change is written.
    void aStaleLockOnAFullDiskIsToldAsAFullDisk_data()
    {
        QTest::addColumn<bool>("writerGone"); // killed while it held the lock
        QTest::addColumn<bool>("emptied");    // as our writer leaves it on a nearly full disk
        QTest::addColumn<bool>("old");        // last written a minute ago
        QTest::addColumn<int>("failure");     // UserDefaults::WriteFailure
        const int diskFull = int(UserDefaults::WriteFailure::diskFull);
        const int busy = int(UserDefaults::WriteFailure::busy);
        QTest::newRow("a killed writer's") << true << false << false << diskFull;
        QTest::newRow("a killed writer's, emptied, a minute old") << true << true << true << diskFull;
        QTest::newRow("a live writer's") << false << false << false << busy;
        QTest::newRow("a live writer's, a minute old") << false << false << true << busy;
    }
    void aStaleLockOnAFullDiskIsToldAsAFullDisk()
    {
        QFETCH(bool, writerGone);
        QFETCH(bool, emptied);
        QFETCH(bool, old);
        QFETCH(int, failure);
        TestEnv env;
        TinyDisk disk(env.root() + QStringLiteral("/disk"), 256 * 1024);
        if (const QString why = disk.make(); !why.isEmpty())
            QSKIP(qPrintable(why));
        const QString path = env.root() + QStringLiteral("/disk/Halvery/Halvery.conf");
        const QByteArray lock = QFile::encodeName(path + QStringLiteral(".lock"));
        const QString key = QStringLiteral("HalverySettings.change");
        UserDefaults::setFilePathForTesting(path);
        auto &d = UserDefaults::standard();
        QVERIFY(d.setString(key, QStringLiteral("old")));
        const QByteArray before = contentOf(path);
        QProcess writer;
        writer.start(QStringLiteral(HALVERY_SETTINGS_WRITER), {QStringLiteral("hold"), path});
        QVERIFY(writer.waitForReadyRead(10000));
        QCOMPARE(writer.readLine(), QByteArray("held\n"));
        if (writerGone) {
            writer.kill();
            QVERIFY(writer.waitForFinished(10000));
        }
        if (emptied)
            QVERIFY(::truncate(lock.constData(), 0) == 0);
        if (old) {
            const struct timespec aMinuteAgo = {std::time(nullptr) - 60, 0};
            const struct timespec times[2] = {aMinuteAgo, aMinuteAgo};
            QVERIFY(::utimensat(AT_FDCWD, lock.constData(), times, 0) == 0);
        }
        QVERIFY2(disk.fill(0), qPrintable(QString::number(disk.available())));

        QVERIFY(!d.setString(key, QStringLiteral("new")));
        QCOMPARE(int(d.lastWriteFailure()), failure);
        QCOMPARE(contentOf(path), before);

        disk.release();
        writer.kill();
        writer.waitForFinished(10000);
        QVERIFY(d.sync());
        QCOMPARE(readSettingsFile(path).value(key), QVariant(QStringLiteral("new")));
        QVERIFY(!QFile::exists(path + QStringLiteral(".lock")));
    }

    // The lock file is ours while we hold it, 0600 whatever the umask, and gone after.
    void theLockFileIsPrivate()
    {
        TestEnv env;
        const hostile::Umask everyone(0);
        const QString lock = env.settingsFile() + QStringLiteral(".lock");
        int modeWhileWriting = -1;
        // Named as the write makes its temporary file, with the lock held.
        platform::PrivateFolder::setTemporaryNameForTesting([&](const QString &name) {
            modeWhileWriting = hostile::modeOf(lock);
            return name + QStringLiteral(".writing");
        });
        QVERIFY(UserDefaults::standard().setBool(QStringLiteral("HalverySettings.deleteImmediately"), true));
        platform::PrivateFolder::setTemporaryNameForTesting({});
        QCOMPARE(modeWhileWriting, 0600);
        QVERIFY(!QFile::exists(lock));
        QCOMPARE(hostile::modeOf(env.settingsFile()), 0600);
    }

    // A settings file the user made read-only is left as it is, byte for byte and
    // mode: the change stays in memory and is told as not saved, then goes to disk
    // once the file may be written again. Told by the file's own permission bits,
    // which stop root too.
    void aReadOnlyFileIsLeftAsItIs()
    {
        TestEnv env;
        auto &d = UserDefaults::standard();
        const QString kept = QStringLiteral("HalverySettings.kept");
        const QString change = QStringLiteral("HalverySettings.change");
        QVERIFY(d.setString(kept, QStringLiteral("as it was")));
        const QByteArray path = QFile::encodeName(env.settingsFile());
        QVERIFY(::chmod(path.constData(), 0400) == 0);
        struct stat before;
        QVERIFY(::stat(path.constData(), &before) == 0);
        const QByteArray content = contentOf(env.settingsFile());

        QVERIFY(!d.setString(change, QStringLiteral("new")));
        QCOMPARE(int(d.lastWriteFailure()), int(UserDefaults::WriteFailure::readOnly));
        QVERIFY(!d.isSaved());
        QCOMPARE(d.stringValue(change), std::optional(QStringLiteral("new")));
        QVERIFY(!d.sync());
        struct stat after;
        QVERIFY(::stat(path.constData(), &after) == 0);
        QCOMPARE(contentOf(env.settingsFile()), content);
        QCOMPARE(after.st_mode & 07777, 0400u);
        QCOMPARE(after.st_ino, before.st_ino); // the same file, not a copy
        QVERIFY(!QFile::exists(env.settingsFile() + QStringLiteral(".lock")));

        QVERIFY(::chmod(path.constData(), 0600) == 0);
        QVERIFY(d.sync());
        const QVariantMap file = readSettingsFile(env.settingsFile());
        QCOMPARE(file.value(change), QVariant(QStringLiteral("new")));
        QCOMPARE(file.value(kept), QVariant(QStringLiteral("as it was")));
    }

    // Where no private folder can be had, values live for this run and nothing says
    // they were saved.
    void withoutAFolderNothingIsSaved()
    {
        TestEnv env;
        TestEnv::makeFile(env.inHome(QStringLiteral("plain")), 1);
        UserDefaults::setFilePathForTesting(env.inHome(QStringLiteral("plain/Halvery/Halvery.conf")));
        auto &d = UserDefaults::standard();
        QVERIFY(!d.setBool(QStringLiteral("HalverySettings.deleteImmediately"), true));
        QCOMPARE(d.boolValue(QStringLiteral("HalverySettings.deleteImmediately")), std::optional(true));
        QVERIFY(!d.isSaved());
        QVERIFY(!d.sync());
        QVERIFY(!d.remove(QStringLiteral("HalverySettings.deleteImmediately")));
        QVERIFY(!d.contains(QStringLiteral("HalverySettings.deleteImmediately")));
    }
};

QTEST_GUILESS_MAIN(TestUserDefaults)
#include "tst_userdefaults.moc"
