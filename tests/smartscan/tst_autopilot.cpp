/*
 * Exercises StorageAutopilot, which cleans safe cache rows when free space falls below a guardrail
 * and, if still short, asks a snapshot tool to thin local snapshots. The static helpers for
 * guardrail bytes and the thin request are tested directly. The other tests use a Rig built from a
 * temporary home, a FakeVolume that returns queued free-space readings in turn, a tmutil fixture
 * that logs its calls to a file, a ManualClock and a recording notification centre. Each test
 * prepares settings and stored stamps, calls make(), then calls check() for a guardrail check or
 * run() for an unconditional run. Results are read from files, the tool log, the history and the
 * notifications.
 */
#include "TestEnv.h"

#include "AutomationFakes.h"

#include "core/ByteFormatter.h"
#include "core/CleanupHistoryStore.h"
#include "core/FileWalker.h"
#include "core/SettingsStore.h"
#include "platform/FileSystem.h"
#include "platform/UserDefaults.h"
#include "smartscan/NotificationManager.h"
#include "smartscan/StorageAutopilot.h"

#include <QCoro/QCoroTask>
#include <QFile>
#include <QSignalSpy>
#include <QtTest>

#include <limits>

namespace {

// Byte units and the qint64 extremes used by the saturation rows.
constexpr qint64 GiB = qint64(1) << 30;
constexpr qint64 MiB = qint64(1) << 20;
constexpr qint64 kMax = std::numeric_limits<qint64>::max();
constexpr qint64 kMin = std::numeric_limits<qint64>::min();
// Relative path of a file under a safe cache row; its disappearance shows that a run cleaned.
const QString kNpmFile = QStringLiteral(".npm/_cacache/blob.bin");

// One autopilot in a private home, with a fake volume, the fake Time Machine utility,
// a hand-moved clock and a recording notification centre.
struct Rig
{
    Rig()
    {
        // Points the tool fixture at a log inside this test's root and clears leftover output and
        // failure switches, so thinCalls() sees only this test's calls.
        qputenv("FAKE_TMUTIL_LOG", QFile::encodeName(tmutilLog()));
        qunsetenv("FAKE_TMUTIL_OUTPUT");
        qunsetenv("FAKE_TMUTIL_FAIL");
        // Enabled, with a 20 GB guardrail and a volume reading 10 GiB, so by default every check
        // finds the disk below the guardrail.
        settings.setAutopilotEnabled(true);
        settings.setAutopilotMinFreeGB(20);
        volume.set({10 * GiB});
    }
    // Removes the log path so the variable does not outlive this rig's temporary root.
    ~Rig() { qunsetenv("FAKE_TMUTIL_LOG"); }

    // Rebuilds the autopilot from the current settings and stored stamps; with monitor true it
    // checks right after creation and then every interval.
    StorageAutopilot &make(bool monitor = false, std::chrono::milliseconds interval = std::chrono::hours(1))
    {
        StorageAutopilot::Options options;
        // The tmutil fixture is called instead of the system tool, so thinning requests are only
        // logged.
        options.tmutilPath = TestEnv::fixture(QStringLiteral("bin/tmutil"));
        options.now = clock.function();
        options.checkInterval = interval;
        options.monitorOnCreation = monitor;
        autopilot = std::make_unique<StorageAutopilot>(settings, notifications, options);
        return *autopilot;
    }
    void check()
    {
        // checkNow respects the enabled switch, the guardrail and the cooldown; the tests show
        // runNow cleans even when disabled or above the guardrail.
        QCoro::Task<void> checking = autopilot->checkNow();
        QCoro::waitFor(checking);
    }
    void run()
    {
        QCoro::Task<void> running = autopilot->runNow();
        QCoro::waitFor(running);
    }
    QString tmutilLog() const { return env.root() + QStringLiteral("/tmutil.log"); }
    // Reads the tool log, one call per line, and keeps only thinning calls; a missing log means no
    // calls were made.
    QStringList thinCalls() const
    {
        QFile f(tmutilLog());
        if (!f.open(QIODevice::ReadOnly))
            return {};
        QStringList calls = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        calls = calls.filter(QStringLiteral("thinLocalSnapshots"));
        return calls;
    }
    // A safe cache with something in it; returns its allocated size.
    qint64 fillCache()
    {
        TestEnv::allocateFile(env.inHome(kNpmFile), MiB);
        return walker::allocatedSize(env.inHome(kNpmFile));
    }
    bool cacheCleaned() const { return !platform::fs::existsNoFollow(env.inHome(kNpmFile)); }
    // Converts to the unit of the stored stamp, seconds in a double, so tests can write or compare
    // UserDefaults values.
    static double storedSeconds(const QDateTime &t) { return double(t.toMSecsSinceEpoch()) / 1000.0; }

