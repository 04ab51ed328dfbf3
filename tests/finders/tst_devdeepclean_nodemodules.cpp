/*
 * Checks how DevDeepClean finds, sizes and deletes large node_modules folders. The searcher walks
 * a few named roots under home to a fixed depth, skips hidden folders and links, sizes each hit by
 * allocated bytes with hard links counted once, and lists those over the threshold largest first.
 * Most tests build trees from one hard-linked blob so that size is exact without writing much
 * data, run `scan()` through QCoro::waitFor, then call `deleteNodeModules` and inspect the action
 * results, the published findings, the Trash folder and the shared CleanupHistoryStore. The
 * deletion tests cover moving to the Trash versus deleting outright (a UserDefaults switch), paths
 * changed or swapped for links between the scan and the act, partial removal, leftovers beside the
 * folder and concurrent calls.
 */
#include "PoolHold.h"
#include "LinkSwap.h"
#include "TestEnv.h"

#include "core/CleanupHistoryStore.h"
#include "core/ByteFormatter.h"
#include "core/FileWalker.h"
#include "core/SettingsStore.h"
#include "finders/DevDeepClean.h"
#include "platform/FileSystem.h"
#include "platform/Removal.h"
#include "platform/UserDefaults.h"

#include <QCoro/QCoroTask>
#include <QAbstractItemModelTester>
#include <QDir>
#include <QFile>
#include <QSemaphore>
#include <QSignalSpy>
#include <QtConcurrent>
#include <QtTest>

#include <unistd.h>

namespace {

// A folder must be strictly above this many bytes to be listed; tests add a small margin to each
// blob so they clear it.
const qint64 kThreshold = nodemodules::kMinimumBytes;

// Tools that are not there, so a scan only searches for node_modules.
DevDeepClean::Tools noTools()
{
    DevDeepClean::Tools tools;
    tools.dockerCandidates = {QStringLiteral("/nonexistent/docker")};
    tools.xcrun = QStringLiteral("/nonexistent/xcrun");
    return tools;
}

// One big file made once per test and hard-linked wherever a folder needs bulk:
// each folder counts it once at its full allocated size, and nothing more is written.
QString makeBlob(const TestEnv &env, qint64 bytes)
{
    // Keyed by size, so asking twice for one size within a test returns the same file and all its
    // links share one inode.
    const QString path = env.root() + QStringLiteral("/blob-%1").arg(bytes);
    if (!QFile::exists(path)) {
        TestEnv::makeFile(path, bytes);
        // Settle the allocation now: ext4 allocates late, and a file written in
        // fragments gains an extent block at write-back, after the size was checked.
        QFile f(path);
        if (f.open(QIODevice::ReadOnly))
            ::fsync(f.handle());
    }
    return path;
}

// Parent folders are made first; a hard link adds a name without copying data, and a failure
// reports the path that could not be linked.
void linkInto(const QString &blob, const QString &path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QVERIFY2(::link(QFile::encodeName(blob).constData(), QFile::encodeName(path).constData()) == 0, qPrintable(path));
}

// Sets only the modification time, which is what lastProjectActivity compares.
void setModified(const QString &path, const QDateTime &when)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadWrite));
    QVERIFY(f.setFileTime(when, QFileDevice::FileModificationTime));
}

// Reduces findings to their paths, in the order given, so whole lists can be compared at once.
QStringList urls(const QList<NodeModulesFinding> &findings)
{
    QStringList list;
    for (const auto &f : findings)
        list << f.url;
    return list;
}

} // namespace

class TestDevDeepCleanNodeModules : public QObject
{
    Q_OBJECT

private slots:
    // Clears the shared history store so each case can count entries from zero.
    void init() { CleanupHistoryStore::resetSharedForTesting(); }

