/*
 * Tests the System Data X-Ray, which measures the allocated bytes of twelve fixed locations and
 * turns them into ranked slices. makeSlices builds slices in table order from raw figures. It
 * merges logs with diagnostic reports, nets iOS backups out of Application Support and the Docker
 * image out of Containers, and adds a purgeable slice. A scan measures the rig's fixture home,
 * builds slices, sorts them largest first and publishes them once. Other tests check symlinks,
 * overflow, per-slice actions, and a second scan started while one is still running.
 */
#include "XRayFixture.h"

#include "core/CleanupService.h"
#include "core/FileWalker.h"
#include "core/MaintenanceService.h"
#include "core/Palette.h"

#include <QSignalSpy>
#include <QtTest>

#include <limits>
#include <sys/stat.h>

using Measured = QHash<QString, qint64>;

class TestXRay : public QObject
{
    Q_OBJECT
private:
    // Turns slices into their ids so whole orderings can be compared in one QCOMPARE.
    static QStringList idsOf(const QList<XRaySlice> &slices)
    {
        QStringList ids;
        for (const XRaySlice &s : slices)
            ids << s.id;
        return ids;
    }
    // Returns a pointer into `slices`, valid only while that list is alive and unchanged; null if
    // no slice has the id.
    static const XRaySlice *find(const QList<XRaySlice> &slices, const QString &id)
    {
        for (const XRaySlice &s : slices) {
            if (s.id == id)
                return &s;
        }
        return nullptr;
    }

private slots:
    // A fresh X-Ray has run no scan, so it has no slices, no timestamp and empty action results.
    void startsEmpty()
    {
        XRayRig rig;
        const SystemDataXRay &x = *rig.xray;
        QVERIFY(x.slices().isEmpty());
        QVERIFY(!x.isScanning());
        QVERIFY(!x.hasScanned());
        QVERIFY(!x.lastScanAt());
        QCOMPARE(x.purgeableBytes(), 0);
        QVERIFY(x.actionStatus()->workingIds().isEmpty());
        QVERIFY(x.actionStatus()->results().isEmpty());
        QCOMPARE(x.totalBytes(), 0);
        QCOMPARE(x.home(), rig.env.home());
    }

    // Index 1 is the system caches, 5 the VM folder, 7 the Docker disk image file, and 11 the
    // containers folder. The rig roots the system paths under systemRoot().
    void locations()
    {
        XRayRig rig;
        const auto places = rig.xray->locations();
        QCOMPARE(places.size(), 12);
        QCOMPARE(places.at(0).id, QStringLiteral("xray.usercaches"));
        QCOMPARE(places.at(0).path, rig.home(QStringLiteral("Library/Caches")));
        QCOMPARE(places.at(1).path, rig.systemRoot() + QStringLiteral("/Library/Caches"));
        QCOMPARE(places.at(5).path, rig.systemRoot() + QStringLiteral("/private/var/vm"));
        QCOMPARE(places.at(7).path, rig.home(QStringLiteral("Library/Containers/com.docker.docker/Data/vms/0/data/Docker.raw")));
        QCOMPARE(places.at(11).id, QStringLiteral("xray.containers"));

        // The production X-Ray looks at the real system folders.
        const SystemDataXRay plain(rig.env.home());
        // Built with only a home, system paths are absolute; clean targets follow the same rule.
        QCOMPARE(plain.locations().at(1).path, QStringLiteral("/Library/Caches"));
        QCOMPARE(plain.locations().at(5).path, QStringLiteral("/private/var/vm"));
        QCOMPARE(plain.cleanTargets().at(1).path, QStringLiteral("/Library/Caches"));
    }