    TestEnv env;
    FakeVolume volume;
    ManualClock clock;
    std::shared_ptr<RecordingNotificationCenter> center = std::make_shared<RecordingNotificationCenter>(true);
    SettingsStore settings;
    // Declared after center and clock because its initialiser uses both; autopilot is declared
    // last so it is destroyed first.
    NotificationManager notifications{center, clock.function()};
    std::unique_ptr<StorageAutopilot> autopilot;
};

} // namespace

class TestAutopilot : public QObject
{
    Q_OBJECT
private slots:
    // Resetting on both sides keeps each test's history counts exact.
    void init() { CleanupHistoryStore::resetSharedForTesting(); }
    void cleanup() { CleanupHistoryStore::resetSharedForTesting(); }

    void guardrailArithmeticSaturates_data()
    {
        QTest::addColumn<qint64>("gigabytes");
        QTest::addColumn<qint64>("bytes");
        // A 20 GB setting means 20 × 2^30 = 21474836480 bytes.
        QTest::newRow("20 GB") << qint64(20) << qint64(21474836480);
        // 2^63 / 2^30 = 2^33 = 8589934592, so 8589934591 GiB is the largest setting that fits; one
        // more saturates to kMax instead of overflowing.
        QTest::newRow("largest that fits") << qint64(8589934591) << qint64(8589934591) * GiB;
        QTest::newRow("one more") << qint64(8589934592) << kMax;
        QTest::newRow("largest setting") << kMax << kMax;
        // Negative settings are scaled, not clamped to zero, and the minimum saturates to kMin.
        QTest::newRow("negative") << qint64(-1) << -GiB;
        QTest::newRow("smallest setting") << kMin << kMin;
    }
    void guardrailArithmeticSaturates()
    {
        QFETCH(qint64, gigabytes);
        QFETCH(qint64, bytes);
        QCOMPARE(StorageAutopilot::guardrailBytes(gigabytes), bytes);
    }

    void thinRequest_data()
    {
        QTest::addColumn<qint64>("guardrail");
        QTest::addColumn<qint64>("freeBytes");
        QTest::addColumn<qint64>("request"); // -1: none
        QTest::newRow("at the guardrail") << 20 * GiB << 20 * GiB << qint64(-1);
        QTest::newRow("above") << 20 * GiB << 30 * GiB << qint64(-1);
        // The rows fit a request equal to the shortfall with a 5 GiB floor: a 1-byte gap asks for
        // 5 GiB, while an 8 GiB gap asks for exactly 8 GiB.
        QTest::newRow("one byte short") << 20 * GiB << 20 * GiB - 1 << 5 * GiB;
        QTest::newRow("eight GiB short") << 20 * GiB << 12 * GiB << 8 * GiB;
        // With a saturated guardrail and no free space, the request is kMax without overflowing.
        QTest::newRow("saturated guardrail") << kMax << qint64(0) << kMax;
        // Any reading is above a kMin guardrail, so no request is made.
        QTest::newRow("smallest guardrail") << kMin << 5 * GiB << qint64(-1);
    }
    void thinRequest()
    {
        QFETCH(qint64, guardrail);
        QFETCH(qint64, freeBytes);
        QFETCH(qint64, request);
        const auto got = StorageAutopilot::thinRequest(guardrail, freeBytes);
        QCOMPARE(got.value_or(-1), request);
    }

