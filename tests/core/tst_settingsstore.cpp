/*
 * Tests the stored settings: their defaults, reading them back after a restart, the file's
 * permissions, hostile objects placed at the file's path, strict parsing of hand-written values,
 * and writing on every assignment. Each test builds a TestEnv, and pointing platform::UserDefaults
 * at the settings file with setFilePathForTesting stands for a program start. After that start, a
 * SettingsStore reads and writes through it. Raw INI text is written with writeSettingsFile, and
 * stored values are checked through defaults() or QSettings to see what really reached the file.
 * FifoWatchdog keeps a start that blocks on a FIFO from hanging the run.
 */
#include "HostileFiles.h"
#include "TestEnv.h"

#include "core/SettingsStore.h"
#include "platform/FileSystem.h"
#include "platform/UserDefaults.h"

#include <QFile>
#include <QSettings>
#include <QSignalSpy>
#include <QtTest>

#include <condition_variable>
#include <fcntl.h>
#include <mutex>
#include <thread>

namespace {

// Shared defaults object, used to inspect or alter stored values behind the store's back.
platform::UserDefaults &defaults() { return platform::UserDefaults::standard(); }
// Builds the stored key for a property, e.g. key("autopilotMinFreeGB") gives
// "HalverySettings.autopilotMinFreeGB", the same spelling the INI rows use.
QString key(const char *name) { return QStringLiteral("HalverySettings.") + QLatin1String(name); }

// Writes raw INI text as the settings file, the way a hand-edited or foreign file looks.
void writeSettingsFile(const TestEnv &env, const QByteArray &ini)
{
    QFile f(env.settingsFile());
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // Every row is written under the [General] group, where keys without a group are read from.
    f.write("[General]\n" + ini);
    f.close();
    // Repointing after the write makes the next reads see this text, as a fresh start would.
    platform::UserDefaults::setFilePathForTesting(env.settingsFile());
}

// Ends a start that blocks on a FIFO: after a while it opens the FIFO for writing
// and closes it again, so the blocked reader sees an empty file, and the test fails
// instead of hanging.
class FifoWatchdog
{
public:
    // The path is encoded once so the thread can pass it straight to open.
    explicit FifoWatchdog(const QString &fifo) : m_fifo(QFile::encodeName(fifo))
    {
        // Waits in ten-second slices until released; a wake without a timeout just loops back to
        // check the flag.
        m_thread = std::thread([this] {
            std::unique_lock lock(m_mutex);
            while (!m_released) {
                if (m_wake.wait_for(lock, std::chrono::seconds(10)) == std::cv_status::timeout && !m_released) {
                    // Opening a FIFO write-only with O_NONBLOCK fails when no reader has it open,
                    // so success means a reader is blocked; closing at once hands that reader end
                    // of file.
                    const int fd = ::open(m_fifo.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                    if (fd >= 0) {
                        m_fired = true;
                        ::close(fd);
                    }
                }
            }
        });
    }
    // Joins the thread even when a failed check leaves the test early.
    ~FifoWatchdog() { release(); }
    // True when the start had to be freed.
    bool release()
    {
        {
            // The flag is set under the mutex so the thread cannot miss it between its check and
            // its wait.
            std::lock_guard lock(m_mutex);
            m_released = true;
        }
        m_wake.notify_all();
        if (m_thread.joinable())
            m_thread.join();
        // True only if the thread had to open the FIFO, meaning the start had blocked.
        return m_fired;
    }

private:
    QByteArray m_fifo;
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_released = false;
    // Written by the thread and read after join, which orders the two.
    bool m_fired = false;
};

} // namespace

class TestSettingsStore : public QObject
{
    Q_OBJECT
private slots:
    void defaultsWithNothingStored()
    {
        TestEnv env;
        const SettingsStore s;
        QCOMPARE(s.notificationsEnabled(), true);
        QCOMPARE(s.lowDiskThresholdPercent(), 90);
        QCOMPARE(s.notifyOnScanComplete(), false);
        QCOMPARE(s.defaultExternalDriveName(), QString());
        QCOMPARE(s.externalDriveMinFreeGB(), 10);
        QCOMPARE(s.warnOnSlowExternalDrive(), true);
        QCOMPARE(s.deleteImmediately(), false);
        QCOMPARE(s.interfaceMode(), QStringLiteral("simple"));
        QCOMPARE(s.autopilotEnabled(), false);
        QCOMPARE(s.autopilotMinFreeGB(), 20);
        QCOMPARE(s.autoCleanupEnabled(), false);
        QCOMPARE(s.autoCleanupProfile(), QStringLiteral("generalUser"));
        QCOMPARE(toString(s.autoCleanupFrequency()), QStringLiteral("weekly"));
        QCOMPARE(s.animationsEnabled(), true);
        QCOMPARE(s.showMenubarIcon(), true);
        // Reading defaults writes nothing: the file is absent or holds no keys.
        QVERIFY(!QFile::exists(env.settingsFile()) || QSettings(env.settingsFile(), QSettings::IniFormat).allKeys().isEmpty());
    }

