#include "HostileFiles.h"
#include "MovesTestSupport.h"
#include "FileHolder.h"

#include "core/CleanupHistoryStore.h"
#include "moves/ExternalDriveManager.h"
#include "moves/FolderMover.h"
#include "moves/MoveJournal.h"
#include "moves/SymlinkInventory.h"
#include "moves/TreeMirror.h"
#include "platform/EntryOrigin.h"
#include "platform/ProgramsUsing.h"
#include "platform/VolumeStats.h"

#include <QJsonObject>
#include <QUuid>

using Action = FolderMover::Recovery::Action;

namespace {
void append(const QString &path, const QByteArray &data)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::Append));
    f.write(data);
}
} // namespace
using Op = FakeFileOperations::Op;

// Something else takes an item's place between the repair's check and its act.
class SwappingOperations : public FakeFileOperations
{
public:
    QString swapAt; // the item here is replaced right before it is removed or trashed

    FileOpResult removeTree(const QByteArray &path, std::optional<platform::fs::Identity> expected = std::nullopt) override
    {
        swap(QFile::decodeName(path));
        return FakeFileOperations::removeTree(path, expected);
    }
    platform::trash::Outcome moveToTrash(const QString &path, std::optional<platform::fs::Identity> expected = std::nullopt,
                                         const QString &recordedName = {}) override
    {
        swap(path);
        return FakeFileOperations::moveToTrash(path, expected, recordedName);
    }

private:
    void swap(const QString &path)
    {
        if (path != swapAt || !platform::fs::renameNoReplace(path, path + QStringLiteral("-checked")))
            return;
        TestEnv::makeFile(path + QStringLiteral("/decoy"), 5, 'd');
    }
};

// A move cut short at each point, as the journal and the disk show it at the next start.
class TestMoveJournal : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestEnv> env;
    QString source;
    QString copy;
    QString aside;
    QMap<QString, QByteArray> original;
    MoveJournal::Record record;

    QString identityText(const QString &path)
    {
        const auto id = platform::fs::identityOf(path);
        return QString::number(qulonglong(id->device)) + QLatin1Char(':') + QString::number(qulonglong(id->inode));
    }

    // The state right after the original was set aside.
    void setAside()
    {
        QVERIFY(platform::fs::renameNoReplace(source, aside));
        QVERIFY(MoveJournal::put(record));
    }

    void linked()
    {
        setAside();
        QVERIFY(TestEnv::makeSymlink(copy, source));
        record.phase = MoveJournal::Record::Phase::linked;
        QVERIFY(MoveJournal::put(record));
    }

    QList<FolderMover::Recovery> recover()
    {
        return FolderMover::recoverInterruptedMoves();
    }