    void safeTargetsEmptyEachFolderOnce()
    {
        TestEnv env;
        const QList<CleanupTarget> safe = StorageAutopilot::safeTargets();
        QSet<QString> paths;
        QStringList ids;
        for (const CleanupTarget &t : safe) {
            // Every listed target must be marked safe, and the set size must equal the list size,
            // so no folder appears twice.
            QCOMPARE(toString(t.safety), QStringLiteral("safe"));
            paths.insert(t.resolvedURL());
            ids.append(t.id);
        }
        QCOMPARE(paths.size(), safe.size());
        // adobe.media must appear while premiere.media, ios.archives and android.avd must not, and
        // ios.derived must come first, which pins both the filtering and the order.
        QVERIFY(ids.contains(QStringLiteral("adobe.media")));
        QVERIFY(!ids.contains(QStringLiteral("premiere.media")));
        QVERIFY(!ids.contains(QStringLiteral("ios.archives")));
        QVERIFY(!ids.contains(QStringLiteral("android.avd")));
        QCOMPARE(ids.first(), QStringLiteral("ios.derived"));
    }

    void offOnlyRefreshesTheFreeSpace()
    {
        Rig rig;
        rig.fillCache();
        rig.settings.setAutopilotEnabled(false);
        StorageAutopilot &autopilot = rig.make();
        // The first reading is taken when the autopilot is built; a disabled check still refreshes
        // it, 10 GiB and then 3 GiB.
        QCOMPARE(autopilot.currentFreeBytes(), 10 * GiB);
        rig.volume.set({3 * GiB});
        rig.check();
        QCOMPARE(autopilot.currentFreeBytes(), 3 * GiB);
        QVERIFY(!rig.cacheCleaned());
        QVERIFY(!autopilot.lastRunAt());
        QCOMPARE(autopilot.statusLine(), QStringLiteral("Off"));
    }

    void guardrailEquality()
    {
        Rig rig;
        rig.fillCache();
        // 21474836480 is exactly 20 GiB: free space equal to the guardrail counts as enough, while
        // one byte less triggers a run.
        rig.volume.set({21474836480});
        StorageAutopilot &autopilot = rig.make();
        rig.check();
        QVERIFY(!rig.cacheCleaned());
        QVERIFY(!autopilot.lastRunAt());
        QCOMPARE(autopilot.statusLine(), QStringLiteral("Monitoring — ") + formatBytes(21474836480)
                                             + QStringLiteral(" free, guardrail 20 GB"));

        rig.volume.set({21474836479});
        rig.check();
        QVERIFY(rig.cacheCleaned());
        QCOMPARE(autopilot.lastRunAt(), std::optional<QDateTime>(rig.clock.now));
    }

    // When the last run was, as stored: seconds before now (absent: no key).
    void cooldown_data()
    {
        QTest::addColumn<std::optional<double>>("storedSecondsAgo");
        QTest::addColumn<bool>("runs");
        QTest::newRow("never ran") << std::optional<double>() << true;
        // 21600 s is six hours: one second short of that blocks a run, and exactly six hours
        // allows it.
        QTest::newRow("21599 s ago") << std::optional<double>(21599) << false;
        QTest::newRow("21600 s ago") << std::optional<double>(21600) << true;
        // A future stamp blocks like a recent one.
        QTest::newRow("an hour in the future") << std::optional<double>(-3600) << false;
    }
    void cooldown()
    {
        QFETCH(std::optional<double>, storedSecondsAgo);
        QFETCH(bool, runs);
        Rig rig;
        rig.fillCache();
        if (storedSecondsAgo) {
            platform::UserDefaults::standard().setDouble(QStringLiteral("HalveryAutopilot.lastRunAt"),
                                                         Rig::storedSeconds(rig.clock.now) - *storedSecondsAgo);
        }
        StorageAutopilot &autopilot = rig.make();
        rig.check();
        QCOMPARE(rig.cacheCleaned(), runs);
        if (runs)
            QCOMPARE(*autopilot.lastRunAt(), rig.clock.now);
        else
            QCOMPARE(autopilot.lastRunAt(), std::optional<QDateTime>(rig.clock.now.addSecs(-qint64(*storedSecondsAgo))));
    }

