#include "MovesTestSupport.h"
#include "FileHolder.h"
#include "TinyDisk.h"

#include "core/CleanupHistoryStore.h"
#include "moves/ExternalDriveManager.h"
#include "moves/FolderMover.h"
#include "moves/MoveJournal.h"
#include "moves/MoveWarnings.h"
#include "moves/SymlinkInventory.h"
#include "platform/UserDefaults.h"

#include <QProcess>
#include <QCoro/QCoroTask>

using K = MoveProgress::Kind;

// A home folder on a small disk with next to no space left, the very case a storage
// manager is used in: a move or a start-up repair that cannot save what it did never
// forgets it, tells what it kept, and saves it once there is room.
class TestFullDisk : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestEnv> env;
    std::unique_ptr<TinyDisk> disk; // mounted on the home folder
    QString source;                 // home/Big
    QString folder;                 // the drive's "Halvery Storage"
    QString moved;                  // folder + "/Big"

    // The settings live in the home folder, as the user's do.
    QString settingsFile() const { return env->home() + QStringLiteral("/.config/Halvery/Halvery.conf"); }

    // A new start: what is on disk is read afresh and start-up repair runs. Gives what
    // the user is told at once.
    QString restart()
    {
        CleanupHistoryStore::resetSharedForTesting();
        platform::UserDefaults::setFilePathForTesting(settingsFile());
        const ExternalDriveManager drives;
        return drives.repairNotice();
    }

    static QStringList pendingNames(const QString &dir)
    {
        QStringList out;
        for (const QString &n : platform::fs::listNames(dir, false).value_or(QStringList())) {
            if (n.contains(FolderMover::setAsideTag))
                out << n;
        }
        return out;
    }

    // The history item of the move of `source`, as the history holds it now.
    std::optional<CleanupHistoryEntry::Item> movedItem() const
    {
        for (const auto &entry : CleanupHistoryStore::shared().entries()) {
            for (const auto &item : entry.items) {
                if (entry.kind == CleanupHistoryEntry::Kind::moveToExternal && item.originalPath == source)
                    return item;
            }
        }
        return std::nullopt;
    }

