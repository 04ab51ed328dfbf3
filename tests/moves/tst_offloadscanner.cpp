/*
 * Tests the offload scanner: when a folder counts as a candidate by allocated size and by the date
 * of its newest file, which folders are found under a home folder and in what order, how a
 * backup's device name is read from its Info.plist, that a second scan started during a first one
 * is ignored, and how the candidate model follows the list. initTestCase builds a pool of sixteen
 * preallocated, old-dated 64 MiB files. bigFolder hard-links that pool into each folder it makes.
 * init skips every test that needs the pool when the pool could not be built exactly.
 */
#include "MovesTestSupport.h"

#include "core/FileWalker.h"
#include "moves/OffloadScanner.h"

#include <QAbstractItemModelTester>
#include <QCoro/QCoroTask>
#include <QSignalSpy>
#include <plist/plist.h>

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace {

// 2^30 bytes; sixteen pieces of 64 MiB add up to exactly this.
constexpr qint64 GiB = qint64(1) << 30;
constexpr qint64 piece = 64 * 1024 * 1024;
// Whole seconds only, so the times the scanner reports compare exactly with toSecsSinceEpoch.
const QDateTime reference = QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch(), Qt::UTC);
// A date exactly the scanner's minimum age before the reference; the first boundary row expects
// this to still qualify.
const qint64 oldEnough = reference.toSecsSinceEpoch() - OffloadScanner::minimumAgeSeconds;

// posix_fallocate reserves real blocks, so the allocated size equals `size`, unlike a sparse
// resize; returns false if the open or the allocation fails.
bool allocate(const QString &path, qint64 size)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    const int fd = ::open(QFile::encodeName(path).constData(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
    if (fd < 0)
        return false;
    const bool ok = ::posix_fallocate(fd, 0, size) == 0;
    ::close(fd);
    return ok;
}

// A failure shows up as a wrong size in the test that asked for it.
void hardLink(const QString &existing, const QString &path)
{
    if (::link(QFile::encodeName(existing).constData(), QFile::encodeName(path).constData()) != 0)
        qWarning("could not link %s", qPrintable(path));
}

// Sets access and modification times alike; AT_SYMLINK_NOFOLLOW dates a link itself rather than
// its target.
void setTime(const QString &path, qint64 seconds)
{
    const struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
    QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW), 0);
}

// Each value is handed to the dict and freed with it by plist_free; `binary` picks between the
// binary and XML forms, so both are exercised.
void writePlist(const QString &path, const QList<QPair<QByteArray, plist_t>> &values, bool binary)
{
    plist_t dict = plist_new_dict();
    for (const auto &[key, value] : values)
        plist_dict_set_item(dict, key.constData(), value);
    char *out = nullptr;
    uint32_t len = 0;
    if (binary)
        plist_to_bin(dict, &out, &len);
    else
        plist_to_xml(dict, &out, &len);
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(out, len);
    std::free(out);
    plist_free(dict);
}

} // namespace

// Folders of a full gibibyte are made of hard links to one pool of preallocated
// files: each counts its blocks, none costs more disk.
class TestOffloadScanner : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestEnv> env;
    // Filled by initTestCase and left empty or partial when the pool cannot be built.
    QStringList pool; // 16 files of 64 MiB, old

    // A folder of exactly 1 GiB of allocated files, `less` bytes short.
    QString bigFolder(const QString &path, qint64 less = 0)
    {
        QDir().mkpath(path);
        for (int i = 0; i < pool.size(); ++i) {
            const QString link = path + QStringLiteral("/part%1").arg(i);
            // Only part0 is replaced, by a fresh file `less` bytes short: less = 4096 gives 1 GiB
            // − 4096 allocated.
            if (i == 0 && less > 0) {
                allocate(link, piece - less);
                setTime(link, oldEnough);
            } else {
                // A hard link shares the pool file's inode, so it keeps that file's old date and
                // block count.
                hardLink(pool.at(i), link);
            }
        }
        return path;
    }

    // Adds an old file of `bytes` allocated bytes to `folder`.
    void extra(const QString &folder, qint64 bytes)
    {
        QVERIFY(allocate(folder + QStringLiteral("/extra"), bytes));
        setTime(folder + QStringLiteral("/extra"), oldEnough);
    }

    // Stays false on tmpfs, after a failed allocation, or when the pool does not measure exactly 1
    // GiB.
    bool poolReady = false;

