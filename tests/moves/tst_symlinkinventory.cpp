#include "MovesTestSupport.h"
#include "AnotherUsersWriter.h"
#include "FileHolder.h"

#include "core/ByteFormatter.h"
#include "core/CleanupHistoryStore.h"
#include "core/FileWalker.h"
#include "moves/ExternalDriveManager.h"
#include "moves/FolderMover.h"
#include "moves/MoveJournal.h"
#include "moves/MoveWarnings.h"
#include "moves/SymlinkInventory.h"
#include "moves/TreeMirror.h"

#include <QAbstractItemModelTester>
#include <QRegularExpression>
#include <QCoro/QCoroTask>

using Op = FakeFileOperations::Op;
using Status = SymlinkRecord::Status;

// Runs `beforeFlush` whenever a flush is asked for, as an app writing meanwhile would.
class FlushWatchingOperations : public FakeFileOperations
{
public:
    std::function<void()> beforeFlush;

    FileOpResult syncFileSystem(const QString &path) override
    {
        if (beforeFlush)
            beforeFlush();
        return FakeFileOperations::syncFileSystem(path);
    }
};

namespace {
// Appends a line to the file at `path`, as a program writing a log would (from any
// thread: what it wrote is checked where the file is read).
bool appendLine(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Append) && f.write("late line\n") == 10;
}

QString newerNote(const QString &files, const QString &external)
{
    return QStringLiteral("Files on the external drive changed after they were copied back (") + files
         + QStringLiteral("), so the drive's copy was left where it is: the newer versions are only at ") + external
         + QLatin1Char('.');
}
} // namespace

class TestSymlinkInventory : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestEnv> env;
    QString original; // the moved folder's path, a link after the move
    QString external; // its copy on the drive
    QMap<QString, QByteArray> content;

    // Moves a fixture folder with the real mover, so the history holds a real entry.
    void moveFolder()
    {
        TestEnv::makeFile(original + QStringLiteral("/a.txt"), 3000, 'a');
        TestEnv::makeFile(original + QStringLiteral("/sub/b.bin"), 50000, 'b');
        QVERIFY(TestEnv::makeSymlink(QStringLiteral("a.txt"), original + QStringLiteral("/toA")));
        content = snapshot(original);
        const QString folder = env->root() + QStringLiteral("/Volumes/Backup/Halvery Storage");
        TestEnv::makeDir(folder);
        bool done = false;
        QCoro::waitFor(FolderMover().move(original, folder, true, [&done](const MoveProgress &p) {
            done = done || p.kind == MoveProgress::Kind::done;
        }));
        QVERIFY(done);
        external = folder + QStringLiteral("/Project");
        QVERIFY(platform::fs::isSymlink(original));
    }

    SymlinkRecord onlyRecord(SymlinkInventory &inventory)
    {
        QCoro::waitFor(inventory.refresh());
        [&] { QCOMPARE(inventory.records().size(), 1); }();
        return inventory.records().value(0);
    }

    QString restoreTemp() const { return original + QStringLiteral(".halvery-restore"); }

