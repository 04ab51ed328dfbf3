#include "HostileFiles.h"
#include "MovesTestSupport.h"

#include "core/CleanupHistoryStore.h"
#include "moves/ExternalDriveManager.h"
#include "moves/FolderMover.h"
#include "moves/MoveJournal.h"
#include "moves/SymlinkInventory.h"
#include "moves/TreeMirror.h"
#include "platform/VolumeStats.h"

#include <QJsonObject>
#include <QUuid>

using Action = FolderMover::Recovery::Action;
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

    void theDriveManagerRepairsAtStartUp()
    {
        setAside();
        ExternalDriveManager manager;
        QCOMPARE(snapshot(source), original);
        QVERIFY(MoveJournal::load().isEmpty());
        QCOMPARE(manager.repairNotice(), QString());
        QTRY_VERIFY(!manager.isRefreshing());
    }

    // What repair could not match to the disk reaches the user through the drive
    // manager, at the start that found it and not again.
    void theDriveManagerTellsOfAHeldBackRecordOnce()
    {
        setAside();
        QVERIFY(platform::fs::renameNoReplace(aside, env->inHome(QStringLiteral("Elsewhere"))));
        TestEnv::makeDir(aside); // another folder under the original's hidden name
        {
            ExternalDriveManager manager;
            QCOMPARE(manager.repairNotice(),
                     QStringLiteral("An interrupted move of ") + source
                         + QStringLiteral(" doesn't match what is on the disk now, so Halvery left everything as it is. "
                                          "Check ")
                         + aside + QStringLiteral(", ") + copy + QStringLiteral(" yourself."));
            QTRY_VERIFY(!manager.isRefreshing());
        }
        ExternalDriveManager again;
        QCOMPARE(again.repairNotice(), QString());
        QVERIFY(platform::fs::isRealDirectory(aside));
        QCOMPARE(snapshot(copy), original);
        QCOMPARE(MoveJournal::load().size(), 1);
        QTRY_VERIFY(!again.isRefreshing());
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
                              + "\", \"bytes\": \"110\", \"deleteOriginal\": false, \"startedAt\": \"2024-05-01T10:00:00Z\", "
                                "\"phase\": \"settingAside\"}]";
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