    // The directory total counts the dotfile too: 256 + 64 = 320 KiB. Links to a folder, to a file
    // or to nothing all measure 0, like a missing path.
    void allocatedSizeNeverFollowsLinks()
    {
        TestEnv env;
        TestEnv::allocateFile(env.inHome(QStringLiteral("big/a.bin")), 256 * KiB);
        TestEnv::allocateFile(env.inHome(QStringLiteral("big/.hidden")), 64 * KiB);
        QVERIFY(TestEnv::makeSymlink(env.inHome(QStringLiteral("big")), env.inHome(QStringLiteral("dirlink"))));
        QVERIFY(TestEnv::makeSymlink(env.inHome(QStringLiteral("big/a.bin")), env.inHome(QStringLiteral("filelink"))));
        QVERIFY(TestEnv::makeSymlink(env.inHome(QStringLiteral("gone")), env.inHome(QStringLiteral("dangling"))));
        QCOMPARE(SystemDataXRay::allocatedSize(env.inHome(QStringLiteral("big"))), 320 * KiB);
        QCOMPARE(SystemDataXRay::allocatedSize(env.inHome(QStringLiteral("big/a.bin"))), 256 * KiB);
        QCOMPARE(SystemDataXRay::allocatedSize(env.inHome(QStringLiteral("dirlink"))), 0);
        QCOMPARE(SystemDataXRay::allocatedSize(env.inHome(QStringLiteral("filelink"))), 0);
        QCOMPARE(SystemDataXRay::allocatedSize(env.inHome(QStringLiteral("dangling"))), 0);
        QCOMPARE(SystemDataXRay::allocatedSize(env.inHome(QStringLiteral("missing"))), 0);
    }

    // isScanningChanged fires twice, on start and on finish, while slicesChanged fires once per
    // completed scan.
    void scanOfAFixtureHome()
    {
        XRayRig rig;
        rig.layOut();
        QSignalSpy scanning(rig.xray.get(), &SystemDataXRay::isScanningChanged);
        QSignalSpy published(rig.xray.get(), &SystemDataXRay::slicesChanged);
        rig.scan();
        QCOMPARE(scanning.count(), 2);
        QCOMPARE(published.count(), 1);
        QVERIFY(rig.xray->hasScanned());
        QVERIFY(rig.xray->lastScanAt());

        // Largest first; equal sizes in table order ("App caches" before "Developer data").
        QCOMPARE(rig.ids(), (QStringList{"xray.docker", "xray.usercaches", "xray.developer", "xray.iosbackups",
                                         "xray.vm", "xray.trash", "xray.appsupport", "xray.containers",
                                         "xray.syscaches", "xray.logs"}));
        // These sizes sum to 1024 KiB, which totalBytes must equal; the purgeable slice adds
        // nothing here.
        const QList<qint64> sizes = {256, 160, 160, 128, 64, 64, 64, 64, 32, 32};
        qint64 total = 0;
        for (int i = 0; i < sizes.size(); ++i) {
            QCOMPARE(rig.xray->slices().at(i).bytes, sizes.at(i) * KiB);
            total += sizes.at(i) * KiB;
        }
        QCOMPARE(rig.xray->totalBytes(), total);
        // The sparse image counts what it occupies, not its length.
        QVERIFY(QFileInfo(rig.home(QStringLiteral("Library/Containers/com.docker.docker/Data/vms/0/data/Docker.raw"))).size()
                > 50 * 1024 * KiB);
        // No Mail folder, no snapshots, nothing purgeable: no slices for them.
        QVERIFY(!rig.ids().contains(QStringLiteral("xray.mail")));
        QVERIFY(!rig.ids().contains(QStringLiteral("xray.purgeable")));
    }

    // Library/Caches becomes a link to a 512 KiB folder, but links measure 0, so no caches slice
    // appears at all.
    void aLinkedLocationMeasuresZero()
    {
        XRayRig rig;
        rig.file(QStringLiteral("Elsewhere/huge.bin"), 512 * KiB);
        QVERIFY(TestEnv::makeSymlink(rig.home(QStringLiteral("Elsewhere")), rig.home(QStringLiteral("Library/Caches"))));
        rig.file(QStringLiteral("Library/Developer/x.bin"), 64 * KiB);
        rig.scan();
        // A location that measures zero gets no slice.
        QCOMPARE(rig.ids(), QStringList{QStringLiteral("xray.developer")});
    }