private slots:
    void init()
    {
        const QByteArray test = QTest::currentTestFunction();
        // These two tests never touch the pool, so they run whatever the file system.
        if (!poolReady && test != "backupNames" && test != "aSecondScanWhileOneRunsChangesNothing")
            QSKIP("needs a file system that preallocates exactly (not a memory file system)");
    }

    void initTestCase()
    {
        env = std::make_unique<TestEnv>();
        struct statfs sf;
        if (::statfs(QFile::encodeName(env->root()).constData(), &sf) == 0 && sf.f_type == TMPFS_MAGIC)
            return; // a gibibyte of memory is not spent on this
        for (int i = 0; i < 16; ++i) {
            const QString p = env->root() + QStringLiteral("/pool/%1").arg(i);
            // An early return leaves poolReady false, which skips the pool tests.
            if (!allocate(p, piece))
                return;
            setTime(p, oldEnough);
            pool << p;
        }
        // A file system that rounds, compresses or shares blocks would report another total here.
        poolReady = walker::allocatedSize(env->root() + QStringLiteral("/pool")) == GiB;
    }

    void cleanupTestCase() { env.reset(); }

    void sizeAndAgeBoundaries_data()
    {
        QTest::addColumn<qint64>("less");
        // Seconds added to the date of an extra file, making the folder that much more recent than
        // oldEnough.
        QTest::addColumn<qint64>("newer");
        QTest::addColumn<bool>("candidate");
        QTest::newRow("exactly 1 GiB, exactly 180 days") << qint64(0) << qint64(0) << true;
        QTest::newRow("a block short") << qint64(4096) << qint64(0) << false;
        QTest::newRow("one second too recent") << qint64(0) << qint64(1) << false;
        QTest::newRow("changed 179 days ago") << qint64(0) << qint64(86400) << false;
    }

    void sizeAndAgeBoundaries()
    {
        QFETCH(qint64, less);
        QFETCH(qint64, newer);
        QFETCH(bool, candidate);
        // The data tag names the folder, so each row works in its own folder.
        const QString folder = bigFolder(env->root() + QStringLiteral("/b/") + QTest::currentDataTag(), less);
        if (newer) {
            // One byte only, so the row is decided by its date; "changed 179 days ago" adds 86400
            // seconds.
            TestEnv::makeFile(folder + QStringLiteral("/touched"), 1);
            setTime(folder + QStringLiteral("/touched"), oldEnough + newer);
        }
        const auto c = OffloadScanner::evaluate(folder, QStringLiteral("Documents"), QStringLiteral("X"), reference);
        QCOMPARE(c.has_value(), candidate);
        if (c) {
            // The 1-byte files of rejected rows never reach this, so the size is exactly the
            // pool's.
            QCOMPARE(c->bytes, GiB);
            QCOMPARE(c->lastUsed->toSecsSinceEpoch(), oldEnough);
            QCOMPARE(c->id(), folder);
        }
    }

    void folderDatesAndEmptyFoldersDoNotCount()
    {
        const QString folder = bigFolder(env->root() + QStringLiteral("/dates"));
        TestEnv::makeDir(folder + QStringLiteral("/new empty sub-folder")); // the folder's own date moves
        QVERIFY(OffloadScanner::evaluate(folder, {}, {}, reference));
        // Hidden files inside count towards the date.
        TestEnv::makeFile(folder + QStringLiteral("/.recent"), 1);
        // Ten seconds before the reference, far inside the minimum age.
        setTime(folder + QStringLiteral("/.recent"), reference.toSecsSinceEpoch() - 10);
        QVERIFY(!OffloadScanner::evaluate(folder, {}, {}, reference));

        const QString onlyFolders = env->root() + QStringLiteral("/onlyFolders/a/b");
        TestEnv::makeDir(onlyFolders);
        // Only folders and no files: the result is no candidate.
        QVERIFY(!OffloadScanner::evaluate(env->root() + QStringLiteral("/onlyFolders"), {}, {}, reference));
    }

    void findsFoldersInThePlaces()
    {
        const QString home = env->root() + QStringLiteral("/home");
        // Expected outcome: the hidden folder, the alias, the photo library, the lone download,
        // and Music/Recent with its fresh file are all left out.
        bigFolder(home + QStringLiteral("/Documents/Old Project"));
        bigFolder(home + QStringLiteral("/Documents/.Hidden"));
        QVERIFY(TestEnv::makeSymlink(home + QStringLiteral("/Documents/Old Project"), home + QStringLiteral("/Movies/Alias")));
        bigFolder(home + QStringLiteral("/Pictures/Photos Library.photoslibrary"));
        TestEnv::makeDir(home + QStringLiteral("/Downloads"));
        hardLink(pool.first(), home + QStringLiteral("/Downloads/file.bin"));
        bigFolder(home + QStringLiteral("/Music/Recent"));
        TestEnv::makeFile(home + QStringLiteral("/Music/Recent/now"), 1);
        bigFolder(home + QStringLiteral("/Desktop/Larger"));
        extra(home + QStringLiteral("/Desktop/Larger"), 65536);
        bigFolder(home + QStringLiteral("/Library/Developer/Xcode/Archives/2023-01-01"));
        // A place is found whatever the case of its name, beside its usual spelling.
        bigFolder(home + QStringLiteral("/movies/Old Film"));

        const QString backups = home + QStringLiteral("/Library/Application Support/MobileSync/Backup/");
        struct Backup
        {
            QString folder;
            QList<QPair<QByteArray, plist_t>> values;
            bool binary;
            qint64 extraBytes; // sizes apart, so the order does not rest on the listing
        };
        // AAA uses its display name; BBB's display name is not a string, so its device name is
        // used; CCC and DDD fall back to the folder name.
        const QList<Backup> list = {
            {QStringLiteral("AAA"), {{"Display Name", plist_new_string("Sam's iPhone")}, {"Device Name", plist_new_string("iPhone")}}, false, 12288},
            {QStringLiteral("BBB"), {{"Display Name", plist_new_uint(7)}, {"Device Name", plist_new_string("iPad")}}, true, 8192},
            {QStringLiteral("CCC"), {{"Product Type", plist_new_string("iPhone14,2")}}, false, 4096},
            {QStringLiteral("DDD"), {}, false, 0},
        };
        for (const auto &b : list) {
            bigFolder(backups + b.folder);
            if (b.extraBytes)
                extra(backups + b.folder, b.extraBytes);
            // DDD gets no Info.plist at all.
            if (b.folder != QLatin1String("DDD")) {
                writePlist(backups + b.folder + QStringLiteral("/Info.plist"), b.values, b.binary);
                // Dated old, or the freshly written plist would make the backup too recent.
                setTime(backups + b.folder + QStringLiteral("/Info.plist"), oldEnough);
            }
        }

        const auto found = OffloadScanner::findCandidates(home, reference);
        QStringList seen;
        // Reduced to "category/name" so the order can be compared in one list.
        for (const auto &c : found)
            seen << c.category + QLatin1Char('/') + c.displayName;
        // Largest first; equal sizes keep the places' order.
        QCOMPARE(seen, (QStringList{
                           QStringLiteral("Desktop/Larger"),
                           QStringLiteral("iPhone backup/Sam's iPhone"),
                           QStringLiteral("iPhone backup/iPad"),
                           QStringLiteral("iPhone backup/CCC"),
                           QStringLiteral("Documents/Old Project"),
                           QStringLiteral("Movies/Old Film"),
                           QStringLiteral("iPhone backup/DDD"),
                           QStringLiteral("Xcode archives/Xcode Archives"),
                       }));
        // Desktop/Larger: 1073741824 + 65536 = 1073807360.
        QCOMPARE(found.first().bytes, GiB + 65536);
        // The extra 4096 assumes the small Info.plist occupies one 4096-byte block.
        QCOMPARE(found.at(1).bytes, GiB + 12288 + 4096); // the backup's Info.plist counts too
    }

    void backupNames()
    {
        const QString dir = env->root() + QStringLiteral("/names");
        // An empty display name comes back as an empty string, not as no value.
        writePlist(dir + QStringLiteral("/a/Info.plist"), {{"Display Name", plist_new_string("")}}, false);
        QCOMPARE(OffloadScanner::backupDeviceName(dir + QStringLiteral("/a")), QString(""));
        // Twenty bytes of 'z' do not parse as a plist, so there is no name.
        TestEnv::makeFile(dir + QStringLiteral("/b/Info.plist"), 20, 'z');
        QVERIFY(!OffloadScanner::backupDeviceName(dir + QStringLiteral("/b")));
        QVERIFY(!OffloadScanner::backupDeviceName(dir + QStringLiteral("/missing")));
    }

    void aSecondScanWhileOneRunsChangesNothing()
    {
        OffloadScanner scanner(env->root() + QStringLiteral("/empty home"));
        QVERIFY(!scanner.hasScanned());
        // Started but not awaited, so it is still running when the second scan is asked for.
        auto first = scanner.scan();
        QVERIFY(scanner.isScanning());
        // This one returns without touching state: still scanning, still not scanned.
        QCoro::waitFor(scanner.scan());
        QVERIFY(scanner.isScanning());
        QVERIFY(!scanner.hasScanned());
        QCoro::waitFor(std::move(first));
        QVERIFY(!scanner.isScanning());
        QVERIFY(scanner.hasScanned());
        QVERIFY(scanner.candidates().isEmpty());
    }

    // The screen's list: keyed by folder path; a folder the Moves tab drops leaves
    // only its own row.
    void candidateModelFollowsTheList()
    {
        OffloadScanner scanner(env->root() + QStringLiteral("/empty home"));
        GadgetListModel *model = scanner.candidateModel();
        // Checks the model's signals and rows for consistency on every change.
        QAbstractItemModelTester check(model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        const auto candidate = [](const QString &path, qint64 bytes) {
            // Fields in order: folder URL, bytes, last-used date, category, display name (last
            // path section).
            return OffloadCandidate{QUrl::fromLocalFile(path), bytes, reference, QStringLiteral("Movies"),
                                    path.section(QLatin1Char('/'), -1)};
        };
        const QList<OffloadCandidate> three = {candidate(QStringLiteral("/h/Movies/A"), 3 * GiB),
                                               candidate(QStringLiteral("/h/Movies/B"), 2 * GiB),
                                               candidate(QStringLiteral("/h/Movies/C"), GiB)};
        scanner.setCandidates(three);
        QCOMPARE(model->items<OffloadCandidate>(), three);
        // Rows are keyed by folder path.
        QCOMPARE(model->keyAt(1), QStringLiteral("/h/Movies/B"));
        QCOMPARE(model->index(0).data(model->roleNames().key("displayName")).toString(), QStringLiteral("A"));
        QSignalSpy removed(model, &QAbstractItemModel::rowsRemoved);

        scanner.setCandidates({three.at(0), three.at(2)});
        QCOMPARE(removed.count(), 1);
        // rowsRemoved passes parent, first and last; first == 1 means only B's row went.
        QCOMPARE(removed.first().at(1).toInt(), 1);
        QCOMPARE(model->items<OffloadCandidate>(), scanner.candidates());
    }
};

// Runs the tests under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TestOffloadScanner)
#include "tst_offloadscanner.moc"
