#include "MovesTestSupport.h"
#include "FileHolder.h"
#include "AnotherUsersWriter.h"
#include "FuseView.h"
#include "HostileFiles.h"
#include "TinyDisk.h"

#include "core/CleanupHistoryStore.h"
#include "core/FileWalker.h"
#include "moves/FolderMover.h"
#include "moves/MoveJournal.h"
#include "moves/MoveWarnings.h"
#include "moves/TreeMirror.h"
#include "platform/Paths.h"
#include "platform/ProgramsUsing.h"
#include "platform/Trash.h"

#include <QRegularExpression>
#include <QCoro/QCoroTask>

#include <fcntl.h>
#include <sys/stat.h>

using Op = FakeFileOperations::Op;
using K = MoveProgress::Kind;

namespace {

QList<K> kinds(const QList<MoveProgress> &events)
{
    QList<K> out;
    for (const auto &e : events)
        out << e.kind;
    return out;
}

const QList<K> success = {K::planning, K::copying, K::verifying, K::creatingSymlink, K::finalizing, K::done};

void makeTree(const QString &root)
{
    TestEnv::makeFile(root + QStringLiteral("/a.txt"), 1000, 'a');
    TestEnv::makeFile(root + QStringLiteral("/sub/b.bin"), 70000, 'b');
    TestEnv::makeFile(root + QStringLiteral("/sub/deeper/c"), 10, 'c');
    TestEnv::makeFile(root + QStringLiteral("/.hidden"), 5, 'h');
    TestEnv::makeDir(root + QStringLiteral("/empty"));
    QVERIFY(TestEnv::makeSymlink(QStringLiteral("a.txt"), root + QStringLiteral("/toA")));
}

void append(const QString &path, const QByteArray &data)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::Append));
    f.write(data);
}

QString readLink(const QString &path)
{
    return QFile::decodeName(QFile::encodeName(QFile::symLinkTarget(path)));
}

// Where the history says the moved original went in the Trash.
std::optional<QString> trashedOriginal()
{
    return CleanupHistoryStore::shared().entries().first().items.first().trashedPath;
}

// A move of a tree whose files were `before` that ended with its original kept for a
// change after its last copy: in the Trash, and told, with what a deletion cut short
// took first.
void expectOriginalKeptInTheTrash(const MoveProgress &done, const QMap<QString, QByteArray> &before)
{
    QCOMPARE(done.kind, K::done);
    QVERIFY(done.disposedToTrash);
    QVERIFY(done.originalChanged);
    QVERIFY(done.originalHoldsMore());
    const auto trashed = trashedOriginal();
    QVERIFY(trashed);
    QString told = QStringLiteral("The original in the Trash holds changes, which the copy on the external drive lacks: "
                                  "don't empty the Trash until you have compared the two.");
    if (partlyDeleted(before, *trashed))
        told = partlyDeletedFate(told);
    const QString fate = done.originalFate();
    QVERIFY2(fate.contains(told), qPrintable(fate));
}

// Where the Trash item at `trashed` says it came from.
QByteArray trashedFrom(const QString &trashed)
{
    const QFileInfo item(trashed);
    QFile info(item.absolutePath() + QStringLiteral("/../info/") + item.fileName() + QStringLiteral(".trashinfo"));
    if (!info.open(QIODevice::ReadOnly))
        return {};
    for (const QByteArray &line : info.readAll().split('\n')) {
        if (line.startsWith("Path="))
            return QByteArray::fromPercentEncoding(line.mid(5));
    }
    return {};
}

// Names beside the source that a move may have left (set-aside originals).
QStringList pendingNames(const QString &folder)
{
    QStringList out;
    for (const QString &n : platform::fs::listNames(folder, false).value_or(QStringList())) {
        if (n.contains(QStringLiteral(".halvery-pending.")))
            out << n;
    }
    return out;
}

} // namespace

class TestFolderMover : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestEnv> env;
    QString source;      // home/Movies
    QString destination; // the drive's "Halvery Storage"
    QMap<QString, QByteArray> original;