private slots:
    void init()
    {
        env = std::make_unique<TestEnv>();
        CleanupHistoryStore::resetSharedForTesting();
        // Outside the home folder on purpose: the space check must ask its volume.
        original = env->root() + QStringLiteral("/Work/Project");
        moveFolder();
    }

    void cleanup()
    {
        platform::volume::setReadingForTesting({});
        platform::processes::setProcRootForTesting({});
        CleanupHistoryStore::resetSharedForTesting();
        env.reset();
    }

    void recordsFollowTheDisk_data()
    {
        QTest::addColumn<bool>("removeLink");
        QTest::addColumn<bool>("removeCopy");
        QTest::addColumn<Status>("status");
        QTest::newRow("active") << false << false << Status::active;
        QTest::newRow("drive unplugged") << false << true << Status::externalMissing;
        QTest::newRow("link removed") << true << false << Status::symlinkMissing;
        QTest::newRow("both gone") << true << true << Status::broken;
    }

    void recordsFollowTheDisk()
    {
        QFETCH(bool, removeLink);
        QFETCH(bool, removeCopy);
        QFETCH(Status, status);
        if (removeLink)
            QVERIFY(QFile::remove(original));
        if (removeCopy)
            QVERIFY(platform::fs::renameNoReplace(external, external + QStringLiteral(" (elsewhere)")));
        SymlinkInventory inventory;
        const SymlinkRecord r = onlyRecord(inventory);
        QCOMPARE(toString(r.status), toString(status));
        QCOMPARE(r.originalPath, original);
        QCOMPARE(r.externalPath, external);
        const auto &item = CleanupHistoryStore::shared().entries().first().items.first();
        QCOMPARE(r.id, item.id);
        QCOMPARE(r.bytes, item.bytes);
        QCOMPARE(r.movedAt, CleanupHistoryStore::shared().entries().first().timestamp);
        QVERIFY(!inventory.isRefreshing());
    }

    void onlyMoveEntriesWithAnExternalPathCount()
    {
        auto entries = CleanupHistoryStore::shared().entries();
        entries.first().status = CleanupHistoryEntry::Status::fullyRestored; // any status
        const QDateTime same = entries.first().timestamp;
        auto twin = CleanupHistoryEntry::make(CleanupHistoryEntry::Kind::moveToExternal, QStringLiteral("Moved B"), 1,
                                              {CleanupHistoryEntry::Item::make(QStringLiteral("/b"), std::nullopt,
                                                                               QStringLiteral("/drive/b"), 1)});
        twin.timestamp = same;
        auto noExternal = CleanupHistoryEntry::make(CleanupHistoryEntry::Kind::moveToExternal, QStringLiteral("x"), 1,
                                                    {CleanupHistoryEntry::Item::make(QStringLiteral("/c"), std::nullopt,
                                                                                     std::nullopt, 1)});
        auto cleanup = CleanupHistoryEntry::make(CleanupHistoryEntry::Kind::profileCleanup, QStringLiteral("y"), 1,
                                                 {CleanupHistoryEntry::Item::make(QStringLiteral("/d"), std::nullopt,
                                                                                  QStringLiteral("/e"), 1)});
        noExternal.timestamp = same.addSecs(-5);
        entries = {cleanup, twin, entries.first(), noExternal};
        CleanupHistoryStore::shared().setEntries(entries);

        SymlinkInventory inventory;
        QAbstractItemModelTester check(inventory.recordModel(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        QCoro::waitFor(inventory.refresh());
        QCOMPARE(inventory.records().size(), 2);
        // Recorded at the same instant: the history's order stays.
        QCOMPARE(inventory.records().at(0).originalPath, QStringLiteral("/b"));
        QCOMPARE(inventory.records().at(1).originalPath, original);
        QCOMPARE(toString(inventory.records().at(0).status), toString(Status::broken));
        QCOMPARE(inventory.recordModel()->items<SymlinkRecord>(), inventory.records());

        CleanupHistoryStore::shared().setEntries({});
        QCoro::waitFor(inventory.refresh());
        QVERIFY(inventory.records().isEmpty());
        QCOMPARE(inventory.recordModel()->count(), 0);
    }

    void bringsAFolderBack()
    {
        const auto history = CleanupHistoryStore::shared().entries();
        SymlinkInventory inventory;
        QAbstractItemModelTester check(inventory.recordModel(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        const SymlinkRecord r = onlyRecord(inventory);
        const QPersistentModelIndex row(inventory.recordModel()->index(0));
        QSignalSpy removed(inventory.recordModel(), &QAbstractItemModel::rowsRemoved);
        const auto error = QCoro::waitFor(inventory.bringBack(r));
        QVERIFY2(!error, error ? qPrintable(error->errorDescription()) : "");
        QVERIFY(platform::fs::isRealDirectory(original));
        QCOMPARE(snapshot(original), content);
        QVERIFY(!platform::fs::existsNoFollow(restoreTemp()));
        QVERIFY(!platform::fs::existsNoFollow(external));
        // The drive's copy went to the Trash, whole.
        const auto trashed = platform::fs::listNames(env->trashFiles(), false).value_or(QStringList());
        QVERIFY(trashed.contains(QStringLiteral("Project")));
        QCOMPARE(snapshot(env->trashFiles() + QStringLiteral("/Project")), content);
        // Shown as brought back, and the history itself is untouched.
        QCOMPARE(inventory.records().size(), 1);
        QCOMPARE(toString(inventory.records().first().status), toString(Status::broughtBack));
        // The same row on screen, its status changed in place.
        QCOMPARE(removed.count(), 0);
        QCOMPARE(row.data(inventory.recordModel()->roleNames().key("status")).toString(), toString(Status::broughtBack));
        QCOMPARE(CleanupHistoryStore::shared().entries(), history);
        SymlinkInventory later;
        QCOMPARE(toString(onlyRecord(later).status), toString(Status::broughtBack));
    }

    void aSparseFileComesBackSparse()
    {
        // Almost nothing of it is allocated on the drive; so it is once home, and the
        // lengths, not the space taken, are compared.
        QFile sparse(external + QStringLiteral("/disk.img"));
        QVERIFY(sparse.open(QIODevice::WriteOnly));
        QVERIFY(sparse.resize(64 * 1024 * 1024));
        QVERIFY(sparse.seek(1024 * 1024));
        QCOMPARE(sparse.write("data"), 4);
        sparse.close();
        SymlinkInventory inventory;
        const auto error = QCoro::waitFor(inventory.bringBack(onlyRecord(inventory)));
        QVERIFY2(!error, error ? qPrintable(error->errorDescription()) : "");
        const QString back = original + QStringLiteral("/disk.img");
        QCOMPARE(QFileInfo(back).size(), 64 * 1024 * 1024);
        QVERIFY(walker::allocatedSize(back) < 1024 * 1024);
        QFile f(back);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QVERIFY(f.seek(1024 * 1024 - 2));
        QCOMPARE(f.read(6), QByteArray("\0\0data", 6));
    }

    void refusalsChangeNothing_data()
    {
        QTest::addColumn<QString>("situation");
        QTest::addColumn<BringBackError::Kind>("kind");
        QTest::newRow("drive unplugged") << "unplugged" << BringBackError::Kind::externalMissing;
        QTest::newRow("already a real folder") << "real" << BringBackError::Kind::notASymlink;
        QTest::newRow("link leads elsewhere") << "elsewhere" << BringBackError::Kind::linkChanged;
        QTest::newRow("no room where it returns") << "space" << BringBackError::Kind::notEnoughSpace;
        QTest::newRow("copy fails") << "copy" << BringBackError::Kind::copyFailed;
        QTest::newRow("copy comes out wrong") << "wrong" << BringBackError::Kind::verificationFailed;
    }

    void refusalsChangeNothing()
    {
        QFETCH(QString, situation);
        QFETCH(BringBackError::Kind, kind);
        auto ops = std::make_shared<FakeFileOperations>();
        SymlinkInventory inventory(ops);
        const SymlinkRecord r = onlyRecord(inventory);
        if (situation == QLatin1String("unplugged")) {
            QVERIFY(platform::fs::renameNoReplace(external, external + QStringLiteral(" (elsewhere)")));
        } else if (situation == QLatin1String("real")) {
            QVERIFY(QFile::remove(original));
            TestEnv::makeFile(original + QStringLiteral("/mine"), 4);
        } else if (situation == QLatin1String("elsewhere")) {
            QVERIFY(QFile::remove(original));
            TestEnv::makeDir(env->root() + QStringLiteral("/Other"));
            QVERIFY(TestEnv::makeSymlink(env->root() + QStringLiteral("/Other"), original));
        } else if (situation == QLatin1String("space")) {
            ops->freeBytes = TreeMirror::spaceNeeded(external) - 1;
        } else if (situation == QLatin1String("copy")) {
            ops->fail(Op::copyFile, 2, QStringLiteral("No space left on device"));
        } else {
            ops->afterCopyFile = [](const QString &, const QString &to) {
                if (to.endsWith(QStringLiteral("b.bin")))
                    QFile::resize(to, 1);
            };
        }
        const auto before = snapshot(env->root());
        const auto error = QCoro::waitFor(inventory.bringBack(r));
        QVERIFY(error);
        QCOMPARE(int(error->kind()), int(kind));
        QCOMPARE(snapshot(env->root()), before);
        QCOMPARE(inventory.records(), QList<SymlinkRecord>{r});
        if (kind == BringBackError::Kind::notEnoughSpace) {
            QCOMPARE(error->errorDescription(),
                     QStringLiteral("Not enough free space on the internal disk. Needs ") + formatBytes(error->needed())
                         + QStringLiteral(", ") + formatBytes(error->needed() - 1) + QStringLiteral(" available."));
            // Asked of the volume the folder returns to, not of the home folder's.
            QCOMPARE(ops->freeSpaceAsked, QStringList{QFileInfo(original).absolutePath()});
        }
    }

    void exactlyEnoughRoomIsEnough()
    {
        auto ops = std::make_shared<FakeFileOperations>();
        ops->freeBytes = TreeMirror::spaceNeeded(external);
        SymlinkInventory inventory(ops);
        QVERIFY(!QCoro::waitFor(inventory.bringBack(onlyRecord(inventory))));
    }

    // Only a copy that the journal says an earlier bring-back made is removed from the
    // temporary name; a folder of the user's own keeps it, and the copy takes another.
    void somethingAtTheTemporaryName_data()
    {
        QTest::addColumn<bool>("leftByABringBack");
        QTest::newRow("an earlier bring-back's copy") << true;
        QTest::newRow("a folder of the user's own") << false;
    }

    void somethingAtTheTemporaryName()
    {
        QFETCH(bool, leftByABringBack);
        SymlinkInventory inventory;
        const SymlinkRecord r = onlyRecord(inventory);
        QMap<QString, QByteArray> theirs;
        if (leftByABringBack) {
            // Its copy failed, and the partial copy would not go: the journal keeps it.
            auto ops = std::make_shared<FakeFileOperations>();
            ops->fail(Op::copyFile, 2, QStringLiteral("Input/output error"));
            ops->fail(Op::removeTree, 0, QStringLiteral("Device or resource busy"), restoreTemp(), true);
            SymlinkInventory failing(ops);
            QVERIFY(QCoro::waitFor(failing.bringBack(r)));
            QVERIFY(platform::fs::isRealDirectory(restoreTemp()));
            QCOMPARE(MoveJournal::load().size(), 1);
        } else {
            TestEnv::makeFile(restoreTemp() + QStringLiteral("/mine.txt"), 10, 'm');
            theirs = snapshot(restoreTemp());
        }
        const auto error = QCoro::waitFor(inventory.bringBack(r));
        QVERIFY2(!error, error ? qPrintable(error->errorDescription()) : "");
        QCOMPARE(snapshot(original), content);
        QCOMPARE(snapshot(restoreTemp()), theirs);
        QCOMPARE(platform::fs::existsNoFollow(restoreTemp()), !leftByABringBack);
        QVERIFY(MoveJournal::load().isEmpty());
        // Nothing of the bring-back's own is left beside the folder.
        QStringList names = platform::fs::listNames(QFileInfo(original).absolutePath(), false).value_or(QStringList());
        names.sort();
        QStringList expected{QStringLiteral("Project")};
        if (!leftByABringBack)
            expected << QStringLiteral("Project.halvery-restore");
        QCOMPARE(names, expected);
    }

    // A copy made under another name, because the user's folder had the usual one, is
    // the bring-back's own: start-up removes it when the bring-back was cut short.
    void aCopyUnderAnotherNameIsRemovedAtStartUp()
    {
        TestEnv::makeFile(restoreTemp() + QStringLiteral("/mine.txt"), 10, 'm');
        const auto mine = snapshot(restoreTemp());
        auto ops = std::make_shared<FakeFileOperations>();
        ops->fail(Op::copyFile, 2, QStringLiteral("Input/output error"));
        ops->fail(Op::removeTree, 0, QStringLiteral("Device or resource busy"), QStringLiteral(".halvery-restore."));
        SymlinkInventory inventory(ops);
        QVERIFY(QCoro::waitFor(inventory.bringBack(onlyRecord(inventory))));
        const auto records = MoveJournal::load();
        QCOMPARE(records.size(), 1);
        const QString other = records.first().copyPath;
        QVERIFY2(other.startsWith(restoreTemp() + QLatin1Char('.')), qPrintable(other));
        QVERIFY(platform::fs::isRealDirectory(other));

        QCOMPARE(SymlinkInventory::recoverInterruptedBringBacks(), QStringList());
        QVERIFY(!platform::fs::existsNoFollow(other));
        QCOMPARE(snapshot(restoreTemp()), mine);
        QVERIFY(MoveJournal::load().isEmpty());
        QCOMPARE(QFile::symLinkTarget(original), external);
    }

    // A bring-back takes the folder only from the drive it was moved to: another drive
    // mounted in its place, with a folder of the same name, is refused and left as it
    // is; the right drive plugged in again works.
    void aBringBackTakesTheFolderOnlyFromItsOwnDrive()
    {
        SymlinkInventory inventory;
        const SymlinkRecord r = onlyRecord(inventory);
        const PluggableDrive drive{env->root() + QStringLiteral("/Volumes/Backup")};
        drive.pull();
        TestEnv::makeFile(external + QStringLiteral("/theirs.txt"), 7, 't');
        const auto before = snapshot(env->root());
        const auto error = QCoro::waitFor(inventory.bringBack(r));
        QVERIFY(error);
        QCOMPARE(int(error->kind()), int(BringBackError::Kind::otherDrive));
        QCOMPARE(error->errorDescription(),
                 QStringLiteral("The drive connected there isn't the one the folder was moved to. Connect the drive it "
                                "was moved to and try again. Nothing was changed."));
        QCOMPARE(snapshot(env->root()), before);
        QVERIFY(MoveJournal::load().isEmpty());

        QVERIFY(platform::fs::removeRecursively(drive.mount));
        QVERIFY(platform::fs::renameNoReplace(drive.away(), drive.mount));
        const auto again = QCoro::waitFor(inventory.bringBack(r));
        QVERIFY2(!again, again ? qPrintable(again->errorDescription()) : "");
        QCOMPARE(snapshot(original), content);
        QVERIFY(!platform::fs::existsNoFollow(external));
    }

    // Plugged in again under another device number (which gives XFS, F2FS and HFS+
    // another statfs id), the drive is still the one the folder was moved to: the folder
    // comes home from it. Another drive there, of another UUID, is refused.
    void aBringBackKnowsItsDriveUnderAnotherNumber_data()
    {
        QTest::addColumn<QString>("uuidNow");
        QTest::addColumn<bool>("comesBack");
        QTest::newRow("the same drive") << QStringLiteral("6f1c2d") << true;
        QTest::newRow("a twin") << QStringLiteral("9a0b1c") << false;
    }

    void aBringBackKnowsItsDriveUnderAnotherNumber()
    {
        QFETCH(QString, uuidNow);
        QFETCH(bool, comesBack);
        QString statfsId = QStringLiteral("800011:0"), uuid = QStringLiteral("6f1c2d");
        platform::volume::setReadingForTesting([&statfsId, &uuid](const QString &) {
            return std::optional(platform::volume::FileSystemReading{QStringLiteral("58465342"), statfsId, uuid});
        });
        // Noted as the move notes it, on that drive.
        auto entries = CleanupHistoryStore::shared().entries();
        noteDrive(entries.first().items.first());
        CleanupHistoryStore::shared().setEntries(entries);
        statfsId = QStringLiteral("800021:0");
        uuid = uuidNow;

        SymlinkInventory inventory;
        const auto outcome = QCoro::waitFor(inventory.bringBackOutcome(onlyRecord(inventory)));
        platform::volume::setReadingForTesting({});
        if (!comesBack) {
            QVERIFY(outcome.error);
            QCOMPARE(int(outcome.error->kind()), int(BringBackError::Kind::otherDrive));
            QVERIFY(platform::fs::isSymlink(original));
            QCOMPARE(snapshot(external), content);
            return;
        }
        QVERIFY2(!outcome.error, outcome.error ? qPrintable(outcome.error->errorDescription()) : "");
        QCOMPARE(outcome.copyFate, SymlinkInventory::Outcome::CopyFate::trashed);
        QCOMPARE(snapshot(original), content);
        QVERIFY(!platform::fs::existsNoFollow(external));
    }

    // A move recorded before its drive was noted: the folder comes home, and the
    // drive's copy, which cannot be told from another drive's, stays where it is.
    void aMoveRecordedWithoutItsDriveLeavesTheDrivesCopy()
    {
        auto entries = CleanupHistoryStore::shared().entries();
        auto &item = entries.first().items.first();
        QVERIFY(!item.driveIdentity.isEmpty() && !item.externalIdentity.isEmpty());
        item.driveIdentity.clear();
        item.externalIdentity.clear();
        CleanupHistoryStore::shared().setEntries(entries);
        SymlinkInventory inventory;
        const auto outcome = QCoro::waitFor(inventory.bringBackOutcome(onlyRecord(inventory)));
        QVERIFY2(!outcome.error, outcome.error ? qPrintable(outcome.error->errorDescription()) : "");
        QCOMPARE(snapshot(original), content);
        QCOMPARE(snapshot(external), content);
        QCOMPARE(outcome.copyFate, SymlinkInventory::Outcome::CopyFate::kept);
        QCOMPARE(outcome.copyKept,
                 QStringLiteral("Halvery couldn't confirm that the drive's copy is the one it moved there, so it was left "
                                "at ")
                     + external + QStringLiteral(". Remove it once you've checked the folder."));
        QVERIFY(MoveJournal::load().isEmpty());
        QCOMPARE(toString(onlyRecord(inventory).status), toString(Status::broughtBack));
    }

    void aFailedSwapLeavesTheLinkAndNoCopy()
    {
        auto ops = std::make_shared<FakeFileOperations>();
        ops->fail(Op::exchange, 0, QStringLiteral("Device or resource busy"));
        SymlinkInventory inventory(ops);
        const auto error = QCoro::waitFor(inventory.bringBack(onlyRecord(inventory)));
        QVERIFY(error);
        QCOMPARE(error->errorDescription(), QStringLiteral("Couldn't copy back: Device or resource busy"));
        QVERIFY(platform::fs::isSymlink(original));
        QCOMPARE(QFile::symLinkTarget(original), external);
        QCOMPARE(snapshot(original), content); // through the link
        QVERIFY(!platform::fs::existsNoFollow(restoreTemp()));
        QVERIFY(MoveJournal::load().isEmpty());
        QCOMPARE(toString(onlyRecord(inventory).status), toString(Status::active));
    }

    // Swapped, but the link (now under the temporary name) would not go: start-up
    // finishes. The drive's copy goes to the Trash, unless it was written to since the
    // last catch-up (through a file an app held open): then it stays, and is told. A
    // drive that refuses the Trash keeps it too, and that is told as well.
    void aLinkLeftBesideTheFolderIsRemovedAtStartUp_data()
    {
        QTest::addColumn<bool>("writtenSince");
        QTest::addColumn<bool>("trashRefused");
        QTest::newRow("the drive's copy as it was copied") << false << false;
        QTest::newRow("the drive's copy written to since") << true << false;
        QTest::newRow("the drive refuses the Trash") << false << true;
    }

    void aLinkLeftBesideTheFolderIsRemovedAtStartUp()
    {
        QFETCH(bool, writtenSince);
        QFETCH(bool, trashRefused);
        auto ops = std::make_shared<FakeFileOperations>();
        ops->fail(Op::removeFile, 0, QStringLiteral("Device or resource busy"), restoreTemp(), true);
        SymlinkInventory inventory(ops);
        const auto outcome = QCoro::waitFor(inventory.bringBackOutcome(onlyRecord(inventory)));
        QVERIFY(!outcome.error);
        QCOMPARE(outcome.copyFate, SymlinkInventory::Outcome::CopyFate::later);
        QVERIFY(platform::fs::isRealDirectory(original));
        QCOMPARE(snapshot(original), content);
        QVERIFY(platform::fs::isSymlink(restoreTemp()));
        QCOMPARE(MoveJournal::load().size(), 1);
        if (writtenSince)
            QVERIFY(appendLine(external + QStringLiteral("/a.txt")));
        const auto onDrive = snapshot(external);

        auto atStart = std::make_shared<FakeFileOperations>();
        if (trashRefused)
            atStart->fail(Op::moveToTrash, 0, QStringLiteral("Read-only file system"), external, true);
        const QStringList notices = SymlinkInventory::recoverInterruptedBringBacks(atStart);
        QVERIFY(!platform::fs::existsNoFollow(restoreTemp()));
        QCOMPARE(snapshot(original), content);
        const QString finished = QStringLiteral("Halvery finished bringing back ") + original
                               + QStringLiteral(" after an interruption. ");
        if (writtenSince) {
            QCOMPARE(notices, QStringList{finished + newerNote(QStringLiteral("a.txt"), external)});
            QCOMPARE(snapshot(external), onDrive);
        } else if (trashRefused) {
            QCOMPARE(notices, QStringList{finished
                                          + QStringLiteral("The external copy couldn't be moved to the Trash and is "
                                                           "still on the drive: Read-only file system")});
            QCOMPARE(snapshot(external), onDrive);
        } else {
            QCOMPARE(notices, QStringList());
            QVERIFY(!platform::fs::existsNoFollow(external)); // finished: the drive's copy is in the Trash
        }
        QVERIFY(MoveJournal::load().isEmpty());
        QCOMPARE(toString(onlyRecord(inventory).status), toString(Status::broughtBack));
    }

    // A bring-back finished at start-up looks for programs still at work in the drive's
    // copy as it does when it runs, hidden from /proc or not, and tells of them.
    void startUpTellsOfProgramsUsingTheDrivesCopy_data()
    {
        QTest::addColumn<QStringList>("holding"); // file_holder's options; "C/" is the drive's copy
        QTest::addColumn<bool>("hidden");
        QTest::addColumn<QString>("clause");
        QTest::newRow("a terminal in it") << QStringList{"--cwd", "C/"} << false
                                          << QStringLiteral("“file_holder” has its working folder in the drive's copy");
        QTest::newRow("hidden, a file open for writing")
            << QStringList{"--hidden", "--write", "C/a.txt"} << true
            << QStringLiteral("A program the system doesn't name has a file in the drive's copy open for writing");
    }

    void startUpTellsOfProgramsUsingTheDrivesCopy()
    {
        QFETCH(QStringList, holding);
        QFETCH(bool, hidden);
        QFETCH(QString, clause);
        auto ops = std::make_shared<FakeFileOperations>();
        ops->fail(Op::removeFile, 0, QStringLiteral("Device or resource busy"), restoreTemp(), true);
        SymlinkInventory inventory(ops);
        QVERIFY(!QCoro::waitFor(inventory.bringBack(onlyRecord(inventory))));
        holding.replaceInStrings(QRegularExpression(QStringLiteral("^C/")), external + QLatin1Char('/'));
        FileHolder holder(holding);
        QVERIFY(holder.ready());
        auto processes = std::make_unique<ProcessesHidden>(*env, hidden);
        const QUuid id = onlyRecord(inventory).id;
        ExternalDriveManager manager;
        processes.reset();
        // Kept with its record until dismissed, not told once.
        QCOMPARE(manager.repairNotice(), QString());
        QCOMPARE(MoveWarnings::of(id),
                 QStringLiteral("Halvery finished bringing back ") + original + QStringLiteral(" after an interruption. ")
                     + clause + QStringLiteral(", so what it writes now goes to the copy in the Trash at ")
                     + env->trashFiles() + QStringLiteral("/Project, not to ") + original
                     + QStringLiteral(". Quit it, then compare the two before you empty the Trash."));
        QVERIFY(MoveJournal::load().isEmpty());
        QTRY_VERIFY(!manager.isRefreshing());
    }

    // What start-up finished is told with its record until dismissed: a drive's copy
    // left because it holds newer files is not lost among the notes kept for later.
    void startUpTellsOfTheDrivesCopyLeftBehind_data()
    {
        QTest::addColumn<bool>("deleted"); // else written
        QTest::newRow("a file written on the drive") << false;
        QTest::newRow("a file deleted on the drive") << true;
    }

    void startUpTellsOfTheDrivesCopyLeftBehind()
    {
        QFETCH(bool, deleted);
        auto ops = std::make_shared<FakeFileOperations>();
        ops->fail(Op::removeFile, 0, QStringLiteral("Device or resource busy"), restoreTemp(), true);
        SymlinkInventory inventory(ops);
        QVERIFY(!QCoro::waitFor(inventory.bringBack(onlyRecord(inventory))));
        if (deleted)
            QVERIFY(QFile::remove(external + QStringLiteral("/sub/b.bin")));
        else
            QVERIFY(appendLine(external + QStringLiteral("/a.txt")));
        const auto onDrive = snapshot(external);
        const QUuid id = onlyRecord(inventory).id;
        ExternalDriveManager manager;
        const QString kept = deleted ? QStringLiteral("Files on the external drive changed, or were added, deleted or "
                                                      "renamed, after they were copied back (sub/b.bin), so the drive's "
                                                      "copy was left where it is at ")
                                           + external + QStringLiteral(". Compare it with ") + original
                                           + QStringLiteral(" before you remove it.")
                                     : newerNote(QStringLiteral("a.txt"), external);
        // Kept with its record until dismissed, not told once.
        QCOMPARE(manager.repairNotice(), QString());
        QCOMPARE(MoveWarnings::of(id), QStringLiteral("Halvery finished bringing back ") + original
                                           + QStringLiteral(" after an interruption. ") + kept);
        QCOMPARE(snapshot(external), onDrive);
        QVERIFY(MoveJournal::load().isEmpty());
        QTRY_VERIFY(!manager.isRefreshing());
    }

    // What is written through the link after the last catch-up lands on the drive
    // alone. Written while the copy was flushed, it is caught up with before the swap;
    // written at the last moment, the drive's copy stays where it is, and the user is
    // told which files are newer there.
    void writesAfterTheLastCatchUpAreNeverLeftBehindUntold_data()
    {
        QTest::addColumn<bool>("atTheLastMoment");
        QTest::newRow("while the copy is flushed") << false;
        QTest::newRow("right before the swap") << true;
    }

    void writesAfterTheLastCatchUpAreNeverLeftBehindUntold()
    {
        QFETCH(bool, atTheLastMoment);
        auto ops = std::make_shared<FlushWatchingOperations>();
        const QString log = original + QStringLiteral("/a.txt"); // through the link
        std::atomic<bool> written{false};
        if (atTheLastMoment) {
            ops->onStage = [&written, log](MoveStage stage) {
                if (stage == MoveStage::restoreFlushed && !written.exchange(true))
                    appendLine(log);
            };
        } else {
            ops->beforeFlush = [&written, log] {
                if (!written.exchange(true))
                    appendLine(log);
            };
        }
        SymlinkInventory inventory(ops);
        const auto outcome = QCoro::waitFor(inventory.bringBackOutcome(onlyRecord(inventory)));
        QVERIFY(written);
        QVERIFY2(!outcome.error, outcome.error ? qPrintable(outcome.error->errorDescription()) : "");
        QVERIFY(platform::fs::isRealDirectory(original));
        const QByteArray withLine = content.value(QStringLiteral("a.txt")) + "late line\n";
        if (atTheLastMoment) {
            // Every byte is where the user is told: the drive's copy has the line.
            QCOMPARE(snapshot(original), content);
            QCOMPARE(snapshot(external).value(QStringLiteral("a.txt")), withLine);
            QCOMPARE(outcome.copyFate, SymlinkInventory::Outcome::CopyFate::kept);
            QCOMPARE(outcome.copyKept, newerNote(QStringLiteral("a.txt"), external));
            QCOMPARE(platform::fs::listNames(env->trashFiles(), false).value_or(QStringList()), QStringList());
        } else {
            QCOMPARE(snapshot(original).value(QStringLiteral("a.txt")), withLine);
            QCOMPARE(outcome.copyFate, SymlinkInventory::Outcome::CopyFate::trashed);
            QCOMPARE(outcome.copyKept, QString());
            QVERIFY(!platform::fs::existsNoFollow(external));
        }
        QVERIFY(MoveJournal::load().isEmpty());
        QCOMPARE(toString(onlyRecord(inventory).status), toString(Status::broughtBack));
    }

    // Names count as much as contents: a file deleted or a folder renamed through the link
    // after the last catch-up leaves the drive's copy where it is, and the user is told
    // which names and where both versions are. What a program makes at home once the
    // folder is there is no change on the drive.
    void namesChangedAfterTheLastCatchUpAreNeverLeftBehindUntold_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("named"); // empty: the drive's copy goes to the Trash
        QTest::newRow("a file deleted through the link") << QStringLiteral("delete") << QStringLiteral("a.txt");
        QTest::newRow("a folder renamed through the link") << QStringLiteral("rename") << QStringLiteral("sub2, sub");
        QTest::newRow("a file made at home after the swap") << QStringLiteral("home") << QString();
    }

    void namesChangedAfterTheLastCatchUpAreNeverLeftBehindUntold()
    {
        QFETCH(QString, change);
        QFETCH(QString, named);
        auto ops = std::make_shared<FakeFileOperations>();
        const QString link = original;
        std::atomic<bool> done{false};
        ops->onStage = [&done, change, link](MoveStage stage) {
            const bool last = stage == (change == QLatin1String("home") ? MoveStage::swapped : MoveStage::restoreFlushed);
            if (!last || done.exchange(true))
                return;
            if (change == QLatin1String("delete"))
                QVERIFY(QFile::remove(link + QStringLiteral("/a.txt")));
            else if (change == QLatin1String("rename"))
                QVERIFY(QFile::rename(link + QStringLiteral("/sub"), link + QStringLiteral("/sub2")));
            else
                TestEnv::makeFile(link + QStringLiteral("/new.txt"), 3, 'n');
        };
        SymlinkInventory inventory(ops);
        const auto outcome = QCoro::waitFor(inventory.bringBackOutcome(onlyRecord(inventory)));
        QVERIFY(done);
        QVERIFY2(!outcome.error, outcome.error ? qPrintable(outcome.error->errorDescription()) : "");
        QVERIFY(platform::fs::isRealDirectory(original));
        if (named.isEmpty()) {
            QCOMPARE(outcome.copyFate, SymlinkInventory::Outcome::CopyFate::trashed);
            QVERIFY(!platform::fs::existsNoFollow(external));
            return;
        }
        QCOMPARE(snapshot(original), content);
        QVERIFY(snapshot(external) != content);
        QCOMPARE(outcome.copyFate, SymlinkInventory::Outcome::CopyFate::kept);
        QCOMPARE(outcome.copyKept,
                 QStringLiteral("Files on the external drive changed, or were added, deleted or renamed, after they were "
                                "copied back (")
                     + named + QStringLiteral("), so the drive's copy was left where it is at ") + external
                     + QStringLiteral(". Compare it with ") + original + QStringLiteral(" before you remove it."));
        QCOMPARE(platform::fs::listNames(env->trashFiles(), false).value_or(QStringList()), QStringList());
        QVERIFY(MoveJournal::load().isEmpty());
    }

    void writesThroughTheLinkDuringTheCopyComeBackToo()
    {
        auto ops = std::make_shared<FakeFileOperations>();
        std::atomic<bool> once{false};
        const QString link = original;
        ops->afterCopyFile = [&once, link](const QString &, const QString &) {
            if (!once.exchange(true))
                TestEnv::makeFile(link + QStringLiteral("/written-meanwhile"), 6, 'w');
        };
        SymlinkInventory inventory(ops);
        QVERIFY(!QCoro::waitFor(inventory.bringBack(onlyRecord(inventory))));
        QCOMPARE(snapshot(original).value(QStringLiteral("written-meanwhile")), QByteArray(6, 'w'));
    }

    // What is deleted or renamed through the link while the folder comes back stays
    // so at home; what another program put into the folder being made stays too.
    void whatGoesAwayThroughTheLinkDuringABringBackStaysAway()
    {
        auto ops = std::make_shared<FakeFileOperations>();
        const QString link = original, temp = restoreTemp();
        ops->onStage = [link, temp](MoveStage stage) {
            if (stage != MoveStage::restoreCopied)
                return;
            QVERIFY(QFile::remove(link + QStringLiteral("/a.txt")));
            QVERIFY(QFile::remove(link + QStringLiteral("/toA")));
            QVERIFY(QFile::rename(link + QStringLiteral("/sub/b.bin"), link + QStringLiteral("/sub/renamed.bin")));
            TestEnv::makeFile(temp + QStringLiteral("/sub/theirs.txt"), 5, 't');
        };
        SymlinkInventory inventory(ops);
        const auto error = QCoro::waitFor(inventory.bringBack(onlyRecord(inventory)));
        QVERIFY2(!error, error ? qPrintable(error->errorDescription()) : "");
        auto expected = content;
        QVERIFY(expected.remove(QStringLiteral("a.txt")) == 1);
        QVERIFY(expected.remove(QStringLiteral("toA")) == 1);
        expected.insert(QStringLiteral("sub/renamed.bin"), expected.take(QStringLiteral("sub/b.bin")));
        expected.insert(QStringLiteral("sub/theirs.txt"), "ttttt");
        QVERIFY(platform::fs::isRealDirectory(original));
        QCOMPARE(snapshot(original), expected);
    }

    // A folder written to while it is copied back is said to keep changing, naming the
    // programs that use it, whether the catch-ups never settled or a copy came out
    // different meanwhile; copies that come out wrong from a folder left alone are a
    // bad copy. Nothing is changed either way.
    void filesThatKeepChangingAreSaidToKeepChanging_data()
    {
        QTest::addColumn<int>("written");   // 0: never, 1: once, -1: after every file copied
        QTest::addColumn<bool>("copiesWrong"); // every copy comes out longer than its file
        QTest::addColumn<bool>("changing");
        QTest::newRow("written after every file copied") << -1 << false << true;
        QTest::newRow("copies wrong while the folder is written once") << 1 << true << true;
        QTest::newRow("copies wrong, the folder left alone") << 0 << true << false;
    }

    void filesThatKeepChangingAreSaidToKeepChanging()
    {
        QFETCH(int, written);
        QFETCH(bool, copiesWrong);
        QFETCH(bool, changing);
        // A terminal at work in the folder, through its link.
        FileHolder terminal({QStringLiteral("--cwd"), original + QStringLiteral("/sub")});
        QVERIFY(terminal.ready());
        auto ops = std::make_shared<FakeFileOperations>();
        const QString link = original;
        std::atomic<int> writes{0};
        ops->afterCopyFile = [link, written, copiesWrong, &writes](const QString &, const QString &to) {
            if (written < 0 || writes < written)
                TestEnv::makeFile(link + QStringLiteral("/busy.log"), 10 + writes++, 'w');
            if (copiesWrong)
                appendLine(to);
        };
        SymlinkInventory inventory(ops);
        const auto error = QCoro::waitFor(inventory.bringBack(onlyRecord(inventory)));
        QVERIFY(error);
        if (changing) {
            QCOMPARE(error->kind(), BringBackError::Kind::keptChanging);
            QCOMPARE(error->errorDescription(),
                     QStringLiteral("Files in the folder kept changing while they were being copied back. “file_holder” "
                                    "has its working folder in the folder. Quit it and try again. Nothing was changed."));
        } else {
            QCOMPARE(error->kind(), BringBackError::Kind::verificationFailed);
        }
        QCOMPARE(QFile::symLinkTarget(original), external);
        QVERIFY(!platform::fs::existsNoFollow(restoreTemp()));
        QVERIFY(MoveJournal::load().isEmpty());
    }

    // A program that works in the folder through its link, or holds a file of it, goes
    // on writing to the drive's copy once the folder is home: the user is told who, what
    // each holds, that what it writes goes to the copy in the Trash, and what to do.
    void programsUsingTheFolderAreToldWhenItComesHome_data()
    {
        QTest::addColumn<QStringList>("holding"); // file_holder's options; "O/" is the folder (through its link)
        QTest::addColumn<bool>("hidden");         // /proc shows no program
        QTest::addColumn<QString>("clause");
        QTest::newRow("working folder") << QStringList{"--cwd", "O/sub"} << false
                                        << QStringLiteral("“file_holder” has its working folder in the drive's copy");
        QTest::newRow("a file open for writing") << QStringList{"--write", "O/a.txt"} << false
                                                 << QStringLiteral("“file_holder” has files in the drive's copy open");
        QTest::newRow("a file mapped")
            << QStringList{"--map-private", "O/sub/b.bin"} << false
            << QStringLiteral("“file_holder” has files in the drive's copy mapped in memory");
        QTest::newRow("hidden, a file open for writing")
            << QStringList{"--hidden", "--write", "O/a.txt"} << true
            << QStringLiteral("A program the system doesn't name has a file in the drive's copy open for writing");
    }

    void programsUsingTheFolderAreToldWhenItComesHome()
    {
        QFETCH(QStringList, holding);
        QFETCH(bool, hidden);
        QFETCH(QString, clause);
        holding.replaceInStrings(QRegularExpression(QStringLiteral("^O/")), original + QLatin1Char('/'));
        FileHolder holder(holding);
        QVERIFY(holder.ready());
        SymlinkInventory inventory;
        const SymlinkRecord r = onlyRecord(inventory);
        auto processes = std::make_unique<ProcessesHidden>(*env, hidden);
        const SymlinkInventory::Outcome outcome = QCoro::waitFor(inventory.bringBackOutcome(r));
        processes.reset();
        QVERIFY2(!outcome.error, outcome.error ? qPrintable(outcome.error->errorDescription()) : "");
        QVERIFY(platform::fs::isRealDirectory(original));
        QCOMPARE(int(outcome.copyFate), int(SymlinkInventory::Outcome::CopyFate::trashed));
        QCOMPARE(outcome.programs.size(), 1);
        QCOMPARE(outcome.programs.first().pid, hidden ? 0 : holder.pid());
        const QString trashed = env->trashFiles() + QStringLiteral("/Project");
        QCOMPARE(outcome.trashedAt, std::optional<QString>(trashed));
        QCOMPARE(outcome.programsNote(r.originalPath, r.externalPath),
                 clause + QStringLiteral(", so what it writes now goes to the copy in the Trash at ") + trashed
                     + QStringLiteral(", not to ") + original
                     + QStringLiteral(". Quit it, then compare the two before you empty the Trash."));
        // What it writes now lands in the copy in the Trash, as told.
        if (holding.contains(QStringLiteral("--write"))) {
            QVERIFY(holder.write("after"));
            QCOMPARE(snapshot(trashed).value(QStringLiteral("a.txt")), content.value(QStringLiteral("a.txt")) + "after\n");
            QCOMPARE(snapshot(original), content);
        }
    }

    // A program the bring-back cannot rule out goes on writing to the drive's copy in the
    // Trash: a file of another user's there (only its owner's programs may write it, and
    // nothing tells whether one does), or a writer /proc does not show beside one it does.
    // Each is told, with where its writes go and not to empty the Trash; a usual folder,
    // every file the user's own, is not. The test acts as another user, and root is the
    // other user of the rows.
    void writersTheBringBackCannotRuleOutAreTold_data()
    {
        QTest::addColumn<bool>("rootsFile");  // the drive's copy holds sub/db.log of root's
        QTest::addColumn<QString>("writing"); // what root's program appends to, through the link: "O/" is the folder
        QTest::addColumn<bool>("unchecked");
        QTest::newRow("another user's file, its owner writes") << true << QStringLiteral("O/sub/db.log") << true;
        QTest::newRow("another user's file, no program") << true << QString() << true;
        QTest::newRow("the user's own files, another user's program writes elsewhere")
            << false << QStringLiteral("elsewhere.log") << false;
    }

    void writersTheBringBackCannotRuleOutAreTold()
    {
        QFETCH(bool, rootsFile);
        QFETCH(QString, writing);
        QFETCH(bool, unchecked);
        if (!hostile::isRoot())
            QSKIP("acting as another user needs root");
        const QString log = external + QStringLiteral("/sub/db.log");
        writing.replace(QRegularExpression(QStringLiteral("^O/")), original + QLatin1Char('/'));
        writing.replace(QRegularExpression(QStringLiteral("^elsewhere")), env->root() + QStringLiteral("/elsewhere"));
        const AnotherUsersWriter world(env->root(), rootsFile ? log : QString(), writing);
        QVERIFY(world.ready());
        FileHolder *holder = world.writer();
        SymlinkInventory inventory;
        const SymlinkRecord r = onlyRecord(inventory);
        SymlinkInventory::Outcome outcome;
        {
            hostile::ActingAsOtherUser user;
            QVERIFY(user.ok());
            outcome = QCoro::waitFor(inventory.bringBackOutcome(r));
        }
        QVERIFY2(!outcome.error, outcome.error ? qPrintable(outcome.error->errorDescription()) : "");
        QVERIFY(platform::fs::isRealDirectory(original));
        QCOMPARE(outcome.writersUnchecked, unchecked);
        QVERIFY(outcome.programs.isEmpty()); // root's programs are not this user's to name
        QCOMPARE(outcome.warns(), unchecked);
        const QString trashed = env->trashFiles() + QStringLiteral("/Project");
        QCOMPARE(outcome.trashedAt, std::optional<QString>(trashed));
        const QString note = outcome.programsNote(r.originalPath, r.externalPath);
        if (!unchecked) {
            QCOMPARE(note, QString());
            QVERIFY(!MoveWarnings::of(r.id));
            return;
        }
        QCOMPARE(note, QStringLiteral("Halvery couldn't check that no program still writes to the drive's copy (a file "
                                      "in it belongs to another user, can't be read, or is on a file system that doesn't "
                                      "tell), so what one writes now goes to the copy in the Trash at ")
                           + trashed + QStringLiteral(", not to ") + original
                           + QStringLiteral(". Compare the two before you empty the Trash."));
        // Kept with its record until the user dismisses it.
        QVERIFY(MoveWarnings::of(r.id).value_or(QString()).contains(note));
        // What root's program writes from now on lands in the copy in the Trash, as told.
        if (holder) {
            QVERIFY(holder->write("after the bring-back"));
            QVERIFY(snapshot(trashed).value(QStringLiteral("sub/db.log")).endsWith("after the bring-back\n"));
        }
    }

    // A program /proc shows, reading a file of the folder, does not hide one it does not
    // show that writes another: both are told.
    void aHiddenWriterIsToldBesideANamedProgram()
    {
        FileHolder reader({QStringLiteral("--map-private"), original + QStringLiteral("/sub/b.bin")});
        QVERIFY(reader.ready());
        FileHolder writer({QStringLiteral("--hidden"), QStringLiteral("--write"), original + QStringLiteral("/a.txt")});
        QVERIFY(writer.ready());
        SymlinkInventory inventory;
        const SymlinkRecord r = onlyRecord(inventory);
        auto processes = std::make_unique<ProcessesHidden>(*env, true, QList<qint64>{reader.pid()});
        const SymlinkInventory::Outcome outcome = QCoro::waitFor(inventory.bringBackOutcome(r));
        processes.reset();
        QVERIFY2(!outcome.error, outcome.error ? qPrintable(outcome.error->errorDescription()) : "");
        QCOMPARE(outcome.programs.size(), 2);
        QCOMPARE(outcome.programs.first().pid, reader.pid());
        QCOMPARE(outcome.programs.last(), platform::processes::Program::unnamedWriter());
        const QString trashed = env->trashFiles() + QStringLiteral("/Project");
        QCOMPARE(outcome.programsNote(r.originalPath, r.externalPath),
                 QStringLiteral("“file_holder” has files in the drive's copy mapped in memory and a program the system "
                                "doesn't name has a file in it open for writing, so what they write now goes to the copy "
                                "in the Trash at ")
                     + trashed + QStringLiteral(", not to ") + original
                     + QStringLiteral(". Quit them, then compare the two before you empty the Trash."));
        QVERIFY(writer.write("unseen"));
        QCOMPARE(snapshot(trashed).value(QStringLiteral("a.txt")), content.value(QStringLiteral("a.txt")) + "unseen\n");
    }

    void thePathNeverLacksTheFolder()
    {
        // At every point of a bring-back the folder is reachable at its path, through
        // the link or as itself.
        auto ops = std::make_shared<FakeFileOperations>();
        const QString path = original;
        QStringList missingAt;
        ops->onStage = [path, &missingAt](MoveStage stage) {
            if (!platform::fs::existsFollow(path + QStringLiteral("/a.txt")))
                missingAt << toString(stage);
        };
        QStringList seen;
        ops->afterCopyFile = [path, &seen](const QString &, const QString &) {
            if (!platform::fs::existsFollow(path + QStringLiteral("/a.txt")))
                seen << QStringLiteral("copy");
        };
        SymlinkInventory inventory(ops);
        QVERIFY(!QCoro::waitFor(inventory.bringBack(onlyRecord(inventory))));
        QCOMPARE(missingAt, QStringList());
        QCOMPARE(seen, QStringList());
        QVERIFY(platform::fs::isRealDirectory(original));
    }

    void errorMessages()
    {
        QCOMPARE(BringBackError::externalMissing().errorDescription(),
                 QStringLiteral("The external copy isn't reachable. Plug the drive back in and try again."));
        QCOMPARE(BringBackError::notASymlink().errorDescription(),
                 QStringLiteral("The original path is no longer a symlink — looks like it's already been restored or "
                                "replaced."));
        QCOMPARE(BringBackError::verificationFailed().errorDescription(),
                 QStringLiteral("The copied data didn't match the original size. Nothing was changed."));
        QCOMPARE(BringBackError::copyFailed(QString()).errorDescription(), QStringLiteral("Couldn't copy back: "));
        QVERIFY(symlinkStatusFromString(QStringLiteral("externalMissing")) == Status::externalMissing);
        QVERIFY(!symlinkStatusFromString(QStringLiteral("Active")));
    }
};

QTEST_GUILESS_MAIN(TestSymlinkInventory)
#include "tst_symlinkinventory.moc"
