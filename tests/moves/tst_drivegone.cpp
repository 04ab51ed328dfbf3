#include "MovesTestSupport.h"

#include "core/CleanupHistoryStore.h"
#include "moves/FolderMover.h"
#include "moves/MoveJournal.h"
#include "moves/SymlinkInventory.h"
#include "platform/UserDefaults.h"

#include <QCoro/QCoroTask>

#include <atomic>
#include <sys/stat.h>

using Op = FakeFileOperations::Op;

// Runs `atCopyRoot` right before the copy's top item is made on the drive (on the
// worker thread that makes it).
class CopyRootOperations : public FakeFileOperations
{
public:
    std::function<void()> atCopyRoot;

    FileOpResult makeDirectoryAt(const EntryAt &at, mode_t mode) override
    {
        reachRoot(at.path());
        return FakeFileOperations::makeDirectoryAt(at, mode);
    }
    FileOpResult copyFileAt(const EntryAt &from, const EntryAt &to) override
    {
        reachRoot(to.path());
        return FakeFileOperations::copyFileAt(from, to);
    }

private:
    void reachRoot(const QByteArray &path)
    {
        // The top item is the one whose own name is the hidden copying name.
        if (atCopyRoot && QFile::decodeName(path).section(QLatin1Char('/'), -1).contains(FolderMover::copyingTag))
            std::exchange(atCopyRoot, nullptr)();
    }
};

// The drive pulled at each stage of a move or a bring-back: its folder vanishes and an
// empty mount folder stays behind on the internal disk, as after an unplug.
class TestDriveGone : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestEnv> env;
    QString drive;  // the mount folder
    QString folder; // drive + "/Halvery Storage"
    QString source;
    QMap<QString, QByteArray> original;

    void pull() { PluggableDrive{drive}.pull(); }
    void plugBack() { PluggableDrive{drive}.plugBack(); }

    QList<MoveProgress> move(std::shared_ptr<FileOperations> ops, bool deleteOriginal)
    {
        return moveEvents(FolderMover(std::move(ops)), source, folder, deleteOriginal);
    }

    // Plugged in again, the next start-up leaves no trace of the move, and it works.
    void plugBackRepairAndMoveAgain()
    {
        plugBack();
        FolderMover::recoverInterruptedMoves();
        QVERIFY(MoveJournal::load().isEmpty());
        QCOMPARE(platform::fs::listNames(folder, false).value_or(QStringList{QStringLiteral("(unreadable)")}),
                 QStringList());
        const auto events = move({}, true);
        QCOMPARE(events.last().kind, MoveProgress::Kind::done);
        QCOMPARE(snapshot(folder + QStringLiteral("/Project")), original);
    }