private slots:
    void init()
    {
        env = std::make_unique<TestEnv>();
        CleanupHistoryStore::resetSharedForTesting();
        source = env->inHome(QStringLiteral("Movies"));
        makeTree(source);
        destination = env->root() + QStringLiteral("/Volumes/Backup/Halvery Storage");
        TestEnv::makeDir(destination);
        original = snapshot(source);
    }

    void cleanup()
    {
        platform::fs::setBeforeActHookForTesting({});
        platform::fs::setLeaseCheckHooksForTesting({}, {});
        platform::processes::setProcRootForTesting({});
        CleanupHistoryStore::resetSharedForTesting();
        env.reset();
    }

    void movesAFolderBehindALink_data()
    {
        QTest::addColumn<bool>("deleteOriginal");
        QTest::newRow("original to the Trash") << false;
        QTest::newRow("original deleted") << true;
    }

    void movesAFolderBehindALink()
    {
        QFETCH(bool, deleteOriginal);
        const qint64 size = walker::allocatedSize(source);
        const auto events = moveEvents(FolderMover(), source, destination, deleteOriginal);
        QCOMPARE(kinds(events), success);
        QCOMPARE(events.at(1).bytesCopied, 0);
        QCOMPARE(events.at(1).totalBytes, size);

        const QString moved = destination + QStringLiteral("/Movies");
        QVERIFY(platform::fs::isSymlink(source));
        QCOMPARE(readLink(source), moved);
        QCOMPARE(snapshot(moved), original);
        QCOMPARE(snapshot(source), original); // through the link
        QVERIFY(pendingNames(env->home()).isEmpty());

        const MoveProgress &done = events.last();
        QCOMPARE(done.symlinkPath, source);
        QCOMPARE(done.movedTo, moved);
        QCOMPARE(done.movedBytes, size);
        QCOMPARE(done.disposedToTrash, !deleteOriginal);
        QVERIFY(!done.originalLeftAt);

        const auto &entries = CleanupHistoryStore::shared().entries();
        QCOMPARE(entries.size(), 1);
        const auto &entry = entries.first();
        QVERIFY(entry.kind == CleanupHistoryEntry::Kind::moveToExternal);
        QVERIFY(entry.status == CleanupHistoryEntry::Status::unrestorable);
        QCOMPARE(entry.summary, QStringLiteral("Moved Movies to Halvery Storage"));
        QCOMPARE(entry.bytesReclaimed, size);
        QCOMPARE(entry.items.size(), 1);
        const auto &item = entry.items.first();
        QCOMPARE(item.originalPath, source);
        QCOMPARE(item.externalPath, moved);
        QCOMPARE(item.bytes, size);
        // The drive and the very copy, for a bring-back to ask for.
        QVERIFY(!item.driveIdentity.isEmpty());
        QCOMPARE(item.driveIdentity, platform::volume::fileSystemIdentity(destination).value_or(QString()));
        QCOMPARE(item.externalIdentity, CopyOnDrive::identityTextOf(moved));
        QCOMPARE(item.trashedPath.has_value(), !deleteOriginal);
        if (item.trashedPath) {
            QVERIFY(item.trashedPath->startsWith(env->trashFiles()));
            QCOMPARE(snapshot(*item.trashedPath), original);
        }
        QVERIFY(MoveJournal::load().isEmpty());
    }

    void movesASingleFile()
    {
        const QString file = source + QStringLiteral("/sub/b.bin");
        const auto events = moveEvents(FolderMover(), file, destination, true);
        QCOMPARE(kinds(events), success);
        QVERIFY(platform::fs::isSymlink(file));
        QFile f(destination + QStringLiteral("/b.bin"));
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), original.value(QStringLiteral("sub/b.bin")));
    }

    void refusesBeforeTouchingAnything_data()
    {
        QTest::addColumn<QString>("situation");
        QTest::addColumn<MoveError>("error");
        QTest::newRow("source missing") << "missing" << MoveError::sourceMissing();
        QTest::newRow("source is a link") << "link" << MoveError::sourceIsSymlink();
        QTest::newRow("name taken on the drive") << "taken" << MoveError::destinationExists();
        QTest::newRow("destination inside the source") << "inside" << MoveError::destinationInsideSource();
        QTest::newRow("not enough space") << "space" << MoveError::insufficientSpace(0, 0); // sizes set below
        // The moves in progress are journaled in the program's data folder.
        QTest::newRow("holds the program's data") << "dataParent" << MoveError::holdsOwnData();
        QTest::newRow("is the program's data folder") << "data" << MoveError::holdsOwnData();
        QTest::newRow("holds the program's data, reached through a link") << "dataLinked" << MoveError::holdsOwnData();
        QTest::newRow("its name is not text") << "notText" << MoveError::nameNotText(QStringLiteral("caf\uFFFD"));
        QTest::newRow("an earlier move of it is unfinished") << "unfinished" << MoveError::sourceMissing(); // set below
    }

    void refusesBeforeTouchingAnything()
    {
        QFETCH(QString, situation);
        QFETCH(MoveError, error);
        auto ops = std::make_shared<FakeFileOperations>();
        QString item = source;
        QString folder = destination;
        if (situation == QLatin1String("missing")) {
            item = env->inHome(QStringLiteral("Gone"));
        } else if (situation == QLatin1String("link")) {
            item = env->inHome(QStringLiteral("Alias"));
            QVERIFY(TestEnv::makeSymlink(source, item));
        } else if (situation == QLatin1String("taken")) {
            TestEnv::makeDir(destination + QStringLiteral("/Movies"));
        } else if (situation == QLatin1String("inside")) {
            folder = source + QStringLiteral("/sub");
        } else if (situation.startsWith(QLatin1String("data"))) {
            TestEnv::makeFile(platform::applicationDataPath() + QStringLiteral("/history.json"), 2, ' ');
            item = situation == QLatin1String("data") ? platform::applicationDataPath() : env->inHome(QStringLiteral(".local"));
            if (situation == QLatin1String("dataLinked")) {
                QVERIFY(TestEnv::makeSymlink(env->home(), env->inHome(QStringLiteral("Home link"))));
                item = env->inHome(QStringLiteral("Home link/.local"));
            }
        } else if (situation == QLatin1String("notText")) {
            const QByteArray raw = QFile::encodeName(env->home()) + "/caf\xe9";
            QCOMPARE(::mkdir(raw.constData(), 0755), 0);
            TestEnv::writeRaw(raw + "/a.txt", "latin-1 folder");
            item = QFile::decodeName(raw); // as a list of names shows it
        } else if (situation == QLatin1String("unfinished")) {
            // Cut short before: its copy is still on a drive that is away.
            MoveJournal::Record earlier;
            earlier.id = QUuid::createUuid();
            earlier.source = source;
            earlier.setAside = env->inHome(FolderMover::setAsideName(QStringLiteral("Movies")));
            earlier.destination = env->root() + QStringLiteral("/Volumes/Other/Halvery Storage/Movies");
            earlier.copyPath = env->root() + QStringLiteral("/Volumes/Other/Halvery Storage/")
                             + FolderMover::copyingName(QStringLiteral("Movies"));
            earlier.startedAt = QDateTime::currentDateTimeUtc();
            earlier.phase = MoveJournal::Record::Phase::copying;
            QVERIFY(MoveJournal::put(earlier));
            error = MoveError::earlierMoveUnfinished(
                QStringLiteral("A move of ") + source
                + QStringLiteral(" was cut short. The original is in its place, and the unfinished copy at ") + earlier.copyPath
                + QStringLiteral(" is still on the external drive. Connect the drive, then quit and reopen Halvery to "
                                 "remove it."));
        } else {
            const qint64 size = TreeMirror::spaceNeeded(source);
            ops->freeBytes = size - 1;
            error = MoveError::insufficientSpace(size, size - 1);
        }
        const auto home = snapshot(env->home());
        const auto drive = snapshot(destination);
        const auto events = moveEvents(FolderMover(ops), item, folder);
        QCOMPARE(kinds(events), (QList<K>{K::planning, K::failed}));
        QCOMPARE(*events.last().error, error);
        QCOMPARE(snapshot(env->home()), home);
        QCOMPARE(snapshot(destination), drive);
        QCOMPARE(ops->calls(Op::copyFile), 0);
        QVERIFY(CleanupHistoryStore::shared().entries().isEmpty());
    }

    void exactlyEnoughSpaceIsEnough()
    {
        auto ops = std::make_shared<FakeFileOperations>();
        ops->freeBytes = TreeMirror::spaceNeeded(source);
        QCOMPARE(kinds(moveEvents(FolderMover(ops), source, destination)), success);
    }

    void aCopyThatFailsHalfWayLeavesTheSourceAndNoCopy()
    {
        auto ops = std::make_shared<FakeFileOperations>();
        ops->fail(Op::copyFile, 2, QStringLiteral("No space left on device"));
        const auto events = moveEvents(FolderMover(ops), source, destination);
        QCOMPARE(kinds(events).last(), K::failed);
        QCOMPARE(events.last().error->errorDescription(),
                 QStringLiteral("Couldn't copy to the external drive: No space left on device"));
        QCOMPARE(snapshot(source), original);
        QVERIFY(!platform::fs::existsNoFollow(destination + QStringLiteral("/Movies")));
        QVERIFY(CleanupHistoryStore::shared().entries().isEmpty());
    }

    void aFailedCopyKeepsWhatSomeoneElsePutThere()
    {
        auto ops = std::make_shared<FakeFileOperations>();
        const QString theirs = destination + QStringLiteral("/Movies/theirs.txt");
        // Appears after the name was found free, while the copy is made under its
        // hidden name: the copy never takes that name, and theirs stays.
        ops->onFreeSpace = [theirs] { TestEnv::makeFile(theirs, 3); };
        const auto events = moveEvents(FolderMover(ops), source, destination);
        QCOMPARE(events.last().error->kind(), MoveError::Kind::destinationExists);
        QCOMPARE(snapshot(destination), (QMap<QString, QByteArray>{{QStringLiteral("Movies/"), {}},
                                                                   {QStringLiteral("Movies/theirs.txt"), "xxx"}}));
        QVERIFY(platform::fs::isRealDirectory(source));
        QCOMPARE(snapshot(source), original);
        QVERIFY(MoveJournal::load().isEmpty());
    }

    void verificationRepairsWhatDiffers()
    {
        const QString copy = destination + QStringLiteral("/Movies");
        // The fixture's files must be older than the copy. Their stamps may run ahead
        // of the change clock, so wait until the clock has passed a.txt's own.
        struct statx sx;
        QCOMPARE(::statx(AT_FDCWD, QFile::encodeName(source + QStringLiteral("/a.txt")).constData(), 0,
                         STATX_BTIME | STATX_MTIME, &sx), 0);
        const qint64 made = std::max(qint64(sx.stx_btime.tv_sec) * 1000000000 + sx.stx_btime.tv_nsec,
                                     qint64(sx.stx_mtime.tv_sec) * 1000000000 + sx.stx_mtime.tv_nsec);
        QTRY_VERIFY(TreeMirror::changeClockNow() > made);
        const qint64 start = TreeMirror::changeClockNow();
        auto ops = FileOperations::standard();
        QVERIFY(TreeMirror::copyItem(*ops, source, copy).ok);
        QVERIFY(QFile::resize(copy + QStringLiteral("/sub/b.bin"), 10)); // a bad copy
        QVERIFY(QFile::remove(copy + QStringLiteral("/a.txt")));         // an old file lost
        // Made after the copy began: left to the last pass, not reported.
        TestEnv::makeFile(source + QStringLiteral("/new.txt"), 4);

        const auto report = FolderMover::verifyBlocking(ops, source, copy, start);
        QVERIFY(report.ok);
        QCOMPARE(report.repairedFiles, 2);
        QCOMPARE(report.checkedFiles, 4); // b.bin, c and .hidden were in the copy, a.txt was missing
        QCOMPARE(snapshot(copy + QStringLiteral("/sub")), snapshot(source + QStringLiteral("/sub")));
        QVERIFY(QFile::exists(copy + QStringLiteral("/a.txt")));
        QVERIFY(!QFile::exists(copy + QStringLiteral("/new.txt")));
    }

    void aCopyThatStaysWrongFailsAndIsRemoved()
    {
        auto ops = std::make_shared<FakeFileOperations>();
        ops->afterCopyFile = [](const QString &, const QString &to) {
            if (to.endsWith(QStringLiteral("b.bin")))
                QFile::resize(to, 10);
        };
        const auto events = moveEvents(FolderMover(ops), source, destination);
        QCOMPARE(kinds(events), (QList<K>{K::planning, K::copying, K::verifying, K::failed}));
        QCOMPARE(events.last().error->errorDescription(),
                 QStringLiteral("The copied data didn't match the original (1 of 4 files couldn't be copied: b.bin). "
                                "The original is untouched."));
        QCOMPARE(snapshot(source), original);
        QVERIFY(!platform::fs::existsNoFollow(destination + QStringLiteral("/Movies")));
    }

    // A verification that fails says how many files it checked, those the copy lacked
    // included, and how many of them stayed wrong.
    void aFailedVerificationCountsWhatItChecked_data()
    {
        QTest::addColumn<QStringList>("lost"); // taken out of the copy once it is made
        QTest::addColumn<QString>("detail");
        QTest::newRow("a file") << QStringList{QStringLiteral("a.txt")}
                                << QStringLiteral("1 of 4 files couldn't be copied: a.txt");
        QTest::newRow("a folder") << QStringList{QStringLiteral("sub")}
                                  << QStringLiteral("2 of 4 files couldn't be copied: b.bin, c");
        QTest::newRow("all but one file") << QStringList{QStringLiteral("a.txt"), QStringLiteral("sub")}
                                          << QStringLiteral("3 of 4 files couldn't be copied: a.txt, b.bin, c");
    }

    void aFailedVerificationCountsWhatItChecked()
    {
        QFETCH(QStringList, lost);
        QFETCH(QString, detail);
        // The tree is older than the copy: what the copy lacks was not made during it.
        TreeMirror::changeClockAfterNow();
        auto ops = std::make_shared<FakeFileOperations>();
        ops->onStage = [&](MoveStage stage) {
            if (stage != MoveStage::copied)
                return;
            const QStringList copies = QDir(destination).entryList({QStringLiteral(".Movies.halvery-copying.*")},
                                                                   QDir::AllEntries | QDir::Hidden);
            QCOMPARE(copies.size(), 1);
            const QString copy = destination + QLatin1Char('/') + copies.first();
            for (const QString &name : lost)
                QVERIFY(FileOperations::standard()->removeTree(QFile::encodeName(copy + QLatin1Char('/') + name)));
            ops->fail(Op::copyFile); // every repair fails
        };
        const auto events = moveEvents(FolderMover(ops), source, destination);
        QCOMPARE(kinds(events), (QList<K>{K::planning, K::copying, K::verifying, K::failed}));
        QCOMPARE(events.last().error->errorDescription(),
                 QStringLiteral("The copied data didn't match the original (") + detail
                     + QStringLiteral("). The original is untouched."));
        QCOMPARE(snapshot(source), original);
        QVERIFY(!platform::fs::existsNoFollow(destination + QStringLiteral("/Movies")));
    }

    // A single file is copied again whole by the verification's repair and by each
    // catch-up, so its copy is a new file each time: a move that fails after that still
    // knows the copy for its own, removes it and ends its record.
    void aSingleFileCopiedAgainIsRemovedWhenTheMoveFails_data()
    {
        QTest::addColumn<QString>("failure");
        QTest::addColumn<int>("kind");
        QTest::newRow("the repair stays wrong") << "repair" << int(MoveError::Kind::verificationFailed);
        QTest::newRow("the original keeps changing") << "changing" << int(MoveError::Kind::keptChanging);
        QTest::newRow("the last flush fails") << "flush" << int(MoveError::Kind::copyFailed);
    }

    void aSingleFileCopiedAgainIsRemovedWhenTheMoveFails()
    {
        QFETCH(QString, failure);
        QFETCH(int, kind);
        const QString file = source + QStringLiteral("/sub/b.bin");
        const QString folder = source + QStringLiteral("/sub");
        auto ops = std::make_shared<FakeFileOperations>();
        // Every copy made stays open, so that a copy made again never gets the inode
        // of the one it replaced (file systems give freed inodes out again).
        QMutex heldLock;
        QList<int> held;
        ops->afterCopyFile = [&](const QString &from, const QString &to) {
            {
                QMutexLocker lock(&heldLock);
                held << ::open(QFile::encodeName(to).constData(), O_RDONLY | O_CLOEXEC);
            }
            if (failure == QLatin1String("repair"))
                QFile::resize(to, 10);
            else if (failure == QLatin1String("changing") && from.contains(QStringLiteral(".halvery-pending.")))
                append(from, "more");
        };
        if (failure == QLatin1String("flush")) {
            ops->onStage = [folder](MoveStage stage) {
                if (stage == MoveStage::setAside)
                    append(folder + QLatin1Char('/') + pendingNames(folder).first(), "late");
            };
            ops->fail(Op::syncFileSystem, 2, QStringLiteral("Input/output error"));
        }
        const auto events = moveEvents(FolderMover(ops), file, destination, true);
        for (const int fd : std::as_const(held))
            ::close(fd);
        QVERIFY(held.size() > 1); // the copy was made again
        QCOMPARE(events.last().kind, K::failed);
        QCOMPARE(int(events.last().error->kind()), kind);
        QCOMPARE(platform::fs::kindOf(file), platform::fs::Kind::File);
        QVERIFY(snapshot(folder).value(QStringLiteral("b.bin")).startsWith(original.value(QStringLiteral("sub/b.bin"))));
        QVERIFY(pendingNames(folder).isEmpty());
        QCOMPARE(platform::fs::listNames(destination, false), std::optional(QStringList()));
        QVERIFY(MoveJournal::load().isEmpty());
    }

    void verificationDetail_data()
    {
        QTest::addColumn<int>("remaining");
        QTest::addColumn<QString>("detail");
        QTest::newRow("three") << 3 << QStringLiteral("3 of 40 files couldn't be copied: f0, f1, f2");
        QTest::newRow("four") << 4 << QStringLiteral("4 of 40 files couldn't be copied: f0, f1, f2, ") + QChar(0x2026);
    }

    void verificationDetail()
    {
        QFETCH(int, remaining);
        QFETCH(QString, detail);
        VerificationReport r;
        r.checkedFiles = 40;
        for (int i = 0; i < remaining; ++i)
            r.mismatches << QStringLiteral("dir/f%1").arg(i);
        QCOMPARE(FolderMover::verificationDetail(r), detail);
    }

    void aFailedSetAsideRemovesTheCopy()
    {
        auto ops = std::make_shared<FakeFileOperations>();
        ops->fail(Op::rename, 1, QStringLiteral("Device or resource busy"));
        const auto events = moveEvents(FolderMover(ops), source, destination);
        QCOMPARE(events.last().error->errorDescription(),
                 QStringLiteral("Couldn't move the original aside to make room for the symlink: Device or resource busy. "
                                "Nothing was changed."));
        QCOMPARE(snapshot(source), original);
        QVERIFY(!platform::fs::existsNoFollow(destination + QStringLiteral("/Movies")));
        QVERIFY(MoveJournal::load().isEmpty());
    }

    void aFailedLinkPutsTheOriginalBack()
    {
        auto ops = std::make_shared<FakeFileOperations>();
        ops->fail(Op::makeSymlink, 0, QStringLiteral("Operation not permitted"), source, true);
        const auto events = moveEvents(FolderMover(ops), source, destination);
        QCOMPARE(kinds(events), (QList<K>{K::planning, K::copying, K::verifying, K::creatingSymlink, K::failed}));
        QCOMPARE(events.last().error->errorDescription(),
                 QStringLiteral("Couldn't create the symlink at the original location: Operation not permitted. The "
                                "original was put back and the copy was deleted."));
        QVERIFY(platform::fs::isRealDirectory(source));
        QCOMPARE(snapshot(source), original);
        QVERIFY(!platform::fs::existsNoFollow(destination + QStringLiteral("/Movies")));
        QVERIFY(pendingNames(env->home()).isEmpty());
        QVERIFY(MoveJournal::load().isEmpty());
        QVERIFY(CleanupHistoryStore::shared().entries().isEmpty());
    }

    void anOriginalThatCannotBePutBackKeepsTheCopyAndIsRepairedLater()
    {
        auto ops = std::make_shared<FakeFileOperations>();
        ops->fail(Op::makeSymlink, 0, QStringLiteral("Operation not permitted"), source, true);
        // The second rename of the original is the way back.
        ops->fail(Op::rename, 2, QStringLiteral("Device or resource busy"), QStringLiteral(".halvery-pending."));
        const auto events = moveEvents(FolderMover(ops), source, destination);
        const MoveError error = *events.last().error;
        QCOMPARE(error.kind(), MoveError::Kind::originalNotPutBack);
        const QStringList pending = pendingNames(env->home());
        QCOMPARE(pending.size(), 1);
        const QString aside = env->inHome(pending.first());
        QCOMPARE(error.setAsidePath(), aside);
        QVERIFY(error.errorDescription().contains(aside));
        QVERIFY(error.errorDescription().contains(destination + QStringLiteral("/Movies")));
        QCOMPARE(snapshot(aside), original);
        QCOMPARE(snapshot(destination + QStringLiteral("/Movies")), original);
        QCOMPARE(MoveJournal::load().size(), 1);

        // The next start-up puts it back and drops the surplus copy.
        const auto recovered = FolderMover::recoverInterruptedMoves();
        QCOMPARE(recovered.size(), 1);
        QCOMPARE(recovered.first().action, FolderMover::Recovery::Action::putBack);
        QCOMPARE(snapshot(source), original);
        QVERIFY(pendingNames(env->home()).isEmpty());
        QVERIFY(!platform::fs::existsNoFollow(destination + QStringLiteral("/Movies")));
        QVERIFY(MoveJournal::load().isEmpty());
    }

    void changesMadeDuringTheCopyReachTheDrive()
    {
        auto ops = std::make_shared<FakeFileOperations>();
        std::atomic<bool> once{false};
        const QString src = source;
        ops->afterCopyFile = [&once, src](const QString &, const QString &) {
            if (once.exchange(true))
                return;
            // An application keeps writing while the copy runs.
            append(src + QStringLiteral("/a.txt"), "more");
            QFile::resize(src + QStringLiteral("/sub/deeper/c"), 3);
            TestEnv::makeFile(src + QStringLiteral("/new.txt"), 7, 'n');
            TestEnv::makeFile(src + QStringLiteral("/newdir/x"), 9, 'x');
        };
        const auto events = moveEvents(FolderMover(ops), source, destination, true);
        QCOMPARE(kinds(events), success);
        const auto moved = snapshot(destination + QStringLiteral("/Movies"));
        QCOMPARE(moved.value(QStringLiteral("a.txt")), QByteArray(1000, 'a') + "more");
        QCOMPARE(moved.value(QStringLiteral("sub/deeper/c")), QByteArray(3, 'c'));
        QCOMPARE(moved.value(QStringLiteral("new.txt")), QByteArray(7, 'n'));
        QCOMPARE(moved.value(QStringLiteral("newdir/x")), QByteArray(9, 'x'));
    }

    void changesThatCannotBeCopiedUndoTheMove()
    {
        auto ops = std::make_shared<FakeFileOperations>();
        std::atomic<bool> once{false};
        const QString src = source;
        ops->afterCopyFile = [&once, src](const QString &, const QString &) {
            if (!once.exchange(true))
                TestEnv::makeFile(src + QStringLiteral("/new.txt"), 7, 'n');
        };
        ops->fail(Op::copyFile, 0, QStringLiteral("Input/output error"), QStringLiteral("new.txt"));
        const auto events = moveEvents(FolderMover(ops), source, destination, true);
        QCOMPARE(events.last().error->kind(), MoveError::Kind::verificationFailed);
        QVERIFY(events.last().error->errorDescription().contains(QStringLiteral("Input/output error")));
        QVERIFY(platform::fs::isRealDirectory(source));
        QCOMPARE(snapshot(source).value(QStringLiteral("new.txt")), QByteArray(7, 'n'));
        QVERIFY(!platform::fs::existsNoFollow(destination + QStringLiteral("/Movies")));
        QVERIFY(pendingNames(env->home()).isEmpty());
        QVERIFY(MoveJournal::load().isEmpty());
    }

    void aChangeAfterTheLastPassIsNotDeleted()
    {
        auto ops = std::make_shared<FakeFileOperations>();
        const QString home = env->home();
        ops->beforeSymlink = [home](const QString &) {
            // Written through a handle still open on the set-aside original.
            const QStringList pending = pendingNames(home);
            if (!pending.isEmpty())
                append(home + QLatin1Char('/') + pending.first() + QStringLiteral("/a.txt"), "late");
        };
        // Written through the link: the drive's copy is the live data from here on.
        ops->onStage = [this](MoveStage stage) {
            if (stage == MoveStage::disposing)
                append(source + QStringLiteral("/sub/deeper/c"), "through the link");
        };
        const auto events = moveEvents(FolderMover(ops), source, destination, true);
        QCOMPARE(kinds(events), success);
        // Not deleted outright: the original, with the change the drive lacks, went to
        // the Trash instead; the drive's copy was not overwritten by it.
        expectOriginalKeptInTheTrash(events.last(), original);
        const auto moved = snapshot(destination + QStringLiteral("/Movies"));
        QCOMPARE(moved.value(QStringLiteral("a.txt")), QByteArray(1000, 'a'));
        QCOMPARE(moved.value(QStringLiteral("sub/deeper/c")), QByteArray(10, 'c') + "through the link");
        const auto trashed = trashedOriginal();
        QVERIFY(trashed);
        QCOMPARE(snapshot(*trashed).value(QStringLiteral("a.txt")), QByteArray(1000, 'a') + "late");
    }

    // Once the link stands, what is written through it lives only on the drive: the
    // disposal of the original never copies it over that.
    void aWriteThroughTheLinkBeforeDisposalIsKept_data()
    {
        QTest::addColumn<bool>("deleteOriginal");
        QTest::newRow("original to the Trash") << false;
        QTest::newRow("original deleted") << true;
    }

    void aWriteThroughTheLinkBeforeDisposalIsKept()
    {
        QFETCH(bool, deleteOriginal);
        auto ops = std::make_shared<FakeFileOperations>();
        ops->onStage = [this](MoveStage stage) {
            if (stage != MoveStage::disposing)
                return;
            QFile f(source + QStringLiteral("/sub/b.bin")); // through the link
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write("newer, and shorter");
        };
        const auto events = moveEvents(FolderMover(ops), source, destination, deleteOriginal);
        QCOMPARE(kinds(events), success);
        QCOMPARE(snapshot(destination + QStringLiteral("/Movies")).value(QStringLiteral("sub/b.bin")),
                 QByteArray("newer, and shorter"));
        // The original did not change after its last copy: deleted as asked.
        QCOMPARE(events.last().disposedToTrash, !deleteOriginal);
        QVERIFY(!events.last().originalChanged);
        QVERIFY(!events.last().originalHoldsMore());
        QVERIFY(pendingNames(env->home()).isEmpty());
    }

    // With deletion asked, what a program still writes into the set-aside original
    // (through a file it holds open) while the drive is flushed, or while the original
    // is being removed, is never deleted: the original goes to the Trash with it, and
    // the user is told.
    void aWriteIntoTheOriginalDuringItsDisposalIsKept_data()
    {
        QTest::addColumn<QString>("when");
        QTest::newRow("while the drive is flushed") << QStringLiteral("flush");
        QTest::newRow("while the original is removed") << QStringLiteral("removal");
    }

    void aWriteIntoTheOriginalDuringItsDisposalIsKept()
    {
        QFETCH(QString, when);
        QFile writer(source + QStringLiteral("/sub/b.bin"));
        QVERIFY(writer.open(QIODevice::Append | QIODevice::Unbuffered));
        auto ops = std::make_shared<FakeFileOperations>();
        std::atomic<bool> disposing{false}, written{false};
        QFile *w = &writer;
        const auto write = [&disposing, &written, w] {
            if (disposing && !written.exchange(true))
                w->write("a late line\n");
        };
        ops->onStage = [&disposing](MoveStage stage) {
            if (stage == MoveStage::disposing)
                disposing = true;
        };
        if (when == QLatin1String("flush")) {
            ops->onSync = [&write](const QString &) { write(); };
        } else {
            platform::fs::setBeforeActHookForTesting([&write](const QByteArray &name) {
                if (name.contains(".halvery-pending."))
                    write();
            });
        }
        const auto events = moveEvents(FolderMover(ops), source, destination, true);
        platform::fs::setBeforeActHookForTesting({});
        writer.close();
        QVERIFY(written);
        QCOMPARE(kinds(events), success);
        expectOriginalKeptInTheTrash(events.last(), original);
        const auto trashed = trashedOriginal();
        QVERIFY(trashed);
        QCOMPARE(snapshot(*trashed).value(QStringLiteral("sub/b.bin")),
                 original.value(QStringLiteral("sub/b.bin")) + "a late line\n");
        QCOMPARE(snapshot(destination + QStringLiteral("/Movies")).value(QStringLiteral("sub/b.bin")),
                 original.value(QStringLiteral("sub/b.bin")));
        QVERIFY(pendingNames(env->home()).isEmpty());
    }

    // A program at work in the original while it is deleted file by file makes a file
    // in a folder already listed, or makes one again that was just removed: the deletion
    // stops, and the original, with that file, goes to the Trash, and is told as changed.
    void aFileMadeInTheOriginalDuringItsDeletionIsKept_data()
    {
        QTest::addColumn<QByteArray>("when");  // the entry about to be removed
        QTest::addColumn<QString>("made");     // what the program makes then, in the original
        QTest::newRow("a new file beside one being removed") << QByteArray("c") << QStringLiteral("sub/deeper/new.txt");
        QTest::newRow("a removed file made again") << QByteArray("deeper") << QStringLiteral("sub/deeper/c");
    }

    void aFileMadeInTheOriginalDuringItsDeletionIsKept()
    {
        QFETCH(QByteArray, when);
        QFETCH(QString, made);
        auto ops = std::make_shared<FakeFileOperations>();
        std::atomic<bool> disposing{false}, written{false};
        ops->onStage = [&disposing](MoveStage stage) {
            if (stage == MoveStage::disposing)
                disposing = true;
        };
        QString aside;
        platform::fs::setBeforeActHookForTesting([&](const QByteArray &name) {
            if (name.contains(".halvery-pending."))
                aside = env->inHome(QFile::decodeName(name));
            else if (disposing && name == when && !aside.isEmpty() && !written.exchange(true))
                TestEnv::makeFile(aside + QLatin1Char('/') + made, 5, 'n');
        });
        const auto events = moveEvents(FolderMover(ops), source, destination, true);
        platform::fs::setBeforeActHookForTesting({});
        QVERIFY(written);
        QCOMPARE(kinds(events), success);
        expectOriginalKeptInTheTrash(events.last(), original);
        const auto trashed = trashedOriginal();
        QVERIFY(trashed);
        QCOMPARE(snapshot(*trashed).value(made), QByteArray("nnnnn"));
        QVERIFY(!snapshot(destination + QStringLiteral("/Movies")).contains(QStringLiteral("sub/deeper/new.txt")));
        QVERIFY(pendingNames(env->home()).isEmpty());
    }

    // A program saves a file of the set-aside original by deleting it and writing it
    // anew, around the check that no program writes to it right before it goes: the
    // file gone at its check tells that a program is at work there. The original, with
    // what it saved, goes to the Trash instead of being deleted, and the user is told
    // why.
    void aFileSavedInTheOriginalAroundItsCheckIsKept()
    {
        const QByteArray saved = "saved again by the program\n";
        QString aside;
        std::atomic<bool> deleted{false}, written{false};
        platform::fs::setBeforeActHookForTesting([&](const QByteArray &name) {
            if (name.contains(".halvery-pending."))
                aside = env->inHome(QFile::decodeName(name));
        });
        // The hooks run on the removal's thread: what they did is checked afterwards.
        const auto file = [&aside] { return aside + QStringLiteral("/sub/b.bin"); };
        platform::fs::setLeaseCheckHooksForTesting(
            [&](const QByteArray &name) {
                if (name == "b.bin" && !aside.isEmpty() && !deleted)
                    deleted = QFile::remove(file());
            },
            [&](const QByteArray &name) {
                if (name == "b.bin" && deleted && !written.exchange(true))
                    TestEnv::writeRaw(QFile::encodeName(file()), saved);
            });
        const auto events = moveEvents(FolderMover(std::make_shared<FakeFileOperations>()), source, destination, true);
        platform::fs::setLeaseCheckHooksForTesting({}, {});
        platform::fs::setBeforeActHookForTesting({});
        QVERIFY(deleted);
        QVERIFY(written);
        QCOMPARE(kinds(events), success);
        const MoveProgress &done = events.last();
        QVERIFY(done.deletionTried);
        QVERIFY(done.writersUnchecked);
        const QString fate = done.originalFate();
        QVERIFY2(!fate.contains(QStringLiteral("The original was deleted")), qPrintable(fate));
        QVERIFY2(fate.contains(QStringLiteral("because Halvery couldn't check that no program still writes to it")),
                 qPrintable(fate));
        // Where the result says it is, with what the program saved.
        const QString kept = done.disposedToTrash ? done.trashedAt.value_or(QString()) : done.originalLeftAt.value_or(QString());
        QVERIFY2(platform::fs::isRealDirectory(kept) && fate.contains(kept), qPrintable(fate));
        QCOMPARE(snapshot(kept).value(QStringLiteral("sub/b.bin")), saved);
        QCOMPARE(snapshot(destination + QStringLiteral("/Movies")), original);
    }

    // A program that holds a file of the folder open, maps it or works in it goes on
    // writing to the original after the link is made: the original is never deleted
    // outright then, whether or not /proc shows that program (the kernel refuses a lease
    // on a file held open for writing). It goes to the Trash, and the user is told what
    // each program holds, that the Trash holds what the drive's copy lacks, and where
    // both are. One that holds nothing of it changes nothing.
    void anOriginalAProgramStillUsesGoesToTheTrash_data()
    {
        QTest::addColumn<QStringList>("holding"); // file_holder's options; "S/" is the source folder
        QTest::addColumn<bool>("hidden");         // /proc shows no program
        QTest::addColumn<bool>("deleteOriginal");
        QTest::addColumn<QString>("clause");      // what the note says it holds; "" when kept nothing
        const QString writes = QStringLiteral("“file_holder” has files in the original open");
        const QString unnamed = QStringLiteral("A program the system doesn't name has a file in the original open for writing");
        const QStringList write{"--write", "S/sub/b.bin"};
        QTest::newRow("open for writing, deletion asked") << write << false << true << writes;
        QTest::newRow("open for writing, the Trash asked") << write << false << false << writes;
        QTest::newRow("hidden, open for writing, deletion asked") << QStringList{"--hidden"} + write << true << true << unnamed;
        QTest::newRow("hidden, open for writing, the Trash asked") << QStringList{"--hidden"} + write << true << false << unnamed;
        QTest::newRow("hidden, mapped shared, deletion asked")
            << QStringList{"--hidden", "--map-shared", "S/sub/b.bin"} << true << true << unnamed;
        QTest::newRow("working folder, deletion asked")
            << QStringList{"--cwd", "S/sub"} << false << true << QStringLiteral("“file_holder” has its working folder in the original");
        QTest::newRow("hidden, holding nothing of it, deletion asked")
            << QStringList{"--hidden", "--write", "elsewhere.log"} << true << true << QString();
    }

    void anOriginalAProgramStillUsesGoesToTheTrash()
    {
        QFETCH(QStringList, holding);
        QFETCH(bool, hidden);
        QFETCH(bool, deleteOriginal);
        QFETCH(QString, clause);
        holding.replaceInStrings(QRegularExpression(QStringLiteral("^S/")), source + QLatin1Char('/'));
        holding.replaceInStrings(QRegularExpression(QStringLiteral("^elsewhere")), env->root() + QStringLiteral("/elsewhere"));
        FileHolder holder(holding);
        QVERIFY(holder.ready());
        auto processes = std::make_unique<ProcessesHidden>(*env, hidden);
        const auto events = moveEvents(FolderMover(std::make_shared<FakeFileOperations>()), source, destination,
                                       deleteOriginal);
        processes.reset();
        QCOMPARE(kinds(events), success);
        const MoveProgress &done = events.last();
        QCOMPARE(done.deleteRequested, deleteOriginal);
        if (clause.isEmpty()) {
            QCOMPARE(done.disposedToTrash, !deleteOriginal);
            QVERIFY(done.programsUsingOriginal.isEmpty());
            QVERIFY(!done.originalHoldsMore());
            return;
        }
        QVERIFY(done.disposedToTrash);
        QCOMPARE(done.programsUsingOriginal.size(), 1);
        QCOMPARE(done.programsUsingOriginal.first().pid, hidden ? 0 : holder.pid());
        const auto trashed = trashedOriginal();
        QVERIFY(trashed);
        QCOMPARE(done.trashedAt, trashed);
        QCOMPARE(done.programsNote(),
                 clause + QStringLiteral(", so what it writes now goes to the original in the Trash, not to the copy on "
                                         "the external drive. Quit it, then compare the two."));
        // Never an invitation to empty the Trash that holds what it writes.
        const QString fate = done.originalFate();
        QVERIFY2(!fate.contains(QStringLiteral("empty the Trash to free")), qPrintable(fate));
        const QString what = partlyDeleted(original, *trashed) ? QStringLiteral("The rest of the original")
                                                               : QStringLiteral("The original");
        QVERIFY2(fate.endsWith(QStringLiteral("which the copy on the external drive lacks: don't empty the Trash until "
                                              "you have compared the two. ")
                               + what + QStringLiteral(" is at ") + *trashed + QStringLiteral(" and the copy at ")
                               + destination + QStringLiteral("/Movies.")),
                 qPrintable(fate));
        QString asked = QStringLiteral("You chose to delete the original right away, but it went to the Trash instead, "
                                       "because a program still uses it.");
        if (partlyDeleted(original, *trashed))
            asked = partlyDeletedFate(asked);
        QCOMPARE(fate.startsWith(asked), deleteOriginal);

        // What it writes now lands in the Trash's copy, as told.
        if (holding.contains(QStringLiteral("--write"))) {
            QVERIFY(holder.write("written after the move"));
            QCOMPARE(snapshot(*trashed).value(QStringLiteral("sub/b.bin")),
                     original.value(QStringLiteral("sub/b.bin")) + "written after the move\n");
        }
        QCOMPARE(snapshot(destination + QStringLiteral("/Movies")), original);
        QVERIFY(pendingNames(env->home()).isEmpty());
    }

    // On a FUSE view (as on a network or cloud file system) a program that writes beside
    // the mount is invisible to the kernel's check: nothing there can be told of, so the
    // original is never deleted outright, and the user is told why and not to empty the
    // Trash yet. What that program writes afterwards lands in the original kept.
    void anOriginalOnAFuseViewIsNeverDeleted_data()
    {
        QTest::addColumn<bool>("writing"); // a program appends to a file of it through the backing folder
        QTest::newRow("a program writes beside the view") << true;
        QTest::newRow("no program") << false;
    }

    void anOriginalOnAFuseViewIsNeverDeleted()
    {
        QFETCH(bool, writing);
        const QString backing = env->inHome(QStringLiteral("bk"));
        const QString view = env->inHome(QStringLiteral("view"));
        FuseView fuse(backing, view);
        if (const QString why = fuse.make(); !why.isEmpty())
            QSKIP(qPrintable(QStringLiteral("no FUSE view here (") + why + QStringLiteral(")")));
        makeTree(backing + QStringLiteral("/Big"));
        TestEnv::makeFile(backing + QStringLiteral("/Big/sub/held.log"), 200, 'l');
        std::unique_ptr<FileHolder> holder;
        if (writing) {
            holder = std::make_unique<FileHolder>(QStringList{QStringLiteral("--write"), backing + QStringLiteral("/Big/sub/held.log")});
            QVERIFY(holder->ready());
        }
        const QString item = view + QStringLiteral("/Big");
        const QMap<QString, QByteArray> before = snapshot(item);

        const auto events = moveEvents(FolderMover(), item, destination, true);
        QCOMPARE(kinds(events), success);
        const MoveProgress &done = events.last();
        QCOMPARE(snapshot(destination + QStringLiteral("/Big")), before);
        QVERIFY(done.writersUnchecked);
        QVERIFY(done.asksToCompare());
        const QString fate = done.originalFate();
        QVERIFY2(fate.contains(QStringLiteral("because Halvery couldn't check that no program still writes to it")), qPrintable(fate));
        QVERIFY2(!fate.contains(QStringLiteral("space is free now")), qPrintable(fate));
        // Where the result says it is, and kept until the user dismisses the warning.
        const QString kept = done.disposedToTrash ? done.trashedAt.value_or(QString()) : done.originalLeftAt.value_or(QString());
        QVERIFY2(platform::fs::isRealDirectory(kept), qPrintable(fate));
        QVERIFY(fate.contains(kept));
        QVERIFY(MoveWarnings::of(CleanupHistoryStore::shared().entries().first().items.first().id));
        if (holder) {
            QVERIFY(holder->write("written after the move"));
            // Read beside the view too: the view may still show the size it last saw.
            const QString keptBeside = backing + kept.mid(view.size());
            QVERIFY(snapshot(keptBeside).value(QStringLiteral("sub/held.log")).endsWith("written after the move\n"));
        }
    }

    // A program of another user's (a container, a command run with sudo) that writes its
    // own file in the folder goes on writing to the original after the move. This user
    // may not lease that file, so nothing tells whether it still does: the original goes
    // to the Trash instead of being deleted, and the user is told why and not to empty
    // it yet. A usual folder, all the user's own, is deleted as asked while another
    // user's program writes elsewhere. The test acts as another user; root is the other
    // user of the rows.
    void anOriginalHoldingAnotherUsersFileIsNeverDeleted_data()
    {
        QTest::addColumn<bool>("rootsFile");   // the folder holds a file of root's, sub/db.log
        QTest::addColumn<QString>("writing");  // what root's program appends to: "S/" is the source
        QTest::addColumn<bool>("kept");
        QTest::newRow("another user's file, its owner writes") << true << QStringLiteral("S/sub/db.log") << true;
        QTest::newRow("another user's file, no program") << true << QString() << true;
        QTest::newRow("the user's own files, another user's program writes elsewhere")
            << false << QStringLiteral("elsewhere.log") << false;
    }

    void anOriginalHoldingAnotherUsersFileIsNeverDeleted()
    {
        QFETCH(bool, rootsFile);
        QFETCH(QString, writing);
        QFETCH(bool, kept);
        if (!hostile::isRoot())
            QSKIP("acting as another user needs root");
        const QString log = source + QStringLiteral("/sub/db.log");
        writing.replace(QRegularExpression(QStringLiteral("^S/")), source + QLatin1Char('/'));
        writing.replace(QRegularExpression(QStringLiteral("^elsewhere")), env->root() + QStringLiteral("/elsewhere"));
        const AnotherUsersWriter world(env->root(), rootsFile ? log : QString(), writing);
        QVERIFY(world.ready());
        FileHolder *holder = world.writer();
        const QMap<QString, QByteArray> before = snapshot(source);

        QList<MoveProgress> events;
        {
            hostile::ActingAsOtherUser user;
            QVERIFY(user.ok());
            events = moveEvents(FolderMover(), source, destination, true);
        }
        QCOMPARE(kinds(events), success);
        const MoveProgress &done = events.last();
        QCOMPARE(snapshot(destination + QStringLiteral("/Movies")), before);
        QVERIFY2(pendingNames(env->home()).isEmpty(), qPrintable(done.originalFate()));
        QCOMPARE(done.disposedToTrash, kept);
        QCOMPARE(done.writersUnchecked, kept);
        if (!kept) {
            QVERIFY(!trashedOriginal());
            QCOMPARE(done.originalFate(), QStringLiteral("The original was deleted — the space is free now, and your "
                                                         "copy lives on the external drive."));
            return;
        }
        const auto trashed = trashedOriginal();
        QVERIFY(trashed);
        QString told = QStringLiteral("You chose to delete the original right away, but it went to the Trash instead, "
                                      "because Halvery couldn't check that no program still writes to it. The original in "
                                      "the Trash may hold changes, which the copy on the external drive lacks: don't empty "
                                      "the Trash until you have compared the two. The original is at ")
                     + *trashed + QStringLiteral(" and the copy at ") + destination + QStringLiteral("/Movies.");
        if (partlyDeleted(before, *trashed))
            told = partlyDeletedFate(told);
        QCOMPARE(done.originalFate(), told);
        // What the other user's program writes from now on is in the Trash's original.
        if (holder) {
            QVERIFY(holder->write("written after the move"));
            QVERIFY(snapshot(*trashed).value(QStringLiteral("sub/db.log")).endsWith("written after the move\n"));
        }
    }

    // A file with two names in the original changes status when the deletion removes
    // the first: that is no change after its last copy, and the rest goes as asked.
    void anOriginalWithAFileOfTwoNamesIsDeletedAsAsked()
    {
        QCOMPARE(::link(QFile::encodeName(source + QStringLiteral("/a.txt")).constData(),
                        QFile::encodeName(source + QStringLiteral("/sub/deeper/a-again.txt")).constData()),
                 0);
        const auto events = moveEvents(FolderMover(std::make_shared<FakeFileOperations>()), source, destination, true);
        QCOMPARE(kinds(events), success);
        QVERIFY(!events.last().disposedToTrash);
        QVERIFY(!events.last().originalChanged);
        QVERIFY(!trashedOriginal());
        QCOMPARE(platform::fs::listNames(env->trashFiles(), false).value_or(QStringList()), QStringList());
        QVERIFY(pendingNames(env->home()).isEmpty());
        QCOMPARE(snapshot(destination + QStringLiteral("/Movies")).value(QStringLiteral("sub/deeper/a-again.txt")),
                 original.value(QStringLiteral("a.txt")));
    }

    // The original goes to the Trash as the item the user knew: under its own name (made
    // unique there) and from its own place, which is what a file manager shows and
    // restores, and where the notice of a changed original sends the user.
    void theOriginalGoesToTheTrashUnderItsOwnName_data()
    {
        QTest::addColumn<bool>("deleteOriginal");
        QTest::addColumn<bool>("nameTaken");
        QTest::addColumn<QString>("trashName");
        QTest::newRow("to the Trash as asked") << false << false << QStringLiteral("Movies");
        QTest::newRow("kept for a change after its last copy") << true << false << QStringLiteral("Movies");
        QTest::newRow("another Movies already in the Trash") << false << true << QStringLiteral("Movies.2");
    }

    void theOriginalGoesToTheTrashUnderItsOwnName()
    {
        QFETCH(bool, deleteOriginal);
        QFETCH(bool, nameTaken);
        QFETCH(QString, trashName);
        if (nameTaken) {
            TestEnv::makeFile(env->inHome(QStringLiteral("Old/Movies/old.txt")), 3, 'o');
            QVERIFY(platform::trash::moveToTrash(env->inHome(QStringLiteral("Old/Movies"))).ok);
        }
        auto ops = std::make_shared<FakeFileOperations>();
        const QString home = env->home(), src = source;
        if (deleteOriginal) {
            // Written through a handle still open on the set-aside original, as the link
            // is made in its place.
            ops->beforeSymlink = [home, src](const QString &link) {
                if (link == src)
                    append(home + QLatin1Char('/') + pendingNames(home).value(0) + QStringLiteral("/a.txt"), "late");
            };
        }
        const auto events = moveEvents(FolderMover(ops), source, destination, deleteOriginal);
        QCOMPARE(kinds(events), success);
        QVERIFY(events.last().disposedToTrash);
        QCOMPARE(events.last().originalChanged, deleteOriginal);
        const auto trashed = trashedOriginal();
        QCOMPARE(trashed, std::optional(env->trashFiles() + QLatin1Char('/') + trashName));
        QCOMPARE(trashedFrom(*trashed), QFile::encodeName(source));
        QCOMPARE(snapshot(*trashed).value(QStringLiteral("sub/b.bin")), original.value(QStringLiteral("sub/b.bin")));
        QVERIFY(pendingNames(env->home()).isEmpty());
    }

    // What the folder loses while it is moved (a deleted file, a stale link, a folder
    // taken away, the old name of a renamed file) is not on the drive afterwards.
    void whatTheFolderLosesDuringTheMoveIsNotOnTheDrive_data()
    {
        QTest::addColumn<QString>("stage"); // where the folder changes
        QTest::newRow("copied, the original still in place") << QStringLiteral("copied");
        QTest::newRow("the original set aside") << QStringLiteral("setAside");
    }

    void whatTheFolderLosesDuringTheMoveIsNotOnTheDrive()
    {
        QFETCH(QString, stage);
        auto ops = std::make_shared<FakeFileOperations>();
        const QString home = env->home();
        const QString src = source;
        ops->onStage = [&stage, home, src](MoveStage s) {
            if (toString(s) != stage)
                return;
            const QString root = s == MoveStage::setAside ? home + QLatin1Char('/') + pendingNames(home).first() : src;
            QVERIFY(QFile::remove(root + QStringLiteral("/a.txt")));
            QVERIFY(QFile::remove(root + QStringLiteral("/toA")));
            QVERIFY(QDir(root + QStringLiteral("/sub/deeper")).removeRecursively());
            QVERIFY(QFile::rename(root + QStringLiteral("/sub/b.bin"), root + QStringLiteral("/sub/renamed.bin")));
        };
        const auto events = moveEvents(FolderMover(ops), source, destination, true);
        QCOMPARE(kinds(events), success);
        auto expected = original;
        for (const char *gone : {"a.txt", "toA", "sub/deeper/", "sub/deeper/c"})
            QVERIFY(expected.remove(QString::fromLatin1(gone)) == 1);
        expected.insert(QStringLiteral("sub/renamed.bin"), expected.take(QStringLiteral("sub/b.bin")));
        QCOMPARE(snapshot(destination + QStringLiteral("/Movies")), expected);
    }

    // A catch-up takes out of the copy only what the copy itself made, as it made it:
    // whatever else is found there stays.
    void aCatchUpRemovesOnlyWhatItCopied()
    {
        const QString copy = destination + QStringLiteral("/Movies");
        auto ops = FileOperations::standard();
        TreeMirror::CopiedEntries made;
        QVERIFY(TreeMirror::copyItem(*ops, source, copy, &made).ok);
        TestEnv::makeFile(copy + QStringLiteral("/theirs.txt"), 3, 't');
        TestEnv::makeFile(copy + QStringLiteral("/sub/deeper/theirs"), 4, 't');
        append(copy + QStringLiteral("/.hidden"), "theirs"); // written to since it was copied
        QVERIFY(QFile::remove(source + QStringLiteral("/a.txt")));
        QVERIFY(QFile::remove(source + QStringLiteral("/.hidden")));
        QVERIFY(QDir(source + QStringLiteral("/sub/deeper")).removeRecursively());
        QVERIFY(QDir(source + QStringLiteral("/empty")).removeRecursively());
        const TreeMirror::Result caughtUp = TreeMirror::settle(*ops, source, copy, TreeMirror::changeClockNow(), &made);
        QVERIFY2(caughtUp.ok, qPrintable(caughtUp.error));
        auto expected = original;
        for (const char *gone : {"a.txt", "empty/", "sub/deeper/c"})
            QVERIFY(expected.remove(QString::fromLatin1(gone)) == 1);
        expected.insert(QStringLiteral("theirs.txt"), "ttt");
        expected.insert(QStringLiteral("sub/deeper/theirs"), "tttt");
        expected.insert(QStringLiteral(".hidden"), "hhhhhtheirs");
        QCOMPARE(snapshot(copy), expected);
    }

    // A file written to all the time (a log) comes out different from its repair copy:
    // the catch-up passes take it, and only a folder that never settles stops the move.
    void aFileWrittenDuringItsRepairIsCaughtUp_data()
    {
        QTest::addColumn<int>("writes"); // how many copies of the file each add a line; -1: every one
        QTest::newRow("settles") << 3;
        QTest::newRow("never settles") << -1;
    }

    void aFileWrittenDuringItsRepairIsCaughtUp()
    {
        QFETCH(int, writes);
        const QString log = source + QStringLiteral("/sub/app.log");
        TestEnv::makeFile(log, 200, 'l');
        // The writer keeps its file open, as a logger does: after the original is set
        // aside, its lines still land there.
        QFile writer(log);
        QVERIFY(writer.open(QIODevice::Append | QIODevice::Unbuffered));
        auto ops = std::make_shared<FakeFileOperations>();
        std::atomic<int> copies{0};
        QFile *w = &writer;
        ops->afterCopyFile = [&copies, writes, w](const QString &from, const QString &) {
            if (!from.endsWith(QStringLiteral("app.log")))
                return;
            if (writes < 0 || ++copies <= writes)
                w->write("another line\n");
        };
        const auto events = moveEvents(FolderMover(ops), source, destination, true);
        writer.close();
        if (writes > 0) {
            QCOMPARE(kinds(events), success);
            QCOMPARE(snapshot(destination + QStringLiteral("/Movies")).value(QStringLiteral("sub/app.log")),
                     QByteArray(200, 'l') + QByteArray("another line\n").repeated(writes));
            return;
        }
        QCOMPARE(kinds(events).last(), K::failed);
        QCOMPARE(events.last().error->kind(), MoveError::Kind::keptChanging);
        QCOMPARE(events.last().error->errorDescription(),
                 QStringLiteral("Files in the folder kept changing while they were being copied. Close the apps that "
                                "use it and try again. The original is untouched."));
        QVERIFY(platform::fs::isRealDirectory(source));
        QVERIFY(snapshot(source).value(QStringLiteral("sub/app.log")).startsWith(QByteArray(200, 'l') + "another line"));
        QVERIFY(!platform::fs::existsNoFollow(destination + QStringLiteral("/Movies")));
        QCOMPARE(platform::fs::listNames(destination, false), QStringList());
        QVERIFY(pendingNames(env->home()).isEmpty());
        QVERIFY(MoveJournal::load().isEmpty());
    }

    // Asked to go to the Trash, an original the Trash refuses is deleted instead (its
    // copy is on the drive), and the result says why the space is free.
    void anOriginalTheTrashRefusesIsDeletedAndToldSo()
    {
        auto ops = std::make_shared<FakeFileOperations>();
        ops->fail(Op::moveToTrash, 0, QStringLiteral("No Trash"));
        const auto events = moveEvents(FolderMover(ops), source, destination, false);
        QCOMPARE(kinds(events), success);
        const MoveProgress &done = events.last();
        QVERIFY(!done.disposedToTrash);
        QVERIFY(!done.originalLeftAt);
        QVERIFY(pendingNames(env->home()).isEmpty());
        QCOMPARE(snapshot(destination + QStringLiteral("/Movies")), original);
        QCOMPARE(done.originalFate(), QStringLiteral("The original couldn't be moved to the Trash, so it was deleted "
                                                     "instead — the space is free now, and your copy lives on the "
                                                     "external drive."));
    }

    void anOriginalThatCannotBeDisposedOfIsReported_data()
    {
        QTest::addColumn<bool>("deleteOriginal");
        QTest::newRow("trash first") << false;
        QTest::newRow("delete first") << true;
    }

    void anOriginalThatCannotBeDisposedOfIsReported()
    {
        QFETCH(bool, deleteOriginal);
        auto ops = std::make_shared<FakeFileOperations>();
        ops->fail(Op::moveToTrash, 0, QStringLiteral("No Trash"));
        ops->fail(Op::removeTree, 0, QStringLiteral("Busy"), QStringLiteral(".halvery-pending."));
        const auto events = moveEvents(FolderMover(ops), source, destination, deleteOriginal);
        QCOMPARE(kinds(events), success);
        const MoveProgress &done = events.last();
        const QStringList pending = pendingNames(env->home());
        QCOMPARE(pending.size(), 1);
        QCOMPARE(done.originalLeftAt, env->inHome(pending.first()));
        QCOMPARE(done.movedBytes, 0);
        QVERIFY(!done.disposedToTrash);
        QVERIFY(done.leftInPlaceNote().contains(*done.originalLeftAt));
        const auto &entry = CleanupHistoryStore::shared().entries().first();
        QCOMPARE(entry.bytesReclaimed, 0);
        QVERIFY(!entry.items.first().trashedPath);
    }

    void onlyTheLastChangesAreFlushedWhileThePathIsMissing_data()
    {
        QTest::addColumn<bool>("changeWhileAside");
        QTest::addColumn<int>("flushes");
        QTest::newRow("nothing changed") << false << 0;
        QTest::newRow("a file changed") << true << 1;
    }

    void onlyTheLastChangesAreFlushedWhileThePathIsMissing()
    {
        QFETCH(bool, changeWhileAside);
        QFETCH(int, flushes);
        auto ops = std::make_shared<FakeFileOperations>();
        int atSetAside = -1, atLink = -1;
        const QString home = env->home();
        ops->onStage = [&](MoveStage stage) {
            if (stage == MoveStage::setAside) {
                atSetAside = ops->calls(Op::syncFileSystem);
                if (changeWhileAside)
                    append(home + QLatin1Char('/') + pendingNames(home).first() + QStringLiteral("/a.txt"), "late");
            } else if (stage == MoveStage::linked) {
                atLink = ops->calls(Op::syncFileSystem);
            }
        };
        QCOMPARE(kinds(moveEvents(FolderMover(ops), source, destination, true)), success);
        QVERIFY(atSetAside > 0); // the copy was flushed before the original left its place
        QCOMPARE(atLink - atSetAside, flushes);
        if (changeWhileAside)
            QVERIFY(snapshot(destination + QStringLiteral("/Movies")).value(QStringLiteral("a.txt")).endsWith("late"));
    }

    // On a file system that keeps whole seconds, a change made in the same second as the
    // instant a check begins has a stamp earlier than that instant: it is taken as maybe
    // that late, so a removal keeps what changed and a catch-up copies it.
    void aChangeInTheSameSecondIsNotMissed_data()
    {
        QTest::addColumn<bool>("removal");
        QTest::newRow("a removal of what did not change") << true;
        QTest::newRow("a catch-up") << false;
    }
    void aChangeInTheSameSecondIsNotMissed()
    {
        QFETCH(bool, removal);
        TinyDisk disk(env->root() + QStringLiteral("/coarse"), 16 * 1024 * 1024, TinyDisk::Format::ext4NoBirthTimes);
        if (const QString why = disk.make(); !why.isEmpty())
            QSKIP(qPrintable(why));
        const QString tree = env->root() + QStringLiteral("/coarse/tree"), copy = env->root() + QStringLiteral("/copy");
        const QString file = tree + QStringLiteral("/notes.txt");
        TestEnv::makeFile(file, 4, 'a');
        auto ops = std::make_shared<FakeFileOperations>();
        if (!removal)
            QVERIFY(TreeMirror::copyItem(*ops, tree, copy).ok);
        // The instant, then a write of the same length, early in one second.
        qint64 instant = 0;
        struct stat st{};
        for (int attempt = 0; attempt < 5; ++attempt) {
            QTRY_VERIFY_WITH_TIMEOUT(QDateTime::currentMSecsSinceEpoch() % 1000 < 300, 2000);
            instant = TreeMirror::changeClockAfterNow();
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write("bbbb") == 4);
            f.close();
            QCOMPARE(::lstat(QFile::encodeName(file).constData(), &st), 0);
            if (qint64(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec < instant)
                break; // its stamp is earlier than the instant: the case in point
            instant = 0;
        }
        QVERIFY2(instant > 0, "no write was stamped earlier than the instant before it");
        QCOMPARE(st.st_ctim.tv_nsec, 0L);

        if (removal) {
            const platform::fs::Removal r = platform::fs::removeTreeUnchanged(QFile::encodeName(tree), std::nullopt, instant);
            QVERIFY(r.keptChanged);
            QCOMPARE(snapshot(tree).value(QStringLiteral("notes.txt")), QByteArray("bbbb"));
        } else {
            const TreeMirror::Result settled = TreeMirror::settle(*ops, tree, copy, instant);
            QVERIFY2(settled.ok, qPrintable(settled.error));
            QCOMPARE(snapshot(copy).value(QStringLiteral("notes.txt")), QByteArray("bbbb"));
        }
    }

    void theSameSourceIsNotMovedTwiceAtOnce()
    {
        FolderMover mover;
        QList<MoveProgress> first, second;
        auto running = mover.move(source, destination, false, [&first](const MoveProgress &p) { first << p; });
        QCoro::waitFor(mover.move(source, destination, false, [&second](const MoveProgress &p) { second << p; }));
        QCOMPARE(kinds(second), (QList<K>{K::planning, K::failed}));
        QCOMPARE(second.last().error->kind(), MoveError::Kind::alreadyMoving);
        QVERIFY(FolderMover::isMoving(source));
        QCoro::waitFor(std::move(running));
        QCOMPARE(kinds(first), success);
        QVERIFY(!FolderMover::isMoving(source));
    }
};

QTEST_GUILESS_MAIN(TestFolderMover)
#include "tst_foldermover.moc"