    void storedStampsThatMeanNoRun_data()
    {
        QTest::addColumn<double>("stored");
        QTest::newRow("zero") << 0.0;
        QTest::newRow("negative") << -5.0;
        // Zero, negative and impossibly large stamps are discarded when loaded, so lastRunAt() is
        // empty and the first check runs.
        QTest::newRow("beyond any date") << 1e300;
    }
    void storedStampsThatMeanNoRun()
    {
        QFETCH(double, stored);
        Rig rig;
        rig.fillCache();
        platform::UserDefaults::standard().setDouble(QStringLiteral("HalveryAutopilot.lastRunAt"), stored);
        StorageAutopilot &autopilot = rig.make();
        QVERIFY(!autopilot.lastRunAt());
        rig.check();
        QVERIFY(rig.cacheCleaned());
    }

    // A failed reading is no reading: it must not pass for an empty disk.
    void unreadableFreeSpaceSkipsTheCheck()
    {
        Rig rig;
        rig.fillCache();
        StorageAutopilot &autopilot = rig.make();
        // nullopt makes every reading fail; the last good figure of 10 GiB is kept and nothing
        // runs.
        rig.volume.set({std::nullopt});
        rig.check();
        QVERIFY(!rig.cacheCleaned());
        QVERIFY(!autopilot.lastRunAt());
        QCOMPARE(autopilot.currentFreeBytes(), 10 * GiB);
        QVERIFY(rig.center->posted.isEmpty());
    }

    void unreadableFreeSpaceDuringARunClaimsNoGain()
    {
        Rig rig;
        const qint64 cached = rig.fillCache();
        StorageAutopilot &autopilot = rig.make();
        rig.settings.setNotificationsEnabled(true);
        // With the figure after cleaning unreadable no snapshots are thinned, and
        // plenty of space at the end is not the run's doing.
        rig.volume.set({std::nullopt, 500 * GiB});
        rig.run();
        // Only the deleted bytes are credited, not the jump to 500 GiB.
        QCOMPARE(autopilot.lastFreedBytes(), cached);
        QVERIFY(rig.thinCalls().isEmpty());
    }

    void saturatedGuardrailStillWorks()
    {
        Rig rig;
        rig.fillCache();
        rig.settings.setAutopilotMinFreeGB(kMax);
        StorageAutopilot &autopilot = rig.make();
        rig.check();
        QVERIFY(rig.cacheCleaned());
        // With 10 GiB free and a guardrail saturated at kMax, the request is kMax − 10 GiB, passed
        // after the volume path "/", followed by a final 4.
        QCOMPARE(rig.thinCalls(), QStringList{QStringLiteral("thinLocalSnapshots\t/\t%1\t4").arg(kMax - 10 * GiB)});
        // The disk is still below the guardrail after the run, so the status waits on the
        // cooldown.
        QCOMPARE(autopilot.statusLine(), QStringLiteral("Below guardrail (") + formatBytes(10 * GiB)
                                             + QStringLiteral(" free) — next run when the cooldown ends"));
    }

