/*
 * Tests the actions started from X-Ray slices: cleaning caches and logs into the Trash or straight
 * away, reporting items that could not be removed, revealing folders, info-only rows, and snapshot
 * thinning. Each test builds an XRayRig, lays out files, scans, then performs an action on one
 * slice. It then checks the per-slice outcome in the action status, the re-measured slice, the
 * model row the screen reads, and the shared cleanup history. StatusTrace records how one slice's
 * working and result flags change over the action, so tests can check the order of those steps.
 */
#include "XRayFixture.h"

#include "core/ByteFormatter.h"
#include "core/CleanupHistoryStore.h"
#include "core/CleanupService.h"
#include "core/MaintenanceService.h"
#include "platform/FileSystem.h"
#include "platform/UserDefaults.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QtTest>

namespace {
// Bytes in a gibibyte, 2^30, used to script volume free-space readings.
constexpr qint64 GiB = qint64(1) << 30;
// Stored setting that makes a cleanup delete instead of using the Trash; clean writes it only when
// its row supplies a value.
const QString kDeleteKey = QStringLiteral("HalverySettings.deleteImmediately");

// What one slice's status was after each of its changes: "working", "working+result", "result".
struct StatusTrace
{
    // The slot captures this, so the trace must stay where it was built for states to fill; a copy
    // would not receive entries.
    StatusTrace(RowActionStatus *status, const QString &id)
    {
        QObject::connect(status, &RowActionStatus::changed, status, [this, status, id](const QString &changed) {
            // Changes to other slices also fire this signal and are skipped here.
            if (changed != id)
                return;
            QStringList parts;
            if (status->isWorking(id))
                parts << QStringLiteral("working");
            if (status->hasResult(id))
                parts << QStringLiteral("result");
            // Neither flag set would record an empty string; both flags give "working+result".
            states << parts.join(QLatin1Char('+'));
        });
    }
    QStringList states;
};
} // namespace

class TestXRayActions : public QObject
{
    Q_OBJECT
private slots:
    // Resetting before and after each test makes history counts reflect only that test's actions.
    void init() { CleanupHistoryStore::resetSharedForTesting(); }
    void cleanup() { CleanupHistoryStore::resetSharedForTesting(); }