private slots:
    void init()
    {
        env = std::make_unique<TestEnv>();
        disk = std::make_unique<TinyDisk>(env->home(), 4 * 1024 * 1024);
        if (const QString why = disk->make(); !why.isEmpty())
            QSKIP(qPrintable(QStringLiteral("no small file system for the home folder: ") + why));
        platform::UserDefaults::setFilePathForTesting(settingsFile());
        ExternalDriveManager::setEnumeratorForTesting([] { return QList<ExternalDrive>(); });
        CleanupHistoryStore::resetSharedForTesting();
        source = env->inHome(QStringLiteral("Big"));
        for (int i = 0; i < 3; ++i)
            TestEnv::makeFile(source + QStringLiteral("/part%1.bin").arg(i), 60000, char('a' + i));
        TestEnv::makeFile(source + QStringLiteral("/log.txt"), 10, 'l');
        folder = env->root() + QStringLiteral("/Volumes/Backup/Halvery Storage");
        TestEnv::makeDir(folder);
        moved = folder + QStringLiteral("/Big");
    }

    void cleanup()
    {
        ExternalDriveManager::setEnumeratorForTesting({});
        CleanupHistoryStore::resetSharedForTesting();
        disk.reset();
        env.reset();
    }

    // A history larger than the space left: the move stands, says that its record
    // couldn't be saved, keeps it in the journal, and the next start records it with
    // where the original is in the Trash. With room, it is recorded at once.
    void aMoveWhoseRecordDoesNotFitIsRecordedLater_data()
    {
        QTest::addColumn<qint64>("leaveFree"); // -1: no filling
        QTest::addColumn<bool>("savedAtOnce");
        QTest::newRow("room to spare") << qint64(-1) << true;
        QTest::newRow("the history larger than the space left") << qint64(48 * 1024) << false;
    }

    void aMoveWhoseRecordDoesNotFitIsRecordedLater()
    {
        QFETCH(qint64, leaveFree);
        QFETCH(bool, savedAtOnce);
        earlierHistory(300);
        const QMap<QString, QByteArray> before = snapshot(source);
        if (leaveFree >= 0)
            QVERIFY(disk->fill(leaveFree));

        const QList<MoveProgress> events = moveEvents(FolderMover(), source, folder, false);
        const MoveProgress &done = events.last();
        QCOMPARE(done.kind, K::done);
        QVERIFY(platform::fs::isSymlink(source));
        QVERIFY(done.disposedToTrash);
        QCOMPARE(snapshot(moved), before);
        // Shown in this run whatever was saved.
        QVERIFY(movedItem());
        if (savedAtOnce) {
            QCOMPARE(done.notSavedNote, QString());
            QVERIFY(MoveJournal::load().isEmpty());
        } else {
            QCOMPARE(done.notSavedNote,
                     QStringLiteral("Halvery couldn't save its record of this move, because the disk that holds your home "
                                    "folder is full. It keeps it in its list of moves in progress and saves it the next "
                                    "time it starts, once there is space."));
            QCOMPARE(MoveJournal::load().size(), 1);
        }

        disk->release();
        QCOMPARE(restart(), QString());
        const auto item = movedItem();
        QVERIFY(item);
        QCOMPARE(CleanupHistoryStore::shared().entries().size(), 301);
        QCOMPARE(item->externalPath, std::optional<QString>(moved));
        QVERIFY(item->trashedPath);
        QCOMPARE(snapshot(*item->trashedPath), before);
        QVERIFY(MoveJournal::load().isEmpty());
        // The Moves tab lists it, and it can be brought back.
        SymlinkInventory inventory;
        QCoro::waitFor(inventory.refresh());
        QCOMPARE(inventory.records().size(), 1);
        QVERIFY(inventory.unfinished().isEmpty());
        const auto error = QCoro::waitFor(inventory.bringBack(inventory.records().first()));
        QVERIFY2(!error, error ? qPrintable(error->errorDescription()) : "");
        QCOMPARE(snapshot(source), before);
    }

    // Where not even the list of moves in progress can be written, the move stops before
    // touching anything and says that the disk is full.
    void aMoveOnAFullHomeStopsAndSaysWhy()
    {
        const QMap<QString, QByteArray> before = snapshot(source);
        QVERIFY(disk->fill(0));
        const MoveProgress done = moveEvents(FolderMover(), source, folder, true).last();
        QCOMPARE(done.kind, K::failed);
        QCOMPARE(done.error->errorDescription(),
                 QStringLiteral("Couldn't start the move: the disk that holds your home folder is full, so Halvery "
                                "couldn't write its list of moves in progress; free some space on it and try again. "
                                "Nothing was changed."));
        QVERIFY(platform::fs::isRealDirectory(source));
        QCOMPARE(snapshot(source), before);
        QCOMPARE(platform::fs::listNames(folder, false).value_or(QStringList()), QStringList());
    }

    // A move cut short once its link stood, while a program the system does not name
    // writes to a file of it; the home is then full. Repair keeps the original (the
    // program's later lines are in it) and says where, though neither the history nor
    // the warning can be saved; the journal record stays, and once there is room the
    // next start finishes it: the original in the Trash, the move recorded, the
    // warning kept on the Moves tab.
    void aRepairOnAFullHomeTellsWhatItKept_data()
    {
        QTest::addColumn<bool>("full");
        QTest::newRow("room to spare") << false;
        QTest::newRow("the home full") << true;
    }

    void aRepairOnAFullHomeTellsWhatItKept()
    {
        QFETCH(bool, full);
        const QString log = source + QStringLiteral("/log.txt");
        FileHolder writer({QStringLiteral("--hidden"), QStringLiteral("--write"), log});
        QVERIFY(writer.ready());
        QProcess driver;
        driver.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        driver.start(QStringLiteral(HALVERY_MOVE_DRIVER),
                     {settingsFile(), QStringLiteral("linkJournaled"), QStringLiteral("move"), source, folder,
                      QStringLiteral("1")});
        QVERIFY(driver.waitForFinished(120000));
        QCOMPARE(driver.exitStatus(), QProcess::CrashExit);
        QVERIFY(platform::fs::isSymlink(source));
        const QStringList pending = pendingNames(env->home());
        QCOMPARE(pending.size(), 1);
        const QString aside = env->inHome(pending.first());
        if (full)
            QVERIFY(disk->fill(0));
        QVERIFY(writer.write("written after the crash"));

        const QString notice = restart();
        if (full) {
            // Told now, at its hidden name, with the record that could not be saved.
            QVERIFY2(notice.contains(aside), qPrintable(notice));
            QVERIFY2(notice.contains(QStringLiteral("Halvery couldn't save its record of the move of ") + source
                                     + QStringLiteral(", because the disk that holds your home folder is full.")),
                     qPrintable(notice));
            QVERIFY(snapshot(aside).value(QStringLiteral("log.txt")).endsWith("written after the crash\n"));
            QCOMPARE(MoveJournal::load().size(), 1);

            disk->release();
            QVERIFY(writer.write("written once there was room"));
            QCOMPARE(restart(), QString()); // what it says is kept on the Moves tab now
        } else {
            QCOMPARE(notice, QString());
        }
        QVERIFY(MoveJournal::load().isEmpty());
        QVERIFY(pendingNames(env->home()).isEmpty());
        const auto item = movedItem();
        QVERIFY(item);
        QVERIFY(item->trashedPath);
        const QByteArray kept = snapshot(*item->trashedPath).value(QStringLiteral("log.txt"));
        QVERIFY2(kept.endsWith(full ? "written once there was room\n" : "written after the crash\n"), kept.constData());
        const auto warning = MoveWarnings::of(item->id);
        QVERIFY(warning);
        QVERIFY2(warning->contains(*item->trashedPath), qPrintable(*warning));
        // Saved: a start after this one still has both.
        QCOMPARE(restart(), QString());
        QVERIFY(movedItem());
        QVERIFY(MoveWarnings::of(item->id));
    }
};

QTEST_GUILESS_MAIN(TestFullDisk)
#include "tst_fulldisk.moc"
