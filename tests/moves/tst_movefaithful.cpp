/*
 * Checks that moving a folder from the home folder to a drive's "Halvery Storage" and bringing it
 * back keeps names of any bytes, link targets, sparse holes, permission bits, times, extended
 * attributes and POSIX ACLs. Each slot builds a tree in a fresh TestEnv and snapshots it. It runs
 * FolderMover through move() and then SymlinkInventory through bringBack(), and compares the
 * result with the snapshot. FakeFileOperations.fail() makes chosen operations fail, so failed
 * moves can be checked to leave the original as it was, with no journal record or history entry
 * left behind. init and cleanup reset the shared CleanupHistoryStore so no test sees another's
 * entries.
 */
#include "FolderChain.h"
#include "MovesTestSupport.h"

#include "core/CleanupHistoryStore.h"
#include "core/FileWalker.h"
#include "moves/FolderMover.h"
#include "moves/MoveJournal.h"
#include "moves/SymlinkInventory.h"
#include "moves/TreeMirror.h"

#include <QCoro/QCoroTask>

#include <QRegularExpression>

#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>

using Op = FakeFileOperations::Op;

namespace {

// Paths go to bytes so that name parts which are not valid text, such as "caf\xe9", can be joined
// to them exactly.
QByteArray raw(const QString &path) { return QFile::encodeName(path); }


QByteArray attribute(const QByteArray &path, const char *name)
{
    char buf[4096];
    // lgetxattr reads the entry itself, not what a link points to; any failure, a missing
    // attribute or a value over 4096 bytes alike, gives an empty array.
    const ssize_t n = ::lgetxattr(path.constData(), name, buf, sizeof buf);
    return n < 0 ? QByteArray() : QByteArray(buf, n);
}

// Permission bits and modification time in nanoseconds, compared as a pair by the defaulted ==.
struct Meta
{
    mode_t mode;
    qint64 mtime;
    bool operator==(const Meta &) const = default;
};

Meta metaOf(const QByteArray &path)
{
    struct stat st;
    // A path that cannot be stat'ed reads as {0, 0}, which differs from any real entry's Meta.
    if (::lstat(path.constData(), &st) != 0)
        return {0, 0};
    // 07777 keeps the permission, setuid, setgid and sticky bits and drops the file type; a time
    // of 1000000000 s and 123456789 ns becomes 1000000000123456789.
    return {st.st_mode & 07777, qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

// A POSIX access ACL giving user 1234 read access, in the kernel's attribute form.
QByteArray accessAcl()
{
    // A 4-byte version header, then five 8-byte entries (2-byte tag, 2-byte permissions, 4-byte
    // id) in host byte order: 44 bytes in all; a named-user entry needs the mask entry as well.
    QByteArray acl;
    auto u32 = [&acl](quint32 v) { acl.append(reinterpret_cast<const char *>(&v), 4); };
    auto entry = [&](quint16 tag, quint16 perm, quint32 id) {
        acl.append(reinterpret_cast<const char *>(&tag), 2);
        acl.append(reinterpret_cast<const char *>(&perm), 2);
        u32(id);
    };
    u32(2);
    entry(0x01, 6, quint32(-1)); // owner rw
    entry(0x02, 4, 1234);        // user 1234 r
    entry(0x04, 4, quint32(-1)); // group r
    entry(0x10, 4, quint32(-1)); // mask r
    entry(0x20, 0, quint32(-1)); // others none
    return acl;
}

} // namespace

// What a move and a bring-back carry: every name whatever its bytes, link targets byte
// for byte, holes as holes, permission bits, times and attributes.
class TestMoveFaithful : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestEnv> env;
    // Set afresh by init() for each test.
    QString folder; // the drive's "Halvery Storage"

    // The last event of the returned list is the one the tests judge: done or failed.
    QList<MoveProgress> move(const QString &source, std::shared_ptr<FileOperations> ops = {})
    {
        return moveEvents(FolderMover(std::move(ops)), source, folder, true);
    }

    // Finds the inventory record for this original path and brings it back. As in any QTest
    // helper, a failed check here returns only from this function.
    static void bringBack(const QString &original, std::shared_ptr<FileOperations> ops = {})
    {
        SymlinkInventory inventory(std::move(ops));
        QCoro::waitFor(inventory.refresh());
        for (const SymlinkRecord &r : inventory.records()) {
            if (r.originalPath != original)
                continue;
            const auto error = QCoro::waitFor(inventory.bringBack(r));
            QVERIFY2(!error, error ? qPrintable(error->errorDescription()) : "");
            return;
        }
        QFAIL("no record of the move");
    }

private slots:
    void init()
    {
        // A fresh environment per test, so no tree, journal or drive folder carries over.
        env = std::make_unique<TestEnv>();
        CleanupHistoryStore::resetSharedForTesting();
        folder = env->root() + QStringLiteral("/Volumes/Backup/Halvery Storage");
        TestEnv::makeDir(folder);
    }

    void cleanup()
    {
        CleanupHistoryStore::resetSharedForTesting();
        env.reset();
    }

    void everyNameSurvivesTheRoundTrip_data()
    {
        QTest::addColumn<QString>("folderName");
        QTest::newRow("a plain folder name") << QStringLiteral("Project");
        // The hidden names made beside it must still fit.
        QTest::newRow("a folder name of 255 bytes") << QString(127, QChar(0xe9)) + QLatin1Char('x');
    }

    void everyNameSurvivesTheRoundTrip()
    {
        QFETCH(QString, folderName);
        const QString source = env->inHome(folderName);
        QCOMPARE(raw(folderName).size() <= 255, true);
        TestEnv::makeDir(source);
        const QByteArray s = raw(source);
        TestEnv::writeRaw(s + "/caf\xe9.txt", "latin-1 name");
        QCOMPARE(::mkdir((s + "/d\xf6sier").constData(), 0755), 0);
        TestEnv::writeRaw(s + "/d\xf6sier/\xff\xfe.bin", "not text at all");
        TestEnv::writeRaw(s + '/' + QByteArray(251, 'a') + ".txt", "ascii, 255 bytes");
        TestEnv::writeRaw(s + '/' + raw(QString(127, QChar(0xe9))) + 'x', "two-byte characters, 255 bytes");
        QCOMPARE(::symlink("caf\xe9.txt", (s + "/toLatin").constData()), 0);
        QCOMPARE(::symlink("\xc3\x28/nowhere", (s + "/dangling").constData()), 0);
        // Seven entries: four files, the directory, a link to the Latin-1 file and a link whose
        // target does not exist.
        const auto original = snapshotRaw(s);
        QCOMPARE(original.size(), 7);

        const auto events = move(source);
        QCOMPARE(events.last().kind, MoveProgress::Kind::done);
        const QString moved = folder + QLatin1Char('/') + folderName;
        QCOMPARE(snapshotRaw(raw(moved)), original);
        // The original path is now a link to the moved copy, so reading through it shows the same
        // tree.
        QCOMPARE(snapshotRaw(s), original); // through the link
        // No hidden working names are left beside the original.
        QCOMPARE(platform::fs::listNames(env->home(), false)->filter(QStringLiteral(".halvery-")), QStringList());
        QCOMPARE(platform::fs::listNames(folder, false), QStringList{folderName});

        // The Trash is not what this checks; for the long name it is kept out (one that
        // fails leaves the drive's copy in place).
        auto ops = std::make_shared<FakeFileOperations>();
        // The long name has 128 characters, so this picks only the 255-byte row.
        const bool longName = folderName.size() > 100;
        if (longName)
            ops->fail(Op::moveToTrash, 0, QStringLiteral("No Trash here"));
        bringBack(source, ops);
        QVERIFY(platform::fs::isRealDirectory(source));
        QCOMPARE(snapshotRaw(s), original);
        // A failed Trash leaves the drive's copy where it was, so only the long-name row still
        // lists it.
        QCOMPARE(platform::fs::listNames(folder, false), longName ? QStringList{folderName} : QStringList());
        QCOMPARE(platform::fs::listNames(env->home(), false)->filter(QStringLiteral(".halvery-")), QStringList());
        QVERIFY(MoveJournal::load().isEmpty());
    }

    void anEntryThatCannotBeCopiedStopsTheMove_data()
    {
        QTest::addColumn<bool>("pipe");
        QTest::newRow("a pipe") << true;
        QTest::newRow("a file whose copy fails") << false;
    }

    void anEntryThatCannotBeCopiedStopsTheMove()
    {
        QFETCH(bool, pipe);
        const QString source = env->inHome(QStringLiteral("Project"));
        TestEnv::makeFile(source + QStringLiteral("/a.txt"), 10);
        const QByteArray odd = raw(source) + "/caf\xe9";
        auto ops = std::make_shared<FakeFileOperations>();
        if (pipe) {
            // A FIFO cannot be copied as a file, so the move has to stop at it.
            QCOMPARE(::mkfifo(odd.constData(), 0644), 0);
        } else {
            TestEnv::writeRaw(odd, "x");
            // The failure is injected only for the copy of the Latin-1-named file, after a.txt may
            // already have been copied.
            ops->fail(Op::copyFile, 0, QStringLiteral("Input/output error"), QStringLiteral("caf"));
        }
        const auto original = snapshotRaw(raw(source));
        const auto events = move(source, ops);
        QCOMPARE(events.last().kind, MoveProgress::Kind::failed);
        QCOMPARE(events.last().error->kind(), MoveError::Kind::copyFailed);
        QVERIFY(platform::fs::isRealDirectory(source));
        // A failed copy is undone completely: the original is unchanged, the drive folder is
        // empty, and neither the journal nor the history records it.
        QCOMPARE(snapshotRaw(raw(source)), original);
        QCOMPARE(platform::fs::listNames(folder, false), QStringList());
        QVERIFY(MoveJournal::load().isEmpty());
        QVERIFY(CleanupHistoryStore::shared().entries().isEmpty());
    }

    // A tree deeper than a path may be long (thousands of nested folders, a file in
    // each, and links) moves whole, byte for byte, and its original is deleted; it comes
    // back whole. A copy that fails at its deepest file is undone: the original stays as
    // it was and nothing is left on the drive.
    void aTreeDeeperThanAPathMovesAndComesBack_data()
    {
        QTest::addColumn<bool>("failDeepest");
        QTest::newRow("moved and brought back") << false;
        QTest::newRow("a copy failing at the bottom is undone") << true;
    }

    void aTreeDeeperThanAPathMovesAndComesBack()
    {
        QFETCH(bool, failDeepest);
        // One-letter folder names take two bytes per level with the slash: 3000 levels are about
        // 6000 bytes, past the 4096-byte PATH_MAX.
        constexpr int kLevels = 3000; // about 6,000 bytes of path below the folder
        // Nothing that removes by path reaches its depths: cleared here, however the test ends.
        const auto clear = qScopeGuard([this] { folderchain::remove(raw(env->root())); });
        const QString source = env->inHome(QStringLiteral("Project"));
        TestEnv::makeDir(source);
        // A file "f.txt" holding its level's number in each folder, links "up" and "top"
        // every thousand levels and "bottom.txt" in the deepest.
        const folderchain::Shape chain{.levels = kLevels, .name = "d", .linkEvery = 1000, .fileName = "f.txt", .numbered = true};
        QVERIFY(folderchain::make(raw(source), chain, {{"bottom.txt", "bottom\n"}}).ok);
        const auto before = folderchain::snapshot(raw(source));
        // A folder and its f.txt per level (6000), the "up" and "top" links at three levels (6),
        // and bottom.txt (1): 6007 entries.
        QCOMPARE(before.size(), 2 * kLevels + 2 * (kLevels / 1000) + 1);
        auto ops = std::make_shared<FakeFileOperations>();
        if (failDeepest)
            ops->fail(Op::copyFile, 0, QStringLiteral("Injected failure"), QStringLiteral("/bottom.txt"));
        const auto events = move(source, ops);
        const QString destination = folder + QStringLiteral("/Project");
        if (failDeepest) {
            QCOMPARE(events.last().kind, MoveProgress::Kind::failed);
            QCOMPARE(events.last().error->kind(), MoveError::Kind::copyFailed);
            QVERIFY(platform::fs::isRealDirectory(source));
            QVERIFY(folderchain::snapshot(raw(source)) == before);
            QCOMPARE(platform::fs::listNames(folder, false).value_or(QStringList()), QStringList());
            QVERIFY(MoveJournal::load().isEmpty());
            return;
        }
        // The error text is cut to 600 characters so the failure message stays readable despite
        // the long paths.
        QVERIFY2(events.last().kind == MoveProgress::Kind::done,
                 events.last().error ? qPrintable(events.last().error->errorDescription().left(600)) : "");
        QVERIFY(!events.last().disposedToTrash);
        // The link's target bytes must equal the destination path exactly.
        QVERIFY(platform::fs::readLink(raw(source)) == std::optional(raw(destination)));
        QVERIFY(folderchain::snapshot(raw(destination)) == before);
        // The original was deleted, not kept aside nor sent to the Trash.
        QCOMPARE(platform::fs::listNames(env->home(), true).value_or(QStringList()), QStringList{QStringLiteral("Project")});
        QCOMPARE(platform::fs::listNames(env->home(), false).value_or(QStringList()).filter(QStringLiteral(".halvery-")),
                 QStringList());
        QCOMPARE(platform::fs::listNames(env->trashFiles(), false).value_or(QStringList()), QStringList());
        QVERIFY(MoveJournal::load().isEmpty());

        bringBack(source, ops);
        QVERIFY(platform::fs::isRealDirectory(source));
        QVERIFY(folderchain::snapshot(raw(source)) == before);
        QVERIFY(!platform::fs::existsNoFollow(destination));
        QVERIFY(MoveJournal::load().isEmpty());
    }

    void holesStayHoles()
    {
        const QString source = env->inHome(QStringLiteral("Disk Images"));
        const QString image = source + QStringLiteral("/big.img");
        TestEnv::makeDir(source);
        {
            QFile f(image);
            QVERIFY(f.open(QIODevice::WriteOnly));
            // Resizing makes a 1 GiB file with nothing allocated; writing 4096 bytes at 512 MiB
            // then allocates one small extent.
            QVERIFY(f.resize(qint64(1) << 30));
            QVERIFY(f.seek(512 * 1024 * 1024));
            QCOMPARE(f.write(QByteArray(4096, 'd')), 4096);
        }
        const qint64 needed = TreeMirror::spaceNeeded(source);
        // spaceNeeded counts allocated blocks, so the sparse gigabyte needs under 1 MiB.
        QVERIFY2(needed < 1024 * 1024, qPrintable(QString::number(needed)));
        // The space check counts what the copy takes: the drive needs no gigabyte.
        auto ops = std::make_shared<FakeFileOperations>();
        // With exactly the needed bytes free, the move must still pass its space check.
        ops->freeBytes = needed;
        QCOMPARE(move(source, ops).last().kind, MoveProgress::Kind::done);
        const QString copy = folder + QStringLiteral("/Disk Images/big.img");
        QCOMPARE(QFileInfo(copy).size(), qint64(1) << 30);
        // The copy is still sparse: the full logical size, but under 1 MiB allocated.
        QVERIFY(walker::allocatedSize(copy) < 1024 * 1024);

        bringBack(source);
        QCOMPARE(QFileInfo(image).size(), qint64(1) << 30);
        QVERIFY(walker::allocatedSize(image) < 1024 * 1024);
        QFile f(image);
        QVERIFY(f.open(QIODevice::ReadOnly));
        // Reading from one byte before the data gives the hole's zero byte, then the first two 'd'
        // bytes.
        QVERIFY(f.seek(512 * 1024 * 1024 - 1));
        QCOMPARE(f.read(3), QByteArray("\0dd", 3));
    }

    void metadataSurvivesTheRoundTrip()
    {
        const QString source = env->inHome(QStringLiteral("Project"));
        const QByteArray s = raw(source);
        TestEnv::makeFile(source + QStringLiteral("/tagged.txt"), 100, 't');
        TestEnv::makeFile(source + QStringLiteral("/private.txt"), 10, 'p');
        TestEnv::makeFile(source + QStringLiteral("/locked/inside.txt"), 20, 'i');
        TestEnv::makeFile(source + QStringLiteral("/shared.txt"), 5, 's');
        QCOMPARE(::setxattr((s + "/tagged.txt").constData(), "user.comment", "kept", 4, 0), 0);
        QCOMPARE(::setxattr(s.constData(), "user.origin", "the folder", 10, 0), 0);
        QCOMPARE(::chmod((s + "/private.txt").constData(), 0640), 0);
        // acls is false when this file system refuses the ACL attribute; the ACL comparison is
        // then skipped.
        const bool acls = ::setxattr((s + "/shared.txt").constData(), "system.posix_acl_access", accessAcl().constData(),
                                     size_t(accessAcl().size()), 0)
                       == 0;
        // Old times, set last: the locked folder's own time after its content was made.
        const struct timespec old[2] = {{1000000000, 0}, {1000000000, 123456789}};
        // Contents come before their folders and the top folder comes last, because creating
        // entries inside a folder changes its modification time.
        for (const char *rel : {"/tagged.txt", "/private.txt", "/locked/inside.txt", "/locked", ""})
            QCOMPARE(::utimensat(AT_FDCWD, (s + rel).constData(), old, AT_SYMLINK_NOFOLLOW), 0);
        // The folder becomes read-only only after its file exists and all times are set, so the
        // round trip has to carry a folder that forbids writing into it.
        QCOMPARE(::chmod((s + "/locked").constData(), 0555), 0);

        const QStringList paths = {QString(), QStringLiteral("/tagged.txt"), QStringLiteral("/private.txt"),
                                   QStringLiteral("/locked"), QStringLiteral("/locked/inside.txt"),
                                   QStringLiteral("/shared.txt")};
        QMap<QString, Meta> before;
        for (const QString &p : paths)
            before[p] = metaOf(s + raw(p));
        const QByteArray acl = attribute(s + "/shared.txt", "system.posix_acl_access");

        // Compares each path's Meta with the one taken before the move, printing the mode in octal
        // on a mismatch, and checks both user attributes and, where taken, the ACL bytes.
        auto check = [&](const QByteArray &root) {
            for (const QString &p : paths) {
                const Meta m = metaOf(root + raw(p));
                QVERIFY2(m == before[p], qPrintable(p + QStringLiteral(": mode %1").arg(m.mode, 0, 8)));
            }
            QCOMPARE(attribute(root + "/tagged.txt", "user.comment"), QByteArray("kept"));
            QCOMPARE(attribute(root, "user.origin"), QByteArray("the folder"));
            if (acls)
                QCOMPARE(attribute(root + "/shared.txt", "system.posix_acl_access"), acl);
        };

        const auto events = move(source);
        QCOMPARE(events.last().kind, MoveProgress::Kind::done);
        QCOMPARE(events.last().metadataNotKept, QStringList());
        check(raw(folder + QStringLiteral("/Project")));
        bringBack(source);
        check(s);
        // Skipped only at the end, so the other metadata checks have already run.
        if (!acls)
            QSKIP("This file system takes no POSIX ACLs: permission bits, times and user attributes were checked");
    }

    void metadataTheDriveRefusesIsNamed()
    {
        const QString source = env->inHome(QStringLiteral("Project"));
        TestEnv::makeFile(source + QStringLiteral("/tagged.txt"), 10);
        // A drive that takes no extended attributes.
        struct Refusing : FakeFileOperations
        {
            // Reports "user.comment" as not kept for each file it copies, as a drive without
            // extended attributes would.
            FileOpResult copyFileAt(const EntryAt &from, const EntryAt &to) override
            {
                FileOpResult r = FakeFileOperations::copyFileAt(from, to);
                r.notKept = QStringList{QStringLiteral("user.comment")};
                return r;
            }
        };
        const auto events = move(source, std::make_shared<Refusing>());
        const MoveProgress &done = events.last();
        QCOMPARE(done.kind, MoveProgress::Kind::done);
        // Each loss is named by the file's path inside the moved folder, a colon and the
        // attribute.
        QCOMPARE(done.metadataNotKept, QStringList{QStringLiteral("tagged.txt: user.comment")});
        QCOMPARE(done.metadataNote(), QStringLiteral("Some metadata couldn't be kept: tagged.txt: user.comment."));
    }
};

QTEST_GUILESS_MAIN(TestMoveFaithful)
#include "tst_movefaithful.moc"