    // With snapshots listed, a zero-byte purgeable slice still appears. Sorting puts it after the
    // 64 KiB slice, and it adds nothing to the total.
    void snapshotsMakeTheSnapshotSlice()
    {
        XRayRig rig;
        rig.listSnapshots(3);
        rig.file(QStringLiteral("Library/Developer/x.bin"), 64 * KiB);
        rig.scan();
        QCOMPARE(rig.ids(), (QStringList{"xray.developer", "xray.purgeable"}));
        const XRaySlice s = rig.slice(QStringLiteral("xray.purgeable"));
        QCOMPARE(s.bytes, 0);
        QCOMPARE(s.detail, QStringLiteral("3 local snapshots + space the system promises to free \"later\"."));
        QCOMPARE(rig.xray->totalBytes(), 64 * KiB);
    }

    // The slice builder over given figures (KiB; the location ids without "xray.").
    void slicesFromFigures_data()
    {
        // makeSlices does not sort: the "every location" row expects table order, not size order.
        QTest::addColumn<Measured>("measured");
        QTest::addColumn<qint64>("purgeable");
        QTest::addColumn<int>("snapshots");
        QTest::addColumn<QStringList>("ids");
        QTest::addColumn<QList<qint64>>("bytes");
        const auto m = [](std::initializer_list<std::pair<const char *, qint64>> pairs) {
            Measured h;
            for (const auto &[k, v] : pairs)
                h.insert(QStringLiteral("xray.") + QLatin1String(k), v);
            return h;
        };
        QTest::newRow("nothing") << Measured{} << qint64(0) << 0 << QStringList{} << QList<qint64>{};
        // Application Support is shown net of the backups inside it: 10 - 10 leaves nothing, so
        // only the backups slice appears.
        QTest::newRow("all of Application Support is backups")
            << m({{"appsupport", 10}, {"iosbackups", 10}}) << qint64(0) << 0
            << QStringList{"xray.iosbackups"} << QList<qint64>{10};
        QTest::newRow("two more than the backups")
            << m({{"appsupport", 12}, {"iosbackups", 10}}) << qint64(0) << 0
            << QStringList{"xray.iosbackups", "xray.appsupport"} << QList<qint64>{10, 2};
        // The net figure is clamped at zero: 5 - 10 drops the Application Support slice and leaves
        // the backups slice at 10.
        QTest::newRow("backups larger than their folder")
            << m({{"appsupport", 5}, {"iosbackups", 10}}) << qint64(0) << 0
            << QStringList{"xray.iosbackups"} << QList<qint64>{10};
        // The same netting for containers: 9 - 8 leaves 1 beside the 8 KiB Docker image.
        QTest::newRow("containers less the image")
            << m({{"containers", 9}, {"docker", 8}}) << qint64(0) << 0
            << QStringList{"xray.docker", "xray.containers"} << QList<qint64>{8, 1};
        QTest::newRow("image larger than containers")
            << m({{"containers", 3}, {"docker", 8}}) << qint64(0) << 0
            << QStringList{"xray.docker"} << QList<qint64>{8};
        // User logs and diagnostic reports add up into one slice: 3 + 4 = 7.
        QTest::newRow("logs and reports make one slice")
            << m({{"userlogs", 3}, {"diagreports", 4}}) << qint64(0) << 0
            << QStringList{"xray.logs"} << QList<qint64>{7};
        QTest::newRow("purgeable space alone") << Measured{} << qint64(5) << 0 << QStringList{"xray.purgeable"}
                                               << QList<qint64>{5};
        // Snapshots alone are enough to show the purgeable slice, even at zero bytes.
        QTest::newRow("snapshots alone") << Measured{} << qint64(0) << 1 << QStringList{"xray.purgeable"}
                                         << QList<qint64>{0};
        // Twelve figures yield twelve slices: logs merge two into one, and purgeable adds one.
        // Application Support is 16 - 5 = 11, Containers is 20 - 8 = 12, and purgeable sits after
        // the backups in table order.
        QTest::newRow("every location")
            << m({{"usercaches", 1}, {"syscaches", 2}, {"userlogs", 3}, {"diagreports", 4}, {"iosbackups", 5},
                  {"vm", 6}, {"trash", 7}, {"docker", 8}, {"developer", 9}, {"mail", 10}, {"appsupport", 16},
                  {"containers", 20}})
            << qint64(11) << 2
            << QStringList{"xray.usercaches", "xray.syscaches", "xray.logs", "xray.iosbackups", "xray.purgeable",
                           "xray.vm", "xray.trash", "xray.docker", "xray.developer", "xray.mail",
                           "xray.appsupport", "xray.containers"}
            << QList<qint64>{1, 2, 7, 5, 11, 6, 7, 8, 9, 10, 11, 12};
    }
    void slicesFromFigures()
    {
        QFETCH(Measured, measured);
        QFETCH(qint64, purgeable);
        QFETCH(int, snapshots);
        QFETCH(QStringList, ids);
        QFETCH(QList<qint64>, bytes);
        TestEnv env;
        const SystemDataXRay xray(env.home());
        const QList<XRaySlice> slices = xray.makeSlices(measured, purgeable, snapshots);
        QCOMPARE(idsOf(slices), ids);
        QList<qint64> got;
        for (const XRaySlice &s : slices)
            got << s.bytes;
        QCOMPARE(got, bytes);
    }

