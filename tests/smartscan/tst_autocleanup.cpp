/*
 * Drives AutoCleanupScheduler through a Rig that pairs a temporary home, a ManualClock and a
 * recording notification centre. Each test fills cache files and adjusts settings or the stored
 * last-run stamp. It then builds the scheduler with make() and completes one check synchronously
 * with check(). Results are read from the disk, the stored stamp, the cleanup history and the
 * posted notifications. make() must run before check(), because check() dereferences the scheduler
 * pointer. The shared CleanupHistoryStore is reset before and after every test, so history entries
 * never carry over between tests.
 */
#include "TestEnv.h"

#include "AutomationFakes.h"

#include "core/ByteFormatter.h"
#include "core/CleanupHistoryStore.h"
#include "core/FileWalker.h"
#include "core/SettingsStore.h"
#include "platform/FileSystem.h"
#include "platform/UserDefaults.h"
#include "smartscan/AutoCleanupScheduler.h"
#include "smartscan/NotificationManager.h"

#include <QCoro/QCoroTask>
#include <QSignalSpy>
#include <QtTest>

namespace {

// UserDefaults key holding the last-run time as seconds since the epoch in a double; tests write
// it to fake an earlier run and read it back to confirm the new stamp.
const QString kKey = QStringLiteral("HalveryAutoCleanup.lastRunAt");
// Relative path of a cache file in the test home; its disappearance is the sign that a cleanup
// ran.
const QString kFirefoxFile = QStringLiteral("Library/Caches/Firefox/cache2/entry.bin");

// One scheduler in a private home with a hand-moved clock and a recording centre.
struct Rig
{
    // Auto-cleanup starts enabled, so each test only switches off what it examines; settings is
    // already built here because members initialise before the constructor body.
    Rig() { settings.setAutoCleanupEnabled(true); }

    // Builds a fresh scheduler from the current settings, replacing any earlier one. Passing
    // clock.function() lets the scheduler see every later change to clock.now. With start false,
    // checks happen only through check().
    AutoCleanupScheduler &make(bool start = false)
    {
        AutoCleanupScheduler::Options options;
        options.now = clock.function();
        options.checkInterval = std::chrono::hours(1);
        options.startOnCreation = start;
        scheduler = std::make_unique<AutoCleanupScheduler>(settings, notifications, options);
        return *scheduler;
    }
    void check()
    {
        // Runs one checkAndRun coroutine to completion while pumping the event loop, so assertions
        // after check() see a finished run.
        QCoro::Task<void> checking = scheduler->checkAndRun();
        QCoro::waitFor(checking);
    }
    void storeLastRun(const QDateTime &at)
    {
        // Encodes the stamp as milliseconds divided by 1000, the same form test 189 expects back;
        // for example 2024-03-01 09:00 UTC becomes 1709283600.0.
        platform::UserDefaults::standard().setDouble(kKey, double(at.toMSecsSinceEpoch()) / 1000.0);
    }
    qint64 fill(const QString &relative)
    {
        // Allocates a 1 MiB file and returns its allocated size, which tests use instead of a
        // constant when comparing freed bytes.
        TestEnv::allocateFile(env.inHome(relative), qint64(1) << 20);
        return walker::allocatedSize(env.inHome(relative));
    }
    // Checks the path itself without following a symlink, so a dangling link still counts as
    // present.
    bool gone(const QString &relative) const { return !platform::fs::existsNoFollow(env.inHome(relative)); }

    TestEnv env;
    ManualClock clock;
    // Shared with notifications; tests read its posted list to see what was announced.
    std::shared_ptr<RecordingNotificationCenter> center = std::make_shared<RecordingNotificationCenter>(true);
    SettingsStore settings;
    // Declared after center and clock because its initialiser uses both, and members initialise in
    // declaration order.
    NotificationManager notifications{center, clock.function()};
    // Declared last, so it is destroyed first, before the settings and notification manager it was
    // built from.
    std::unique_ptr<AutoCleanupScheduler> scheduler;
};

} // namespace

class TestAutoCleanup : public QObject
{
    Q_OBJECT
private slots:
    // Resetting on both sides keeps entry counts exact; trashOrDelete, for example, expects
    // exactly one entry.
    void init() { CleanupHistoryStore::resetSharedForTesting(); }
    void cleanup() { CleanupHistoryStore::resetSharedForTesting(); }

