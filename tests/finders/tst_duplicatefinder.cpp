/*
 * Tests DuplicateFinder against throwaway home folders made by TestEnv. Scans turn roots into
 * groups of files with equal size and content, progress texts and the scanning flag are checked,
 * and hashing must refuse any link on a path. trashOthers keeps one file of a group, trashes the
 * rest and logs them in CleanupHistoryStore. Each slot builds its own files, then runs either
 * scan() or the static buildIndex and hashAndGroup steps, and checks groups, totals, the model and
 * history entries. Some slots replace the trash function or hold the work pool to place a change
 * between a file's check and its move.
 */
#include "FolderChain.h"
#include "PoolHold.h"
#include "core/WorkPool.h"
#include "LinkSwap.h"
#include "TestEnv.h"

#include "core/FileWalker.h"

#include "core/CleanupHistoryStore.h"
#include "finders/DuplicateFinder.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QThreadPool>
#include <QtTest>

#include <fcntl.h>
#include <unistd.h>

namespace {

// 1,048,576 bytes. groupsBySizeAndContent shows that a pair of this size is grouped while a pair
// one byte smaller is not, so most fixtures use it as the smallest size a scan keeps.
constexpr qint64 MiB = 1024 * 1024;

// A file of `bytes` bytes of `fill`, with the byte at `patchAt` (when >= 0) changed.
void writeFile(const QString &path, qint64 bytes, char fill, qint64 patchAt = -1)
{
    // The whole file is written first. The patch below runs only when a position is given, so the
    // default of -1 leaves a uniform file.
    TestEnv::makeFile(path, bytes, fill);
    if (patchAt < 0)
        return;
    // ReadWrite rather than WriteOnly, so reopening does not truncate. After the patch the file
    // keeps its `bytes` length, with one byte at patchAt changed to '!'.
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadWrite));
    QVERIFY(f.seek(patchAt));
    f.write("!", 1);
}

// Turns a group's absolute paths into names relative to base by dropping base and the slash after
// it. For example, "/home/u/Downloads/min-a" with base "/home/u/Downloads" becomes "min-a". Every
// file must lie under base.
QStringList namesOf(const DuplicateGroup &g, const QString &base)
{
    QStringList names;
    for (const auto &f : g.files)
        names << f.mid(base.size() + 1);
    return names;
}

// Gives the local 8-bit byte form of a path, which is the form rawFiles, CandidateIndex entries
// and the byte-path calls below take.
QByteArray raw(const QString &path) { return QFile::encodeName(path); }

// Blocks on the scan coroutine with QCoro::waitFor, which spins an event loop until it ends, then
// returns the groups the scan published.
QList<DuplicateGroup> scanRoots(DuplicateFinder &finder, const QStringList &roots)
{
    QCoro::waitFor(finder.scan(roots));
    return finder.groups();
}

} // namespace

class TestDuplicateFinder : public QObject
{
    Q_OBJECT
private slots:
    // The history store is shared across slots. Resetting it before and after each one lets every
    // entry count below start from zero.
    void init() { CleanupHistoryStore::resetSharedForTesting(); }
    void cleanup() { CleanupHistoryStore::resetSharedForTesting(); }

    // Only equal size plus equal content makes a group. same-size-1 matches the others' 2 MiB but
    // not their bytes, and the under pair matches in content but is one byte short of the minimum.
    void groupsBySizeAndContent()
    {
        TestEnv env;
        const QString d = env.inHome(QStringLiteral("Downloads"));
        writeFile(d + "/min-a", MiB, 'a');
        writeFile(d + "/min-b", MiB, 'a');
        writeFile(d + "/under-a", MiB - 1, 'u'); // under the minimum: never considered
        writeFile(d + "/under-b", MiB - 1, 'u');
        writeFile(d + "/same-size-1", 2 * MiB, 'p');
        writeFile(d + "/same-size-2", 2 * MiB, 'q');
        writeFile(d + "/same-size-3", 2 * MiB, 'q');
        // Equal first pieces, a difference near the end: not duplicates.
        writeFile(d + "/tail-1", 3 * MiB, 't');
        // The patch lands on the very last byte (offset 3 MiB - 1), so the content check has to
        // reach the end of the file.
        writeFile(d + "/tail-2", 3 * MiB, 't', 3 * MiB - 1);
        // Equal first and last pieces, a difference in the middle: not duplicates.
        writeFile(d + "/middle-1", 3 * MiB, 'w');
        // The patch lands at offset 1.5 MiB, so reading only the ends of the file would wrongly
        // call the two equal.
        writeFile(d + "/middle-2", 3 * MiB, 'w', 3 * MiB / 2);

        DuplicateFinder finder;
        const auto groups = scanRoots(finder, {d});
        // Exactly two groups: same-size-2 with same-size-3, and min-a with min-b. The tail,
        // middle, under and same-size-1 files all stay out.
        QCOMPARE(groups.size(), 2);
        // 2 MiB reclaimable sorts before 1 MiB.
        QCOMPARE(namesOf(groups[0], d), (QStringList{"same-size-2", "same-size-3"}));
        QCOMPARE(groups[0].bytes, 2 * MiB);
        QCOMPARE(namesOf(groups[1], d), (QStringList{"min-a", "min-b"}));
        // The total adds each group's reclaimable bytes: 2 MiB from the first pair plus 1 MiB from
        // the second makes 3 MiB.
        QCOMPARE(finder.totalReclaimable(), 3 * MiB);
        // The progress text settles on "Done" once the scan has published.
        QCOMPARE(finder.scanProgress(), QStringLiteral("Done"));
    }

    // The folders searched by default are found whatever the case of their names.
    void defaultRootsIgnoreCase()
    {
        TestEnv env;
        // Both spellings of Downloads exist side by side, but only the lowercase form of movies
        // exists.
        TestEnv::makeDir(env.inHome(QStringLiteral("Downloads")));
        TestEnv::makeDir(env.inHome(QStringLiteral("downloads")));
        TestEnv::makeDir(env.inHome(QStringLiteral("movies")));
        const QStringList roots = DuplicateFinder::defaultRoots();
        // Documents and Pictures are not made in this slot, yet the test expects them in the list
        // too.
        for (const char *name : {"Downloads", "downloads", "movies", "Documents", "Pictures"})
            QVERIFY2(roots.contains(env.inHome(QLatin1String(name))), name);
        // Only the spelling that exists on disk is listed. "movies" is there, so "Movies" must not
        // appear.
        QVERIFY(!roots.contains(env.inHome(QStringLiteral("Movies"))));
        // When two spellings both exist, the capitalised one comes first.
        QVERIFY(roots.indexOf(env.inHome(QStringLiteral("Downloads")))
                < roots.indexOf(env.inHome(QStringLiteral("downloads"))));
    }