    // Two maximum figures must add up to the maximum, not wrap. A negative backups figure gives no
    // slice, and netting it out of Application Support must also stay at the maximum.
    void figuresNeverOverflow()
    {
        TestEnv env;
        const SystemDataXRay xray(env.home());
        constexpr qint64 max = std::numeric_limits<qint64>::max();
        const Measured measured = {{QStringLiteral("xray.userlogs"), max}, {QStringLiteral("xray.diagreports"), max},
                                   {QStringLiteral("xray.appsupport"), max}, {QStringLiteral("xray.iosbackups"), -5}};
        QList<XRaySlice> slices = xray.makeSlices(measured, 0, 0);
        QCOMPARE(idsOf(slices), (QStringList{"xray.logs", "xray.appsupport"}));
        QCOMPARE(slices.at(0).bytes, max);
        QCOMPARE(slices.at(1).bytes, max);
    }

    // One byte of purgeable space makes the slice appear; the snapshot count picks the wording,
    // with the singular at 1.
    void snapshotDetail_data()
    {
        QTest::addColumn<int>("snapshots");
        QTest::addColumn<QString>("detail");
        QTest::newRow("none") << 0 << "Space the system promises to free \"later\" — but often doesn't when you need it.";
        QTest::newRow("one") << 1 << "1 local snapshot + space the system promises to free \"later\".";
        QTest::newRow("two") << 2 << "2 local snapshots + space the system promises to free \"later\".";
    }
    void snapshotDetail()
    {
        QFETCH(int, snapshots);
        QFETCH(QString, detail);
        TestEnv env;
        const SystemDataXRay xray(env.home());
        const auto slices = xray.makeSlices({}, 1, snapshots);
        QCOMPARE(slices.size(), 1);
        QCOMPARE(slices.at(0).detail, detail);
    }