    // Into the Trash unless the stored setting says delete, and said as it happened.
    void clean_data()
    {
        // An empty optional means the setting is never written, so the code's default applies.
        QTest::addColumn<std::optional<bool>>("deleteImmediately");
        QTest::newRow("setting absent") << std::optional<bool>();
        QTest::newRow("setting off") << std::optional<bool>(false);
        QTest::newRow("setting on") << std::optional<bool>(true);
    }
    void clean()
    {
        QFETCH(std::optional<bool>, deleteImmediately);
        XRayRig rig;
        rig.layOut();
        rig.scan();
        if (deleteImmediately)
            platform::UserDefaults::standard().setBool(kDeleteKey, *deleteImmediately);
        // The tester checks the slice model's signals and row counts while the action updates it.
        QAbstractItemModelTester check(rig.xray->sliceModel(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        StatusTrace trace(rig.xray->actionStatus(), QStringLiteral("xray.usercaches"));
        rig.perform(rig.slice(QStringLiteral("xray.usercaches")));

        const bool deleted = deleteImmediately.value_or(false);
        // User caches hold b.bin and com.app at 64 KiB each plus a hidden 32 KiB file, so a full
        // clean clears 128 KiB.
        const QString size = formatBytes(128 * KiB);
        const SystemDataXRay::Result expected{
            deleted ? QStringLiteral("Reclaimed ") + size + QStringLiteral(".")
                    : QStringLiteral("Moved ") + size + QStringLiteral(" to the Trash — empty the Trash to finish."),
            true};
        QCOMPARE(rig.xray->actionStatus()->results().value(QStringLiteral("xray.usercaches")), expected);
        // The map form exposes the same outcome under a "success" key.
        QCOMPARE(rig.xray->actionStatus()->resultMap().value(QStringLiteral("xray.usercaches")).toMap().value(QStringLiteral("success")).toBool(), true);
        // Re-measured: the hidden file the cleanup leaves in place still counts.
        QCOMPARE(rig.slice(QStringLiteral("xray.usercaches")).bytes, 32 * KiB);
        // Caches shrank from 160 KiB to 32 KiB, yet Docker keeps first place because re-measuring
        // does not re-sort.
        QCOMPARE(rig.xray->slices().first().id, QStringLiteral("xray.docker")); // not sorted again
        // The outcome is stored before the re-measuring ends the work.
        QCOMPARE(trace.states, (QStringList{"working", "working+result", "result"}));
        // Once the action ends, no slice may remain marked as working.
        QVERIFY(rig.xray->actionStatus()->workingIds().isEmpty());
        // The screen's row shows the new figure and the outcome.
        GadgetListModel *model = rig.xray->sliceModel();
        // The model must hold exactly the published slices after the update.
        QCOMPARE(model->items<XRaySlice>(), rig.xray->slices());
        const QModelIndex row = model->index(model->indexOf(QStringLiteral("xray.usercaches")));
        QCOMPARE(row.data(model->roleNames().key("bytes")).toLongLong(), 32 * KiB);
        QCOMPARE(row.data(model->roleNames().key("working")).toBool(), false);
        QCOMPARE(row.data(model->roleNames().key("resultMessage")).toString(), expected.message);
        QCOMPARE(row.data(model->roleNames().key("resultSuccess")).toBool(), true);

        const auto &entries = CleanupHistoryStore::shared().entries();
        QCOMPARE(entries.size(), 1);
        QCOMPARE(entries.at(0).summary, QStringLiteral("System Data X-Ray profile cleanup"));
        // One entry per cleanup, with one item each for b.bin and com.app; a Trash path is
        // recorded only when items were moved rather than deleted.
        QCOMPARE(entries.at(0).items.size(), 2);
        for (const auto &item : entries.at(0).items)
            QCOMPARE(item.trashedPath.has_value(), !deleted);
    }

    void cleanOfTwoFolders()
    {
        XRayRig rig;
        rig.layOut();
        rig.scan();
        // The hidden .keep is created after the scan and survives the clean, so the re-measure
        // shows 4 KiB while 32 KiB is reported as moved across both folders.
        rig.file(QStringLiteral("Library/Logs/.keep"), 4 * KiB);
        rig.perform(rig.slice(QStringLiteral("xray.logs")));
        QCOMPARE(rig.xray->actionStatus()->results().value(QStringLiteral("xray.logs")).message,
                 QStringLiteral("Moved ") + formatBytes(32 * KiB) + QStringLiteral(" to the Trash — empty the Trash to finish."));
        QCOMPARE(rig.slice(QStringLiteral("xray.logs")).bytes, 4 * KiB);
        QVERIFY(!platform::fs::existsNoFollow(rig.home(QStringLiteral("Library/DiagnosticReports/crash.ips"))));
    }

    void nothingLeftToClear()
    {
        XRayRig rig;
        rig.layOut();
        rig.scan();
        // With both visible items gone only the hidden 32 KiB remains, so there is nothing to
        // clear, the outcome is a success and no history entry is stored.
        QVERIFY(QFile::remove(rig.home(QStringLiteral("Library/Caches/b.bin"))));
        QVERIFY(QDir(rig.home(QStringLiteral("Library/Caches/com.app"))).removeRecursively());
        rig.perform(rig.slice(QStringLiteral("xray.usercaches")));
        QCOMPARE(rig.xray->actionStatus()->results().value(QStringLiteral("xray.usercaches")),
                 (SystemDataXRay::Result{QStringLiteral("Nothing left to clear here."), true}));
        QCOMPARE(rig.slice(QStringLiteral("xray.usercaches")).bytes, 32 * KiB);
        QVERIFY(CleanupHistoryStore::shared().entries().isEmpty());
    }

    // Items that could not be removed make the outcome a failure that says so.
    void itemsLeftBehind_data()
    {
        QTest::addColumn<QStringList>("refused");
        QTest::addColumn<QString>("message");
        QTest::addColumn<qint64>("figure");
        // Refusing b.bin moves only com.app, 64 KiB, and leaves 64 + 32 = 96 KiB measured.
        QTest::newRow("one of two")
            << QStringList{"b.bin"}
            << QStringLiteral("Moved ") + formatBytes(64 * KiB)
                   + QStringLiteral(" to the Trash — empty the Trash to finish. 1 item could not be removed.")
            << 96 * KiB;
        // With both refused nothing moves, the outcome fails, and all 160 KiB remain.
        QTest::newRow("both") << QStringList{"b.bin", "com.app"}
                              << QStringLiteral("Nothing was cleared — 2 items could not be removed.") << 160 * KiB;
    }
    void itemsLeftBehind()
    {
        QFETCH(QStringList, refused);
        QFETCH(QString, message);
        QFETCH(qint64, figure);
        XRayRig rig;
        rig.layOut();
        rig.scan();
        // Released before the action, the gate lets every removal through at once, because each
        // call puts back the permit it takes.
        RemovalGate gate;
        gate.refused = refused;
        gate.release();
        rig.xray->cleanup().setItemRemoverForTesting(gate.remover());
        rig.perform(rig.slice(QStringLiteral("xray.usercaches")));
        // Any refused item turns the outcome into a failure even when something was moved.
        QCOMPARE(rig.xray->actionStatus()->results().value(QStringLiteral("xray.usercaches")), (SystemDataXRay::Result{message, false}));
        QCOMPARE(rig.slice(QStringLiteral("xray.usercaches")).bytes, figure);
    }

    void aSecondStartOfTheSameSliceIsIgnored()
    {
        XRayRig rig;
        rig.layOut();
        rig.scan();
        RemovalGate gate;
        // Left closed, the gate blocks every removal, so the first action stays pending.
        rig.xray->cleanup().setItemRemoverForTesting(gate.remover());
        const XRaySlice caches = rig.slice(QStringLiteral("xray.usercaches"));
        QCoro::Task<void> first = rig.xray->perform(caches);
        QVERIFY(!first.isReady());
        QVERIFY(rig.xray->actionStatus()->workingIds().contains(caches.id));
        QSignalSpy changes(rig.xray->actionStatus(), &RowActionStatus::changed);
        QCoro::Task<void> second = rig.xray->perform(caches);
        // The duplicate start finishes at once and touches no status.
        QVERIFY(second.isReady());
        QCOMPARE(changes.count(), 0);

        // Another slice may work meanwhile.
        QCoro::Task<void> logs = rig.xray->perform(rig.slice(QStringLiteral("xray.logs")));
        // Polls until the logs action has also marked its slice as working.
        QTRY_COMPARE(rig.xray->actionStatus()->workingIds().size(), 2);

        // One permit opens the gate for all blocked removals, since each one releases again after
        // acquiring.
        gate.release();
        QCoro::waitFor(first);
        QCoro::waitFor(logs);
        QCOMPARE(gate.calls.load(), 4); // two cache items, one log, one report: each once
        // Two completed cleanups, caches and logs; the ignored start adds none.
        QCOMPARE(CleanupHistoryStore::shared().entries().size(), 2);
        QVERIFY(rig.xray->actionStatus()->workingIds().isEmpty());
    }

    void revealShowsTheItemAndNothingElse_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("path");
        QTest::newRow("the home Trash") << "xray.trash" << ".local/share/Trash";
        QTest::newRow("device backups") << "xray.iosbackups" << "Library/Application Support/MobileSync/Backup";
        // Docker reveals its data folder rather than the disk image inside it.
        QTest::newRow("docker: the folder, not the image") << "xray.docker"
                                                           << "Library/Containers/com.docker.docker/Data/vms/0/data";
    }
    void revealShowsTheItemAndNothingElse()
    {
        QFETCH(QString, id);
        QFETCH(QString, path);
        XRayRig rig;
        rig.layOut();
        rig.scan();
        QSignalSpy changes(rig.xray->actionStatus(), &RowActionStatus::changed);
        QSignalSpy published(rig.xray.get(), &SystemDataXRay::slicesChanged);
        rig.perform(rig.slice(id));
        // Revealing opens exactly one path and changes neither the status nor the published
        // slices.
        QCOMPARE(rig.workspace.revealed, QStringList{rig.home(path)});
        QCOMPARE(changes.count(), 0);
        QCOMPARE(published.count(), 0);
    }

    void infoDoesNothing()
    {
        XRayRig rig;
        rig.layOut();
        rig.scan();
        const QList<XRaySlice> before = rig.xray->slices();
        QSignalSpy changes(rig.xray->actionStatus(), &RowActionStatus::changed);
        // The swap slice is information only; its file under the system root must survive.
        rig.perform(rig.slice(QStringLiteral("xray.vm")));
        QCOMPARE(changes.count(), 0);
        QVERIFY(rig.workspace.revealed.isEmpty());
        QCOMPARE(rig.xray->slices(), before);
        QVERIFY(platform::fs::existsNoFollow(rig.systemRoot() + QStringLiteral("/private/var/vm/swapfile0")));
    }

    // Free space before and after the thinning; what is stored.
    void thinning_data()
    {
        // Extra free space reported by the volume after the thinning.
        QTest::addColumn<qint64>("gain");
        QTest::addColumn<QString>("fail");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("success");
        QTest::newRow("no gain") << qint64(0) << ""
                                 << "Asked the system to thin snapshots — some systems release the space in the background "
                                    "over a few minutes."
                                 << true;
        QTest::newRow("space released") << 5 * GiB << "" << "The system released " + formatBytes(5 * GiB) + "." << true;
        // The fake tool fails the named subcommand when this variable holds its name.
        QTest::newRow("the utility failed") << qint64(0) << "thinLocalSnapshots"
                                            << message(MaintenanceError::toolFailed) << false;
    }
    void thinning()
    {
        QFETCH(qint64, gain);
        QFETCH(QString, fail);
        QFETCH(QString, message);
        QFETCH(bool, success);
        XRayRig rig;
        // Two snapshots are listed, but the purgeable slice measures 0 bytes.
        rig.listSnapshots(2);
        rig.scan();
        const XRaySlice snapshots = rig.slice(QStringLiteral("xray.purgeable"));
        QCOMPARE(snapshots.bytes, 0);
        if (!fail.isEmpty())
            qputenv("FAKE_TMUTIL_FAIL", fail.toUtf8());
        // The first reading is 10 GiB free and the later ones, which repeat, are 10 GiB + gain, so
        // the 5 GiB row reports 5 GiB released.
        rig.volume.set({10 * GiB, 10 * GiB + gain});
        StatusTrace trace(rig.xray->actionStatus(), snapshots.id);
        rig.perform(snapshots);
        QCOMPARE(rig.xray->actionStatus()->results().value(snapshots.id), (SystemDataXRay::Result{message, success}));
        // The thinning call is made once on the root volume with tab-separated arguments, whatever
        // the outcome.
        QVERIFY(rig.toolCalls().contains(QStringLiteral("thinLocalSnapshots\t/\t53687091200\t4")));
        QCOMPARE(trace.states, (QStringList{"working", "working+result", "result"}));
        // Re-measured from the volume (no purgeable space here); the count stays as scanned.
        QCOMPARE(rig.xray->purgeableBytes(), 0);
        QCOMPARE(rig.slice(snapshots.id).bytes, 0);
        QCOMPARE(rig.slice(snapshots.id).detail, snapshots.detail);
    }

    void anActionOnASliceNoLongerListedStillReports()
    {
        XRayRig rig;
        rig.layOut();
        // A slice built without a scan, so the published list stays empty during the action.
        const XRaySlice caches = rig.xray->makeSlices({{QStringLiteral("xray.usercaches"), 1}}, 0, 0).first();
        QSignalSpy published(rig.xray.get(), &SystemDataXRay::slicesChanged);
        rig.perform(caches);
        // The outcome is still stored although the slice is not listed, and nothing is published.
        QVERIFY(rig.xray->actionStatus()->results().value(caches.id).message.startsWith(QStringLiteral("Moved ")));
        QVERIFY(rig.xray->slices().isEmpty());
        QCOMPARE(published.count(), 0);
    }

    void theScreensStartActionsById()
    {
        XRayRig rig;
        rig.layOut();
        rig.scan();
        rig.xray->performById(QStringLiteral("xray.trash"));
        // An unknown id does nothing, so only the Trash reveal is recorded.
        rig.xray->performById(QStringLiteral("xray.nothing"));
        QCOMPARE(rig.workspace.revealed, QStringList{rig.home(QStringLiteral(".local/share/Trash"))});
        // startScan marks scanning at once; QTRY waits for the scan to finish.
        rig.xray->startScan();
        QVERIFY(rig.xray->isScanning());
        QTRY_VERIFY(!rig.xray->isScanning());
    }
};

QTEST_GUILESS_MAIN(TestXRayActions)
#include "tst_xray_actions.moc"