    void intervals_data()
    {
        QTest::addColumn<QString>("frequency");
        QTest::addColumn<qint64>("seconds");
        QTest::newRow("daily") << "daily" << qint64(86400);
        QTest::newRow("weekly") << "weekly" << qint64(604800);
        QTest::newRow("biweekly") << "biweekly" << qint64(1209600);
        // Monthly is a fixed 30 days (30 × 86400 = 2592000 seconds), not a calendar month.
        QTest::newRow("monthly is 30 days") << "monthly" << qint64(2592000);
    }
    void intervals()
    {
        QFETCH(QString, frequency);
        QFETCH(qint64, seconds);
        QCOMPARE(AutoCleanupScheduler::intervalSeconds(autoFrequencyFromString(frequency)), seconds);
    }

    // Whether a cleanup runs at a check, by frequency and the time since the last run.
    void dueBoundaries_data()
    {
        QTest::addColumn<QString>("frequency");
        QTest::addColumn<std::optional<qint64>>("secondsAgo");
        QTest::addColumn<bool>("due");
        // With no stored stamp a check is always due.
        QTest::newRow("never ran") << "weekly" << std::optional<qint64>() << true;
        QTest::newRow("weekly, one second short") << "weekly" << std::optional<qint64>(604799) << false;
        QTest::newRow("weekly, exactly") << "weekly" << std::optional<qint64>(604800) << true;
        QTest::newRow("daily, exactly") << "daily" << std::optional<qint64>(86400) << true;
        // Biweekly needs 1209600 seconds, so a week since the last run is not enough.
        QTest::newRow("biweekly, a week") << "biweekly" << std::optional<qint64>(604800) << false;
        // A stamp three days ahead of the clock gives a negative elapsed time, which is not
        // treated as overdue.
        QTest::newRow("last run in the future") << "daily" << std::optional<qint64>(-86400 * 3) << false;
    }
    void dueBoundaries()
    {
        QFETCH(QString, frequency);
        QFETCH(std::optional<qint64>, secondsAgo);
        QFETCH(bool, due);
        Rig rig;
        rig.fill(kFirefoxFile);
        rig.settings.setAutoCleanupFrequencyRawValue(frequency);
        // When the row has no value, the key stays unwritten and the scheduler starts with no last
        // run.
        if (secondsAgo)
            rig.storeLastRun(rig.clock.now.addSecs(-*secondsAgo));
        AutoCleanupScheduler &scheduler = rig.make();
        rig.check();
        // The file vanishing is the evidence of a run; when a run happens, the new stamp must
        // equal the clock exactly.
        QCOMPARE(rig.gone(kFirefoxFile), due);
        if (due)
            QCOMPARE(*scheduler.lastRunAt(), rig.clock.now);
    }

    // A month is thirty days: a run on 1 March is next due on 31 March.
    void monthlyIsThirtyDays()
    {
        Rig rig;
        rig.settings.setAutoCleanupFrequency(AutoFrequency::monthly);
        rig.storeLastRun(QDateTime(QDate(2024, 3, 1), QTime(9, 0), Qt::UTC));
        AutoCleanupScheduler &scheduler = rig.make();
        // 08:59:59 on 31 March is 29 days 23:59:59 after the last run, one second short, so the
        // stamp must stay unchanged.
        rig.clock.now = QDateTime(QDate(2024, 3, 31), QTime(8, 59, 59), Qt::UTC);
        rig.check();
        QCOMPARE(*scheduler.lastRunAt(), QDateTime(QDate(2024, 3, 1), QTime(9, 0), Qt::UTC));
        // At exactly 30 days the run proceeds; nothing was filled, yet the stamp still moves to
        // now.
        rig.clock.now = QDateTime(QDate(2024, 3, 31), QTime(9, 0), Qt::UTC);
        rig.check();
        QCOMPARE(*scheduler.lastRunAt(), rig.clock.now);
    }

    void offDoesNothingAtAll()
    {
        Rig rig;
        rig.fill(kFirefoxFile);
        rig.settings.setAutoCleanupEnabled(false);
        AutoCleanupScheduler &scheduler = rig.make();
        QSignalSpy running(&scheduler, &AutoCleanupScheduler::isRunningChanged);
        rig.check();
        QVERIFY(!rig.gone(kFirefoxFile));
        // When disabled, a check never toggles isRunning, unlike an unknown persona, which flips
        // it twice per check.
        QCOMPARE(running.count(), 0);
        QVERIFY(!scheduler.lastRunAt());
    }