    // What a run records and announces is what it deleted (its history entry) and what
    // the snapshot tool released, however other programs move the free space: the
    // free space after cleaning, around the tool (when it runs), and at the end.
    void freedBytes_data()
    {
        QTest::addColumn<QList<qint64>>("readings");
        QTest::addColumn<qint64>("released"); // beyond the cleaned bytes
        QTest::newRow("free space rose more than was cleaned")
            << QList<qint64>{25 * GiB, 25 * GiB + 3 * GiB} << qint64(0);
        QTest::newRow("free space fell") << QList<qint64>{25 * GiB, 25 * GiB - 5 * GiB} << qint64(0);
        // Third row: 19 GiB after cleaning is short, the tool moves free space from 19 to 21 GiB
        // (2 GiB released), and the final 12 GiB is ignored.
        QTest::newRow("the tool released some, the disk filled")
            << QList<qint64>{19 * GiB, 19 * GiB, 21 * GiB, 12 * GiB} << 2 * GiB;
    }
    void freedBytes()
    {
        QFETCH(QList<qint64>, readings);
        QFETCH(qint64, released);
        Rig rig;
        QTRY_VERIFY(rig.notifications.authorizationGranted());
        rig.settings.setNotificationsEnabled(true);
        const qint64 cleaned = rig.fillCache();
        QCOMPARE(cleaned, MiB);
        StorageAutopilot &autopilot = rig.make();
        rig.volume.readings.assign(readings.cbegin(), readings.cend());
        rig.run();
        // Freed equals cleaned plus released, for example 1 MiB + 2 GiB in the third row, while
        // the history entry records only the cleaned 1 MiB.
        QCOMPARE(autopilot.lastFreedBytes(), cleaned + released);
        // currentFreeBytes ends on the last queued reading.
        QCOMPARE(autopilot.currentFreeBytes(), readings.last());
        QCOMPARE(rig.thinCalls().size(), released > 0 ? 1 : 0);
        // The notification and the history tell the same story.
        QCOMPARE(CleanupHistoryStore::shared().entries().size(), 1);
        QCOMPARE(CleanupHistoryStore::shared().entries().first().bytesReclaimed, cleaned);
        QCOMPARE(rig.center->posted.size(), 1);
        QCOMPARE(rig.center->posted.first().title, QStringLiteral("Autopilot reclaimed ") + formatBytes(cleaned + released));
    }

    void thinningRequest_data()
    {
        QTest::addColumn<qint64>("afterCleaning");
        QTest::addColumn<QStringList>("calls");
        // 20 GiB − 1 asks for 5368709120 (5 GiB) and 12 GiB asks for 8589934592 (8 GiB), matching
        // thinRequest; at the guardrail the tool is not called.
        QTest::newRow("one byte short") << 20 * GiB - 1 << QStringList{QStringLiteral("thinLocalSnapshots\t/\t5368709120\t4")};
        QTest::newRow("eight GiB short") << 12 * GiB << QStringList{QStringLiteral("thinLocalSnapshots\t/\t8589934592\t4")};
        QTest::newRow("at the guardrail") << 20 * GiB << QStringList{};
    }
    void thinningRequest()
    {
        QFETCH(qint64, afterCleaning);
        QFETCH(QStringList, calls);
        Rig rig;
        // No cache is filled, yet the run still reaches the thinning step.
        rig.make();
        rig.volume.set({afterCleaning});
        rig.run();
        QCOMPARE(rig.thinCalls(), calls);
    }

    void notificationChoice_data()
    {
        QTest::addColumn<bool>("withCache");
        QTest::addColumn<bool>("notificationsOn");
        QTest::addColumn<qint64>("freeThroughout");
        QTest::addColumn<QString>("posted"); // identifier prefix, or empty for none
        QTest::newRow("cleaned caches") << true << true << 10 * GiB << "autopilot-run-";
        // With nothing freed, a disk still short gets an attention notice, while a disk above the
        // guardrail gets nothing.
        QTest::newRow("nothing freed, still short") << false << true << 10 * GiB << "autopilot-attention-";
        QTest::newRow("nothing freed, above the guardrail") << false << true << 25 * GiB << "";
        QTest::newRow("notifications off") << true << false << 10 * GiB << "";
    }
    void notificationChoice()
    {
        QFETCH(bool, withCache);
        QFETCH(bool, notificationsOn);
        QFETCH(qint64, freeThroughout);
        QFETCH(QString, posted);
        Rig rig;
        QTRY_VERIFY(rig.notifications.authorizationGranted());
        const qint64 cleaned = withCache ? rig.fillCache() : 0;
        rig.settings.setNotificationsEnabled(notificationsOn);
        rig.make();
        rig.volume.set({freeThroughout});
        rig.run();
        if (posted.isEmpty()) {
            QVERIFY(rig.center->posted.isEmpty());
            return;
        }
        QCOMPARE(rig.center->posted.size(), 1);
        const platform::Notification n = rig.center->posted.at(0);
        QVERIFY(n.identifier.startsWith(posted));
        if (posted == QLatin1String("autopilot-run-")) {
            QCOMPARE(n.title, QStringLiteral("Autopilot reclaimed ") + formatBytes(cleaned));
            QVERIFY2(n.body.contains(QStringLiteral("Safe caches were cleaned — ")), qPrintable(n.body));
        } else {
            QCOMPARE(n.title, QStringLiteral("Disk below your 20 GB guardrail"));
        }
    }