    // Groups are ordered by bytes gained, not by file size. Three 2 MiB copies free 2 × 2 = 4 MiB,
    // while two 3 MiB copies free only 3 MiB, so the smaller files come first.
    void reclaimableOrdersGroups()
    {
        TestEnv env;
        const QString d = env.inHome(QStringLiteral("Documents"));
        for (const char *n : {"three-1", "three-2", "three-3"})
            writeFile(d + "/" + n, 2 * MiB, 'c');
        for (const char *n : {"two-1", "two-2"})
            writeFile(d + "/" + n, 3 * MiB, 'd');
        DuplicateFinder finder;
        const auto groups = scanRoots(finder, {d});
        QCOMPARE(groups.size(), 2);
        // copies() counts every file in the group, including the one that would be kept.
        QCOMPARE(groups[0].copies(), 3);
        QCOMPARE(groups[0].reclaimableBytes(), 4 * MiB);
        QCOMPARE(groups[1].reclaimableBytes(), 3 * MiB);
        // 4 MiB + 3 MiB = 7 MiB.
        QCOMPARE(finder.totalReclaimable(), 7 * MiB);
    }

    // Hidden files, files in hidden folders, files inside .app bundles and .photoslibrary
    // packages, and symlinks are never candidates. That leaves "real" with no partner, so no group
    // forms.
    void neverCandidates()
    {
        TestEnv env;
        const QString d = env.inHome(QStringLiteral("Desktop"));
        writeFile(d + "/real", MiB, 'r');
        writeFile(d + "/.hidden-copy", MiB, 'r');
        writeFile(d + "/.hidden-folder/copy", MiB, 'r');
        writeFile(d + "/Tool.app/Contents/copy", MiB, 'r');
        writeFile(d + "/Shots.photoslibrary/copy", MiB, 'r');
        QVERIFY(TestEnv::makeSymlink(d + "/real", d + "/link-to-real"));
        DuplicateFinder finder;
        // A root that does not exist is passed too; the scan still ends with no groups instead of
        // failing.
        QVERIFY(scanRoots(finder, {d, env.inHome(QStringLiteral("Missing"))}).isEmpty());
        // The test expects an empty index even though "real" is at the size groupsBySizeAndContent
        // groups, with every other file here excluded.
        QCOMPARE(DuplicateFinder::buildIndex({d}, DuplicateFinder::kMinBytes).size(), 0);
        QCOMPARE(finder.scanProgress(), QStringLiteral("Done"));
    }

    // One file reached by several paths is one candidate, never its own duplicate.
    void oneFileIsNeverItsOwnDuplicate()
    {
        TestEnv env;
        const QString d = env.inHome(QStringLiteral("Movies"));
        writeFile(d + "/clip.mov", MiB, 'm');
        // ::link makes a hard link: hard.mov and clip.mov are two names for one inode.
        QCOMPARE(::link(QFile::encodeName(d + "/clip.mov").constData(), QFile::encodeName(d + "/hard.mov").constData()), 0);
        const QString linkedRoot = env.inHome(QStringLiteral("Pictures"));
        // Pictures becomes a symlink to Movies, so the roots below name one folder three times and
        // one file up to four ways.
        QVERIFY(TestEnv::makeSymlink(d, linkedRoot));

        DuplicateFinder finder;
        // However many paths reach that one file, it counts once and cannot pair with itself.
        QVERIFY(scanRoots(finder, {d, linkedRoot, d}).isEmpty());

        // A real copy next to the hard link: a group of two files, not three.
        writeFile(d + "/copy.mov", MiB, 'm');
        // copy.mov has its own inode. The expected group has two entries, one for the clip/hard
        // inode and one for copy.mov.
        const auto groups = scanRoots(finder, {d, linkedRoot});
        QCOMPARE(groups.size(), 1);
        QCOMPARE(groups[0].copies(), 2);
        QVERIFY(groups[0].files.contains(d + "/copy.mov"));
    }

    // A linked root is walked where it leads, and its files are named by their real
    // paths: those are the paths opened and trashed later, never through a link.
    void linkedRootIsWalkedAtItsRealLocation()
    {
        // Music is a symlink to "elsewhere". Passing it with a trailing slash checks that this
        // form is resolved too.
        TestEnv env;
        const QString real = env.inHome(QStringLiteral("elsewhere"));
        writeFile(real + "/a", MiB, 'z');
        writeFile(real + "/sub/b", MiB, 'z');
        const QString root = env.inHome(QStringLiteral("Music"));
        QVERIFY(TestEnv::makeSymlink(real, root));
        DuplicateFinder finder;
        const auto groups = scanRoots(finder, {root + "/"});
        QCOMPARE(groups.size(), 1);
        // Group paths are the real ones under "elsewhere", sorted, with the nested sub/b second.
        QCOMPARE(groups[0].files, (QStringList{real + "/a", real + "/sub/b"}));
        // Keeping a means the other real path, sub/b, is trashed, and nothing is done through the
        // Music link.
        QVERIFY(!finder.trashOthers(real + "/a", groups[0]).refused());
        QVERIFY(!QFile::exists(real + "/sub/b"));
        QVERIFY(QFile::exists(real + "/a"));
    }

    // sha256 returns an optional, which is empty when the file cannot be read the way the finder
    // wants.
    void hashingNeverFollowsALinkOnThePath()
    {
        TestEnv env;
        const QString real = env.inHome(QStringLiteral("real"));
        // Only 3 bytes: sha256 itself applies no minimum size.
        writeFile(real + "/f", 3, 'x');
        QVERIFY(TestEnv::makeSymlink(real, env.inHome(QStringLiteral("alias"))));
        QVERIFY(DuplicateFinder::sha256(real + "/f"));
        // The last component is a regular file, but "alias" on the way to it is a link, so the
        // test expects no digest.
        QVERIFY(!DuplicateFinder::sha256(env.inHome(QStringLiteral("alias/f"))));
    }