    void theFirstCheckRunsRightAfterStart()
    {
        Rig rig;
        rig.fill(kFirefoxFile);
        AutoCleanupScheduler &scheduler = rig.make(true);
        QVERIFY(!rig.gone(kFirefoxFile)); // not before the event loop is free
        // QTRY_VERIFY spins the event loop until the queued first check has stamped, then until it
        // has finished.
        QTRY_VERIFY(scheduler.lastRunAt().has_value());
        QTRY_VERIFY(!scheduler.isRunning());
        QVERIFY(rig.gone(kFirefoxFile));
    }

    void aPersonaThatDoesNotExistStopsEveryRun_data()
    {
        QTest::addColumn<QString>("stored");
        // Stored persona values that match no known profile: a display name, a differently cased
        // id, and an empty string.
        QTest::newRow("display name") << "Everyday Computer";
        QTest::newRow("capitalised") << "GeneralUser";
        QTest::newRow("empty") << "";
    }
    void aPersonaThatDoesNotExistStopsEveryRun()
    {
        QFETCH(QString, stored);
        Rig rig;
        rig.fill(kFirefoxFile);
        rig.settings.setAutoCleanupProfile(stored);
        AutoCleanupScheduler &scheduler = rig.make();
        QSignalSpy running(&scheduler, &AutoCleanupScheduler::isRunningChanged);
        rig.check();
        rig.check();
        QCOMPARE(running.count(), 4); // set and cleared at each check, nothing else
        // An unknown persona leaves no stamp in memory or UserDefaults, deletes nothing, adds no
        // history and posts nothing, across both checks.
        QVERIFY(!scheduler.lastRunAt());
        QVERIFY(!platform::UserDefaults::standard().contains(kKey));
        QVERIFY(!rig.gone(kFirefoxFile));
        QVERIFY(CleanupHistoryStore::shared().entries().isEmpty());
        QVERIFY(rig.center->posted.isEmpty());
    }

    void aRunThatFreesNothingIsStampedButSilent()
    {
        Rig rig;
        AutoCleanupScheduler &scheduler = rig.make();
        // Waits until authorisation is reported, so the absence of a post reflects the empty run
        // rather than missing permission.
        QTRY_VERIFY(rig.notifications.authorizationGranted());
        rig.check();
        // A run that frees nothing still records its time, both in memory and in UserDefaults.
        QCOMPARE(*scheduler.lastRunAt(), rig.clock.now);
        QCOMPARE(scheduler.lastFreedBytes(), 0);
        QCOMPARE(platform::UserDefaults::standard().doubleValue(kKey),
                 std::optional<double>(double(rig.clock.now.toMSecsSinceEpoch()) / 1000.0));
        QVERIFY(rig.center->posted.isEmpty());
        // The next run waits a whole interval.
        rig.fill(kFirefoxFile);
        // 604799 seconds after the stamp the default frequency is not yet due, so the newly filled
        // file must survive.
        rig.clock.now = rig.clock.now.addSecs(604799);
        rig.check();
        QVERIFY(!rig.gone(kFirefoxFile));
    }

    // Into the Trash unless the stored setting says delete; told as it happened.
    void trashOrDelete_data()
    {
        QTest::addColumn<std::optional<bool>>("deleteImmediately");
        // When the key is absent it is never written, and the run must behave as if it were false:
        // the file goes to the Trash.
        QTest::newRow("setting absent") << std::optional<bool>();
        QTest::newRow("setting off") << std::optional<bool>(false);
        QTest::newRow("setting on") << std::optional<bool>(true);
    }
    void trashOrDelete()
    {
        QFETCH(std::optional<bool>, deleteImmediately);
        Rig rig;
        const qint64 bytes = rig.fill(kFirefoxFile);
        if (deleteImmediately)
            platform::UserDefaults::standard().setBool(QStringLiteral("HalverySettings.deleteImmediately"), *deleteImmediately);
        AutoCleanupScheduler &scheduler = rig.make();
        QTRY_VERIFY(rig.notifications.authorizationGranted());
        rig.check();
        QVERIFY(rig.gone(kFirefoxFile));
        QCOMPARE(scheduler.lastFreedBytes(), bytes);

        const auto &entries = CleanupHistoryStore::shared().entries();
        QCOMPARE(entries.size(), 1);
        QCOMPARE(entries.at(0).summary, QStringLiteral("Everyday Computer profile cleanup"));
        QCOMPARE(entries.at(0).items.size(), 1);
        const bool deleted = deleteImmediately.value_or(false);
        // A trashed item keeps the path it was moved to; a deleted item has none.
        QCOMPARE(entries.at(0).items.at(0).trashedPath.has_value(), !deleted);

        QCOMPARE(rig.center->posted.size(), 1);
        const platform::Notification n = rig.center->posted.at(0);
        QVERIFY(n.identifier.startsWith(QStringLiteral("reclaim-complete-")));
        // The title follows the chosen action: "Reclaimed" for deletion, "Moved … to the Trash"
        // for trashing.
        QCOMPARE(n.title, deleted ? QStringLiteral("Reclaimed ") + formatBytes(bytes)
                                  : QStringLiteral("Moved ") + formatBytes(bytes) + QStringLiteral(" to the Trash"));

        if (!deleted) {
            // Restoring through the history entry brings the file back, which is only possible
            // when it was trashed.
            const auto counts = CleanupHistoryStore::shared().restore(entries.at(0).id);
            QCOMPARE(counts.restored, 1);
            QVERIFY(!rig.gone(kFirefoxFile));
        }
    }