    // A run where some items cannot be deleted says how many beside what it freed; a
    // run where every item goes ends on the free space.
    void aPartlyFailedRunSaysHowManyStayed_data()
    {
        QTest::addColumn<QStringList>("refused");
        QTest::addColumn<QString>("ending");
        QTest::newRow("every item goes") << QStringList() << " free now.";
        QTest::newRow("one item locked") << QStringList{"locked.bin"} << " free now. 1 item could not be removed.";
    }
    void aPartlyFailedRunSaysHowManyStayed()
    {
        QFETCH(QStringList, refused);
        QFETCH(QString, ending);
        Rig rig;
        QTRY_VERIFY(rig.notifications.authorizationGranted());
        rig.settings.setNotificationsEnabled(true);
        const qint64 cleaned = rig.fillCache();
        // A second 1 MiB file under .npm, which the gate refuses in the second row.
        TestEnv::allocateFile(rig.env.inHome(QStringLiteral(".npm/locked.bin")), MiB);
        StorageAutopilot &autopilot = rig.make();
        RemovalGate gate;
        gate.refused = refused;
        gate.release();
        autopilot.cleanup().setItemRemoverForTesting(gate.remover());
        rig.volume.set({25 * GiB});
        rig.run();

        QVERIFY(rig.cacheCleaned());
        QCOMPARE(platform::fs::existsNoFollow(rig.env.inHome(QStringLiteral(".npm/locked.bin"))), !refused.isEmpty());
        // Freed counts both files when none is refused, otherwise only the first.
        const qint64 freed = refused.isEmpty() ? cleaned + MiB : cleaned;
        QCOMPARE(autopilot.lastFreedBytes(), freed);
        QCOMPARE(rig.center->posted.size(), 1);
        const platform::Notification n = rig.center->posted.first();
        QCOMPARE(n.title, QStringLiteral("Autopilot reclaimed ") + formatBytes(freed));
        // The body ends on the free space read at the end of the run, 25 GiB, followed by any
        // count of items that stayed.
        QCOMPARE(n.body, QStringLiteral("Free space dropped below your 20 GB guardrail. Safe caches were cleaned — ")
                             + formatBytes(25 * GiB) + ending);
    }

    void aRunDeletesAndIsLoggedAsAutopilot()
    {
        Rig rig;
        rig.fillCache();
        // The one folder two personas list.
        TestEnv::allocateFile(rig.env.inHome(QStringLiteral("Library/Application Support/Adobe/Common/Media Cache/p.cfa")), MiB);
        // Not a safe row: left alone.
        TestEnv::allocateFile(rig.env.inHome(QStringLiteral("Library/Developer/Xcode/Archives/a.xcarchive/x")), MiB);
        rig.settings.setDeleteImmediately(false); // the autopilot never reads it
        rig.make();
        rig.volume.set({25 * GiB});
        rig.run();
        QVERIFY(rig.cacheCleaned());
        QVERIFY(platform::fs::existsNoFollow(rig.env.inHome(QStringLiteral("Library/Developer/Xcode/Archives/a.xcarchive/x"))));
        const auto trashed = platform::fs::listNames(rig.env.trashFiles(), false);
        // Nothing lands in the Trash: the autopilot deletes outright whatever deleteImmediately
        // says, and no history item has a trashed path.
        QVERIFY(!trashed || trashed->isEmpty());
        const auto &entries = CleanupHistoryStore::shared().entries();
        QCOMPARE(entries.size(), 1);
        QCOMPARE(entries.at(0).summary, QStringLiteral("Autopilot profile cleanup"));
        // Two items: the npm cache and the shared media folder, counted once; the archive row is
        // not safe and is not listed.
        QCOMPARE(entries.at(0).items.size(), 2);
        for (const auto &item : entries.at(0).items)
            QVERIFY(!item.trashedPath);
    }