    // Every location measures 100. Application Support and Containers get 300 so they stay at 200
    // after netting. With no purgeable space or snapshots, the twelve locations give eleven
    // slices.
    void sliceFieldsAndActions()
    {
        TestEnv env;
        const SystemDataXRay xray(env.home());
        Measured all;
        for (const auto &place : xray.locations())
            all.insert(place.id, 100);
        all.insert(QStringLiteral("xray.appsupport"), 300);
        all.insert(QStringLiteral("xray.containers"), 300);
        const QList<XRaySlice> slices = xray.makeSlices(all, 0, 0);
        QCOMPARE(slices.size(), 11);

        const XRaySlice *caches = find(slices, QStringLiteral("xray.usercaches"));
        QVERIFY(caches);
        QCOMPARE(caches->name, QStringLiteral("App caches"));
        QCOMPARE(caches->icon, QStringLiteral("archivebox"));
        QCOMPARE(caches->tint, Palette::indigo());
        QCOMPARE(caches->badge, QStringLiteral("Safe to clear"));
        QCOMPARE(caches->detail, QStringLiteral("Working files apps rebuild automatically — browsers, Spotify, Xcode, everything."));
        QVERIFY(caches->explanation.startsWith(QStringLiteral("Every app keeps a cache folder in ~/Library/Caches")));
        // Clearable slices carry cleanup targets, with their paths resolved under the home folder.
        QCOMPARE_ENUM(caches->action.kind, XRaySliceAction::Kind::clean);
        QCOMPARE(caches->action.targets.size(), 1);
        const CleanupTarget t = caches->action.targets.at(0);
        QCOMPARE(t.id, QStringLiteral("xray.usercaches"));
        QCOMPARE(t.description, QStringLiteral("User app caches (~/Library/Caches)"));
        QCOMPARE(t.path, env.inHome(QStringLiteral("Library/Caches")));
        QCOMPARE(t.resolvedURL(), env.inHome(QStringLiteral("Library/Caches")));
        QCOMPARE_ENUM(t.safety, SafetyLevel::safe);

        const XRaySlice *logs = find(slices, QStringLiteral("xray.logs"));
        QVERIFY(logs);
        QCOMPARE(logs->name, QStringLiteral("Logs & diagnostic reports"));
        // The merged logs slice cleans both of its source folders, user logs first.
        QCOMPARE(logs->action.targets.size(), 2);
        QCOMPARE(logs->action.targets.at(0).id, QStringLiteral("xray.userlogs"));
        QCOMPARE(logs->action.targets.at(1).id, QStringLiteral("xray.diagreports"));

        // Slices that only open a folder in the file browser. For Docker that is the folder
        // holding the image, not the image file.
        const struct
        {
            const char *id;
            const char *path;
        } reveals[] = {
            {"xray.iosbackups", "Library/Application Support/MobileSync/Backup"},
            {"xray.trash", ".local/share/Trash"},
            {"xray.docker", "Library/Containers/com.docker.docker/Data/vms/0/data"},
            {"xray.developer", "Library/Developer"},
            {"xray.mail", "Library/Mail"},
            {"xray.appsupport", "Library/Application Support"},
            {"xray.containers", "Library/Containers"},
        };
        for (const auto &r : reveals) {
            const XRaySlice *s = find(slices, QLatin1String(r.id));
            QVERIFY2(s, r.id);
            QCOMPARE_ENUM(s->action.kind, XRaySliceAction::Kind::reveal);
            QCOMPARE(s->action.path, env.inHome(QLatin1String(r.path)));
        }
        // The VM slice offers information only, not an action.
        QCOMPARE_ENUM(find(slices, QStringLiteral("xray.vm"))->action.kind, XRaySliceAction::Kind::info);
        QCOMPARE(find(slices, QStringLiteral("xray.vm"))->badge, QStringLiteral("The system manages this"));
        QCOMPARE(find(slices, QStringLiteral("xray.docker"))->explanation,
                 QStringLiteral("Docker Desktop stores all images, containers and volumes inside one growing disk image. "
                                "Deleting containers does NOT shrink it. To reclaim space: run \"docker system prune -a\" "
                                "in Terminal, then in Docker Desktop → Settings → Resources reduce the virtual disk "
                                "limit, which rewrites the image smaller."));
        // The set size equals the list size only if no two slices share an id.
        QSet<QString> ids;
        for (const XRaySlice &s : slices)
            ids.insert(s.id);
        QCOMPARE(ids.size(), slices.size());
    }