    // A run where some items cannot be removed says how many beside what it freed.
    void aPartlyFailedRunSaysHowManyStayed_data()
    {
        // File names the remover refuses; the notification body then reports how many stayed.
        QTest::addColumn<QStringList>("refused");
        QTest::addColumn<QString>("ending");
        QTest::newRow("every item goes") << QStringList() << "Empty the Trash to free the space.";
        QTest::newRow("two items locked") << QStringList{"locked.bin", "held.bin"}
                                          << "Empty the Trash to free the space. 2 items could not be removed.";
    }
    void aPartlyFailedRunSaysHowManyStayed()
    {
        QFETCH(QStringList, refused);
        QFETCH(QString, ending);
        Rig rig;
        const qint64 bytes = rig.fill(kFirefoxFile);
        rig.fill(QStringLiteral("Library/Caches/Firefox/locked.bin"));
        rig.fill(QStringLiteral("Library/Caches/Firefox/held.bin"));
        AutoCleanupScheduler &scheduler = rig.make();
        // RemovalGate supplies the item remover; release() lets removals proceed without blocking,
        // while refused names fail.
        RemovalGate gate;
        gate.refused = refused;
        gate.release();
        scheduler.cleanup().setItemRemoverForTesting(gate.remover());
        QTRY_VERIFY(rig.notifications.authorizationGranted());
        rig.check();

        QVERIFY(rig.gone(kFirefoxFile));
        // Three 1 MiB files: with none refused all three count (3 × bytes); with both refused only
        // kFirefoxFile counts.
        const qint64 freed = refused.isEmpty() ? 3 * bytes : bytes;
        QCOMPARE(scheduler.lastFreedBytes(), freed);
        QCOMPARE(rig.center->posted.size(), 1);
        const platform::Notification n = rig.center->posted.at(0);
        QCOMPARE(n.title, QStringLiteral("Moved ") + formatBytes(freed) + QStringLiteral(" to the Trash"));
        QCOMPARE(n.body, QStringLiteral("Scheduled cleanup moved regenerable files to the Trash. ") + ending);
    }

    void noNotificationWhenTheyAreOff()
    {
        Rig rig;
        rig.fill(kFirefoxFile);
        rig.settings.setNotificationsEnabled(false);
        rig.make();
        QTRY_VERIFY(rig.notifications.authorizationGranted());
        rig.check();
        // Cleaning still happens with notifications off; only the post is skipped.
        QVERIFY(rig.gone(kFirefoxFile));
        QVERIFY(rig.center->posted.isEmpty());
    }

    // Every row of the persona is emptied, whatever its safety.
    void everyRowOfThePersonaIsCleaned()
    {
        Rig rig;
        const QString archive = QStringLiteral("Library/Developer/Xcode/Archives/App.xcarchive/Info.plist");
        const QString derived = QStringLiteral("Library/Developer/Xcode/DerivedData/App-abc/Build.db");
        rig.fill(archive);
        rig.fill(derived);
        rig.fill(kFirefoxFile);
        // The iosDeveloper persona covers both developer folders but not kFirefoxFile, which must
        // survive.
        rig.settings.setAutoCleanupProfile(QStringLiteral("iosDeveloper"));
        rig.make();
        rig.check();
        QVERIFY(rig.gone(archive));
        QVERIFY(rig.gone(derived));
        QVERIFY(!rig.gone(kFirefoxFile));
        // The history summary names the persona by its display name.
        QCOMPARE(CleanupHistoryStore::shared().entries().at(0).summary, QStringLiteral("iOS Developer profile cleanup"));
    }
};

// A GUI-less main still provides the event loop the coroutines and QTRY macros need.
QTEST_GUILESS_MAIN(TestAutoCleanup)
#include "tst_autocleanup.moc"