    void aHandRunWhileOffDelaysTheNextAutomaticRun()
    {
        Rig rig;
        rig.fillCache();
        rig.settings.setAutopilotEnabled(false);
        StorageAutopilot &autopilot = rig.make();
        rig.run();
        QVERIFY(rig.cacheCleaned());
        // A manual run while disabled still stamps, both in memory and in UserDefaults.
        QCOMPARE(*autopilot.lastRunAt(), rig.clock.now);
        QCOMPARE(platform::UserDefaults::standard().doubleValue(QStringLiteral("HalveryAutopilot.lastRunAt")),
                 std::optional<double>(Rig::storedSeconds(rig.clock.now)));

        rig.fillCache();
        rig.settings.setAutopilotEnabled(true);
        rig.clock.now = rig.clock.now.addSecs(3600);
        // An hour later, once enabled, the check is held back by the cooldown that the manual run
        // started.
        rig.check();
        QVERIFY(!rig.cacheCleaned());

        // A restart reads the stamp back.
        rig.make();
        // The rebuilt autopilot loads the stamp from an hour before the moved clock.
        QCOMPARE(*rig.autopilot->lastRunAt(), rig.clock.now.addSecs(-3600));
    }

    void aSecondRunWhileOneRunsDoesNothing()
    {
        Rig rig;
        rig.fillCache();
        StorageAutopilot &autopilot = rig.make();
        RemovalGate gate;
        // The gate is not released, so the first run stays inside item removal.
        autopilot.cleanup().setItemRemoverForTesting(gate.remover());
        QSignalSpy running(&autopilot, &StorageAutopilot::isRunningChanged);
        QCoro::Task<void> first = autopilot.runNow();
        // isRunning is already true when runNow hands back its task, so the second runNow and
        // checkNow return ready tasks without doing anything.
        QVERIFY(autopilot.isRunning());
        QCoro::Task<void> second = autopilot.runNow();
        QVERIFY(second.isReady());
        QCoro::Task<void> check = autopilot.checkNow();
        QVERIFY(check.isReady());
        QCOMPARE(autopilot.statusLine(), QStringLiteral("Running a guardrail cleanup…"));
        gate.release();
        QCoro::waitFor(first);
        QVERIFY(!autopilot.isRunning());
        // One set and one clear of isRunning, one removal call and one history entry prove the
        // extra calls did nothing.
        QCOMPARE(running.count(), 2);
        QCOMPARE(gate.calls.load(), 1);
        QCOMPARE(CleanupHistoryStore::shared().entries().size(), 1);
    }

    void monitoringChecksOnItsOwn()
    {
        Rig rig;
        rig.fillCache();
        rig.settings.setAutopilotEnabled(false);
        // With a 20 ms interval the autopilot rechecks on its own; while disabled it only
        // refreshes free space, which QTRY_COMPARE waits for.
        StorageAutopilot &autopilot = rig.make(true, std::chrono::milliseconds(20));
        rig.volume.set({7 * GiB});
        QTRY_COMPARE(autopilot.currentFreeBytes(), 7 * GiB);
        rig.volume.set({8 * GiB});
        QTRY_COMPARE(autopilot.currentFreeBytes(), 8 * GiB);
        QVERIFY(!rig.cacheCleaned());
    }

    void theFirstCheckRunsRightAfterCreation()
    {
        Rig rig;
        rig.fillCache();
        StorageAutopilot &autopilot = rig.make(true);
        QVERIFY(!rig.cacheCleaned()); // not before the event loop is free
        // QTRY_VERIFY spins the event loop until the queued first check has stamped, then until it
        // has finished.
        QTRY_VERIFY(autopilot.lastRunAt().has_value());
        QTRY_VERIFY(!autopilot.isRunning());
        QVERIFY(rig.cacheCleaned());
    }
};

// A GUI-less main still provides the event loop the coroutines, timers and QTRY macros need.
QTEST_GUILESS_MAIN(TestAutopilot)
#include "tst_autopilot.moc"