    // The settings hold the user's drive bookmarks and disk forecast: the file and its
    // folder are the user's alone whatever the umask, and older, wider ones narrowed.
    void settingsArePrivateWhateverTheUmask()
    {
        TestEnv env;
        const hostile::Umask everyone(0);
        const QString file = env.settingsFile();
        const QString folder = QFileInfo(file).absolutePath();
        // The folder is widened first, so the check after the start shows it was narrowed to 0700.
        QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0777) == 0);
        platform::UserDefaults::setFilePathForTesting(file); // a start
        QCOMPARE(hostile::modeOf(folder), 0700);
        {
            SettingsStore s;
            s.setAutopilotMinFreeGB(35);
            QCOMPARE(hostile::modeOf(file), 0600);
            // The file is replaced on write, and the replacement is still 0600.
            s.setAutopilotMinFreeGB(36); // replaced: still private
            QCOMPARE(hostile::modeOf(file), 0600);
        }
        // A wider 0644 file left from before is narrowed at the next start, and its value
        // survives.
        QVERIFY(::chmod(QFile::encodeName(file).constData(), 0644) == 0);
        platform::UserDefaults::setFilePathForTesting(file);
        QCOMPARE(hostile::modeOf(file), 0600);
        QCOMPARE(SettingsStore().autopilotMinFreeGB(), 36);
    }

    // Whatever sits at the settings file's name and is not the user's regular file
    // (a FIFO would block the start for good) is set aside unread, the settings start
    // from their defaults, and the first change writes a file of the user's.
    void aPlantedSettingsFileStartsFromDefaults_data() { hostile::addPlantRows(); }
    void aPlantedSettingsFileStartsFromDefaults()
    {
        QFETCH(int, plant);
        const auto what = hostile::Plant(plant);
        TestEnv env;
        const QString file = env.settingsFile();
        const QString victim = env.inHome(QStringLiteral("victim.conf"));
        const QByteArray planted = "[General]\nHalverySettings.autopilotMinFreeGB=99\nHalverySettings.interfaceMode=advanced\n";
        // Places the chosen kind of object at the settings path, or skips the row where it cannot.
        PLANT_OR_SKIP(what, file, planted, victim);

        // Armed before the start, because opening a FIFO at that path would block the start.
        FifoWatchdog watchdog(file);
        platform::UserDefaults::setFilePathForTesting(file); // a start
        QVERIFY2(!watchdog.release(), "the start blocked on the settings file");
        {
            SettingsStore s;
            QCOMPARE(s.autopilotMinFreeGB(), 20);
            QCOMPARE(s.interfaceMode(), QStringLiteral("simple"));
            const QString folder = QFileInfo(file).absolutePath();
            // Exactly one set-aside entry next to the file name, and it is the planted object
            // itself.
            const QStringList aside = hostile::asideNames(folder, QFileInfo(file).fileName());
            QCOMPARE(aside.size(), 1);
            QVERIFY(hostile::isPlanted(what, folder + QLatin1Char('/') + aside.first()));

            s.setAutopilotMinFreeGB(35);
        }
        // The first change wrote a regular file, owned by the effective user, mode 0600.
        QCOMPARE(int(platform::fs::kindOf(file)), int(platform::fs::Kind::File));
        QCOMPARE(hostile::ownerOf(file), ::geteuid());
        QCOMPARE(hostile::modeOf(file), 0600);
        if (what == hostile::Plant::linkToFile)
            QCOMPARE(hostile::contentOf(victim), planted);
        platform::UserDefaults::setFilePathForTesting(file);
        QCOMPARE(SettingsStore().autopilotMinFreeGB(), 35);
    }

    void valuesAreReadBack()
    {
        TestEnv env;
        {
            SettingsStore s;
            s.setNotificationsEnabled(false);
            s.setLowDiskThresholdPercent(75);
            s.setNotifyOnScanComplete(true);
            s.setDefaultExternalDriveName(QStringLiteral("Backup Disk"));
            // Values are stored as given: a negative size and 2^40 come back unchanged, not
            // clamped.
            s.setExternalDriveMinFreeGB(-3);
            s.setWarnOnSlowExternalDrive(false);
            s.setDeleteImmediately(true);
            s.setInterfaceMode(QStringLiteral("advanced"));
            s.setAutopilotEnabled(true);
            s.setAutopilotMinFreeGB(qint64(1) << 40);
            s.setAutoCleanupEnabled(true);
            s.setAutoCleanupProfile(QStringLiteral("webDeveloper"));
            s.setAutoCleanupFrequency(AutoFrequency::monthly);
            s.setAnimationsEnabled(false);
            s.setShowMenubarIcon(false);
        }
        platform::UserDefaults::setFilePathForTesting(env.settingsFile()); // a fresh start
        const SettingsStore s;
        QCOMPARE(s.notificationsEnabled(), false);
        QCOMPARE(s.lowDiskThresholdPercent(), 75);
        QCOMPARE(s.notifyOnScanComplete(), true);
        QCOMPARE(s.defaultExternalDriveName(), QStringLiteral("Backup Disk"));
        QCOMPARE(s.externalDriveMinFreeGB(), -3);
        QCOMPARE(s.warnOnSlowExternalDrive(), false);
        QCOMPARE(s.deleteImmediately(), true);
        QCOMPARE(s.interfaceMode(), QStringLiteral("advanced"));
        QCOMPARE(s.autopilotEnabled(), true);
        QCOMPARE(s.autopilotMinFreeGB(), qint64(1) << 40);
        QCOMPARE(s.autoCleanupEnabled(), true);
        QCOMPARE(s.autoCleanupProfile(), QStringLiteral("webDeveloper"));
        QCOMPARE(toString(s.autoCleanupFrequency()), QStringLiteral("monthly"));
        QCOMPARE(s.animationsEnabled(), false);
        QCOMPARE(s.showMenubarIcon(), false);
        // The static reader sees the stored true without a store instance.
        QVERIFY(SettingsStore::storedDeleteImmediately());
    }

    // With a stored interfaceMode, that mode is used as is, even an unknown "Compact". Without
    // one, a notificationsEnabled stored as false or as unparseable text gives "advanced", and
    // nothing stored gives "simple".
    void interfaceModeRule_data()
    {
        QTest::addColumn<QByteArray>("ini");
        QTest::addColumn<QString>("mode");
        QTest::newRow("nothing stored") << QByteArray() << QStringLiteral("simple");
        QTest::newRow("notifications stored as false") << QByteArray("HalverySettings.notificationsEnabled=false\n")
                                                       << QStringLiteral("advanced");
        QTest::newRow("notifications stored as garbage") << QByteArray("HalverySettings.notificationsEnabled=xyz\n")
                                                         << QStringLiteral("advanced");
        QTest::newRow("stored mode wins") << QByteArray("HalverySettings.notificationsEnabled=true\n"
                                                        "HalverySettings.interfaceMode=simple\n")
                                          << QStringLiteral("simple");
        QTest::newRow("stored mode used unchanged") << QByteArray("HalverySettings.interfaceMode=Compact\n")
                                                    << QStringLiteral("Compact");
    }
    void interfaceModeRule()
    {
        QFETCH(QByteArray, ini);
        QFETCH(QString, mode);
        TestEnv env;
        writeSettingsFile(env, ini);
        const SettingsStore s;
        QCOMPARE(s.interfaceMode(), mode);
        // A mode derived by the rule is never written back as a stored interfaceMode.
        if (!ini.contains("interfaceMode")) // the rule's result is not written back
            QVERIFY(!defaults().contains(key("interfaceMode")));
    }

    // Stored values are untrusted: a wrong type reads as the default.
    void strictReads_data()
    {
        QTest::addColumn<QByteArray>("ini");
        QTest::addColumn<QString>("property");
        QTest::addColumn<QVariant>("value");
        // Each row pairs a stored text with the value the property must read; a wrong type falls
        // back to the default.
        QTest::newRow("text for a percentage") << QByteArray("HalverySettings.lowDiskThresholdPercent=abc\n")
                                               << "lowDiskThresholdPercent" << QVariant(qint64(90));
        QTest::newRow("fraction for an integer") << QByteArray("HalverySettings.autopilotMinFreeGB=2.5\n")
                                                 << "autopilotMinFreeGB" << QVariant(qint64(20));
        QTest::newRow("beyond 64 bits") << QByteArray("HalverySettings.externalDriveMinFreeGB=99999999999999999999\n")
                                        << "externalDriveMinFreeGB" << QVariant(qint64(10));
        QTest::newRow("integer stored") << QByteArray("HalverySettings.autopilotMinFreeGB=35\n")
                                        << "autopilotMinFreeGB" << QVariant(qint64(35));
        // Only the words true and false count for a boolean: "0" reads as the default true and
        // "yes" as the default false.
        QTest::newRow("number for a boolean") << QByteArray("HalverySettings.showMenubarIcon=0\n")
                                              << "showMenubarIcon" << QVariant(true);
        QTest::newRow("yes for a boolean") << QByteArray("HalverySettings.deleteImmediately=yes\n")
                                           << "deleteImmediately" << QVariant(false);
        QTest::newRow("boolean stored") << QByteArray("HalverySettings.animationsEnabled=false\n")
                                        << "animationsEnabled" << QVariant(false);
        // QSettings reads an unquoted comma as a list, which is not text, so the name reads as
        // empty.
        QTest::newRow("list for a text") << QByteArray("HalverySettings.defaultExternalDriveName=a, b\n")
                                         << "defaultExternalDriveName" << QVariant(QString());
        // A profile name is kept as stored even when unknown, unlike frequencies, where only the
        // exact lowercase names are taken.
        QTest::newRow("unknown profile kept") << QByteArray("HalverySettings.autoCleanupProfile=nobody\n")
                                              << "autoCleanupProfile" << QVariant(QStringLiteral("nobody"));
        QTest::newRow("frequency hourly") << QByteArray("HalverySettings.autoCleanupFrequency=hourly\n")
                                          << "autoCleanupFrequency" << QVariant(QStringLiteral("weekly"));
        QTest::newRow("frequency in capitals") << QByteArray("HalverySettings.autoCleanupFrequency=Daily\n")
                                               << "autoCleanupFrequency" << QVariant(QStringLiteral("weekly"));
        QTest::newRow("frequency biweekly") << QByteArray("HalverySettings.autoCleanupFrequency=biweekly\n")
                                            << "autoCleanupFrequency" << QVariant(QStringLiteral("biweekly"));
        // An unreadable line is skipped and the valid line after it still reads as 80.
        QTest::newRow("garbage line in the file") << QByteArray("\x01\xff==\nHalverySettings.lowDiskThresholdPercent=80\n")
                                                  << "lowDiskThresholdPercent" << QVariant(qint64(80));
    }
    void strictReads()
    {
        QFETCH(QByteArray, ini);
        QFETCH(QString, property);
        QFETCH(QVariant, value);
        TestEnv env;
        writeSettingsFile(env, ini);
        // A byte snapshot before the store exists, compared afterwards to prove reading wrote
        // nothing.
        const QByteArray before = [&] {
            QFile f(env.settingsFile());
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        }();
        const SettingsStore s;
        // Reads by property name through the meta-object, so one slot covers every property.
        const QVariant got = s.property(property.toLatin1().constData());
        // Compared as text so a qint64 and a bool row check alike.
        QCOMPARE(got.toString(), value.toString());
        QFile f(env.settingsFile());
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), before); // reading writes nothing back
    }

    void everyAssignmentIsWrittenAtOnce()
    {
        TestEnv env;
        SettingsStore s;
        QSignalSpy changed(&s, &SettingsStore::autopilotMinFreeGBChanged);
        s.setAutopilotMinFreeGB(35);
        // The assignment lands in the stored defaults at once, and the change signal fires once.
        QCOMPARE(defaults().int64Value(key("autopilotMinFreeGB")), std::optional<qint64>(35));
        QCOMPARE(changed.count(), 1);
        // The same value again is written again (here: over a value changed behind our back).
        defaults().setInt64(key("autopilotMinFreeGB"), 1);
        s.setAutopilotMinFreeGB(35);
        QCOMPARE(defaults().int64Value(key("autopilotMinFreeGB")), std::optional<qint64>(35));
        // Assigning 35 again rewrites the stored 1 but emits nothing, since the store's own value
        // did not change.
        QCOMPARE(changed.count(), 1);

        // Written to the file itself, not only cached.
        s.setDeleteImmediately(true);
        // Read back through a separate QSettings on the file, so a cached value cannot pass this
        // check.
        QCOMPARE(QSettings(env.settingsFile(), QSettings::IniFormat).value(key("deleteImmediately")).toString(),
                 QStringLiteral("true"));

        s.setAutoCleanupFrequency(AutoFrequency::biweekly);
        QCOMPARE(defaults().stringValue(key("autoCleanupFrequency")), std::optional(QStringLiteral("biweekly")));
        s.setDefaultExternalDriveName(QStringLiteral("T7"));
        QCOMPARE(defaults().stringValue(key("defaultExternalDriveName")), std::optional(QStringLiteral("T7")));
        s.setShowMenubarIcon(false);
        QCOMPARE(defaults().boolValue(key("showMenubarIcon")), std::optional(false));
    }

    void storedFrequencyStaysUntilAssigned()
    {
        TestEnv env;
        writeSettingsFile(env, "HalverySettings.autoCleanupFrequency=hourly\n");
        SettingsStore s;
        // Unknown stored text reads as weekly, yet the stored "hourly" is left in place.
        QCOMPARE(toString(s.autoCleanupFrequency()), QStringLiteral("weekly"));
        QCOMPARE(defaults().stringValue(key("autoCleanupFrequency")), std::optional(QStringLiteral("hourly")));
        // A screen writing the raw value: unknown text is refused, a case name taken.
        s.setProperty("autoCleanupFrequency", QStringLiteral("fortnightly"));
        // Assigning unknown text through the property is refused and leaves the stored value
        // alone.
        QCOMPARE(defaults().stringValue(key("autoCleanupFrequency")), std::optional(QStringLiteral("hourly")));
        s.setProperty("autoCleanupFrequency", QStringLiteral("daily"));
        QCOMPARE(toString(s.autoCleanupFrequency()), QStringLiteral("daily"));
        QCOMPARE(defaults().stringValue(key("autoCleanupFrequency")), std::optional(QStringLiteral("daily")));
    }

    void storedDeleteImmediatelyReadsAbsentAsFalse_data()
    {
        QTest::addColumn<QByteArray>("ini");
        QTest::addColumn<bool>("value");
        QTest::newRow("absent") << QByteArray() << false;
        QTest::newRow("true") << QByteArray("HalverySettings.deleteImmediately=true\n") << true;
        // Only a stored "true" counts; "1" and absence both read as false.
        QTest::newRow("garbage") << QByteArray("HalverySettings.deleteImmediately=1\n") << false;
    }
    void storedDeleteImmediatelyReadsAbsentAsFalse()
    {
        QFETCH(QByteArray, ini);
        QFETCH(bool, value);
        TestEnv env;
        writeSettingsFile(env, ini);
        QCOMPARE(SettingsStore::storedDeleteImmediately(), value);
    }

    void autoFrequencyRawValues()
    {
        QStringList raw;
        for (AutoFrequency f : allAutoFrequencies()) {
            raw.append(toString(f));
            QCOMPARE(autoFrequencyFromRawValue(toString(f)), std::optional(f));
        }
        // The raw names come out in this order and each converts back to its own case.
        QCOMPARE(raw, (QStringList{"daily", "weekly", "biweekly", "monthly"}));
        // Raw parsing is exact: capitals and empty text give no case, while
        // autoFrequencyFromString falls back to weekly.
        QCOMPARE(autoFrequencyFromRawValue(QStringLiteral("Weekly")), std::nullopt);
        QCOMPARE(autoFrequencyFromRawValue(QString()), std::nullopt);
        QCOMPARE(toString(autoFrequencyFromString(QStringLiteral("hourly"))), QStringLiteral("weekly"));
        QCOMPARE(toString(autoFrequencyFromString(QStringLiteral("monthly"))), QStringLiteral("monthly"));
    }
};

// Runs the slots under a QCoreApplication with no GUI.
QTEST_GUILESS_MAIN(TestSettingsStore)
#include "tst_settingsstore.moc"