    // Roots lie one level under home, and depth counts from the root: in
    // code/a/b/c/d/node_modules, a is 1 and node_modules is 5.
    void searchKeepsToRootsDepthAndRealFolders()
    {
        TestEnv env;
        // One MiB over the threshold, so every node_modules holding a link to the blob qualifies
        // on size and only the search rules decide.
        const QString blob = makeBlob(env, kThreshold + 1024 * 1024);
        const QStringList wanted{
            QStringLiteral("Documents/app/node_modules"),
            QStringLiteral("code/a/b/c/d/node_modules"), // depth 5: the deepest examined
            QStringLiteral("work/node_modules"),         // directly in a root: project "work"
        };
        const QStringList unwanted{
            QStringLiteral("code/a/b/c/d/e/node_modules"), // depth 6
            QStringLiteral("myapp/node_modules"),          // the home folder itself is no root
            QStringLiteral("Projects/.cache/app/node_modules"), // below a hidden folder
            QStringLiteral("Projects/.hidden/node_modules"),
            QStringLiteral("dev/app/Node_Modules"),        // the name is case-sensitive
            QStringLiteral("outside/project/node_modules"), // reached only through links below
        };
        // Every path gets the blob at pkg/index.bin, so the unwanted ones fail only on the rule
        // each comment names.
        for (const QString &rel : wanted + unwanted)
            linkInto(blob, env.inHome(rel + QStringLiteral("/pkg/index.bin")));
        // A link to a project elsewhere, and a node_modules that is itself a link.
        QVERIFY(TestEnv::makeSymlink(env.inHome(QStringLiteral("outside/project")), env.inHome(QStringLiteral("dev/linked"))));
        TestEnv::makeDir(env.inHome(QStringLiteral("dev/other")));
        QVERIFY(TestEnv::makeSymlink(env.inHome(QStringLiteral("outside/project/node_modules")),
                                     env.inHome(QStringLiteral("dev/other/node_modules"))));

        const QList<NodeModulesFinding> found = nodemodules::findNodeModules(env.home());
        QStringList expected;
        for (const QString &rel : wanted)
            expected << env.inHome(rel);
        // All sizes are equal, so order falls back to root order and then walk order.
        QCOMPARE(urls(found), expected); // equal sizes: root order, then walk order
        // The project name is the folder holding node_modules; a finding's id is its path.
        QCOMPARE(found.at(0).projectName, QStringLiteral("app"));
        QCOMPARE(found.at(2).projectName, QStringLiteral("work"));
        QCOMPARE(found.at(0).id(), found.at(0).url);
    }

    // The roots are found as a disk that ignores case finds them: "~/projects" is
    // searched, and where two spellings are both there each is.
    void rootsAreMatchedWithoutRegardToCase()
    {
        TestEnv env;
        const QString blob = makeBlob(env, kThreshold + 1024 * 1024);
        const QStringList wanted{
            QStringLiteral("Projects/shop/node_modules"),
            QStringLiteral("projects/blog/node_modules"),
            QStringLiteral("DOCUMENTS/site/node_modules"),
            QStringLiteral("Code/api/node_modules"),
        };
        for (const QString &rel : wanted)
            linkInto(blob, env.inHome(rel + QStringLiteral("/pkg/index.bin")));
        // Not a root, whatever its case.
        linkInto(blob, env.inHome(QStringLiteral("Projectz/x/node_modules/pkg/index.bin")));
        // A file named WORK must not be taken as the work root.
        TestEnv::makeFile(env.inHome(QStringLiteral("WORK")), 1); // a file, not a folder

        // Both lists are sorted because the order in which matching roots come back is not what
        // this test checks.
        QStringList roots = nodemodules::searchRoots(env.home());
        roots.sort();
        QStringList expected{env.inHome(QStringLiteral("Code")), env.inHome(QStringLiteral("DOCUMENTS")),
                             env.inHome(QStringLiteral("Projects")), env.inHome(QStringLiteral("projects"))};
        expected.sort();
        QCOMPARE(roots, expected);

        QStringList found = urls(nodemodules::findNodeModules(env.home()));
        found.sort();
        QStringList paths;
        for (const QString &rel : wanted)
            paths << env.inHome(rel);
        paths.sort();
        QCOMPARE(found, paths);
    }

    // A folder of exactly the threshold is left out, and one extra byte's file puts the other over
    // it.
    void thresholdIsStrictlyAboveFiftyMebibytes()
    {
        TestEnv env;
        const QString blob = makeBlob(env, kThreshold);
        // Only meaningful when the blob occupies exactly the threshold on disk; otherwise the
        // "exact" folder would already be over.
        if (walker::allocatedSize(blob) != kThreshold)
            QSKIP("this file system allocates extra blocks for a 50 MiB file");
        linkInto(blob, env.inHome(QStringLiteral("code/exact/node_modules/a.bin")));
        linkInto(blob, env.inHome(QStringLiteral("code/over/node_modules/a.bin")));
        TestEnv::makeFile(env.inHome(QStringLiteral("code/over/node_modules/b.txt")), 1);

        const QList<NodeModulesFinding> found = nodemodules::findNodeModules(env.home());
        QCOMPARE(urls(found), QStringList{env.inHome(QStringLiteral("code/over/node_modules"))});
        QVERIFY(found.first().bytes > kThreshold);
        QCOMPARE(nodemodules::folderSize(env.inHome(QStringLiteral("code/exact/node_modules"))), kThreshold);
    }