private slots:
    void init()
    {
        env = std::make_unique<TestEnv>();
        CleanupHistoryStore::resetSharedForTesting();
        source = env->inHome(QStringLiteral("Project"));
        for (int i = 0; i < 5; ++i)
            TestEnv::makeFile(source + QStringLiteral("/sub%1/file.bin").arg(i), 3000 + i, char('a' + i));
        original = snapshot(source);
        drive = env->root() + QStringLiteral("/Volumes/Backup");
        folder = drive + QStringLiteral("/Halvery Storage");
        TestEnv::makeDir(folder);
    }

    void cleanup()
    {
        CleanupHistoryStore::resetSharedForTesting();
        env.reset();
    }

    void aMoveWhoseDriveGoesAwayIsUndone_data()
    {
        QTest::addColumn<QString>("stage");
        QTest::addColumn<bool>("deleteOriginal");
        for (const char *stage : {"copyJournaled", "midCopy", "copied", "flushed", "setAside", "caughtUp", "placed",
                                  "linked", "linkJournaled", "disposing"}) {
            QTest::addRow("%s, to the Trash", stage) << QString::fromLatin1(stage) << false;
            QTest::addRow("%s, deleted", stage) << QString::fromLatin1(stage) << true;
        }
    }

    void aMoveWhoseDriveGoesAwayIsUndone()
    {
        QFETCH(QString, stage);
        QFETCH(bool, deleteOriginal);
        auto ops = std::make_shared<FakeFileOperations>();
        bool pulled = false;
        ops->onStage = [&](MoveStage s) {
            if (!pulled && toString(s) == stage) {
                pulled = true;
                pull();
            }
        };
        std::atomic<int> copiedFiles{0};
        ops->afterCopyFile = [&](const QString &, const QString &) {
            if (stage == QLatin1String("midCopy") && ++copiedFiles == 2) {
                pulled = true;
                pull();
            }
        };
        const auto events = move(ops, deleteOriginal);
        QVERIFY(pulled);
        QCOMPARE(events.last().kind, MoveProgress::Kind::failed);
        QCOMPARE(events.last().error->kind(), MoveError::Kind::driveGone);
        QCOMPARE(events.last().error->errorDescription(),
                 QStringLiteral("The external drive went away before the move could finish. The original is untouched; "
                                "plug the drive back in and try again."));
        // Whole in its place; nothing was ever written under the empty mount folder.
        QVERIFY(platform::fs::isRealDirectory(source));
        QCOMPARE(snapshot(source), original);
        QCOMPARE(snapshot(drive), (QMap<QString, QByteArray>{}));
        QCOMPARE(platform::fs::listNames(env->home(), false).value_or(QStringList()).filter(QStringLiteral(".halvery-")),
                 QStringList());
        QVERIFY(CleanupHistoryStore::shared().entries().isEmpty());
        plugBackRepairAndMoveAgain();
    }

    // Once the link stood, the drive's copy is the live data: a move undone after that
    // (its drive went away) keeps the copy when something was saved into it through
    // the link, and says where both versions are; an untouched copy goes as before.
    void aCopyWrittenThroughTheLinkOutlivesTheUndo_data()
    {
        QTest::addColumn<QString>("stage");
        QTest::addColumn<bool>("undoCutShort"); // the undo stops with the link beside the original
        for (const char *stage : {"linked", "linkJournaled", "disposing"})
            QTest::addRow("%s", stage) << QString::fromLatin1(stage) << false;
        QTest::newRow("disposing, the undo cut short") << QStringLiteral("disposing") << true;
    }

    void aCopyWrittenThroughTheLinkOutlivesTheUndo()
    {
        QFETCH(QString, stage);
        QFETCH(bool, undoCutShort);
        auto ops = std::make_shared<FakeFileOperations>();
        if (undoCutShort)
            ops->fail(Op::removeFile, 0, QStringLiteral("Device or resource busy"), QStringLiteral(".halvery-pending."));
        bool pulled = false;
        ops->onStage = [&](MoveStage s) {
            if (pulled || toString(s) != stage)
                return;
            TestEnv::makeFile(source + QStringLiteral("/saved.txt"), 7, 's'); // through the link
            QFile changed(source + QStringLiteral("/sub0/file.bin"));
            QVERIFY(changed.open(QIODevice::WriteOnly | QIODevice::Truncate));
            changed.write("newer");
            changed.close();
            pulled = true;
            pull();
        };
        const auto events = move(ops, true);
        QVERIFY(pulled);
        QCOMPARE(events.last().error->kind(), MoveError::Kind::driveGone);
        QCOMPARE(snapshot(source), original);
        // The record knows the link stood, and from when.
        const auto kept = MoveJournal::load();
        QCOMPARE(kept.size(), 1);
        QCOMPARE(int(kept.first().phase), int(MoveJournal::Record::Phase::undoing));
        QVERIFY(kept.first().linkedAt > kept.first().settledAt);
        // While the drive is away nothing changes; once it is back, the copy stays.
        QCOMPARE(FolderMover::recoverInterruptedMoves().first().action, FolderMover::Recovery::Action::keptForLater);
        plugBack();
        const auto recovered = FolderMover::recoverInterruptedMoves();
        QCOMPARE(recovered.size(), 1);
        const QString copy = folder + QStringLiteral("/Project");
        QCOMPARE(recovered.first().notice,
                 QStringLiteral("The move of ") + source
                     + QStringLiteral(" was undone, but changes were saved into it through its link before that: they are "
                                      "only in the copy on the external drive, which was kept at ")
                     + copy + QStringLiteral(". The original, without those changes, is back at ") + source
                     + QLatin1Char('.'));
        auto expected = original;
        expected.insert(QStringLiteral("saved.txt"), "sssssss");
        expected.insert(QStringLiteral("sub0/file.bin"), "newer");
        QCOMPARE(snapshot(copy), expected);
        QVERIFY(platform::fs::isRealDirectory(source));
        QCOMPARE(snapshot(source), original);
        QCOMPARE(platform::fs::listNames(env->home(), false).value_or(QStringList()).filter(QStringLiteral(".halvery-")),
                 QStringList());
        QVERIFY(MoveJournal::load().isEmpty());
        QVERIFY(CleanupHistoryStore::shared().entries().isEmpty());
    }

    void aFailedFlushKeepsTheOriginal_data()
    {
        QTest::addColumn<int>("nth");
        QTest::addColumn<bool>("movesOn");
        QTest::newRow("before the original is set aside") << 1 << false;
        QTest::newRow("after the last changes, before the link") << 2 << false;
        QTest::newRow("before the original is deleted") << 3 << true;
    }

    void aFailedFlushKeepsTheOriginal()
    {
        QFETCH(int, nth);
        QFETCH(bool, movesOn);
        auto ops = std::make_shared<FakeFileOperations>();
        ops->fail(Op::syncFileSystem, nth, QStringLiteral("Input/output error"));
        // A change while the original is aside, so that the last catch-up flushes too.
        ops->onStage = [this](MoveStage s) {
            if (s == MoveStage::setAside) {
                const QString aside = env->home() + QLatin1Char('/')
                                    + platform::fs::listNames(env->home(), false)->filter(QStringLiteral(".halvery-pending.")).first();
                TestEnv::makeFile(aside + QStringLiteral("/late.txt"), 9, 'l');
            }
        };
        const auto events = move(ops, true);
        if (!movesOn) {
            QCOMPARE(events.last().error->errorDescription(),
                     QStringLiteral("Couldn't copy to the external drive: Input/output error"));
            QVERIFY(platform::fs::isRealDirectory(source));
            QCOMPARE(snapshot(folder), (QMap<QString, QByteArray>{}));
            QVERIFY(MoveJournal::load().isEmpty());
            return;
        }
        // Not deleted unflushed: the original went to the Trash instead.
        QCOMPARE(events.last().kind, MoveProgress::Kind::done);
        QVERIFY(events.last().disposedToTrash);
        const auto trashed = CleanupHistoryStore::shared().entries().first().items.first().trashedPath;
        QVERIFY(trashed);
        QCOMPARE(snapshot(*trashed).value(QStringLiteral("sub0/file.bin")), original.value(QStringLiteral("sub0/file.bin")));
        QCOMPARE(snapshot(*trashed).value(QStringLiteral("late.txt")), QByteArray(9, 'l'));
    }

    void aBringBackWhoseDriveGoesAwayChangesNothing_data()
    {
        QTest::addColumn<QString>("stage");
        QTest::newRow("while copying") << QStringLiteral("midRestore");
        QTest::newRow("copied") << QStringLiteral("restoreCopied");
    }

    void aBringBackWhoseDriveGoesAwayChangesNothing()
    {
        QFETCH(QString, stage);
        QCOMPARE(move({}, true).last().kind, MoveProgress::Kind::done);
        auto ops = std::make_shared<FakeFileOperations>();
        std::atomic<int> copiedFiles{0};
        bool pulled = false;
        ops->afterCopyFile = [&](const QString &, const QString &) {
            if (stage == QLatin1String("midRestore") && ++copiedFiles == 2) {
                pulled = true;
                pull();
            }
        };
        ops->onStage = [&](MoveStage s) {
            if (!pulled && toString(s) == stage) {
                pulled = true;
                pull();
            }
        };
        SymlinkInventory inventory(ops);
        QCoro::waitFor(inventory.refresh());
        const auto error = QCoro::waitFor(inventory.bringBack(inventory.records().first()));
        QVERIFY(pulled);
        QVERIFY(error);
        QCOMPARE(int(error->kind()), int(BringBackError::Kind::externalMissing));
        QVERIFY(platform::fs::isSymlink(source));
        QVERIFY(!platform::fs::existsNoFollow(SymlinkInventory::restorePath(source)));
        QVERIFY(MoveJournal::load().isEmpty());
        plugBack();
        QCOMPARE(snapshot(source), original); // through the link again
    }

    // Pulled once the folder is home, before its copy went to the Trash: the bring-back
    // is done, and the copy goes to the Trash at the first start with the drive back.
    void aBringBackWhoseDriveGoesAwayAfterTheSwapTrashesTheCopyLater()
    {
        QCOMPARE(move({}, true).last().kind, MoveProgress::Kind::done);
        auto ops = std::make_shared<FakeFileOperations>();
        ops->onStage = [this](MoveStage s) {
            if (s == MoveStage::linkRemoved)
                pull();
        };
        SymlinkInventory inventory(ops);
        QCoro::waitFor(inventory.refresh());
        QVERIFY(!QCoro::waitFor(inventory.bringBack(inventory.records().first())));
        QVERIFY(platform::fs::isRealDirectory(source));
        QCOMPARE(snapshot(source), original);
        QCOMPARE(ops->calls(Op::moveToTrash), 0);
        QCOMPARE(MoveJournal::load().size(), 1);
        // The bring-back is noted already: a start with the drive still away rewrites
        // no settings (a rewrite replaces the file).
        const QString settings = platform::UserDefaults::standard().filePath();
        const auto settingsBefore = platform::fs::identityOf(settings);
        QVERIFY(settingsBefore);
        SymlinkInventory::recoverInterruptedBringBacks(); // still away
        QCOMPARE(MoveJournal::load().size(), 1);
        QCOMPARE(platform::fs::identityOf(settings), settingsBefore);
        plugBack();
        SymlinkInventory::recoverInterruptedBringBacks();
        QVERIFY(MoveJournal::load().isEmpty());
        QCOMPARE(platform::fs::listNames(folder, false), QStringList());
        QCOMPARE(platform::fs::listNames(env->trashFiles(), false), QStringList{QStringLiteral("Project")});
    }
    // Another drive put where the chosen one was while the move runs, one with a
    // "Halvery Storage" of its own and in it a folder named as the item, gets nothing:
    // not the copy, not a change to that folder. The move stops; the chosen drive, back
    // in its place, is left clean by the next start-up.
    void aDriveSwappedInGetsNothing_data()
    {
        QTest::addColumn<QString>("when");
        QTest::addColumn<bool>("singleFile");
        QTest::newRow("once journaled") << QStringLiteral("copyJournaled") << false;
        QTest::newRow("once journaled, a single file") << QStringLiteral("copyJournaled") << true;
        QTest::newRow("as the copy's top folder is made") << QStringLiteral("copyRoot") << false;
        QTest::newRow("as the copied file is made") << QStringLiteral("copyRoot") << true;
        QTest::newRow("once the link is journaled") << QStringLiteral("linkJournaled") << false;
    }

    void aDriveSwappedInGetsNothing()
    {
        QFETCH(QString, when);
        QFETCH(bool, singleFile);
        const QString item = singleFile ? env->inHome(QStringLiteral("Docs/Notes.txt")) : source;
        if (singleFile)
            TestEnv::makeFile(item, 5000, 'n');
        const QString around = singleFile ? QFileInfo(item).absolutePath() : item;
        const auto before = snapshot(around);
        const QString theirs = QStringLiteral("/Halvery Storage/") + QFileInfo(item).fileName();
        const QString other = env->root() + QStringLiteral("/Other");
        TestEnv::makeFile(other + theirs + QStringLiteral("/theirs.txt"), 7, 't');
        QCOMPARE(::chmod(QFile::encodeName(other + theirs).constData(), 0750), 0);
        const auto otherBefore = snapshot(other);

        const PluggableDrive chosen{drive};
        std::atomic<bool> swapped{false};
        auto swap = [&] { // the chosen drive away, the other one in its place
            swapped = platform::fs::renameNoReplace(drive, chosen.away()) && platform::fs::renameNoReplace(other, drive);
        };
        auto ops = std::make_shared<CopyRootOperations>();
        if (when == QLatin1String("copyRoot")) {
            ops->atCopyRoot = swap;
        } else {
            ops->onStage = [&](MoveStage s) {
                if (toString(s) == when && !swapped)
                    swap();
            };
        }
        const auto events = moveEvents(FolderMover(ops), item, folder, true);
        QVERIFY(swapped);
        QCOMPARE(events.last().kind, MoveProgress::Kind::failed);
        QCOMPARE(int(events.last().error->kind()), int(MoveError::Kind::driveGone));
        QCOMPARE(snapshot(drive), otherBefore);
        struct stat st;
        QCOMPARE(::lstat(QFile::encodeName(drive + theirs).constData(), &st), 0);
        QCOMPARE(st.st_mode & 07777, mode_t(0750));
        QCOMPARE(int(platform::fs::kindOf(item)), int(singleFile ? platform::fs::Kind::File : platform::fs::Kind::Directory));
        QCOMPARE(snapshot(around), before);

        // The chosen drive back in its place: start-up leaves nothing of the move on it.
        QVERIFY(platform::fs::renameNoReplace(drive, other));
        QVERIFY(platform::fs::renameNoReplace(chosen.away(), drive));
        FolderMover::recoverInterruptedMoves();
        QVERIFY(MoveJournal::load().isEmpty());
        QCOMPARE(platform::fs::listNames(folder, false), QStringList());
    }
};

QTEST_GUILESS_MAIN(TestDriveGone)
#include "tst_drivegone.moc"