    // Files at the bottom of a tree deeper than any path the system takes are found,
    // hashed and grouped; a link on their long paths is still never followed.
    void duplicatesAtTheBottomOfADeepTree()
    {
        // 3,000 levels of "/d" add 6,000 bytes to the path, which is longer than the system
        // accepts for a single path argument.
        QTemporaryDir scratch(folderchain::scratchFolder() + QStringLiteral("/duplicates-XXXXXX"));
        QVERIFY(scratch.isValid());
        const QByteArray root = raw(scratch.path());
        const QByteArray same(64 * 1024, 'q');
        QByteArray other = same;
        // c.bin differs in one byte, so it has the same size as the others but not the same
        // content.
        other[100] = '!';
        const auto made = folderchain::make(root, {3'000, "d", 1, false},
                                            {{"a.bin", same}, {"b.bin", same}, {"c.bin", other}});
        // It is declared after scratch, so it runs before scratch is destroyed and the deep chain
        // is gone before the temporary folder is removed.
        const auto removeChain = qScopeGuard([&] { QVERIFY(folderchain::remove(root + "/d")); });
        QVERIFY(made.ok);
        QByteArray bottom = root;
        // bottom is built as bytes, since as a whole it is too long to pass to any path call.
        for (int level = 0; level < 3'000; ++level)
            bottom += "/d";
        // A link to the deepest folder inside itself, made from that folder held open.
        int at = ::open(root.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        for (int level = 0; at >= 0 && level < 3'000; ++level) {
            const int next = ::openat(at, "d", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            ::close(at);
            at = next;
        }
        QVERIFY(at >= 0);
        // "here" points at "." inside the deepest folder, making a loop back to itself that a walk
        // following links would never leave.
        QCOMPARE(::symlinkat(".", at, "here"), 0);
        ::close(at);

        // A 1024-byte minimum lets the 64 KiB files in. Exactly three entries means the walk
        // reached the bottom and did not go through "here".
        const auto index = DuplicateFinder::buildIndex({scratch.path()}, 1024);
        QCOMPARE(index.size(), 3);
        // Empty progress callback: the grouping step works without one.
        const auto groups = DuplicateFinder::hashAndGroup(index, {});
        QCOMPARE(groups.size(), 1);
        // Paths come back as full byte strings at their real depth. c.bin is left out because its
        // content differs.
        QCOMPARE(groups[0].rawFiles, (QList<QByteArray>{bottom + "/a.bin", bottom + "/b.bin"}));
        QCOMPARE(DuplicateFinder::sha256(bottom + "/a.bin"), DuplicateFinder::sha256(bottom + "/b.bin"));
        QVERIFY(DuplicateFinder::sha256(bottom + "/a.bin"));
        // Through the looped link the same file gives no digest.
        QVERIFY(!DuplicateFinder::sha256(bottom + "/here/a.bin"));
    }

    // An empty scan still goes through all three stages of progress text.
    void progressTexts()
    {
        TestEnv env;
        DuplicateFinder finder;
        QStringList texts;
        connect(&finder, &DuplicateFinder::scanProgressChanged, this, [&] { texts << finder.scanProgress(); });
        // An empty scan may finish before scan() returns, so record the flag's changes.
        QList<bool> scanning;
        connect(&finder, &DuplicateFinder::isScanningChanged, this, [&] { scanning << finder.isScanning(); });
        // Downloads is not created in this slot, so the scan finds zero candidates.
        auto task = finder.scan({env.inHome(QStringLiteral("Downloads"))});
        QCoro::waitFor(task);
        // The flag goes up once and down once: no duplicate or missing change.
        QCOMPARE(scanning, (QList<bool>{true, false}));
        // The middle text reports the candidate count, here 0, before hashing starts.
        QCOMPARE(texts, (QStringList{"Building file index…", "Found 0 candidate files. Hashing…", "Done"}));
        QVERIFY(finder.groups().isEmpty());
        QCOMPARE(finder.totalReclaimable(), 0);
    }

    // Progress is reported after each 50 files hashed. For 120 that is 50 and 100, with nothing
    // for the final 120; 49 never reaches 50, so there is no text at all.
    void hashingCounts_data()
    {
        QTest::addColumn<int>("candidates");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("120") << 120 << QStringList{"Hashing… 50 / 120", "Hashing… 100 / 120"};
        QTest::newRow("49") << 49 << QStringList{};
    }
    void hashingCounts()
    {
        QFETCH(int, candidates);
        QFETCH(QStringList, expected);
        TestEnv env;
        // The index is built by hand, with no walk, so hashAndGroup is tested alone.
        DuplicateFinder::CandidateIndex index;
        // Files that cannot be opened still count.
        for (int i = 0; i < candidates; ++i)
            index.append({raw(env.inHome(QStringLiteral("gone-%1").arg(i))), MiB, 0, ino_t(i + 1)});
        QStringList texts;
        const auto groups = DuplicateFinder::hashAndGroup(index, [&](const QString &t) { texts << t; });
        // No file could be hashed, so no groups form, yet the counting above still happens.
        QVERIFY(groups.isEmpty());
        QCOMPARE(texts, expected);
    }

    // A scan asked for while one runs is ignored, and the old groups stay visible until the
    // running scan publishes.
    void secondScanWhileScanningChangesNothing()
    {
        TestEnv env;
        const QString d = env.inHome(QStringLiteral("Downloads"));
        writeFile(d + "/a", MiB, 'a');
        writeFile(d + "/b", MiB, 'a');
        DuplicateFinder finder;
        scanRoots(finder, {d});
        const auto before = finder.groups();
        QCOMPARE(before.size(), 1);

        // A third copy is added, so the first new scan should find three.
        writeFile(d + "/c", MiB, 'a');
        auto first = finder.scan({d});
        QSignalSpy scanning(&finder, &DuplicateFinder::isScanningChanged);
        auto second = finder.scan({env.inHome(QStringLiteral("elsewhere"))});
        // No isScanningChanged is emitted by the second call, which shows it did not start or
        // restart a scan.
        QCOMPARE(scanning.count(), 0);
        QCOMPARE(finder.groups(), before); // the old groups stay until the scan publishes
        QCoro::waitFor(first);
        QCoro::waitFor(second);
        // The result is d's three copies. Had the second scan replaced the first, "elsewhere"
        // would have given no groups.
        QCOMPARE(finder.groups().size(), 1);
        QCOMPARE(finder.groups()[0].copies(), 3);
        // Each publish makes new group ids, so the same files get a different id than before.
        QVERIFY(finder.groups()[0].id != before[0].id);
    }

    void startScanWithoutWaitingAndDestroyMidway()
    {
        TestEnv env;
        const QString d = env.inHome(QStringLiteral("Downloads"));
        writeFile(d + "/a", MiB, 'a');
        writeFile(d + "/b", MiB, 'a');
        DuplicateFinder finder;
        // startScan returns at once. QTRY_VERIFY then keeps the event loop running until the scan
        // ends.
        finder.startScan({d});
        QVERIFY(finder.isScanning());
        QTRY_VERIFY(!finder.isScanning());
        QCOMPARE(finder.groups().size(), 1);

        // A finder that goes away while its walk runs: the scan ends quietly.
        auto *doomed = new DuplicateFinder;
        doomed->startScan({d});
        // The finder is deleted while its walk may still run on the pool.
        delete doomed;
        // Waiting for the pool and then running queued events twice lets any late delivery aimed
        // at the deleted finder come through. The slot passes if nothing crashes.
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }

    void sha256OfAFile()
    {
        TestEnv env;
        const QString p = env.inHome(QStringLiteral("abc"));
        QFile f(p);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("abc");
        f.close();
        // value_or(QString()) lets a missing digest fail the comparison instead of dereferencing
        // an empty optional. The result is lowercase hex.
        QCOMPARE(DuplicateFinder::sha256(p).value_or(QString()),
                 QStringLiteral("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
        // A file that does not exist gives no digest.
        QVERIFY(!DuplicateFinder::sha256(env.inHome(QStringLiteral("none"))));
    }

    void trashOthersKeepsOneAndLogs()
    {
        TestEnv env;
        const QString d = env.inHome(QStringLiteral("Documents"));
        for (const char *n : {"Report.pdf", "Report copy.pdf", "Report 2.pdf"})
            writeFile(d + "/" + n, 2 * MiB, 'r');
        writeFile(d + "/other-1", MiB, 'o');
        writeFile(d + "/other-2", MiB, 'o');
        DuplicateFinder finder;
        scanRoots(finder, {d});
        QCOMPARE(finder.groups().size(), 2);
        // groups()[0] is the 2 MiB triple, because it frees 4 MiB against the pair's 1 MiB.
        const DuplicateGroup group = finder.groups()[0];
        QCOMPARE(group.copies(), 3);
        // The kept file is deliberately not the first, to show that the others around it, on both
        // sides, are the ones trashed.
        const QString keep = group.files[1];

        const auto outcome = finder.trashOthers(keep, group);
        QVERIFY(!outcome.refused());
        QCOMPARE(outcome.trashedCount, 2);
        // Two trashed copies of 2 MiB each free 4 MiB.
        QCOMPARE(outcome.freedBytes, 4 * MiB);
        QVERIFY(outcome.message().isEmpty());
        QVERIFY(QFile::exists(keep));
        QVERIFY(!QFile::exists(group.files[0]));
        QVERIFY(!QFile::exists(group.files[2]));

        QCOMPARE(finder.groups().size(), 1);
        // Only the "other" pair is left, freeing MiB.
        QCOMPARE(finder.totalReclaimable(), MiB);

        const auto &entries = CleanupHistoryStore::shared().entries();
        QCOMPARE(entries.size(), 1);
        const auto &e = entries.first();
        QCOMPARE(toString(e.kind), QStringLiteral("bigFileTrash"));
        QCOMPARE(toString(e.status), QStringLiteral("active"));
        // The summary names the base name of the group's first file, which here is not the kept
        // file.
        QCOMPARE(e.summary, QStringLiteral("Trashed 2 duplicates of ") + group.files[0].section('/', -1));
        QCOMPARE(e.bytesReclaimed, 4 * MiB);
        QCOMPARE(e.items.size(), 2);
        // Items follow group order with the kept file skipped: files[0] and then files[2].
        QCOMPARE(e.items[0].originalPath, group.files[0]);
        QCOMPARE(e.items[1].originalPath, group.files[2]);
        for (const auto &item : e.items) {
            // Each item records where in the Trash it now lies, and that file must exist.
            QVERIFY(item.trashedPath && item.trashedPath->startsWith(env.trashFiles()));
            QVERIFY(QFile::exists(*item.trashedPath));
            QCOMPARE(item.bytes, 2 * MiB);
        }

        // One trashed copy: singular summary.
        const DuplicateGroup pair = finder.groups()[0];
        // Keeping other-1 trashes other-2: one item, and the singular wording below.
        QVERIFY(!finder.trashOthers(pair.files[0], pair).refused());
        QCOMPARE(CleanupHistoryStore::shared().entries().first().summary,
                 QStringLiteral("Trashed 1 duplicate of other-1"));
        // A group reduced to one file is dropped, taking the total down to 0.
        QVERIFY(finder.groups().isEmpty());
        QCOMPARE(finder.totalReclaimable(), 0);
    }

    // What an earlier removal cut short left staged beside a duplicate goes to the
    // Trash with it and is logged in the same entry, so it can be found and restored.
    void leftoversBesideADuplicateAreLogged()
    {
        TestEnv env;
        const QString d = env.inHome(QStringLiteral("Documents"));
        writeFile(d + "/a.pdf", MiB, 'r');
        writeFile(d + "/b.pdf", MiB, 'r');
        DuplicateFinder finder;
        scanRoots(finder, {d});
        QCOMPARE(finder.groups().size(), 1);
        const DuplicateGroup group = finder.groups()[0];
        // A 12288-byte leftover of 'l' bytes is staged beside the duplicate after the scan, so the
        // scan never saw it.
        const QString staged = TestEnv::stageLeftover(d, QStringLiteral("notes.txt"), 12288);
        // The leftover is counted by the space it takes on disk as measured by
        // walker::allocatedSize, not by its 12288 bytes of content.
        const qint64 leftoverBytes = walker::allocatedSize(staged);

        QCOMPARE(finder.trashOthers(group.files[0], group).trashedCount, 1);
        // Hidden and system entries are listed too, so any staged leftover still in the folder
        // would show up here.
        QCOMPARE(QDir(d).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden | QDir::System),
                 QStringList{QStringLiteral("a.pdf")});
        const auto &e = CleanupHistoryStore::shared().entries().first();
        QCOMPARE(e.summary, QStringLiteral("Trashed 1 duplicate of a.pdf"));
        // bytesReclaimed adds the duplicate's MiB to the leftover's allocated size.
        QCOMPARE(e.bytesReclaimed, MiB + leftoverBytes);
        QCOMPARE(e.items.size(), 2);
        QCOMPARE(e.items[0].originalPath, group.files[1]);
        QCOMPARE(e.items[1].originalPath, d + QStringLiteral("/notes.txt"));
        QCOMPARE(e.items[1].bytes, leftoverBytes);
        QVERIFY(e.items[1].trashedPath);
        QCOMPARE(TestEnv::contentOf(*e.items[1].trashedPath), QByteArray(12288, 'l'));
        // The history brings it back under its own name.
        QCOMPARE(CleanupHistoryStore::shared().restore(e.id), (CleanupHistoryStore::RestoreCounts{2, 0}));
        QCOMPARE(TestEnv::contentOf(d + QStringLiteral("/notes.txt")), QByteArray(12288, 'l'));
    }

    // Each row changes the kept file after the scan and names the refusal expected.
    void trashOthersRefuses_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<int>("refusal");
        QTest::newRow("kept file not in the group") << "outsider" << int(DuplicateTrashOutcome::Refusal::keptNotInGroup);
        QTest::newRow("kept file gone") << "remove" << int(DuplicateTrashOutcome::Refusal::keptMissing);
        // Even a link to b, an identical copy, is not accepted as the file to keep and counts as
        // missing.
        QTest::newRow("kept file replaced by a link") << "link" << int(DuplicateTrashOutcome::Refusal::keptMissing);
        // Growing the file to MiB + 1 changes its size from what was hashed.
        QTest::newRow("kept file changed") << "grow" << int(DuplicateTrashOutcome::Refusal::keptChanged);
    }
    void trashOthersRefuses()
    {
        QFETCH(QString, change);
        QFETCH(int, refusal);
        TestEnv env;
        const QString d = env.inHome(QStringLiteral("Downloads"));
        writeFile(d + "/a", MiB, 'a');
        writeFile(d + "/b", MiB, 'a');
        DuplicateFinder finder;
        scanRoots(finder, {d});
        // value(0) gives a default group if the scan found none, so the slot reaches its checks
        // instead of crashing.
        const DuplicateGroup group = finder.groups().value(0);
        QString keep = d + "/a";
        if (change == "outsider")
            keep = d + "/elsewhere";
        else if (change == "remove")
            QVERIFY(QFile::remove(keep));
        else if (change == "link") {
            QVERIFY(QFile::remove(keep));
            QVERIFY(TestEnv::makeSymlink(d + "/b", keep));
        } else if (change == "grow")
            writeFile(keep, MiB + 1, 'a');

        // A refusal leaves everything untouched: b stays, the group stays listed, nothing is
        // logged, and a message explains why.
        const auto outcome = finder.trashOthers(keep, group);
        QCOMPARE(int(outcome.refusal), refusal);
        QVERIFY(!outcome.message().isEmpty());
        QCOMPARE(outcome.trashedCount, 0);
        QVERIFY(QFile::exists(d + "/b"));
        QCOMPARE(finder.groups().size(), 1);
        QCOMPARE(CleanupHistoryStore::shared().entries().size(), 0);
    }

    // Each other copy is checked again on its own. Only d is still as it was hashed, so it alone
    // is trashed.
    void trashOthersRechecksEachFile()
    {
        TestEnv env;
        const QString d = env.inHome(QStringLiteral("Downloads"));
        for (const char *n : {"a", "b", "c", "d"})
            writeFile(d + "/" + n, MiB, 'a');
        DuplicateFinder finder;
        scanRoots(finder, {d});
        DuplicateGroup group = finder.groups().value(0);
        QCOMPARE(group.copies(), 4);
        writeFile(d + "/b", MiB + 10, 'a'); // changed since the scan
        QVERIFY(QFile::remove(d + "/c"));  // gone since the scan

        const auto outcome = finder.trashOthers(d + "/a", group);
        QCOMPARE(outcome.trashedCount, 1);
        // Skipped files are reported in group order: b because it changed, c because it is gone.
        QCOMPARE(outcome.skippedFiles, (QStringList{d + "/b", d + "/c"}));
        QVERIFY(QFile::exists(d + "/b"));
        QVERIFY(!QFile::exists(d + "/d"));
        // The group is dropped even though b still exists. Skipped files leave the group, unlike
        // the failed moves in failedMovesStayInTheGroup.
        QVERIFY(finder.groups().isEmpty());
    }

    // Between the scan and the trashing files change; each file is compared with the
    // state it was hashed in, hashed again when that differs, and left in place
    // (reported) unless it still holds the group's content.
    void trashOthersRechecksAgainstWhatWasHashed_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<int>("refusal");
        QTest::addColumn<QStringList>("trashed");
        QTest::addColumn<QStringList>("skipped");
        using R = DuplicateTrashOutcome::Refusal;
        // "rewrite copy" gives new bytes that are identical to the old ones, so a rehash still
        // matches. "swap folder" leaves sub/b leading to the unique file, which has to be skipped.
        QTest::newRow("nothing changed") << "none" << int(R::none) << QStringList{"c", "sub/b"} << QStringList{};
        QTest::newRow("copy edited, same size") << "edit copy" << int(R::none) << QStringList{"c"}
                                                << QStringList{"sub/b"};
        QTest::newRow("copy rewritten with the same bytes") << "rewrite copy" << int(R::none)
                                                            << QStringList{"c", "sub/b"} << QStringList{};
        QTest::newRow("copy's folder swapped for a link") << "swap folder" << int(R::none) << QStringList{"c"}
                                                          << QStringList{"sub/b"};
        // Editing the kept file refuses the whole act: nothing is trashed and nothing is skipped.
        QTest::newRow("kept file edited, same size") << "edit kept" << int(R::keptChanged) << QStringList{}
                                                     << QStringList{};
        // Rewriting the kept file with the same bytes is accepted, because its content still
        // matches the group.
        QTest::newRow("kept file rewritten with the same bytes") << "rewrite kept" << int(R::none)
                                                                 << QStringList{"c", "sub/b"} << QStringList{};
    }
    void trashOthersRechecksAgainstWhatWasHashed()
    {
        QFETCH(QString, change);
        QFETCH(int, refusal);
        QFETCH(QStringList, trashed);
        QFETCH(QStringList, skipped);
        TestEnv env;
        const QString d = env.inHome(QStringLiteral("Downloads"));
        for (const char *n : {"a", "sub/b", "c"})
            writeFile(d + "/" + n, MiB, 'a');
        DuplicateFinder finder;
        scanRoots(finder, {d});
        const DuplicateGroup group = finder.groups().value(0);
        QCOMPARE(group.copies(), 3);

        // A file that differs from the others in one byte: unique content.
        const QString unique = env.inHome(QStringLiteral("elsewhere/b"));
        // The unique file is patched at byte 10, so it has the right size but not the group's
        // content.
        writeFile(unique, MiB, 'a', 10);
        if (change == "edit copy")
            writeFile(d + "/sub/b", MiB, 'a', 10);
        else if (change == "rewrite copy")
            writeFile(d + "/sub/b", MiB, 'a');
        else if (change == "swap folder") {
            // The real sub folder is moved aside, not deleted, before the link to the unique
            // file's folder takes its name.
            QVERIFY(QDir().rename(d + "/sub", d + "/sub.old"));
            QVERIFY(TestEnv::makeSymlink(QFileInfo(unique).path(), d + "/sub"));
        } else if (change == "edit kept")
            writeFile(d + "/a", MiB, 'a', 10);
        else if (change == "rewrite kept")
            writeFile(d + "/a", MiB, 'a');

        const auto outcome = finder.trashOthers(d + "/a", group);
        QCOMPARE(int(outcome.refusal), refusal);
        QStringList trashedNames;
        const auto &entries = CleanupHistoryStore::shared().entries();
        if (!entries.isEmpty()) {
            // Trashed names are read from the first history entry; when nothing was logged the
            // list stays empty.
            for (const auto &item : entries.first().items)
                trashedNames << item.originalPath.mid(d.size() + 1);
        }
        QCOMPARE(trashedNames, trashed);
        QStringList skippedNames;
        for (const QString &f : outcome.skippedFiles)
            skippedNames << f.mid(d.size() + 1);
        QCOMPARE(skippedNames, skipped);
        // The message is empty only when nothing was skipped and nothing was refused.
        QCOMPARE(outcome.message().isEmpty(), skipped.isEmpty() && refusal == int(DuplicateTrashOutcome::Refusal::none));
        // Unique content never goes, and the kept file always stays.
        QVERIFY(QFile::exists(unique));
        QVERIFY(QFile::exists(d + "/a"));
        for (const QString &name : skipped)
            QVERIFY(QFile::exists(d + "/" + name));
    }

    // A file still in the state it was hashed in is trusted without reading it again;
    // one whose stamp differs must hash to the group's digest. (A digest that matches
    // nothing shows which of the two happened.)
    void aMatchingStampSparesTheRehash()
    {
        TestEnv env;
        const QString d = env.inHome(QStringLiteral("Documents"));
        for (const char *n : {"a", "b", "c"})
            writeFile(d + "/" + n, MiB, 'a');
        // Reads a file's stamp without following a link. A default FileStamp comes back if that
        // fails.
        const auto stampOf = [](const QString &path) {
            const platform::fs::UniqueFd fd = platform::fs::openNoFollow(path, O_RDONLY);
            return platform::fs::stampOf(fd.get()).value_or(platform::fs::FileStamp{});
        };
        platform::fs::FileStamp stale = stampOf(d + "/c");
        // c's stamp is made stale by one nanosecond of change time, so c alone must be hashed
        // again.
        stale.changeNanoseconds += 1;
        // The digest of 32 'x' bytes matches no real file. Any file that is rehashed therefore
        // fails the check, while a file with a matching stamp passes unread.
        const DuplicateGroup group = DuplicateGroup::make(
            QUuid::createUuid(), MiB, {raw(d + "/a"), raw(d + "/b"), raw(d + "/c")}, QByteArray(32, 'x'),
            {{raw(d + "/a"), stampOf(d + "/a")}, {raw(d + "/b"), stampOf(d + "/b")}, {raw(d + "/c"), stale}});
        DuplicateFinder finder;
        const auto outcome = finder.trashOthers(d + "/a", group);
        // b, whose stamp matched, was trusted and trashed. c was rehashed against the fake digest
        // and skipped.
        QCOMPARE(outcome.trashedCount, 1);
        QVERIFY(!QFile::exists(d + "/b"));
        QCOMPARE(outcome.skippedFiles, QStringList{d + "/c"});
        QVERIFY(QFile::exists(d + "/c"));
    }

    // A group that names the kept file twice (a linked folder, a bind mount) must
    // not lose it.
    void sameFileUnderAnotherPathIsNotTrashed()
    {
        TestEnv env;
        const QString d = env.inHome(QStringLiteral("Documents"));
        writeFile(d + "/only.bin", MiB, 'o');
        const QString alias = env.inHome(QStringLiteral("Desktop"));
        QVERIFY(TestEnv::makeSymlink(d, alias));
        DuplicateFinder finder;
        // The hex digest is turned back into 32 raw bytes, the form DuplicateGroup::make takes.
        const QByteArray digest = QByteArray::fromHex(DuplicateFinder::sha256(d + "/only.bin").value_or(QString()).toLatin1());
        // Both entries are the same file on disk, one reached through the Desktop link.
        const DuplicateGroup group =
            DuplicateGroup::make(QUuid::createUuid(), MiB, {raw(d + "/only.bin"), raw(alias + "/only.bin")}, digest);
        const auto outcome = finder.trashOthers(d + "/only.bin", group);
        QCOMPARE(outcome.trashedCount, 0);
        // The alias path is skipped, not trashed, so the only copy stays and nothing is logged.
        QCOMPARE(outcome.skippedFiles, QStringList{alias + "/only.bin"});
        QVERIFY(QFile::exists(d + "/only.bin"));
        QCOMPARE(CleanupHistoryStore::shared().entries().size(), 0);
    }

    // A copy's folder swapped for a link to a private folder after the copy was
    // checked: the private folder's file of the same name (the only copy of its
    // content) stays, and the history names nothing that was not trashed.
    void keepOneNeverTrashesThroughASwappedFolder_data()
    {
        // false swaps the folder inside the test's trash function, just before the real move; true
        // has LinkSwap make the swap at the move itself.
        QTest::addColumn<bool>("atTheAct"); // else between the check and the call
        QTest::newRow("swapped after the check") << false;
        QTest::newRow("swapped at the act") << true;
    }
    void keepOneNeverTrashesThroughASwappedFolder()
    {
        QFETCH(bool, atTheAct);
        TestEnv env;
        const QString keep = env.inHome(QStringLiteral("Documents/x.bin"));
        const QString copies = env.inHome(QStringLiteral("Downloads/copies"));
        const QString privateFolder = env.inHome(QStringLiteral("Private"));
        writeFile(keep, MiB, 'a');
        writeFile(copies + "/x.bin", MiB, 'a');
        writeFile(privateFolder + "/x.bin", MiB, 'z');
        DuplicateFinder finder;
        scanRoots(finder, {env.inHome(QStringLiteral("Documents")), env.inHome(QStringLiteral("Downloads"))});
        QCOMPARE(finder.groups().size(), 1);
        const DuplicateGroup group = finder.groups()[0];
        // Snapshot of the private folder, so the test can show afterwards that none of its files
        // was touched.
        const auto before = TestEnv::snapshot(privateFolder);
        // Moves copies to copies-aside and puts a link to Private at its old name, at the point
        // chosen by the row.
        LinkSwap swap(copies, copies + QStringLiteral("-aside"), privateFolder,
                      atTheAct ? LinkSwap::When::atTheAct : LinkSwap::When::onCall);
        // Between the check of the copy and the call that trashes it.
        finder.setTrashFunctionForTesting([&swap, atTheAct](const QByteArray &path, platform::fs::Identity checked) {
            if (!atTheAct)
                swap.swap();
            return platform::trash::moveToTrash(path, checked);
        });
        const auto outcome = finder.trashOthers(keep, group);

        QVERIFY(swap.done());
        // In both rows the private folder ends exactly as it started.
        QCOMPARE(TestEnv::snapshot(privateFolder), before);
        QVERIFY(QFile::exists(keep));
        const auto &entries = CleanupHistoryStore::shared().entries();
        if (!atTheAct) {
            // Swapped before the call: the move refuses, nothing is logged, and the checked copy
            // stays in the aside folder.
            QCOMPARE(outcome.trashedCount, 0);
            QVERIFY(entries.isEmpty());
            QVERIFY(QFile::exists(copies + QStringLiteral("-aside/x.bin")));
            return;
        }
        // The copy that was checked went, and the history says where it now lies.
        QCOMPARE(outcome.trashedCount, 1);
        QVERIFY(!QFile::exists(copies + QStringLiteral("-aside/x.bin")));
        QCOMPARE(entries.size(), 1);
        const auto item = entries.first().items.first();
        QVERIFY(item.trashedPath);
        QFile trashed(*item.trashedPath);
        QVERIFY(trashed.open(QIODevice::ReadOnly));
        // The trashed file starts with 'a', so it is the copy and not the private 'z' file.
        QCOMPARE(trashed.read(1), QByteArray("a"));
    }

    void failedMovesStayInTheGroup()
    {
        TestEnv env;
        const QString d = env.inHome(QStringLiteral("Pictures"));
        for (const char *n : {"a", "b", "c"})
            writeFile(d + "/" + n, MiB, 'p');
        DuplicateFinder finder;
        scanRoots(finder, {d});
        const DuplicateGroup group = finder.groups().value(0);
        // The move of b alone is made to fail, while the other moves go through the real trash
        // call.
        finder.setTrashFunctionForTesting([](const QByteArray &path, platform::fs::Identity checked) {
            if (path.endsWith("/b"))
                return platform::trash::Outcome{false, {}, QStringLiteral("refused")};
            return platform::trash::moveToTrash(path, checked);
        });
        const auto outcome = finder.trashOthers(d + "/a", group);
        QCOMPARE(outcome.trashedCount, 1);
        // A failed move is listed apart from skipped files and yields a message.
        QCOMPARE(outcome.failedFiles, QStringList{d + "/b"});
        QVERIFY(!outcome.message().isEmpty());
        QCOMPARE(finder.groups().size(), 1);
        QCOMPARE(finder.groups()[0].id, group.id);
        // b stays in the group with the kept a, and the group keeps its id. Its reclaimable size
        // is MiB.
        QCOMPARE(finder.groups()[0].files, (QStringList{d + "/a", d + "/b"}));
        QCOMPARE(finder.totalReclaimable(), MiB);
        QCOMPARE(CleanupHistoryStore::shared().entries().size(), 1);
        // Only c was moved, so the entry holds one item.
        QCOMPARE(CleanupHistoryStore::shared().entries().first().items.size(), 1);

        // Every move failing: nothing is logged, the group stays.
        finder.setTrashFunctionForTesting(
            [](const QByteArray &, platform::fs::Identity) { return platform::trash::Outcome{false, {}, QStringLiteral("refused")}; });
        const DuplicateGroup left = finder.groups()[0];
        const auto none = finder.trashOthers(d + "/a", left);
        QCOMPARE(none.trashedCount, 0);
        QCOMPARE(CleanupHistoryStore::shared().entries().size(), 1);
        // With every move failing, no entry is added and the group is left exactly as it was.
        QCOMPARE(finder.groups().value(0), left);
    }

    // The background form does what the direct one does, off the calling thread:
    // work and outcome are published per group, a second start of the same group is
    // refused, and a group no longer listed is left alone.
    void trashOthersInTheBackground()
    {
        TestEnv env;
        const QString d = env.inHome(QStringLiteral("Movies"));
        for (const char *n : {"a", "b", "c"})
            writeFile(d + "/" + n, MiB, 'v');
        writeFile(d + "/x", 3 * MiB, 'w');
        writeFile(d + "/y", 3 * MiB, 'w');
        DuplicateFinder finder;
        scanRoots(finder, {d});
        QCOMPARE(finder.groups().size(), 2);
        // groups()[1] is the triple: it frees 2 MiB, which comes after the x/y pair's 3 MiB.
        const DuplicateGroup group = finder.groups()[1]; // a, b, c: 2 MiB to gain, after x and y's 3
        QCOMPARE(group.copies(), 3);
        const QString key = DuplicateFinder::keyOf(group);
        QSignalSpy working(&finder, &DuplicateFinder::isWorkingChanged);

        // Holding the pool keeps the background moves from running until hold is reset.
        auto hold = std::make_unique<PoolHold>(workPool()); // the moves wait until released
        auto running = finder.trashOthersInBackground(raw(d + "/b"), group);
        QVERIFY(finder.isWorking());
        QVERIFY(finder.actionStatus()->isWorking(key));
        // Nothing has moved yet while the pool is held.
        QVERIFY(QFile::exists(d + "/a") && QFile::exists(d + "/c"));
        // Asked again while at work: refused at once, nothing more moves.
        auto again = finder.trashOthersInBackground(raw(d + "/a"), group);
        // The second call for the same group is ready at once, which shows it was refused without
        // queueing work.
        QVERIFY(again.isReady());
        hold.reset();
        const DuplicateTrashOutcome outcome = QCoro::waitFor(std::move(running));
        QCOMPARE(outcome.trashedCount, 2);
        QVERIFY(!finder.isWorking());
        // isWorkingChanged fires twice: on when the work starts and off when it ends.
        QCOMPARE(working.count(), 2);
        QVERIFY(QFile::exists(d + "/b") && !QFile::exists(d + "/a") && !QFile::exists(d + "/c"));
        // The recorded result is an empty message with success set.
        QCOMPARE(finder.actionStatus()->result(key).value_or(RowActionStatus::Result{}), (RowActionStatus::Result{QString(), true}));
        QCOMPARE(finder.groups().size(), 1);
        QCOMPARE(finder.totalReclaimable(), 3 * MiB);
        QCOMPARE(CleanupHistoryStore::shared().entries().size(), 1);
        // The summary names "a", the group's first file, even though b was kept.
        QCOMPARE(CleanupHistoryStore::shared().entries().first().summary, QStringLiteral("Trashed 2 duplicates of a"));

        // A refusal is the outcome's message, and a failure.
        const DuplicateGroup pair = finder.groups()[0];
        QFile::remove(d + "/x");
        // x is gone, so the kept file is missing and the keep is refused on the pool.
        finder.startTrashOthers(raw(d + "/x"), DuplicateFinder::keyOf(pair));
        QTRY_VERIFY(!finder.isWorking());
        // The refusal message becomes the row's result, marked as a failure.
        QCOMPARE(finder.actionStatus()->result(DuplicateFinder::keyOf(pair)).value_or(RowActionStatus::Result{}),
                 (RowActionStatus::Result{QStringLiteral("The file to keep is no longer there. Nothing was moved."), false}));
        QVERIFY(QFile::exists(d + "/y"));
        QCOMPARE(finder.groups().size(), 1);

        // A key no group has: nothing starts.
        finder.startTrashOthers(raw(d + "/y"), QUuid::createUuid().toString(QUuid::WithoutBraces));
        QVERIFY(!finder.isWorking());
        QVERIFY(QFile::exists(d + "/y"));
    }

    // A finder dropped while its background keep runs is never resumed into.
    void finderGoneWhileKeeping()
    {
        TestEnv env;
        const QString d = env.inHome(QStringLiteral("Movies"));
        writeFile(d + "/a", MiB, 'v');
        writeFile(d + "/b", MiB, 'v');
        auto *finder = new DuplicateFinder;
        scanRoots(*finder, {d});
        {
            // The hold keeps the move from running until after the finder is deleted at the end of
            // this block.
            PoolHold hold(workPool());
            finder->startTrashOthers(raw(d + "/a"), DuplicateFinder::keyOf(finder->groups().value(0)));
            QVERIFY(finder->isWorking());
            delete finder;
        }
        // The held work may now run with its finder gone. The slot passes if nothing crashes and
        // the kept file is still there.
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
        QVERIFY(QFile::exists(d + "/a"));
    }

    void staleGroupLeavesListUnchanged()
    {
        TestEnv env;
        const QString d = env.inHome(QStringLiteral("Music"));
        writeFile(d + "/a", MiB, 'm');
        writeFile(d + "/b", MiB, 'm');
        writeFile(d + "/c", 2 * MiB, 'n');
        writeFile(d + "/e", 2 * MiB, 'n');
        DuplicateFinder finder;
        scanRoots(finder, {d});
        // value(1) is the a/b pair, since c/e frees 2 MiB against its 1 MiB.
        DuplicateGroup stale = finder.groups().value(1);
        // A new id makes the group match nothing listed.
        stale.id = QUuid::createUuid(); // as if from an earlier scan
        // The files are still trashed (b), but the listed groups and the 3 MiB total stay as they
        // were.
        QCOMPARE(finder.trashOthers(d + "/a", stale).trashedCount, 1);
        QCOMPARE(finder.groups().size(), 2);
        QCOMPARE(finder.totalReclaimable(), 3 * MiB);
    }

    void modelFollowsGroups()
    {
        TestEnv env;
        const QString d = env.inHome(QStringLiteral("Music"));
        writeFile(d + "/song.mp3", MiB, 's');
        writeFile(d + "/song copy.mp3", MiB, 's');
        DuplicateFinder finder;
        scanRoots(finder, {d});
        auto *model = finder.groupModel();
        QCOMPARE(model->rowCount(), 1);
        const QModelIndex i = model->index(0);
        QCOMPARE(model->data(i, DuplicateGroupModel::CopiesRole).toInt(), 2);
        QCOMPARE(model->data(i, DuplicateGroupModel::ReclaimableRole).toLongLong(), MiB);
        // "song copy.mp3" sorts first because a space comes before '.', so it is the group's first
        // name.
        QCOMPARE(model->data(i, DuplicateGroupModel::FirstNameRole).toString(), QStringLiteral("song copy.mp3"));
        const auto group = model->data(i, DuplicateGroupModel::GroupRole).value<DuplicateGroup>();
        QCOMPARE(group, finder.groups()[0]);
        QSignalSpy removed(model, &QAbstractItemModel::rowsRemoved);
        finder.trashOthers(group.files[0], group);
        // Emptying the group removes its row once, through rowsRemoved.
        QCOMPARE(removed.count(), 1);
        QCOMPARE(model->rowCount(), 0);
    }
};

// Runs the slots under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TestDuplicateFinder)
#include "tst_duplicatefinder.moc"