private slots:
    void init()
    {
        MoveJournal::dismissDamagedNotice(); // told in the run that found it: not in the next test
        env = std::make_unique<TestEnv>();
        CleanupHistoryStore::resetSharedForTesting();
        source = env->inHome(QStringLiteral("Movies"));
        TestEnv::makeFile(source + QStringLiteral("/a.txt"), 100, 'a');
        TestEnv::makeFile(source + QStringLiteral("/sub/b"), 10, 'b');
        original = snapshot(source);
        copy = env->root() + QStringLiteral("/Volumes/Backup/Halvery Storage/Movies");
        TestEnv::makeDir(QFileInfo(copy).absolutePath());
        QVERIFY(TreeMirror::copyItem(*FileOperations::standard(), source, copy).ok);
        aside = env->inHome(FolderMover::setAsideName(QStringLiteral("Movies")));
        record = {};
        record.id = QUuid::createUuid();
        record.source = source;
        record.setAside = aside;
        record.destination = copy;
        record.bytes = 110;
        record.startedAt = QDateTime::currentDateTimeUtc();
        record.sourceIdentity = identityText(source);
        record.copyIdentity = identityText(copy);
        record.folderIdentity = identityText(QFileInfo(copy).absolutePath());
        record.driveIdentity = platform::volume::fileSystemIdentity(QFileInfo(copy).absolutePath()).value_or(QString());
    }

    void cleanup()
    {
        platform::volume::setReadingForTesting({});
        platform::processes::setProcRootForTesting({});
        CleanupHistoryStore::resetSharedForTesting();
        env.reset();
    }

    void aCrashBeforeTheLinkPutsTheOriginalBack()
    {
        setAside();
        const auto done = recover();
        QCOMPARE(done.size(), 1);
        QCOMPARE(done.first().action, Action::putBack);
        QVERIFY(platform::fs::isRealDirectory(source));
        QCOMPARE(snapshot(source), original);
        QVERIFY(!platform::fs::existsNoFollow(aside));
        QVERIFY(!platform::fs::existsNoFollow(copy));
        QVERIFY(MoveJournal::load().isEmpty());
        QVERIFY(CleanupHistoryStore::shared().entries().isEmpty());
    }

    // The original is known by what the record noted of it: the same kind and, where the
    // file system keeps one, the same inode generation, or it is not taken for the
    // original (an item given its inode number since has another); the record is held
    // back and nothing is touched. What a record notes is read back as written; a record
    // from before they were noted is acted on as before.
    void theOriginalIsKnownByItsKindAndGeneration_data()
    {
        QTest::addColumn<QString>("noted");
        QTest::addColumn<bool>("taken");
        QTest::newRow("its kind and generation") << QStringLiteral("same") << true;
        QTest::newRow("another generation") << QStringLiteral("otherGeneration") << false;
        QTest::newRow("another kind") << QStringLiteral("otherKind") << false;
        QTest::newRow("a record from before they were noted") << QString() << true;
    }

    void theOriginalIsKnownByItsKindAndGeneration()
    {
        QFETCH(QString, noted);
        QFETCH(bool, taken);
        const auto identity = platform::fs::identityOf(source);
        QVERIFY(identity);
        const auto generation = platform::fs::generationOf(QFile::encodeName(source), *identity);
        if (!generation && !noted.isEmpty())
            QSKIP("the temporary folder's file system keeps no inode generations");
        if (!noted.isEmpty()) {
            record.sourceTraits = MoveJournal::Record::Traits{
                noted == QLatin1String("otherKind") ? platform::fs::Kind::File : platform::fs::Kind::Directory,
                noted == QLatin1String("otherGeneration") ? *generation + 1 : *generation};
        }
        setAside();
        QVERIFY(MoveJournal::load().first().sourceTraits == record.sourceTraits);
        const auto done = recover();
        QCOMPARE(done.size(), 1);
        if (taken) {
            QCOMPARE(done.first().action, Action::putBack);
            QCOMPARE(snapshot(source), original);
            QVERIFY(MoveJournal::load().isEmpty());
            return;
        }
        QCOMPARE(done.first().action, Action::heldBack);
        QVERIFY(!platform::fs::existsNoFollow(source));
        QCOMPARE(snapshot(aside), original);
        QCOMPARE(snapshot(copy), original);
        QVERIFY(MoveJournal::load().first().heldBack);
    }

    // A drive ejected and plugged in again comes back under another device number, and
    // XFS, F2FS and HFS+ give it another statfs id then: it is still the drive the move
    // wrote to, and start-up finishes the move or removes its partial copy, telling
    // nothing more of it. Another drive at the same number is not it.
    void aDriveBackUnderAnotherNumberLetsStartUpFinish_data()
    {
        QTest::addColumn<QString>("phase");
        QTest::addColumn<QString>("uuidNow");
        QTest::addColumn<int>("action");
        QTest::newRow("the link stood") << QStringLiteral("linked") << QStringLiteral("6f1c2d") << int(Action::finished);
        QTest::newRow("the copy was being made") << QStringLiteral("copying") << QStringLiteral("6f1c2d")
                                                 << int(Action::dropped);
        QTest::newRow("another drive at that number") << QStringLiteral("linked") << QStringLiteral("9a0b1c")
                                                      << int(Action::keptForLater);
    }

    void aDriveBackUnderAnotherNumberLetsStartUpFinish()
    {
        QFETCH(QString, phase);
        QFETCH(QString, uuidNow);
        QFETCH(int, action);
        QString statfsId = QStringLiteral("800011:0"), uuid = QStringLiteral("6f1c2d");
        platform::volume::setReadingForTesting([&statfsId, &uuid](const QString &) {
            return std::optional(platform::volume::FileSystemReading{QStringLiteral("58465342"), statfsId, uuid});
        });
        record.driveIdentity = platform::volume::fileSystemIdentity(QFileInfo(copy).absolutePath()).value_or(QString());
        if (phase == QLatin1String("linked")) {
            linked();
        } else {
            record.phase = MoveJournal::Record::Phase::copying;
            QVERIFY(MoveJournal::put(record));
        }
        statfsId = QStringLiteral("800021:0");
        uuid = uuidNow;

        QCOMPARE(int(recover().first().action), action);
        SymlinkInventory inventory;
        inventory.refreshNow();
        if (action == int(Action::keptForLater)) {
            QCOMPARE(snapshot(copy), original);
            QCOMPARE(inventory.unfinished().size(), 1);
            QVERIFY(inventory.unfinished().first().message.contains(QStringLiteral("Connect the drive")));
            return;
        }
        QVERIFY(MoveJournal::load().isEmpty());
        QVERIFY(inventory.unfinished().isEmpty());
        QVERIFY(!platform::fs::existsNoFollow(aside));
        if (phase == QLatin1String("linked")) {
            QVERIFY(platform::fs::isSymlink(source));
            QCOMPARE(snapshot(copy), original);
        } else {
            QCOMPARE(snapshot(source), original);
            QVERIFY(!platform::fs::existsNoFollow(copy));
        }
    }

    void theDriveManagerRepairsAtStartUp()
    {
        setAside();
        ExternalDriveManager manager;
        QCOMPARE(snapshot(source), original);
        QVERIFY(MoveJournal::load().isEmpty());
        QCOMPARE(manager.repairNotice(), QString());
        QTRY_VERIFY(!manager.isRefreshing());
    }

    // What repair could not match to the disk is told on the Moves tab at every start
    // for as long as it is kept, not once by the drive manager and then never again;
    // dismissed, the record goes and nothing on disk is touched.
    void aHeldBackRecordIsToldWhileItIsKept()
    {
        setAside();
        QVERIFY(platform::fs::renameNoReplace(aside, env->inHome(QStringLiteral("Elsewhere"))));
        TestEnv::makeDir(aside); // another folder under the original's hidden name
        const QString told = QStringLiteral("An interrupted move of ") + source
                           + QStringLiteral(" doesn't match what is on the disk now, so Halvery left everything as it is. "
                                            "Check ")
                           + aside + kHiddenFolder + QStringLiteral(", and ") + copy
                           + QStringLiteral(" yourself. Then dismiss this note.");
        for (int start = 0; start < 2; ++start) {
            ExternalDriveManager manager;
            QCOMPARE(manager.repairNotice(), QString());
            SymlinkInventory inventory;
            inventory.refreshNow();
            QCOMPARE(inventory.unfinished().size(), 1);
            QCOMPARE(inventory.unfinished().first().message, told);
            QVERIFY(inventory.unfinished().first().dismissable);
            QTRY_VERIFY(!manager.isRefreshing());
        }
        SymlinkInventory inventory;
        inventory.refreshNow();
        inventory.dismissUnfinished(inventory.unfinished().first().id);
        QVERIFY(inventory.unfinished().isEmpty());
        QVERIFY(MoveJournal::load().isEmpty());
        QVERIFY(platform::fs::isRealDirectory(aside));
        QCOMPARE(snapshot(copy), original);
    }

    // While a move is kept unfinished, the Moves tab says where its original and its copy
    // are and what to do, at every start until it is finished: with its drive away after
    // the link, or with something new at the original path.
    void anUnfinishedMoveIsToldUntilItIsFinished_data()
    {
        QTest::addColumn<QString>("situation");
        QTest::newRow("its drive away after the link") << QStringLiteral("driveAway");
        QTest::newRow("something new at the original path") << QStringLiteral("pathTaken");
    }

    void anUnfinishedMoveIsToldUntilItIsFinished()
    {
        QFETCH(QString, situation);
        const QString drive = env->root() + QStringLiteral("/Volumes/Backup");
        const PluggableDrive pluggable{drive};
        QString told;
        if (situation == QLatin1String("driveAway")) {
            linked();
            pluggable.pull();
            told = QStringLiteral("Halvery hasn't finished moving ") + source + QStringLiteral(". The original is safe at ")
                 + aside + kHiddenFolder + QStringLiteral(", and the copy is on the external drive at ") + copy
                 + QStringLiteral(". Connect the drive, then quit and reopen Halvery to finish the move.");
        } else {
            setAside();
            TestEnv::makeFile(source + QStringLiteral("/new.txt"), 3);
            told = QStringLiteral("Halvery couldn't put the original of ") + source
                 + QStringLiteral(" back in its place. It is safe at ") + aside + kHiddenFolder
                 + QStringLiteral(", and the copy is on the external drive at ") + copy
                 + QStringLiteral(". Something else is at ") + source
                 + QStringLiteral(" now (an app may have made it again): move it elsewhere, then quit and reopen Halvery "
                                  "to put the original back.");
        }
        for (int start = 0; start < 2; ++start) {
            QCOMPARE(recover().first().action, Action::keptForLater);
            SymlinkInventory inventory;
            inventory.refreshNow();
            QCOMPARE(inventory.unfinished().size(), 1);
            QCOMPARE(inventory.unfinished().first().message, told);
            QVERIFY(!inventory.unfinished().first().dismissable);
            inventory.dismissUnfinished(inventory.unfinished().first().id); // refused: it has work left
            QCOMPARE(MoveJournal::load().size(), 1);
        }
        // Done as told: the next start finishes it, and nothing is told any more.
        if (situation == QLatin1String("driveAway"))
            pluggable.plugBack();
        else
            QVERIFY(platform::fs::removeRecursively(source));
        recover();
        SymlinkInventory inventory;
        inventory.refreshNow();
        QVERIFY(inventory.unfinished().isEmpty());
        QCOMPARE(snapshot(source), original);
    }

    // An app that makes the folder again while it is moved: the move keeps the original
    // aside and says where both are; then the Moves tab tells it, and moving the new
    // folder says why it can't, not that a folder of that name is on the drive.
    void aFolderMadeAgainDuringTheMoveIsToldEverywhere()
    {
        TestEnv::makeDir(QFileInfo(copy).absolutePath());
        QVERIFY(platform::fs::removeRecursively(copy));
        auto ops = std::make_shared<FakeFileOperations>();
        ops->beforeSymlink = [this](const QString &at) {
            if (at == source)
                TestEnv::makeFile(source + QStringLiteral("/app.db"), 4, 'n');
        };
        const auto failed = moveEvents(FolderMover(ops), source, QFileInfo(copy).absolutePath());
        QCOMPARE(failed.last().kind, MoveProgress::Kind::failed);
        QCOMPARE(int(failed.last().error->kind()), int(MoveError::Kind::originalNotPutBack));
        const auto records = MoveJournal::load();
        QCOMPARE(records.size(), 1);
        const QString setAsideAt = records.first().setAside;
        QCOMPARE(snapshot(setAsideAt), original);

        const QString told = QStringLiteral("Halvery couldn't put the original of ") + source
                           + QStringLiteral(" back in its place. It is safe at ") + setAsideAt + kHiddenFolder
                           + QStringLiteral(", and the copy is on the external drive at ") + copy
                           + QStringLiteral(". Something else is at ") + source
                           + QStringLiteral(" now (an app may have made it again): move it elsewhere, then quit and "
                                            "reopen Halvery to put the original back.");
        // The failure says what went wrong and then only what is so: nothing was put back
        // and nothing deleted.
        QCOMPARE(failed.last().error->errorDescription(),
                 QStringLiteral("Couldn't create the symlink at the original location: File exists. ") + told);
        SymlinkInventory inventory;
        inventory.refreshNow();
        QCOMPARE(inventory.unfinished().size(), 1);
        QCOMPARE(inventory.unfinished().first().message, told);

        const auto again = moveEvents(FolderMover(), source, QFileInfo(copy).absolutePath());
        QCOMPARE(again.last().kind, MoveProgress::Kind::failed);
        QCOMPARE(again.last().error->errorDescription(),
                 QStringLiteral("An earlier move of this item hasn't finished, so it can't be moved again yet. ") + told);
        QCOMPARE(snapshot(source), (QMap<QString, QByteArray>{{QStringLiteral("app.db"), "nnnn"}}));
        QCOMPARE(snapshot(setAsideAt), original);
    }

    void aCrashAfterTheLinkFinishesTheMove()
    {
        linked();
        const auto done = recover();
        QCOMPARE(done.first().action, Action::finished);
        QVERIFY(platform::fs::isSymlink(source));
        QVERIFY(!platform::fs::existsNoFollow(aside));
        QCOMPARE(snapshot(copy), original);
        const auto &entries = CleanupHistoryStore::shared().entries();
        QCOMPARE(entries.size(), 1);
        const auto &item = entries.first().items.first();
        QCOMPARE(item.originalPath, source);
        QCOMPARE(item.externalPath, copy);
        // The drive and the very copy, for a bring-back to ask for.
        QCOMPARE(item.driveIdentity, record.driveIdentity);
        QCOMPARE(item.externalIdentity, record.copyIdentity);
        QVERIFY(item.trashedPath);
        QCOMPARE(snapshot(*item.trashedPath), original); // the original went to the Trash, not away
        QVERIFY(MoveJournal::load().isEmpty());
    }

    // An outright deletion cut short among a file's two names changed the status of the
    // name left, not the file: the next start finishes the deletion without claiming
    // the original changed. A real change after the last copy is still kept and told.
    void aDeletionCutShortAmongHardLinks_data()
    {
        QTest::addColumn<QString>("after"); // what happened to the name left
        QTest::addColumn<bool>("changed");
        QTest::newRow("its other name removed") << QString() << false;
        QTest::newRow("written to as well") << QStringLiteral("write") << true;
        QTest::newRow("its permission bits changed as well") << QStringLiteral("chmod") << true;
    }

    void aDeletionCutShortAmongHardLinks()
    {
        QFETCH(QString, after);
        QFETCH(bool, changed);
        const QByteArray first = QFile::encodeName(source + QStringLiteral("/c.bin"));
        TestEnv::makeFile(QFile::decodeName(first), 50, 'c');
        QCOMPARE(::link(first.constData(), QFile::encodeName(source + QStringLiteral("/sub/c-again.bin")).constData()), 0);
        QVERIFY(platform::fs::removeRecursively(copy));
        QVERIFY(TreeMirror::copyItem(*FileOperations::standard(), source, copy).ok);
        const auto before = snapshot(copy);
        record.copyIdentity = identityText(copy);
        record.deleteOriginal = true;
        // The last catch-up began after the files were made, and what follows is
        // stamped after it.
        record.settledAt = TreeMirror::changeClockAfterNow();
        linked();
        QCOMPARE(::unlink(QFile::encodeName(aside + QStringLiteral("/c.bin")).constData()), 0); // the deletion had begun
        const QString left = aside + QStringLiteral("/sub/c-again.bin");
        if (after == QLatin1String("write"))
            append(left, "late");
        else if (after == QLatin1String("chmod"))
            QCOMPARE(::chmod(QFile::encodeName(left).constData(), 0600), 0);

        const auto done = recover();
        QCOMPARE(done.first().action, Action::finished);
        QCOMPARE(done.first().notice.contains(QStringLiteral("because it changed after its last copy")), changed);
        // Deleted as asked, or kept in the Trash when it changed.
        QVERIFY(!platform::fs::existsNoFollow(aside));
        QCOMPARE(platform::fs::listNames(env->trashFiles(), false).value_or(QStringList()).size(), changed ? 1 : 0);
        QCOMPARE(snapshot(copy), before);
        QVERIFY(MoveJournal::load().isEmpty());
    }

    // A move finished at start-up tells where its original is whenever it is more than
    // an ordinary original in the Trash: still under its hidden name when the Trash
    // refused it, or kept in the Trash for what it holds that the drive's copy lacks
    // (never with a word to empty the Trash), and why when deletion was asked.
    void startUpTellsWhereAnOriginalKeptIs_data()
    {
        QTest::addColumn<QString>("what");
        QTest::addColumn<QString>("told"); // after "… after an interruption. "; T: the Trash item, A: the hidden name, C: the copy
        QTest::newRow("the Trash refused it")
            << QStringLiteral("refused")
            << QStringLiteral("The original couldn't be moved to the Trash, so no space was freed yet. It is still at A")
                   + kHiddenFolder + QLatin1Char('.');
        QTest::newRow("neither deletion, as asked, nor the Trash took it")
            << QStringLiteral("refused, deletion asked")
            << QStringLiteral("The original couldn't be moved to the Trash or deleted, so no space was freed yet. It is "
                              "still at A")
                   + kHiddenFolder + QLatin1Char('.');
        QTest::newRow("changed after its last copy, deletion asked")
            << QStringLiteral("changed")
            << QStringLiteral("You chose to delete the original right away, but it went to the Trash instead, because it "
                              "changed after its last copy to the external drive. The original in the Trash holds changes, "
                              "which the copy on the external drive lacks: don't empty the Trash until you have compared "
                              "the two. The original is at T and the copy at C.");
        QTest::newRow("a hidden program writing to it, deletion asked")
            << QStringLiteral("held")
            << QStringLiteral("You chose to delete the original right away, but it went to the Trash instead, because a "
                              "program still uses it. The original in the Trash holds what a program still writes to it, "
                              "which the copy on the external drive lacks: don't empty the Trash until you have compared "
                              "the two. The original is at T and the copy at C. A program the system doesn't name has a "
                              "file in the original open for writing, so what it writes now goes to the original in the "
                              "Trash, not to the copy on the external drive. Quit it, then compare the two.");
    }

    void startUpTellsWhereAnOriginalKeptIs()
    {
        QFETCH(QString, what);
        QFETCH(QString, told);
        auto ops = std::make_shared<FakeFileOperations>();
        std::unique_ptr<FileHolder> holder;
        if (what.startsWith(QLatin1String("refused")))
            ops->fail(Op::moveToTrash, 0, QStringLiteral("Read-only file system"));
        if (what != QLatin1String("refused")) {
            record.deleteOriginal = true;
            record.settledAt = TreeMirror::changeClockAfterNow();
        }
        if (what == QLatin1String("refused, deletion asked"))
            ops->fail(Op::removeTree, 0, QStringLiteral("Device or resource busy"), QStringLiteral(".halvery-pending."));
        linked();
        if (what == QLatin1String("changed"))
            append(aside + QStringLiteral("/a.txt"), "late");
        const bool held = what == QLatin1String("held");
        if (held) {
            holder = std::make_unique<FileHolder>(QStringList{QStringLiteral("--hidden"), QStringLiteral("--write"),
                                                              aside + QStringLiteral("/a.txt")});
            QVERIFY(holder->ready());
        }
        auto processes = std::make_unique<ProcessesHidden>(*env, held);
        const auto done = FolderMover::recoverInterruptedMoves(ops);
        processes.reset();
        QCOMPARE(done.size(), 1);
        QCOMPARE(done.first().action, Action::finished);
        const QString trashed = env->trashFiles() + QStringLiteral("/Movies");
        told.replace(QStringLiteral(" T "), QLatin1Char(' ') + trashed + QLatin1Char(' '))
            .replace(QStringLiteral(" A,"), QLatin1Char(' ') + aside + QLatin1Char(','))
            .replace(QStringLiteral(" C."), QLatin1Char(' ') + copy + QLatin1Char('.'));
        // A deletion the held file stopped may have taken the files before it.
        if (platform::fs::existsNoFollow(trashed) && partlyDeleted(original, trashed))
            told = partlyDeletedFate(told, deletedNames(original, trashed, source));
        QCOMPARE(done.first().notice, QStringLiteral("Halvery finished moving ") + source
                                          + QStringLiteral(" to the external drive after an interruption. ") + told);
        QVERIFY2(!done.first().notice.contains(QStringLiteral("empty the Trash to")), qPrintable(done.first().notice));
        // What is left of it is where the notice says.
        QVERIFY(platform::fs::existsNoFollow(what.startsWith(QLatin1String("refused")) ? aside : trashed));
        QVERIFY(MoveJournal::load().isEmpty());
        QVERIFY(platform::fs::isSymlink(source));
    }

    void aCrashAfterDisposalOnlyAddsTheMissingHistoryEntry()
    {
        linked();
        QVERIFY(platform::fs::removeRecursively(aside));
        QCOMPARE(recover().first().action, Action::finished);
        QCOMPARE(CleanupHistoryStore::shared().entries().size(), 1);
        QVERIFY(!CleanupHistoryStore::shared().entries().first().items.first().trashedPath);

        // Recorded already before the crash: not recorded twice.
        QVERIFY(MoveJournal::put(record));
        QCOMPARE(recover().first().action, Action::finished);
        QCOMPARE(CleanupHistoryStore::shared().entries().size(), 1);
    }

    void somethingElseAtTheOriginalPathIsLeftAlone()
    {
        setAside();
        TestEnv::makeFile(source + QStringLiteral("/new"), 3);
        const auto before = snapshot(env->root());
        const auto done = recover();
        QCOMPARE(done.first().action, Action::keptForLater);
        QCOMPARE(snapshot(env->root()), before);
        QCOMPARE(MoveJournal::load().size(), 1);
    }

    // Once the link stands, the drive's copy is the live data and the original may be
    // half disposed of: a crash during its removal must not bring back a partial
    // folder nor cost the drive's copy.
    void aLinkedMoveKeepsTheDrivesCopy_data()
    {
        QTest::addColumn<bool>("unplugged");
        QTest::addColumn<bool>("journaledLink");
        QTest::newRow("drive unplugged at start-up") << true << true;
        QTest::newRow("drive unplugged, link not yet journaled") << true << false;
        QTest::newRow("link removed by hand") << false << true;
    }

    void aLinkedMoveKeepsTheDrivesCopy()
    {
        QFETCH(bool, unplugged);
        QFETCH(bool, journaledLink);
        if (journaledLink) {
            linked();
        } else {
            setAside();
            QVERIFY(TestEnv::makeSymlink(copy, source));
        }
        QVERIFY(QFile::remove(aside + QStringLiteral("/a.txt"))); // the disposal had begun
        const QString drive = env->root() + QStringLiteral("/Volumes/Backup");
        const QString away = drive + QStringLiteral("-away");
        if (unplugged) {
            QVERIFY(platform::fs::renameNoReplace(drive, away));
            const auto before = snapshot(env->root());
            QCOMPARE(recover().first().action, Action::keptForLater);
            QCOMPARE(snapshot(env->root()), before);
            QCOMPARE(MoveJournal::load().size(), 1);
            // Plugged in again: the next start-up finishes the move.
            QVERIFY(platform::fs::renameNoReplace(away, drive));
            QCOMPARE(recover().first().action, Action::finished);
            QVERIFY(platform::fs::isSymlink(source));
            QVERIFY(MoveJournal::load().isEmpty());
        } else {
            QVERIFY(QFile::remove(source));
            recover();
        }
        QCOMPARE(snapshot(copy), original);
    }

    void aDriveBackUnderAnotherDeviceNumberStillFinishesTheMove()
    {
        // Plugged in again, a drive may get another device number; the copy's inode stays.
        const auto id = platform::fs::identityOf(copy);
        const auto folderId = platform::fs::identityOf(QFileInfo(copy).absolutePath());
        record.copyIdentity = QStringLiteral("%1:%2").arg(qulonglong(id->device) + 1).arg(qulonglong(id->inode));
        record.folderIdentity = QStringLiteral("%1:%2").arg(qulonglong(folderId->device) + 1).arg(qulonglong(folderId->inode));
        linked();
        QCOMPARE(recover().first().action, Action::finished);
        QVERIFY(!platform::fs::existsNoFollow(aside));
        QCOMPARE(snapshot(source), original);
        QVERIFY(MoveJournal::load().isEmpty());
    }

    void aCopyIsRemovedOnlyWhenTheOriginalNeverLeft_data()
    {
        QTest::addColumn<bool>("sameOriginal");
        QTest::newRow("the original is in place") << true;
        QTest::newRow("another folder took its place") << false;
    }

    void aCopyIsRemovedOnlyWhenTheOriginalNeverLeft()
    {
        QFETCH(bool, sameOriginal);
        if (!sameOriginal) {
            QVERIFY(platform::fs::renameNoReplace(source, env->inHome(QStringLiteral("Elsewhere"))));
            TestEnv::makeFile(source + QStringLiteral("/other"), 3);
        }
        QVERIFY(MoveJournal::put(record));
        QCOMPARE(recover().first().action, Action::dropped);
        QCOMPARE(platform::fs::existsNoFollow(copy), !sameOriginal);
        QVERIFY(platform::fs::isRealDirectory(source));
        QVERIFY(MoveJournal::load().isEmpty());
    }

    // An undo finished with its drive away, as the journal kept it before the time of
    // the link was noted: the last catch-up stands in for it, so the copy goes when
    // nothing was written into it since, and stays (told) when something was.
    void anUndoRecordedWithoutTheTimeOfTheLinkGoesByTheLastCatchUp_data()
    {
        QTest::addColumn<bool>("written");
        QTest::newRow("nothing written through the link") << false;
        QTest::newRow("a file written through the link") << true;
    }

    void anUndoRecordedWithoutTheTimeOfTheLinkGoesByTheLastCatchUp()
    {
        QFETCH(bool, written);
        record.phase = MoveJournal::Record::Phase::undoing;
        record.settledAt = TreeMirror::changeClockAfterNow();
        QVERIFY(MoveJournal::put(record));
        QFile journal(MoveJournal::filePath());
        QVERIFY(journal.open(QIODevice::ReadOnly));
        QVERIFY(!journal.readAll().contains("linkedAt")); // as earlier runs wrote it
        if (written)
            TestEnv::makeFile(copy + QStringLiteral("/sub/saved.txt"), 5, 's');
        const auto done = recover();
        QCOMPARE(done.size(), 1);
        QCOMPARE(done.first().action, Action::putBack);
        QCOMPARE(platform::fs::existsNoFollow(copy), written);
        QCOMPARE(done.first().notice.contains(copy), written);
        QCOMPARE(snapshot(source), original);
        QVERIFY(MoveJournal::load().isEmpty());
    }

    // The repair acts on the very item it checked: one put in its place meanwhile is
    // neither removed nor trashed.
    void theRepairActsOnlyOnWhatItChecked_data()
    {
        QTest::addColumn<bool>("linkStands");
        QTest::newRow("the copy of a move whose original never left") << false;
        QTest::newRow("the set-aside original of a move whose link stands") << true;
    }

    void theRepairActsOnlyOnWhatItChecked()
    {
        QFETCH(bool, linkStands);
        auto ops = std::make_shared<SwappingOperations>();
        if (linkStands) {
            linked();
            ops->swapAt = aside;
        } else {
            QVERIFY(MoveJournal::put(record));
            ops->swapAt = copy;
        }
        FolderMover::recoverInterruptedMoves(ops);
        QCOMPARE(snapshot(ops->swapAt), (QMap<QString, QByteArray>{{QStringLiteral("decoy"), "ddddd"}}));
    }

    void aJournalFromBeforeCopiesWereJournaledIsRepaired()
    {
        // As the earlier form wrote it: no operation, no copy path, no copy identity.
        setAside();
        const QByteArray text = "[{\"id\": \"" + record.id.toString(QUuid::WithoutBraces).toUtf8()
                              + "\", \"source\": \"" + source.toUtf8() + "\", \"setAside\": \"" + aside.toUtf8()
                              + "\", \"destination\": \"" + copy.toUtf8() + "\", \"sourceIdentity\": \""
                              + record.sourceIdentity.toUtf8()
                              + "\", \"bytes\": \"110\", \"deleteOriginal\": false, \"startedAt\": \""
                              + QDateTime::currentDateTimeUtc().toString(Qt::ISODate).toUtf8()
                              + "\", \"phase\": \"settingAside\"}]";
        QFile f(MoveJournal::filePath());
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text);
        f.close();
        const auto records = MoveJournal::load();
        QCOMPARE(records.size(), 1);
        QVERIFY(records.first().operation == MoveJournal::Record::Operation::move);
        QVERIFY(records.first().copyPath.isEmpty());
        // The original, known by its identity, is put back. Nothing tells whether the
        // folder on the drive is the copy: it stays, and the user is told once.
        const auto done = recover();
        QCOMPARE(done.first().action, Action::heldBack);
        QVERIFY(done.first().notice.contains(copy));
        QCOMPARE(snapshot(source), original);
        QCOMPARE(snapshot(copy), original);
        QCOMPARE(MoveJournal::load().size(), 1);
        QVERIFY(MoveJournal::load().first().heldBack);
        QVERIFY(recover().isEmpty());
    }

    // Start-up repair touches only what its own move or bring-back made: the names it
    // generates, with the identities it recorded. A record that names anything else
    // is kept aside, and nothing on disk changes.
    void aRecordNamingWhatNoMoveMadeTouchesNothing_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("bring-back copy at a user's folder") << QStringLiteral("restoring");
        QTest::newRow("bring-back that would trash a user's folder") << QStringLiteral("swapping");
        QTest::newRow("move copy at a user's folder") << QStringLiteral("copying");
        QTest::newRow("a user's file taken for the set-aside original") << QStringLiteral("settingAside");
        QTest::newRow("the set-aside name holding another folder") << QStringLiteral("otherAside");
        QTest::newRow("the copy's name holding another folder") << QStringLiteral("otherCopy");
        // Every identity the record gives is the real one of a folder of the user's;
        // still it is no copy on a drive.
        QTest::newRow("move copy at a folder in Documents") << QStringLiteral("documents");
        QTest::newRow("move copy in a \"Halvery Storage\" of the home disk") << QStringLiteral("homeStorage");
    }

    void aRecordNamingWhatNoMoveMadeTouchesNothing()
    {
        QFETCH(QString, kind);
        const QString thesis = env->inHome(QStringLiteral("Documents/thesis"));
        TestEnv::makeFile(thesis + QStringLiteral("/chapter1.tex"), 50, 't');
        const QString letter = env->inHome(QStringLiteral("Documents/letter.txt"));
        TestEnv::makeFile(letter, 20, 'l');
        TestEnv::makeDir(env->inHome(QStringLiteral("Elsewhere")));
        const QString drive = QFileInfo(copy).absolutePath();

        QJsonObject o{{QStringLiteral("id"), QUuid::createUuid().toString(QUuid::WithoutBraces)},
                      {QStringLiteral("bytes"), QStringLiteral("110")},
                      {QStringLiteral("deleteOriginal"), true},
                      {QStringLiteral("startedAt"), QStringLiteral("2024-05-01T10:00:00Z")}};
        if (kind == QLatin1String("restoring") || kind == QLatin1String("swapping")) {
            o.insert(QStringLiteral("operation"), QStringLiteral("bringBack"));
            o.insert(QStringLiteral("phase"), kind);
            o.insert(QStringLiteral("source"), source);
            if (kind == QLatin1String("restoring")) {
                o.insert(QStringLiteral("destination"), copy);
                o.insert(QStringLiteral("copyPath"), thesis);
            } else {
                // The folder at the original path is "home"; the thesis would go to the Trash.
                o.insert(QStringLiteral("destination"), thesis);
                o.insert(QStringLiteral("copyPath"), SymlinkInventory::restorePath(source));
                o.insert(QStringLiteral("copyIdentity"), identityText(source));
            }
        } else if (kind == QLatin1String("copying")) {
            o.insert(QStringLiteral("phase"), QStringLiteral("copying"));
            o.insert(QStringLiteral("source"), source);
            o.insert(QStringLiteral("setAside"), aside);
            o.insert(QStringLiteral("destination"), copy);
            o.insert(QStringLiteral("copyPath"), thesis);
        } else if (kind == QLatin1String("settingAside")) {
            o.insert(QStringLiteral("phase"), QStringLiteral("settingAside"));
            o.insert(QStringLiteral("source"), env->inHome(QStringLiteral("Elsewhere/letter.txt")));
            o.insert(QStringLiteral("setAside"), letter);
            o.insert(QStringLiteral("destination"), drive + QStringLiteral("/letter.txt"));
            o.insert(QStringLiteral("sourceIdentity"), identityText(letter));
        } else if (kind == QLatin1String("otherAside")) {
            // The original is gone from its path; what has the set-aside name is not it.
            QVERIFY(platform::fs::renameNoReplace(source, env->inHome(QStringLiteral("Elsewhere/Movies"))));
            TestEnv::makeFile(aside + QStringLiteral("/theirs.txt"), 4, 'o');
            o.insert(QStringLiteral("phase"), QStringLiteral("settingAside"));
            o.insert(QStringLiteral("source"), source);
            o.insert(QStringLiteral("setAside"), aside);
            o.insert(QStringLiteral("destination"), copy);
            o.insert(QStringLiteral("sourceIdentity"), record.sourceIdentity);
        } else if (kind == QLatin1String("documents") || kind == QLatin1String("homeStorage")) {
            const QString folder = kind == QLatin1String("documents") ? env->inHome(QStringLiteral("Documents"))
                                                                      : env->inHome(QStringLiteral("Halvery Storage"));
            const QString target = folder + QStringLiteral("/thesis");
            TestEnv::makeFile(target + QStringLiteral("/chapter2.tex"), 30, 'c');
            const QString elsewhere = env->inHome(QStringLiteral("Elsewhere"));
            o.insert(QStringLiteral("phase"), QStringLiteral("copying"));
            o.insert(QStringLiteral("source"), elsewhere + QStringLiteral("/thesis"));
            o.insert(QStringLiteral("setAside"), elsewhere + QLatin1Char('/') + FolderMover::setAsideName(QStringLiteral("thesis")));
            o.insert(QStringLiteral("destination"), target);
            o.insert(QStringLiteral("copyPath"), folder + QLatin1Char('/') + FolderMover::copyingName(QStringLiteral("thesis")));
            o.insert(QStringLiteral("copyIdentity"), identityText(target));
            o.insert(QStringLiteral("folderIdentity"), identityText(folder));
            o.insert(QStringLiteral("driveIdentity"), platform::volume::fileSystemIdentity(folder).value_or(QString()));
        } else {
            // A folder with the copy's hidden name, which is not the copy that was made.
            const QString hidden = drive + QLatin1Char('/') + FolderMover::copyingName(QStringLiteral("Movies"));
            TestEnv::makeFile(hidden + QStringLiteral("/theirs.txt"), 4, 'o');
            o.insert(QStringLiteral("phase"), QStringLiteral("copying"));
            o.insert(QStringLiteral("source"), source);
            o.insert(QStringLiteral("setAside"), aside);
            o.insert(QStringLiteral("destination"), copy);
            o.insert(QStringLiteral("copyPath"), hidden);
            o.insert(QStringLiteral("copyIdentity"), identityText(letter)); // the copy that was made: not this
            o.insert(QStringLiteral("folderIdentity"), identityText(drive));
        }
        QVERIFY(writeJournal(o));
        QCOMPARE(MoveJournal::load().size(), 1);

        // The user's files: the home folder but for this program's own data and settings.
        auto userFiles = [this] {
            auto all = snapshot(env->home());
            all.removeIf([](const auto &it) { return it.key().startsWith(QStringLiteral(".local/")) || it.key().startsWith(QStringLiteral(".config/")); });
            return all;
        };
        const auto home = userFiles();
        const auto onDrive = snapshot(drive);
        auto ops = std::make_shared<FakeFileOperations>();
        for (int round = 0; round < 2; ++round) { // and again at the next start
            QStringList notices = SymlinkInventory::recoverInterruptedBringBacks(ops);
            for (const auto &r : FolderMover::recoverInterruptedMoves(ops)) {
                if (!r.notice.isEmpty())
                    notices << r.notice;
            }
            // Told once, at the start that found it.
            QCOMPARE(notices.size(), round == 0 ? 1 : 0);
            QCOMPARE(userFiles(), home);
            QCOMPARE(snapshot(drive), onDrive);
            QCOMPARE(ops->calls(Op::removeTree) + ops->calls(Op::removeFile) + ops->calls(Op::rename)
                         + ops->calls(Op::moveToTrash) + ops->calls(Op::exchange),
                     0);
            // Kept aside, not deleted.
            QCOMPARE(MoveJournal::load().size(), 1);
        }
    }

    // A record in the journal is acted on at the next start: the journal and its
    // folder are the user's alone, whatever the umask.
    void theJournalIsPrivateWhateverTheUmask()
    {
        const hostile::Umask everyone(0);
        setAside();
        QCOMPARE(hostile::modeOf(MoveJournal::filePath()), 0600);
        QCOMPARE(hostile::modeOf(QFileInfo(MoveJournal::filePath()).absolutePath()), 0700);
    }

    // A journal that is not the user's own file (another user's, or a link to one)
    // is never acted on: it is set aside, the folders it names are left as they are,
    // and the next record is written to a file of the user's.
    void aPlantedJournalIsNeverActedOn_data() { hostile::addPlantRows(); }
    void aPlantedJournalIsNeverActedOn()
    {
        QFETCH(int, plant);
        const auto what = hostile::Plant(plant);
        setAside(); // a record that, were it read, would put the original back
        const QString path = MoveJournal::filePath();
        const QByteArray planted = hostile::contentOf(path);
        QVERIFY(QFile::remove(path));
        const QString victim = env->inHome(QStringLiteral("victim.json"));
        PLANT_OR_SKIP(what, path, planted, victim);

        QVERIFY(MoveJournal::load().isEmpty());
        QVERIFY(recover().isEmpty());
        QVERIFY(!platform::fs::existsNoFollow(source));
        QCOMPARE(snapshot(aside), original);
        const QString folder = QFileInfo(path).absolutePath();
        const QStringList asideNames = hostile::asideNames(folder, QFileInfo(path).fileName());
        QCOMPARE(asideNames.size(), 1);
        QVERIFY(hostile::isPlanted(what, folder + QLatin1Char('/') + asideNames.first()));

        QVERIFY(MoveJournal::put(record));
        QCOMPARE(int(platform::fs::kindOf(path)), int(platform::fs::Kind::File));
        QCOMPARE(MoveJournal::load().size(), 1);
        if (what == hostile::Plant::linkToFile)
            QCOMPARE(hostile::contentOf(victim), planted);
    }

    // A journal that cannot be read whole is set aside, never replaced: what it held
    // stays on disk, what could be read of it is still acted on, and the Moves tab says
    // where it went, in the run that found it, until dismissed.
    void aDamagedJournalIsSetAsideAndTold_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::addColumn<int>("readable"); // records still acted on
        QTest::newRow("not JSON") << QStringLiteral("notJson") << 0;
        QTest::newRow("cut off") << QStringLiteral("cutOff") << 0;
        QTest::newRow("a record of another form") << QStringLiteral("oddRecord") << 1;
    }

    void aDamagedJournalIsSetAsideAndTold()
    {
        QFETCH(QString, damage);
        QFETCH(int, readable);
        setAside(); // a record that puts the original back
        const QString path = MoveJournal::filePath();
        QByteArray bytes = hostile::contentOf(path);
        if (damage == QLatin1String("notJson"))
            bytes = "{ this is not a list of moves";
        else if (damage == QLatin1String("cutOff"))
            bytes.chop(bytes.size() / 2);
        else
            bytes.replace("[", "[{\"id\": 7},");
        {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            QCOMPARE(f.write(bytes), bytes.size());
        }

        QCOMPARE(recover().size(), readable);
        const QString folder = QFileInfo(path).absolutePath();
        const QStringList asideNames = hostile::asideNames(folder, QFileInfo(path).fileName());
        QCOMPARE(asideNames.size(), 1);
        const QString keptAt = folder + QLatin1Char('/') + asideNames.first();
        QCOMPARE(hostile::contentOf(keptAt), bytes);
        if (readable)
            QCOMPARE(snapshot(source), original); // put back from the record that could be read
        else
            QCOMPARE(snapshot(aside), original);  // left as it is, for the user

        SymlinkInventory inventory;
        inventory.refreshNow();
        QCOMPARE(inventory.unfinished().size(), 1);
        const UnfinishedMove note = inventory.unfinished().first();
        QCOMPARE(note.message,
                 QStringLiteral("Halvery's list of moves in progress was damaged, so it was kept aside as ") + keptAt
                     + QStringLiteral(". If a move or bring-back was cut short, look for names containing \".halvery-\" "
                                      "beside the folder's old place and in \"Halvery Storage\" on the drive."));
        QVERIFY(note.dismissable);
        // Read again, it is set aside no more; a new record is written to a file of its own.
        QVERIFY(MoveJournal::put(record));
        QCOMPARE(hostile::asideNames(folder, QFileInfo(path).fileName()).size(), 1);
        QCOMPARE(hostile::contentOf(keptAt), bytes);
        inventory.dismissUnfinished(note.id);
        QCOMPARE(inventory.unfinished().size(), 1); // the new record, which is not the note
        QVERIFY(inventory.unfinished().first().id != UnfinishedMove::damagedJournalId);
    }

    // What a deletion journals is read back as written: its mark, and each file kept in
    // the Trash by its name as the file system's bytes, which need not be text.
    void aDeletionsMarksAreReadBackWhole()
    {
        record.phase = MoveJournal::Record::Phase::linked;
        record.deleting = true;
        record.keptInTrash = {{QFile::encodeName(aside) + QByteArray("/sub/caf\xe9 100%.txt"), QStringLiteral("1:2")},
                              {QFile::encodeName(aside) + QByteArray("/a.txt"), QStringLiteral("1:3")}};
        QVERIFY(MoveJournal::put(record));
        const QList<MoveJournal::Record> loaded = MoveJournal::load();
        QCOMPARE(loaded.size(), 1);
        QVERIFY(loaded.first().deleting);
        QCOMPARE(loaded.first().keptInTrash, record.keptInTrash);
        QCOMPARE(MoveJournal::damagedNotice(), QString());
    }

    void aDamagedRecordDoesNotHideTheOthers()
    {
        setAside();
        QFile f(MoveJournal::filePath());
        QVERIFY(f.open(QIODevice::ReadOnly));
        QByteArray text = f.readAll();
        f.close();
        text.replace("[", "[{\"id\": 7},");
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text);
        f.close();
        QCOMPARE(MoveJournal::load().size(), 1);
        QCOMPARE(recover().first().action, Action::putBack);
    }
};

QTEST_GUILESS_MAIN(TestMoveJournal)
#include "tst_movejournal.moc"