    // The inner node_modules is not listed apart: its bytes add to the outer folder's size
    // instead.
    void nestedFoldersCountTowardsTheOuterAndLinksCountNothing()
    {
        TestEnv env;
        const qint64 half = 30 * 1024 * 1024;
        const QString blob = makeBlob(env, half);
        const QString other = makeBlob(env, half + 4096);
        // Expected size is the two blobs' allocated sizes once each; the a-again link and the
        // linked shared-lib add nothing.
        const qint64 bytes = walker::allocatedSize(blob) + walker::allocatedSize(other);
        const QString outer = env.inHome(QStringLiteral("Desktop/site/node_modules"));
        linkInto(blob, outer + QStringLiteral("/pkg/a.bin"));
        linkInto(other, outer + QStringLiteral("/pkg/node_modules/dep/b.bin"));
        // A second name of a file already counted adds nothing.
        linkInto(blob, outer + QStringLiteral("/pkg/node_modules/dep/a-again.bin"));
        // A workspace package linked to a big folder outside: never measured.
        linkInto(makeBlob(env, 3 * half), env.inHome(QStringLiteral("Desktop/shared-lib/big.bin")));
        QVERIFY(TestEnv::makeSymlink(env.inHome(QStringLiteral("Desktop/shared-lib")), outer + QStringLiteral("/shared-lib")));

        const QList<NodeModulesFinding> found = nodemodules::findNodeModules(env.home());
        QCOMPARE(urls(found), QStringList{outer});
        QCOMPARE(found.first().bytes, bytes);
    }

    // Order is by bytes descending, whatever root or walk order would say.
    void findingsAreLargestFirst()
    {
        TestEnv env;
        const QString small = makeBlob(env, kThreshold + 4096);
        const QString big = makeBlob(env, kThreshold + 8 * 1024 * 1024);
        linkInto(small, env.inHome(QStringLiteral("Documents/small/node_modules/x.bin")));
        linkInto(big, env.inHome(QStringLiteral("work/big/node_modules/x.bin")));
        const QList<NodeModulesFinding> found = nodemodules::findNodeModules(env.home());
        QCOMPARE(urls(found), (QStringList{env.inHome(QStringLiteral("work/big/node_modules")),
                                           env.inHome(QStringLiteral("Documents/small/node_modules"))}));
    }

    // The newest modification time wins among regular, visible files one to three levels under the
    // project, never inside any node_modules and never through a link.
    void lastActivityLooksThreeLevelsDownOutsideNodeModules()
    {
        TestEnv env;
        const QString project = env.inHome(QStringLiteral("code/proj"));
        // A fixed UTC base keeps the expected dates exact.
        const QDateTime base = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);
        auto file = [&](const QString &rel, int daysAfterBase) {
            const QString path = project + QLatin1Char('/') + rel;
            TestEnv::makeFile(path, 10);
            setModified(path, base.addDays(daysAfterBase));
        };
        // Only these count: regular, visible, depths 1 to 3, outside node_modules.
        file(QStringLiteral("package.json"), 1);
        file(QStringLiteral("src/lib/util.js"), 5);
        // Newer, but none of them counts.
        file(QStringLiteral("src/lib/deep/too-deep.js"), 50);
        file(QStringLiteral("node_modules/x/index.js"), 60);
        file(QStringLiteral("src/node_modules/y.js"), 70);
        file(QStringLiteral(".git/HEAD"), 80);
        file(QStringLiteral(".env"), 90);
        QVERIFY(TestEnv::makeSymlink(env.inHome(QStringLiteral("elsewhere")), project + QStringLiteral("/link")));

        QCOMPARE(nodemodules::lastProjectActivity(project), std::optional<QDateTime>(base.addDays(5)));