    // b is largest, and a and c tie at 5, so they must keep their input order.
    void sortIsStable()
    {
        XRaySlice a, b, c;
        a.id = QStringLiteral("a");
        a.bytes = 5;
        b.id = QStringLiteral("b");
        b.bytes = 9;
        c.id = QStringLiteral("c");
        c.bytes = 5;
        QList<XRaySlice> list = {a, b, c};
        SystemDataXRay::sortLargestFirst(list);
        QCOMPARE(idsOf(list), (QStringList{"b", "a", "c"}));
    }

    // A second scan while one runs returns at once and leaves the results alone.
    void aSecondScanWhileOneRunsDoesNothing()
    {
        // First scan has no gate set, so it finishes and leaves a result for the logs action.
        XRayRig rig;
        rig.layOut();
        // The snapshot listing waits at a gate the test opens.
        const QString gate = rig.env.root() + QStringLiteral("/gate");
        // Opening a FIFO for reading blocks until a writer opens it, so the wrapped tool stalls
        // until the test writes.
        QCOMPARE(::mkfifo(QFile::encodeName(gate).constData(), 0600), 0);
        const QString tool = rig.env.root() + QStringLiteral("/tmutil-gated");
        {
            QFile script(tool);
            QVERIFY(script.open(QIODevice::WriteOnly));
            // Only the snapshot-listing call waits, and only when XRAY_GATE is set; every call
            // then runs the normal fixture tool.
            script.write("#!/bin/sh\n"
                         "if [ \"$1\" = listlocalsnapshots ] && [ -n \"$XRAY_GATE\" ]; then read line < \"$XRAY_GATE\"; fi\n"
                         "exec \"" + QFile::encodeName(TestEnv::fixture(QStringLiteral("bin/tmutil"))) + "\" \"$@\"\n");
            script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        rig.rebuild(tool);
        rig.scan();
        const XRaySlice logs = rig.slice(QStringLiteral("xray.logs"));
        rig.perform(logs);
        QVERIFY(rig.xray->actionStatus()->results().contains(logs.id));

        // Set after the first scan, so only the next scan's listing call blocks.
        qputenv("XRAY_GATE", QFile::encodeName(gate));
        QSignalSpy published(rig.xray.get(), &SystemDataXRay::slicesChanged);
        QCoro::Task<void> first = rig.xray->scan();
        QVERIFY(rig.xray->isScanning());
        QVERIFY(rig.xray->actionStatus()->results().isEmpty()); // emptied as the scan starts
        // Waits until the scan has reached the blocked snapshot listing, so it is truly in
        // progress.
        QTRY_VERIFY(rig.xray->maintenance().isLoadingSnapshots());

        // An action during the scan keeps its message.
        rig.perform(rig.slice(QStringLiteral("xray.usercaches")));
        QVERIFY(rig.xray->actionStatus()->results().contains(QStringLiteral("xray.usercaches")));
        const int before = published.count();

        // The second call must return an already-finished task and leave isScanning and the
        // results alone.
        QCoro::Task<void> second = rig.xray->scan();
        QVERIFY(second.isReady());
        QVERIFY(rig.xray->isScanning());
        QVERIFY(rig.xray->actionStatus()->results().contains(QStringLiteral("xray.usercaches")));

        // Opening the FIFO for writing releases the blocked reader, and the line written ends its
        // read.
        QFile open(gate);
        QVERIFY(open.open(QIODevice::WriteOnly));
        open.write("go\n");
        open.close();
        QCoro::waitFor(first);
        // Cleared at once, so no later tool call in this process waits on the gate.
        qunsetenv("XRAY_GATE");
        QVERIFY(!rig.xray->isScanning());
        // Exactly one more publication means the second scan published nothing of its own.
        QCOMPARE(published.count(), before + 1);
        QVERIFY(rig.xray->actionStatus()->results().contains(QStringLiteral("xray.usercaches")));
        QVERIFY(rig.xray->actionStatus()->results().value(QStringLiteral("xray.usercaches")).message.startsWith(QStringLiteral("Moved ")));
    }
};

// Runs without a GUI; the event loop still drives the async scans and the tool processes they
// start.
QTEST_GUILESS_MAIN(TestXRay)
#include "tst_xray.moc"