        // A project whose only files are inside node_modules or four levels down has no activity,
        // and neither has a folder that does not exist.
        const QString quiet = env.inHome(QStringLiteral("code/quiet"));
        TestEnv::makeFile(quiet + QStringLiteral("/node_modules/a/b.js"), 10);
        TestEnv::makeFile(quiet + QStringLiteral("/a/b/c/d.js"), 10);
        QCOMPARE(nodemodules::lastProjectActivity(quiet), std::nullopt);
        QCOMPARE(nodemodules::lastProjectActivity(env.inHome(QStringLiteral("missing"))), std::nullopt);
    }

    // While the hold lasts the scan cannot finish, which lets the test see isScanning true and
    // prove that a second scan returns at once instead of starting another.
    void scanPublishesAndIgnoresASecondStart()
    {
        TestEnv env;
        linkInto(makeBlob(env, kThreshold + 4096), env.inHome(QStringLiteral("dev/app/node_modules/x.bin")));
        DevDeepClean dev(env.home(), noTools());
        QCOMPARE(dev.nodeModulesTotalBytes(), 0);
        QVERIFY(!dev.hasScanned());
        QSignalSpy scanning(&dev, &DevDeepClean::isScanningChanged);

        PoolHold hold;
        QCoro::Task<> first = dev.scan();
        QVERIFY(dev.isScanning());
        QCoro::Task<> second = dev.scan();
        QVERIFY(second.isReady()); // returned at once
        hold.release();
        QCoro::waitFor(std::move(first));

        // One signal when scanning starts and one when it ends.
        QCOMPARE(scanning.count(), 2);
        QVERIFY(!dev.isScanning());
        QVERIFY(dev.hasScanned());
        QCOMPARE(dev.nodeModules().size(), 1);
        QCOMPARE(dev.nodeModulesTotalBytes(), dev.nodeModules().first().bytes);
        // With noTools there is no Docker client, no runtimes and no unavailable simulators, and
        // the model mirrors the published findings.
        QCOMPARE(dev.docker(), DockerStatus::notInstalled());
        QVERIFY(dev.runtimes().isEmpty());
        QCOMPARE(dev.unavailableSimDevices(), 0);
        QCOMPARE(dev.nodeModulesModel()->items<NodeModulesFinding>(), dev.nodeModules());
    }

    // Moving to the Trash reports the finding's full size, drops the finding, and logs one active
    // entry whose item records where in the Trash it went.
    void deleteToTrashRecordsTheTrashPathAndKeepsLinkedFolders()
    {
        TestEnv env;
        const QString nm = env.inHome(QStringLiteral("Projects/site/node_modules"));
        linkInto(makeBlob(env, kThreshold + 4096), nm + QStringLiteral("/x.bin"));
        const QString outsideFile = env.inHome(QStringLiteral("Projects/lib/src/index.js"));
        TestEnv::makeFile(outsideFile, 100);
        // A link inside node_modules to a sibling project: it must move with the folder as a link,
        // leaving the sibling's files in place.
        QVERIFY(TestEnv::makeSymlink(env.inHome(QStringLiteral("Projects/lib")), nm + QStringLiteral("/lib")));

        DevDeepClean dev(env.home(), noTools());
        QCoro::waitFor(dev.scan());
        QCOMPARE(dev.nodeModules().size(), 1);
        const NodeModulesFinding finding = dev.nodeModules().first();
        QCoro::waitFor(dev.deleteNodeModules(finding));

        QCOMPARE(dev.actionStatus()->results().value(finding.id()),
                 (DevDeepClean::Outcome{QStringLiteral("Moved to Trash — empty the Trash to reclaim ")
                                            + formatBytes(finding.bytes) + QLatin1Char('.'),
                                        true}));
        QVERIFY(dev.nodeModules().isEmpty());
        QVERIFY(dev.actionStatus()->workingIds().isEmpty());
        QVERIFY(!platform::fs::existsNoFollow(nm));
        QVERIFY(QFile::exists(outsideFile));

        const auto &entries = CleanupHistoryStore::shared().entries();
        QCOMPARE(entries.size(), 1);
        const CleanupHistoryEntry &entry = entries.first();
        QVERIFY(entry.kind == CleanupHistoryEntry::Kind::smartCleanup);
        QCOMPARE(entry.summary, QStringLiteral("Deleted node_modules from site"));
        QCOMPARE(entry.bytesReclaimed, finding.bytes);
        QVERIFY(entry.status == CleanupHistoryEntry::Status::active);
        QCOMPARE(entry.items.size(), 1);
        QCOMPARE(entry.items.first().originalPath, nm);
        QCOMPARE(entry.items.first().bytes, finding.bytes);
        QVERIFY(entry.items.first().trashedPath.has_value());
        QVERIFY(entry.items.first().trashedPath->startsWith(env.trashFiles() + QLatin1Char('/')));

        // The Activity screen can bring it back from there.
        QCOMPARE(CleanupHistoryStore::shared().restore(entry.id), (CleanupHistoryStore::RestoreCounts{1, 0}));
        QVERIFY(platform::fs::isRealDirectory(nm));
        QVERIFY(platform::fs::isSymlink(nm + QStringLiteral("/lib")));
        QVERIFY(QFile::exists(nm + QStringLiteral("/lib/src/index.js")));
    }

    // With deleteImmediately on, the folder is removed outright: the link inside is removed as a
    // link, its target stays, the history item has no Trash path, and the Trash stays empty.
    void deleteImmediatelyRemovesWithoutFollowingLinks()
    {
        TestEnv env;
        platform::UserDefaults::standard().setBool(SettingsStore::key(QStringLiteral("deleteImmediately")), true);
        const QString nm = env.inHome(QStringLiteral("code/api/node_modules"));
        linkInto(makeBlob(env, kThreshold + 4096), nm + QStringLiteral("/x.bin"));
        const QString outsideFile = env.inHome(QStringLiteral("code/shared/keep.txt"));
        TestEnv::makeFile(outsideFile, 100);
        QVERIFY(TestEnv::makeSymlink(env.inHome(QStringLiteral("code/shared")), nm + QStringLiteral("/@scope/shared")));

        DevDeepClean dev(env.home(), noTools());
        QCoro::waitFor(dev.scan());
        const NodeModulesFinding finding = dev.nodeModules().value(0);
        QCOMPARE(finding.url, nm);
        QCoro::waitFor(dev.deleteNodeModules(finding));

        QCOMPARE(dev.actionStatus()->results().value(nm),
                 (DevDeepClean::Outcome{QStringLiteral("Deleted — run npm install in api if you return to it."), true}));
        QVERIFY(!platform::fs::existsNoFollow(nm));
        QVERIFY(QFile::exists(outsideFile));
        QCOMPARE(CleanupHistoryStore::shared().entries().size(), 1);
        QCOMPARE(CleanupHistoryStore::shared().entries().first().items.first().trashedPath, std::nullopt);
        QCOMPARE(QDir(env.trashFiles()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System), QStringList());
    }

    // Four ways the path changes after the scan, each run to the Trash and outright: eight rows.
    void failedDeletionChangesNothing_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("immediately");
        for (const bool immediately : {false, true}) {
            const char *how = immediately ? ", outright" : ", to Trash";
            QTest::addRow("gone%s", how) << QStringLiteral("gone") << immediately;
            QTest::addRow("swapped for a link%s", how) << QStringLiteral("link") << immediately;
            QTest::addRow("project became a link to another project%s", how) << QStringLiteral("project") << immediately;
            QTest::addRow("replaced by a new folder%s", how) << QStringLiteral("replaced") << immediately;
        }
    }
    // Each change must make the deletion refuse: a failure result, findings as before, nothing
    // logged, nothing working, and any precious file and planted link still there.
    void failedDeletionChangesNothing()
    {
        QFETCH(QString, change);
        QFETCH(bool, immediately);
        TestEnv env;
        platform::UserDefaults::standard().setBool(SettingsStore::key(QStringLiteral("deleteImmediately")), immediately);
        const QString nm = env.inHome(QStringLiteral("work/app/node_modules"));
        linkInto(makeBlob(env, kThreshold + 4096), nm + QStringLiteral("/x.bin"));
        DevDeepClean dev(env.home(), noTools());
        QCoro::waitFor(dev.scan());
        const QList<NodeModulesFinding> before = dev.nodeModules();
        QCOMPARE(before.size(), 1);

        // Between the scan and the deletion the folder goes or is replaced, or the
        // path comes to lead, through a link, to something that must never be deleted.
        QString precious;
        // The project folder is renamed and replaced by a link to another project, so the old path
        // now leads into that project's own node_modules.
        if (change == QLatin1String("project")) {
            QVERIFY(QDir().rename(env.inHome(QStringLiteral("work/app")), env.inHome(QStringLiteral("work/app-old"))));
            precious = env.inHome(QStringLiteral("work/other/node_modules/only-copy.txt"));
            TestEnv::makeFile(precious, 10);
            QVERIFY(TestEnv::makeSymlink(env.inHome(QStringLiteral("work/other")), env.inHome(QStringLiteral("work/app"))));
        } else if (change == QLatin1String("replaced")) {
            // Set aside first, so that the new folder cannot reuse the old one's inode.
            QVERIFY(QDir().rename(nm, nm + QStringLiteral(".old")));
            precious = nm + QStringLiteral("/new.txt");
            TestEnv::makeFile(precious, 10);
        } else {
            QVERIFY(platform::fs::removeRecursively(nm));
            if (change == QLatin1String("link")) {
                precious = env.inHome(QStringLiteral("precious/data.txt"));
                TestEnv::makeFile(precious, 10);
                QVERIFY(TestEnv::makeSymlink(env.inHome(QStringLiteral("precious")), nm));
            }
        }
        QCoro::waitFor(dev.deleteNodeModules(before.first()));

        QCOMPARE(dev.actionStatus()->results().value(nm),
                 (DevDeepClean::Outcome{QStringLiteral("Couldn't delete node_modules — check folder permissions."), false}));
        QCOMPARE(dev.nodeModules(), before);
        QVERIFY(CleanupHistoryStore::shared().entries().isEmpty());
        QVERIFY(dev.actionStatus()->workingIds().isEmpty());
        if (!precious.isEmpty())
            QVERIFY(QFile::exists(precious));
        if (change == QLatin1String("link"))
            QVERIFY(platform::fs::isSymlink(nm));
    }

    // The project folder swapped for a link to another project between the deletion's
    // check and its act: the folder the scan found goes, from where it now is, and the
    // other project's node_modules (never listed) stays.
    void deletionAtTheActTakesTheScannedFolder_data()
    {
        QTest::addColumn<bool>("immediately");
        QTest::newRow("to Trash") << false;
        QTest::newRow("outright") << true;
    }
    // The swap happens at the moment of the act, after the pre-check; the scanned folder, now
    // under app-aside, is removed, and the other project's tree is unchanged file for file.
    void deletionAtTheActTakesTheScannedFolder()
    {
        QFETCH(bool, immediately);
        TestEnv env;
        platform::UserDefaults::standard().setBool(SettingsStore::key(QStringLiteral("deleteImmediately")), immediately);
        const QString project = env.inHome(QStringLiteral("work/app"));
        const QString nm = project + QStringLiteral("/node_modules");
        linkInto(makeBlob(env, kThreshold + 4096), nm + QStringLiteral("/x.bin"));
        const QString other = env.inHome(QStringLiteral("work/other"));
        TestEnv::makeFile(other + QStringLiteral("/node_modules/only-copy.txt"), 10);
        DevDeepClean dev(env.home(), noTools());
        QCoro::waitFor(dev.scan());
        QCOMPARE(dev.nodeModules().size(), 1);
        const auto before = TestEnv::snapshot(other);
        LinkSwap swap(project, project + QStringLiteral("-aside"), other, LinkSwap::When::atTheAct);
        QCoro::waitFor(dev.deleteNodeModules(dev.nodeModules().first()));

        QVERIFY(swap.done());
        QCOMPARE(TestEnv::snapshot(other), before);
        QVERIFY(!platform::fs::existsNoFollow(project + QStringLiteral("-aside/node_modules")));
        QVERIFY(dev.nodeModules().isEmpty());
        QCOMPARE(CleanupHistoryStore::shared().entries().size(), 1);
        // Only when sent to the Trash: exactly one entry, named node_modules and holding the
        // scanned folder's file.
        if (!immediately) {
            const QStringList trashed = QDir(env.trashFiles()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
            QCOMPARE(trashed, QStringList{QStringLiteral("node_modules")});
            QVERIFY(QFile::exists(env.trashFiles() + QStringLiteral("/node_modules/x.bin")));
        }
    }

    // A root that is a link is searched where it leads and its findings carry real
    // paths, which a deletion accepts; two roots leading to one folder report it once.
    void linkedRootsAreSearchedWhereTheyLead()
    {
        TestEnv env;
        const QString blob = makeBlob(env, kThreshold + 4096);
        linkInto(blob, env.inHome(QStringLiteral("elsewhere/repos/app/node_modules/x.bin")));
        // Links as roots: code leads to elsewhere/repos, and dev leads to Documents, which is also
        // a root.
        QVERIFY(TestEnv::makeSymlink(env.inHome(QStringLiteral("elsewhere/repos")), env.inHome(QStringLiteral("code"))));
        linkInto(blob, env.inHome(QStringLiteral("Documents/site/node_modules/x.bin")));
        QVERIFY(TestEnv::makeSymlink(env.inHome(QStringLiteral("Documents")), env.inHome(QStringLiteral("dev"))));

        DevDeepClean dev(env.home(), noTools());
        QCoro::waitFor(dev.scan());
        const QString real = env.inHome(QStringLiteral("elsewhere/repos/app/node_modules"));
        // Documents/site appears once although dev reaches it too, and the code hit is listed
        // under its real path, not through the link.
        QCOMPARE(urls(dev.nodeModules()), (QStringList{env.inHome(QStringLiteral("Documents/site/node_modules")), real}));

        // Deletes by the real path; the result and the history item are keyed by that path.
        QCoro::waitFor(dev.deleteNodeModules(dev.nodeModules().at(1)));
        QVERIFY(dev.actionStatus()->results().value(real).success);
        QVERIFY(!platform::fs::existsNoFollow(real));
        QCOMPARE(CleanupHistoryStore::shared().entries().first().items.first().originalPath, real);
    }

    // Deleted outright, a folder frees only the files whose last name goes with it: a
    // file that also lives elsewhere (a package store's hard link) frees nothing.
    void deletingOutrightCountsWhatWasReleased()
    {
        TestEnv env;
        platform::UserDefaults::standard().setBool(SettingsStore::key(QStringLiteral("deleteImmediately")), true);
        const QString nm = env.inHome(QStringLiteral("code/api/node_modules"));
        linkInto(makeBlob(env, kThreshold + 4096), nm + QStringLiteral("/stored.bin"));
        const QString own = nm + QStringLiteral("/own.bin");
        TestEnv::makeFile(own, 256 * 1024);
        const qint64 ownBytes = walker::allocatedSize(own);
        DevDeepClean dev(env.home(), noTools());
        QCoro::waitFor(dev.scan());
        QCoro::waitFor(dev.deleteNodeModules(dev.nodeModules().value(0)));

        QVERIFY(dev.actionStatus()->results().value(nm).success);
        const auto &entries = CleanupHistoryStore::shared().entries();
        QCOMPARE(entries.size(), 1);
        QCOMPARE(entries.first().bytesReclaimed, ownBytes);
        QCOMPARE(entries.first().items.first().bytes, ownBytes);
    }

    // What an earlier removal cut short left staged beside the folder goes with it, as
    // this removal asks, and is counted and logged with it, so nothing leaves unseen.
    void leftoversBesideTheFolderAreCountedAndLogged_data()
    {
        QTest::addColumn<bool>("immediately");
        QTest::newRow("to the Trash") << false;
        QTest::newRow("deleted outright") << true;
    }
    // The leftover is staged beside node_modules in the project; after the deletion the project
    // must hold nothing, hidden entries and system files included.
    void leftoversBesideTheFolderAreCountedAndLogged()
    {
        QFETCH(bool, immediately);
        TestEnv env;
        platform::UserDefaults::standard().setBool(SettingsStore::key(QStringLiteral("deleteImmediately")), immediately);
        const QString project = env.inHome(QStringLiteral("code/api"));
        const QString nm = project + QStringLiteral("/node_modules");
        linkInto(makeBlob(env, kThreshold + 4096), nm + QStringLiteral("/stored.bin"));
        const QString staged = TestEnv::stageLeftover(project, QStringLiteral("old.log"), 12288);
        const qint64 leftoverBytes = walker::allocatedSize(staged);
        QVERIFY(leftoverBytes > 0);

        DevDeepClean dev(env.home(), noTools());
        QCoro::waitFor(dev.scan());
        const NodeModulesFinding finding = dev.nodeModules().value(0);
        QCOMPARE(finding.url, nm);
        QCoro::waitFor(dev.deleteNodeModules(finding));
        QVERIFY(dev.actionStatus()->results().value(nm).success);

        // Nothing is left in the project, in view or out of it.
        QCOMPARE(QDir(project).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden | QDir::System),
                 QStringList());
        const auto &entries = CleanupHistoryStore::shared().entries();
        QCOMPARE(entries.size(), 1);
        const CleanupHistoryEntry &entry = entries.first();
        // Two items, the folder first and the leftover second, each with its own bytes.
        QCOMPARE(entry.items.size(), 2);
        QCOMPARE(entry.items.at(0).originalPath, nm);
        QCOMPARE(entry.items.at(1).originalPath, project + QStringLiteral("/old.log"));
        QCOMPARE(entry.items.at(1).bytes, leftoverBytes);
        // The linked file frees nothing deleted outright; in the Trash it counts whole.
        QCOMPARE(entry.bytesReclaimed, (immediately ? 0 : finding.bytes) + leftoverBytes);
        // A Trash path only when moved to the Trash, where its content must still be the 12,288
        // 'l' bytes staged.
        QCOMPARE(entry.items.at(1).trashedPath.has_value(), !immediately);
        if (!immediately)
            QCOMPARE(TestEnv::contentOf(*entry.items.at(1).trashedPath), QByteArray(12288, 'l'));
    }

    // A delete that stops partway has still taken files: they are logged, and the
    // finding stays with what is left.
    void deletionStoppingPartwayLogsWhatWent()
    {
        TestEnv env;
        platform::UserDefaults::standard().setBool(SettingsStore::key(QStringLiteral("deleteImmediately")), true);
        const QString nm = env.inHome(QStringLiteral("Projects/site/node_modules"));
        linkInto(makeBlob(env, kThreshold + 4096), nm + QStringLiteral("/kept.bin"));
        TestEnv::makeFile(nm + QStringLiteral("/gone.bin"), 128 * 1024);
        DevDeepClean dev(env.home(), noTools());
        QCoro::waitFor(dev.scan());
        const NodeModulesFinding finding = dev.nodeModules().value(0);
        // The stub ignores the identity and flag it is passed and returns only what the single
        // removal freed.
        dev.setFolderRemoverForTesting([](const QString &path, platform::fs::Identity, bool) {
            const platform::fs::Removal one = platform::fs::removeTree(path + QStringLiteral("/gone.bin"));
            CleanupService::RemoveOutcome outcome;
            outcome.freedBytes = one.freedBytes;
            outcome.partlyRemoved = one.anyRemoved;
            return outcome;
        });
        QCoro::waitFor(dev.deleteNodeModules(finding));

        QCOMPARE(dev.actionStatus()->results().value(nm),
                 (DevDeepClean::Outcome{QStringLiteral("Couldn't delete node_modules — check folder permissions."), false}));
        const auto &entries = CleanupHistoryStore::shared().entries();
        QCOMPARE(entries.size(), 1);
        QVERIFY(entries.first().bytesReclaimed > 0);
        // The logged bytes equal what left the folder: the scanned size minus what remains, and
        // the finding is re-sized to what remains.
        QCOMPARE(entries.first().bytesReclaimed, finding.bytes - nodemodules::folderSize(nm));
        QCOMPARE(entries.first().items.first().trashedPath, std::nullopt);
        QCOMPARE(dev.nodeModules().size(), 1);
        QCOMPARE(dev.nodeModules().first().bytes, nodemodules::folderSize(nm));
    }

    // A model tester watches every row change, so removing the deleted folder's row must keep the
    // model consistent.
    void secondDeleteOfTheSameFindingIsIgnored()
    {
        TestEnv env;
        const QString nm = env.inHome(QStringLiteral("dev/one/node_modules"));
        linkInto(makeBlob(env, kThreshold + 4096), nm + QStringLiteral("/x.bin"));
        DevDeepClean dev(env.home(), noTools());
        GadgetListModel *model = dev.nodeModulesModel();
        QAbstractItemModelTester check(model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QCoro::waitFor(dev.scan());
        const NodeModulesFinding finding = dev.nodeModules().value(0);
        QCOMPARE(model->keyAt(0), nm);
        // The role number is looked up by the name QML uses, so the test reads the same flag a
        // row's button would.
        const int working = model->roleNames().key("working");

        // While the hold lasts, the first delete is pending: its id is working, its row shows it,
        // and a second delete of the same finding returns at once.
        PoolHold hold;
        QCoro::Task<> first = dev.deleteNodeModules(finding);
        QCOMPARE(dev.actionStatus()->workingIdList(), QStringList{nm});
        QCOMPARE(model->index(0).data(working).toBool(), true); // the row's button shows the work
        QCoro::Task<> second = dev.deleteNodeModules(finding);
        QVERIFY(second.isReady());
        hold.release();
        QCoro::waitFor(std::move(first));

        QVERIFY(dev.actionStatus()->workingIds().isEmpty());
        QVERIFY(dev.actionStatus()->results().value(nm).success);
        // When the delete completes, the working id clears, the result succeeds, the row goes, and
        // exactly one history entry is written.
        QCOMPARE(model->count(), 0); // the deleted folder's row went
        QCOMPARE(CleanupHistoryStore::shared().entries().size(), 1);
    }

    // Deleting a finding that was never on disk records a failed result; the next scan clears all
    // results.
    void scanEmptiesResultsButNotWork()
    {
        TestEnv env;
        DevDeepClean dev(env.home(), noTools());
        NodeModulesFinding ghost;
        ghost.url = env.inHome(QStringLiteral("code/ghost/node_modules"));
        ghost.projectName = QStringLiteral("ghost");
        QCoro::waitFor(dev.deleteNodeModules(ghost));
        QCOMPARE(dev.actionStatus()->results().size(), 1);
        // resultMap exposes the same result as nested variant maps, with success under the
        // "success" key.
        QCOMPARE(dev.actionStatus()->resultMap().value(ghost.url).toMap().value(QStringLiteral("success")), QVariant(false));

        QCoro::waitFor(dev.scan());
        QVERIFY(dev.actionStatus()->results().isEmpty());
        QVERIFY(dev.hasScanned());
    }
};

// Uses an event loop for the coroutines and thread pool work, without a GUI application.
QTEST_GUILESS_MAIN(TestDevDeepCleanNodeModules)
#include "tst_devdeepclean_nodemodules.moc"
