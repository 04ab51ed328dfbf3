#include "MovesTestSupport.h"

#include "FileHolder.h"
#include "HostileFiles.h"
#include "NumberReuse.h"
#include "TinyDisk.h"

#include "core/CleanupHistoryStore.h"
#include "moves/ExternalDriveManager.h"
#include "moves/FolderMover.h"
#include "moves/MoveJournal.h"
#include "moves/MoveWarnings.h"
#include "moves/RecordedItems.h"
#include "moves/SymlinkInventory.h"
#include "platform/EntryOrigin.h"
#include "platform/FileSystem.h"
#include "platform/Removal.h"
#include "platform/UserDefaults.h"

#include <QDirIterator>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QCoro/QCoroTask>

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// A move or a bring-back killed (SIGKILL) at each stage in a separate process, then
// start-up repair: every original file is whole at its path or behind a working link
// to the drive, nothing misleading is left, and the next move works.
class TestMoveKill : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestEnv> env;
    QString source;      // home/Project
    QString drive;       // the drive's mount folder
    QString folder;      // the drive's "Halvery Storage"
    QString moved;       // folder + "/Project"
    QMap<QString, QByteArray> original;
    std::unique_ptr<TinyDisk> homeDisk; // a small file system of its own mounted on the home, when a test asks

    // The folder to move, at `source`.
    void makeProject()
    {
        for (int i = 0; i < 6; ++i)
            TestEnv::makeFile(source + QStringLiteral("/file%1.bin").arg(i), 5000 + i * 1000, char('a' + i));
        TestEnv::makeFile(source + QStringLiteral("/sub/deeper/notes.txt"), 300, 'n');
        TestEnv::makeFile(source + QStringLiteral("/sub/more.txt"), 40, 'm');
        TestEnv::makeDir(source + QStringLiteral("/empty"));
        QVERIFY(TestEnv::makeSymlink(QStringLiteral("sub/more.txt"), source + QStringLiteral("/toMore")));
        original = snapshot(source);
    }

    // Mounts a small ext4 of its own on the home (`format`: one with 128-byte inodes
    // keeps no birth times), and makes the folder to move at `relative` in it (`moved`
    // named after it on the drive). Empty when it is there, else why not.
    QString useSmallHome(TinyDisk::Format format, const QString &relative = QStringLiteral("Project"))
    {
        homeDisk = std::make_unique<TinyDisk>(env->home(), 16 * 1024 * 1024, format);
        if (const QString why = homeDisk->make(); !why.isEmpty())
            return why;
        source = env->inHome(relative);
        moved = folder + QLatin1Char('/') + QFileInfo(source).fileName();
        makeProject();
        return {};
    }

    // Runs the driver and expects it to die at its stage.
    void runKilled(const QStringList &arguments)
    {
        QProcess driver;
        driver.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        driver.start(QStringLiteral(HALVERY_MOVE_DRIVER), QStringList{env->settingsFile()} + arguments);
        QVERIFY2(driver.waitForFinished(120000), "the driver did not finish");
        QVERIFY2(driver.exitStatus() == QProcess::CrashExit,
                 qPrintable(QStringLiteral("the stage was not reached; exit code %1").arg(driver.exitCode())));
    }

    // Gives what the user is told.
    static QStringList repair()
    {
        // What the killed process recorded is read afresh, as at a new start.
        CleanupHistoryStore::resetSharedForTesting();
        QStringList notices;
        for (const auto &r : FolderMover::recoverInterruptedMoves()) {
            if (!r.notice.isEmpty())
                notices << r.notice;
        }
        return notices + SymlinkInventory::recoverInterruptedBringBacks();
    }

    // A new start: what the killed process saved is read afresh, and the whole start-up
    // repair runs. Gives what the user is told at once.
    QString restart()
    {
        CleanupHistoryStore::resetSharedForTesting();
        platform::UserDefaults::setFilePathForTesting(env->settingsFile());
        const ExternalDriveManager drives;
        return drives.repairNotice();
    }

    // Names a removal cut short may leave under `root`, at any depth: its staging
    // folders, and the hidden names earlier versions gave.
    static QStringList hiddenLeftovers(const QString &root)
    {
        QStringList out;
        QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString name = QFileInfo(it.next()).fileName();
            if (name.startsWith(QLatin1String(platform::fs::removalStagePrefix))
                || name.startsWith(QLatin1String(".removing-")))
                out << it.filePath();
        }
        return out;
    }

    // The history item of the move, once recorded.
    std::optional<CleanupHistoryEntry::Item> movedItem() const
    {
        std::optional<CleanupHistoryEntry::Item> found;
        int count = 0;
        for (const auto &entry : CleanupHistoryStore::shared().entries()) {
            for (const auto &item : entry.items) {
                if (entry.kind == CleanupHistoryEntry::Kind::moveToExternal && item.originalPath == source) {
                    found = item;
                    ++count;
                }
            }
        }
        return count == 1 ? found : std::nullopt;
    }

    void pull() { PluggableDrive{drive}.pull(); }
    void plugBack() { PluggableDrive{drive}.plugBack(); }

    static void write(const QString &path, const QByteArray &data, QIODevice::OpenMode mode = QIODevice::WriteOnly)
    {
        QFile f(path);
        QVERIFY(f.open(mode));
        QCOMPARE(f.write(data), data.size());
    }

    static QStringList namesWith(const QString &dir, const QString &fragment)
    {
        QStringList out;
        for (const QString &n : platform::fs::listNames(dir, false).value_or(QStringList())) {
            if (n.contains(fragment))
                out << n;
        }
        return out;
    }

    static bool moveSucceeds(const QString &item, const QString &to, bool deleteOriginal)
    {
        const MoveProgress last = moveEvents(FolderMover(), item, to, deleteOriginal).last();
        if (last.kind == MoveProgress::Kind::failed)
            qWarning() << last.error->errorDescription();
        return last.kind == MoveProgress::Kind::done;
    }

    // Whole at its path or behind a working link; no leftovers; the journal is empty;
    // then the next move (after bringing the folder back, if it is out) works.
    void checkRepaired()
    {
        QCOMPARE(snapshot(source), original);
        const bool linked = platform::fs::isSymlink(source);
        if (linked) {
            QCOMPARE(platform::fs::readLink(QFile::encodeName(source)), QFile::encodeName(moved));
            QCOMPARE(snapshot(moved), original);
        } else {
            QVERIFY(platform::fs::isRealDirectory(source));
        }
        QCOMPARE(namesWith(env->home(), QStringLiteral(".halvery-")), QStringList());
        QCOMPARE(namesWith(folder, QStringLiteral(".halvery-")), QStringList());
        QCOMPARE(hiddenLeftovers(env->root()), QStringList()); // home, Trash and drive
        // On the drive: the moved folder while it is out, nothing once it is home.
        QCOMPARE(platform::fs::listNames(folder, false).value_or(QStringList()),
                 linked ? QStringList{QStringLiteral("Project")} : QStringList());
        QVERIFY(MoveJournal::load().isEmpty());

        if (linked) {
            SymlinkInventory inventory;
            QCoro::waitFor(inventory.refresh());
            QCOMPARE(inventory.records().size(), 1);
            const auto error = QCoro::waitFor(inventory.bringBack(inventory.records().first()));
            QVERIFY2(!error, error ? qPrintable(error->errorDescription()) : "");
            QCOMPARE(snapshot(source), original);
        }
        QVERIFY(moveSucceeds(source, folder, true));
        QCOMPARE(snapshot(moved), original);
    }

    // The set-aside original of a move killed while it deleted that original outright
    // (at "midDeletion" two files gone, a third staged to go; at "deletionBegun" the
    // first staged, none gone), and that staged file, by its path inside the moved folder.
    struct CutShort
    {
        QString setAside;
        QString staged;
    };
    CutShort killDuringDeletion(const QString &stage = QStringLiteral("midDeletion"))
    {
        runKilled({stage, QStringLiteral("move"), source, folder, QStringLiteral("1")});
        const QString parent = QFileInfo(source).absolutePath();
        const QStringList pending = namesWith(parent, QStringLiteral(".halvery-pending."));
        if (pending.size() != 1)
            return {};
        const QString setAside = parent + QLatin1Char('/') + pending.first();
        const QStringList left = hiddenLeftovers(setAside);
        if (left.size() != 1)
            return {};
        const QStringList inStage =
            QDir(left.first()).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot);
        const QString relative = QDir(setAside).relativeFilePath(QFileInfo(left.first()).absolutePath())
                               + QLatin1Char('/') + inStage.value(0);
        return {setAside, QDir::cleanPath(relative).remove(QRegularExpression(QStringLiteral("^\\./")))};
    }

    // What the user is told of the move: at start-up, and on the Moves tab until dismissed.
    QString toldOf(const QString &notice, const std::optional<CleanupHistoryEntry::Item> &item) const
    {
        const auto kept = item ? MoveWarnings::of(item->id) : std::nullopt;
        return notice + QLatin1Char('\n') + kept.value_or(QString());
    }

private slots:
    void init()
    {
        env = std::make_unique<TestEnv>();
        ExternalDriveManager::setEnumeratorForTesting([] { return QList<ExternalDrive>(); });
        CleanupHistoryStore::resetSharedForTesting();
        source = env->inHome(QStringLiteral("Project"));
        makeProject();
        drive = env->root() + QStringLiteral("/Volumes/Backup");
        folder = drive + QStringLiteral("/Halvery Storage");
        TestEnv::makeDir(folder);
        moved = folder + QStringLiteral("/Project");
    }

    void cleanup()
    {
        ExternalDriveManager::setEnumeratorForTesting({});
        CleanupHistoryStore::resetSharedForTesting();
        homeDisk.reset();
        env.reset();
    }

    void aKilledMoveIsRepaired_data()
    {
        QTest::addColumn<QString>("stage");
        QTest::addColumn<bool>("deleteOriginal");
        const QStringList stages = {
            QStringLiteral("copyJournaled"), QStringLiteral("midCopy"),  QStringLiteral("copied"),
            QStringLiteral("flushed"),       QStringLiteral("setAside"), QStringLiteral("caughtUp"),
            QStringLiteral("placed"),        QStringLiteral("linked"),   QStringLiteral("linkJournaled"),
            QStringLiteral("disposing"),     QStringLiteral("midDisposal"), QStringLiteral("recorded"),
        };
        for (const QString &stage : stages) {
            QTest::addRow("%s, to the Trash", qPrintable(stage)) << stage << false;
            QTest::addRow("%s, deleted", qPrintable(stage)) << stage << true;
        }
    }

    void aKilledMoveIsRepaired()
    {
        QFETCH(QString, stage);
        QFETCH(bool, deleteOriginal);
        runKilled({stage, QStringLiteral("move"), source, folder, deleteOriginal ? QStringLiteral("1") : QStringLiteral("0")});
        repair();
        const bool linked = platform::fs::isSymlink(source);
        // A move killed once its link stood is finished; before, it is undone.
        const QStringList linkedStages = {QStringLiteral("linked"), QStringLiteral("linkJournaled"),
                                          QStringLiteral("disposing"), QStringLiteral("midDisposal"),
                                          QStringLiteral("recorded")};
        QCOMPARE(linked, linkedStages.contains(stage));
        // The history has the move exactly when it was finished.
        QCOMPARE(CleanupHistoryStore::shared().entries().size(), linked ? 1 : 0);
        if (linked && deleteOriginal && stage != QLatin1String("linked")) {
            // Deleted as asked once the copy was checked again, not sent to the Trash.
            QCOMPARE(platform::fs::listNames(env->trashFiles(), false).value_or(QStringList()), QStringList());
        }
        checkRepaired();
    }

    // A file of the folder stamped a day ahead of the clock (an archive made on a machine
    // whose clock ran ahead): deleting the original outright takes it as any unchanged
    // file, without waiting for its stamp, during the move and when the next start
    // finishes a move killed as it began to dispose of the original.
    void aStampAheadOfTheClockHoldsNoDeletion_data()
    {
        QTest::addColumn<QString>("stage"); // where the move is killed; empty: it is not
        QTest::addColumn<bool>("wholeSeconds");
        for (const bool whole : {false, true}) {
            const char *disk = whole ? "whole seconds" : "fine stamps";
            QTest::addRow("%s, a move", disk) << QString() << whole;
            QTest::addRow("%s, killed disposing", disk) << QStringLiteral("disposing") << whole;
        }
    }

    void aStampAheadOfTheClockHoldsNoDeletion()
    {
        QFETCH(QString, stage);
        QFETCH(bool, wholeSeconds);
        if (wholeSeconds) {
            if (const QString why = useSmallHome(TinyDisk::Format::ext4NoBirthTimes); !why.isEmpty())
                QSKIP(qPrintable(why));
        }
        const QByteArray ahead = QFile::encodeName(source + QStringLiteral("/sub/more.txt"));
        const timespec aDay{time_t(QDateTime::currentSecsSinceEpoch() + 86400), 0};
        const timespec times[2] = {aDay, aDay};
        QCOMPARE(::utimensat(AT_FDCWD, ahead.constData(), times, AT_SYMLINK_NOFOLLOW), 0);
        QElapsedTimer timer;
        timer.start();
        if (stage.isEmpty()) {
            QVERIFY(moveSucceeds(source, folder, true));
        } else {
            runKilled({stage, QStringLiteral("move"), source, folder, QStringLiteral("1")});
            QCOMPARE(restart(), QString());
        }
        // No wait for the stamp: a wait on stamps lasts two seconds at most.
        QVERIFY2(timer.elapsed() < 15000, qPrintable(QStringLiteral("took %1 ms").arg(timer.elapsed())));
        QVERIFY(platform::fs::isSymlink(source));
        // Deleted as asked, not kept in the Trash.
        QCOMPARE(platform::fs::listNames(env->trashFiles(), false).value_or(QStringList()), QStringList());
        const auto item = movedItem();
        QVERIFY(item);
        QVERIFY(!item->trashedPath);
        QVERIFY(!MoveWarnings::of(item->id));
        checkRepaired();
    }

    // Killed while the original is deleted outright, right after a file of it was moved
    // into its staging folder, or as the deletion puts back a program's new save of a
    // file (made right after that file was checked): the next start leaves nothing
    // hidden anywhere. An unchanged file is finished off and the deletion completed as
    // asked, telling nothing, whether or not the user edited its copy through the link
    // before that start; one whose copy the user deleted through the link is kept in
    // the Trash, and told as that, not as a change of the original. The program's save
    // is back under its name, in the original that went to the Trash for it, and told.
    void aDeletionCutShortLeavesNothingHidden_data()
    {
        QTest::addColumn<QString>("stage");
        QTest::addColumn<QString>("throughTheLink"); // what the user did to the staged file's copy before the start
        QTest::newRow("killed right after a file was staged") << QStringLiteral("midDeletion") << QString();
        QTest::newRow("killed right after a file was staged, its copy edited")
            << QStringLiteral("midDeletion") << QStringLiteral("edited");
        QTest::newRow("killed right after a file was staged, its copy deleted")
            << QStringLiteral("midDeletion") << QStringLiteral("deleted");
        QTest::newRow("killed putting back a program's new save") << QStringLiteral("deletionPutBack") << QString();
    }

    void aDeletionCutShortLeavesNothingHidden()
    {
        QFETCH(QString, stage);
        QFETCH(QString, throughTheLink);
        const bool programSaved = stage == QLatin1String("deletionPutBack");
        runKilled({stage, QStringLiteral("move"), source, folder, QStringLiteral("1")});
        const QStringList pending = namesWith(env->home(), QStringLiteral(".halvery-pending."));
        QCOMPARE(pending.size(), 1);
        const QString setAside = env->inHome(pending.first());
        const QStringList left = hiddenLeftovers(setAside);
        QCOMPARE(left.size(), 1); // what the crash left staged
        // The file in its staging folder, by its path inside the moved folder.
        const QStringList inStage = QDir(left.first()).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot);
        if (!programSaved)
            QCOMPARE(inStage.size(), 1);
        const QString relative = QDir(setAside).relativeFilePath(QFileInfo(left.first()).absolutePath())
                               + QLatin1Char('/') + inStage.value(0);
        const QString rel = QDir::cleanPath(relative).remove(QRegularExpression(QStringLiteral("^\\./")));
        const QString throughLink = source + QLatin1Char('/') + rel;
        if (throughTheLink == QLatin1String("edited")) {
            if (platform::fs::isSymlink(throughLink)) {
                QVERIFY(QFile::remove(throughLink));
                QVERIFY(TestEnv::makeSymlink(QStringLiteral("file0.bin"), throughLink));
            } else {
                write(throughLink, "edited through the link\n", QIODevice::Append);
            }
            original = snapshot(source);
        } else if (throughTheLink == QLatin1String("deleted")) {
            QVERIFY(QFile::remove(throughLink));
            original = snapshot(source);
        }

        const QString notice = restart();
        QCOMPARE(hiddenLeftovers(env->root()), QStringList());
        QVERIFY(MoveJournal::load().isEmpty());
        const auto item = movedItem();
        QVERIFY(item);
        QVERIFY(!MoveWarnings::of(item->id) || programSaved);
        const QStringList trashed = platform::fs::listNames(env->trashFiles(), false).value_or(QStringList());
        if (throughTheLink == QLatin1String("deleted")) {
            // Kept where the user finds it, and said so; the original is deleted as asked.
            const QString name = QFileInfo(rel).fileName();
            QCOMPARE(trashed, QStringList{name});
            QVERIFY(!item->trashedPath);
            QVERIFY2(notice.contains(QStringLiteral("was no longer in the copy on the external drive by then, so it was "
                                                    "kept rather than deleted: ")
                                     + source + QLatin1Char('/') + rel + QStringLiteral(" (in the Trash at ")
                                     + env->trashFiles() + QLatin1Char('/') + name + QStringLiteral(")")),
                     qPrintable(notice));
            QVERIFY2(!notice.contains(QStringLiteral("changed")), qPrintable(notice));
        } else if (!programSaved) {
            QCOMPARE(notice, QString());
            QCOMPARE(trashed, QStringList()); // deleted as asked
            QVERIFY(!item->trashedPath);
        } else {
            // Told on the Moves tab until the user has seen it.
            QCOMPARE(notice, QString());
            const auto warning = MoveWarnings::of(item->id);
            QVERIFY(warning);
            QVERIFY2(warning->contains(QStringLiteral("because it changed after its last copy to the external drive")),
                     qPrintable(*warning));
            QCOMPARE(trashed, QStringList{QStringLiteral("Project")});
            QCOMPARE(item->trashedPath, std::optional<QString>(env->trashFiles() + QStringLiteral("/Project")));
            const auto inTrash = snapshot(*item->trashedPath);
            const auto saved = std::find(inTrash.cbegin(), inTrash.cend(), QByteArray("saved anew by a program\n"));
            QVERIFY2(saved != inTrash.cend(), "the program's save is not in the original in the Trash");
            QVERIFY(original.contains(saved.key())); // under its own name
        }
        checkRepaired();
    }

    // Killed while the original is deleted outright; before the next start the user
    // takes the link away, renames it, leaves it, or renames the set-aside original. That
    // start never puts what is left back as if it were the original: it finishes the
    // move (or leaves the rest where the user put it, nothing in it hidden), records it,
    // and says where the whole folder is, for as long as the user has not dismissed it.
    // Nothing is lost. Left alone, the move is finished as ever, telling nothing.
    void aDeletionCutShortIsToldWhateverTheUserDid_data()
    {
        QTest::addColumn<QString>("userAct");
        QTest::addColumn<QString>("stage");
        const QString mid = QStringLiteral("midDeletion");
        QTest::newRow("link removed") << QStringLiteral("linkRemoved") << mid;
        QTest::newRow("link removed, the drive away at the first start") << QStringLiteral("linkRemovedDriveAway") << mid;
        QTest::newRow("link renamed") << QStringLiteral("linkRenamed") << mid;
        QTest::newRow("left as it was") << QString() << mid;
        QTest::newRow("set-aside original renamed") << QStringLiteral("originalRenamed") << mid;
        // Cut short right after the first file was taken out of view: nothing is gone.
        QTest::newRow("link removed, nothing deleted yet") << QStringLiteral("linkRemoved") << QStringLiteral("deletionBegun");
        QTest::newRow("set-aside original renamed, nothing deleted yet")
            << QStringLiteral("originalRenamed") << QStringLiteral("deletionBegun");
    }

    void aDeletionCutShortIsToldWhateverTheUserDid()
    {
        QFETCH(QString, userAct);
        QFETCH(QString, stage);
        const bool anyDeleted = stage == QLatin1String("midDeletion");
        const CutShort cut = killDuringDeletion(stage);
        QVERIFY(!cut.setAside.isEmpty());
        const QString renamedLink = env->inHome(QStringLiteral("ProjectOnDrive"));
        const QString renamedOriginal = env->inHome(QStringLiteral("Project (old)"));
        // What the deletion took: the topmost entries gone, as they are named where the
        // user may rename what was left.
        QStringList gone = deletedNames(original, cut.setAside, renamedOriginal);
        gone.removeAll(renamedOriginal + QLatin1Char('/') + cut.staged); // out of view, not gone
        QCOMPARE(gone.isEmpty(), !anyDeleted);
        if (userAct.startsWith(QLatin1String("linkRemoved")))
            QCOMPARE(::unlink(QFile::encodeName(source).constData()), 0);
        else if (userAct == QLatin1String("linkRenamed"))
            QCOMPARE(::rename(QFile::encodeName(source).constData(), QFile::encodeName(renamedLink).constData()), 0);
        else if (userAct == QLatin1String("originalRenamed"))
            QCOMPARE(::rename(QFile::encodeName(cut.setAside).constData(), QFile::encodeName(renamedOriginal).constData()),
                     0);

        if (userAct == QLatin1String("linkRemovedDriveAway")) {
            // Nothing put back: what is left waits for the drive's copy, and the Moves tab
            // tells where each part is.
            pull();
            QCOMPARE(restart(), QString());
            QVERIFY(!platform::fs::existsNoFollow(source));
            const QList<MoveJournal::Record> records = MoveJournal::load();
            QCOMPARE(records.size(), 1);
            const QString unfinished = RecordedItems(records.first()).keptNotice();
            QVERIFY2(unfinished.contains(QStringLiteral("What is left of the original is at ") + cut.setAside)
                         && unfinished.contains(QStringLiteral("the whole folder is on the external drive at ") + moved),
                     qPrintable(unfinished));
            plugBack();
        }
        const QString notice = restart();
        QVERIFY(MoveJournal::load().isEmpty());
        const auto item = movedItem(); // the move stays known
        QVERIFY(item);
        QCOMPARE(item->externalPath, std::optional(moved));
        QCOMPARE(snapshot(moved), original); // nothing lost: the whole folder is on the drive
        QCOMPARE(hiddenLeftovers(env->root()), QStringList());
        QCOMPARE(namesWith(env->home(), QStringLiteral(".halvery-")), QStringList());
        const QString told = toldOf(notice, item);
        if (userAct.isEmpty()) {
            QCOMPARE(told, QStringLiteral("\n"));
            checkRepaired();
            return;
        }
        // Plainly: what was cut short, and where the whole folder is, until dismissed.
        QVERIFY2(told.contains(QStringLiteral("interrupted while deleting the original of ") + source), qPrintable(told));
        QVERIFY2(told.contains(QStringLiteral("The whole folder is on the external drive at ") + moved),
                 qPrintable(told));
        QVERIFY(MoveWarnings::of(item->id));
        if (userAct == QLatin1String("originalRenamed")) {
            // Left where the user put it, the staged file back in view in it, and said so.
            QVERIFY(platform::fs::isSymlink(source));
            const auto left = snapshot(renamedOriginal);
            QVERIFY(left.contains(cut.staged));
            for (auto it = left.cbegin(); it != left.cend(); ++it)
                QCOMPARE(it.value(), original.value(it.key()));
            QVERIFY2(told.contains(QStringLiteral("has since been moved to ") + renamedOriginal), qPrintable(told));
            QVERIFY2(told.contains(renamedOriginal + QLatin1Char('/') + cut.staged), qPrintable(told));
            // What it lacks, named, and only when something went.
            QVERIFY2(told.contains(anyDeleted ? QStringLiteral("what was left of the original has since been moved")
                                              : QStringLiteral("and the original has since been moved")),
                     qPrintable(told));
            QCOMPARE(told.contains(QStringLiteral("It lacks what was already deleted")), anyDeleted);
            for (const QString &name : std::as_const(gone))
                QVERIFY2(told.contains(name), qPrintable(told));
            return;
        }
        // "The rest" only when the cut deletion had taken something.
        QVERIFY2(told.contains(anyDeleted ? QStringLiteral("Halvery deleted the rest of the original, as you asked.")
                                          : QStringLiteral("Halvery deleted the original, as you asked.")),
                 qPrintable(told));
        // Nothing put back as the original; the rest of it deleted as asked.
        QVERIFY(!platform::fs::existsNoFollow(source));
        QVERIFY2(told.contains(source + QStringLiteral(" is no longer the link to that copy")), qPrintable(told));
        QCOMPARE(platform::fs::listNames(env->trashFiles(), false).value_or(QStringList()), QStringList());
        if (userAct == QLatin1String("linkRenamed"))
            QCOMPARE(platform::fs::readLink(QFile::encodeName(renamedLink)), QFile::encodeName(moved));
    }

    // After a deletion cut short (files gone, or only one taken out of view), the user
    // writes a file into what was left of the original, with the link standing or taken
    // away. The next start keeps the rest in the Trash for that change and says what went
    // (what the cut took, and the file out of view, which it deletes as meant since the
    // drive's copy has it) and what is in the Trash, as it is: no file said deleted that
    // the Trash still holds.
    void aDeletionCutShortThenWrittenToTellsWhatWent_data()
    {
        QTest::addColumn<QString>("stage");
        QTest::addColumn<bool>("linkRemoved");
        for (const char *stage : {"midDeletion", "deletionBegun"}) {
            QTest::addRow("%s, the link standing", stage) << QString::fromLatin1(stage) << false;
            QTest::addRow("%s, the link removed", stage) << QString::fromLatin1(stage) << true;
        }
    }

    void aDeletionCutShortThenWrittenToTellsWhatWent()
    {
        QFETCH(QString, stage);
        QFETCH(bool, linkRemoved);
        const CutShort cut = killDuringDeletion(stage);
        QVERIFY(!cut.setAside.isEmpty());
        write(cut.setAside + QStringLiteral("/new.txt"), "written after the interruption\n");
        if (linkRemoved)
            QCOMPARE(::unlink(QFile::encodeName(source).constData()), 0);

        const QString notice = restart();
        QVERIFY(MoveJournal::load().isEmpty());
        const auto item = movedItem();
        QVERIFY(item);
        QVERIFY(item->trashedPath);
        QCOMPARE(snapshot(moved), original);
        const auto inTrash = snapshot(*item->trashedPath);
        QCOMPARE(inTrash.value(QStringLiteral("new.txt")), QByteArray("written after the interruption\n"));
        for (auto it = inTrash.cbegin(); it != inTrash.cend(); ++it)
            QVERIFY2(it.key() == QLatin1String("new.txt") || original.value(it.key()) == it.value(), qPrintable(it.key()));
        QCOMPARE(hiddenLeftovers(env->root()), QStringList());
        // Named, each one gone, none of them in the Trash.
        const QStringList went = deletedNames(original, *item->trashedPath, source);
        QVERIFY(!went.isEmpty());
        const QString told = toldOf(notice, item);
        QVERIFY2(told.contains(QStringLiteral("but part of it went to the Trash instead, because it changed after its "
                                              "last copy to the external drive. Halvery deleted ")
                               + MoveProgress::joinedWithAnd(went)
                               + QStringLiteral(", which the copy on the external drive has too. The rest of the "
                                                "original, in the Trash, holds changes")),
                 qPrintable(told));
        QVERIFY2(told.contains(QStringLiteral("The rest of the original is at ") + *item->trashedPath), qPrintable(told));
        QVERIFY2(!told.contains(QStringLiteral("that matched")), qPrintable(told));
        QCOMPARE(told.count(went.first()), 1); // named once
    }

    // After a deletion cut short, the user moves what was left of the original to a
    // folder of their own elsewhere, leaving the link or taking it away. Nothing tells
    // Halvery where it went, and it does not search the disk for it: the next start says
    // plainly where it was, that the folders named ".halvery-removing-…" in it hold files
    // taken out of view, and where the whole folder is, kept until dismissed, once.
    void remainsMovedAwayAreTold_data()
    {
        QTest::addColumn<bool>("linkRemoved");
        QTest::newRow("the link standing") << false;
        QTest::newRow("the link removed") << true;
    }

    void remainsMovedAwayAreTold()
    {
        QFETCH(bool, linkRemoved);
        const CutShort cut = killDuringDeletion();
        QVERIFY(!cut.setAside.isEmpty());
        const QString rescued = env->inHome(QStringLiteral("Stuff/Rescued"));
        TestEnv::makeDir(env->inHome(QStringLiteral("Stuff")));
        QVERIFY(platform::fs::renameNoReplace(cut.setAside, rescued));
        if (linkRemoved)
            QCOMPARE(::unlink(QFile::encodeName(source).constData()), 0);
        const auto before = snapshot(rescued);

        const QString notice = restart();
        QVERIFY(MoveJournal::load().isEmpty());
        const auto item = movedItem();
        QVERIFY(item);
        const QString told = toldOf(notice, item);
        QVERIFY2(told.contains(QStringLiteral("what was left of the original is no longer at ") + cut.setAside)
                     || told.contains(QStringLiteral("What was left of the original is no longer at ") + cut.setAside),
                 qPrintable(told));
        QVERIFY2(told.contains(QStringLiteral("folders inside it whose names begin with \".halvery-removing-\" hold files "
                                              "Halvery had taken out of view to delete")),
                 qPrintable(told));
        QVERIFY2(told.contains(QStringLiteral("The whole folder is on the external drive at ") + moved), qPrintable(told));
        QCOMPARE(snapshot(rescued), before); // where the user put it, untouched
        QCOMPARE(snapshot(moved), original);
        // Kept on the Moves tab, once, and a later start adds nothing.
        QCOMPARE(restart(), QString());
        QCOMPARE(MoveWarnings::all().size(), 1);
        QCOMPARE(MoveWarnings::all().first().id, item->id);
    }

    // After a move was cut short once its link stood, the user removes the drive's copy
    // (or puts another item at its name, which may get the copy's inode number) while the drive
    // stays plugged in. The next start puts the original, or what a deletion cut short
    // left of it, back at the item's path in place of the move's own link (or where
    // nothing is), what the deletion had taken out of view back in view, and says what
    // it lacks and why: never over anything else at the path, where it stays and is
    // told. Nothing is deleted, nothing is recorded as moved, and it is told once.
    void theDrivesCopyGoneIsTold_data()
    {
        QTest::addColumn<QString>("stage");
        QTest::addColumn<QString>("onTheDrive"); // what became of the copy
        QTest::addColumn<QString>("atThePath");  // what is at the item's path by the start
        const QString mid = QStringLiteral("midDeletion");
        QTest::newRow("copy removed") << mid << QStringLiteral("removed") << QStringLiteral("link");
        QTest::newRow("another item at its name") << mid << QStringLiteral("replaced") << QStringLiteral("link");
        QTest::newRow("copy and link removed") << mid << QStringLiteral("removed") << QString();
        QTest::newRow("copy removed, another item at the path")
            << mid << QStringLiteral("removed") << QStringLiteral("other");
        // Another user's link, leading where the move's did, is no link of the move's.
        QTest::newRow("copy and link removed, another user's link at the path")
            << mid << QStringLiteral("removed") << QStringLiteral("anotherUsersLink");
        QTest::newRow("copy removed before any deletion") << QStringLiteral("linkJournaled") << QStringLiteral("removed")
                                                          << QStringLiteral("link");
    }

    void theDrivesCopyGoneIsTold()
    {
        QFETCH(QString, stage);
        QFETCH(QString, onTheDrive);
        QFETCH(QString, atThePath);
        const bool anotherUsersLink = atThePath == QLatin1String("anotherUsersLink");
        if (anotherUsersLink && !hostile::isRoot())
            QSKIP("another user's link is made by root");
        const bool deleting = stage == QLatin1String("midDeletion");
        CutShort cut;
        if (deleting) {
            cut = killDuringDeletion();
        } else {
            runKilled({stage, QStringLiteral("move"), source, folder, QStringLiteral("1")});
            const QStringList pending = namesWith(env->home(), QStringLiteral(".halvery-pending."));
            QCOMPARE(pending.size(), 1);
            cut.setAside = env->inHome(pending.first());
        }
        QVERIFY(!cut.setAside.isEmpty());
        QVERIFY(platform::fs::isSymlink(source));
        const auto left = snapshot(cut.setAside); // with what the deletion took out of view
        QVERIFY(platform::fs::removeRecursively(moved));
        if (onTheDrive == QLatin1String("replaced"))
            TestEnv::makeFile(moved + QStringLiteral("/theirs.txt"), 10, 't');
        const auto onDrive = snapshot(drive);
        if (atThePath != QLatin1String("link"))
            QCOMPARE(::unlink(QFile::encodeName(source).constData()), 0);
        if (atThePath == QLatin1String("other"))
            TestEnv::makeFile(source, 20, 'o');
        if (anotherUsersLink) {
            QVERIFY(TestEnv::makeSymlink(moved, source));
            QVERIFY(hostile::giveToOtherUser(source));
        }

        const QString notice = restart();
        QVERIFY(MoveJournal::load().isEmpty());
        QVERIFY(!movedItem()); // not moved after all
        const QList<MoveWarnings::Warning> kept = MoveWarnings::all();
        QCOMPARE(kept.size(), 1);
        const QString told = notice + QLatin1Char('\n') + kept.first().message;
        QCOMPARE(snapshot(drive), onDrive); // nothing on the drive touched
        QVERIFY2(told.contains(QStringLiteral("that copy is no longer at ") + moved), qPrintable(told));
        QVERIFY2(told.contains(QStringLiteral("something else is there now")) == (onTheDrive == QLatin1String("replaced")),
                 qPrintable(told));
        // What the deletion took cannot be named: the only copy of it is gone, and so said.
        QCOMPARE(told.contains(QStringLiteral("Halvery keeps no list of the files it deletes, so it can't tell which ones "
                                              "they were")),
                 deleting);
        // Where it is now, what the deletion had taken out of view back in view.
        const bool taken = atThePath == QLatin1String("other") || anotherUsersLink;
        const QString now = taken ? cut.setAside : source;
        QVERIFY(platform::fs::isRealDirectory(now));
        auto expected = left;
        if (deleting) {
            for (auto it = left.cbegin(); it != left.cend(); ++it) {
                if (it.key().contains(QLatin1String(platform::fs::removalStagePrefix)))
                    expected.remove(it.key());
            }
            expected.insert(cut.staged, original.value(cut.staged));
        }
        QCOMPARE(snapshot(now), expected);
        QCOMPARE(hiddenLeftovers(env->root()), QStringList());
        if (!deleting)
            QCOMPARE(snapshot(now), original);
        if (taken) {
            if (anotherUsersLink) {
                QCOMPARE(platform::fs::readLink(QFile::encodeName(source)), QFile::encodeName(moved));
                QCOMPARE(hostile::ownerOf(source), hostile::kOtherUser);
            } else {
                QCOMPARE(TestEnv::contentOf(source), QByteArray(20, 'o'));
            }
            QVERIFY2(told.contains(QStringLiteral("is still at ") + cut.setAside + QStringLiteral(", a hidden folder")),
                     qPrintable(told));
            QVERIFY2(told.contains(QStringLiteral("since something else is at ") + source), qPrintable(told));
        } else {
            QCOMPARE(namesWith(env->home(), QStringLiteral(".halvery-")), QStringList());
            QVERIFY2(told.contains(QStringLiteral(" is back at ") + source), qPrintable(told));
        }
        if (deleting)
            QVERIFY2(told.contains(QStringLiteral("back in view in it: ") + now + QLatin1Char('/') + cut.staged),
                     qPrintable(told));
        // Told once: a later start finds nothing to do.
        QCOMPARE(restart(), QString());
        QCOMPARE(MoveWarnings::all(), kept);
    }

    // On a home whose file system keeps no birth times, a move that deletes its original
    // right away, in a folder every user may write to, is cut short while it deletes, and
    // what was left of the original is then deleted by hand. Another user makes folders
    // there until one gets the original's inode number, with what looks like one of
    // Halvery's staging folders in it. The next start never takes it for the original:
    // it touches nothing of it and names it nowhere. The user's own rename of what was
    // left is still found. Nor is anything of the user's made since taken for it, put
    // at the hidden name by the folder's owner: a folder with the original's number, or
    // a second name of a file with it (a hard link).
    void anotherUsersFolderIsNeverTakenForTheOriginal_data()
    {
        QTest::addColumn<QString>("where"); // where the item with the original's number ends up
        QTest::addColumn<bool>("anotherUsers");
        QTest::addColumn<bool>("copyRemoved"); // the user removed the drive's copy too
        QTest::addColumn<bool>("birthTimes");  // the home's file system tells births
        QTest::addColumn<bool>("byOwner");     // the shared folder is another user's, who puts the item there
        QTest::newRow("another user's folder with the original's number")
            << QStringLiteral("beside") << true << false << false << false;
        QTest::newRow("what was left renamed by the user") << QStringLiteral("renamed") << false << false << false << false;
        QTest::newRow("another user's folder at the hidden name")
            << QStringLiteral("hiddenName") << true << false << false << false;
        QTest::newRow("another user's folder at the hidden name, the copy removed")
            << QStringLiteral("hiddenName") << true << true << false << false;
        // A file system that tells births: one of the user's own made since is not it either.
        QTest::newRow("the user's own folder made since, at the hidden name")
            << QStringLiteral("hiddenName") << false << false << true << false;
        // One that does not: the inode's generation tells.
        QTest::newRow("the user's own folder made since, put at the hidden name by the folder's owner")
            << QStringLiteral("hiddenName") << false << false << false << true;
        QTest::newRow("another user's hard link to a file of the user's at the hidden name")
            << QStringLiteral("hardLink") << false << false << false << true;
        QTest::newRow("another user's hard link to a file of the user's at the hidden name, the copy removed")
            << QStringLiteral("hardLink") << false << true << false << true;
    }

    void anotherUsersFolderIsNeverTakenForTheOriginal()
    {
        QFETCH(QString, where);
        QFETCH(bool, anotherUsers);
        QFETCH(bool, copyRemoved);
        QFETCH(bool, birthTimes);
        QFETCH(bool, byOwner);
        if (!hostile::isRoot())
            QSKIP("another user's folder is made by root");
        const bool hardLink = where == QLatin1String("hardLink");
        if (const QString why = useSmallHome(birthTimes ? TinyDisk::Format::ext4 : TinyDisk::Format::ext4NoBirthTimes,
                                             QStringLiteral("share/Big"));
            !why.isEmpty())
            QSKIP(qPrintable(why));
        const QString share = env->inHome(QStringLiteral("share"));
        QCOMPARE(::chmod(QFile::encodeName(share).constData(), 01777), 0);
        const CutShort cut = killDuringDeletion();
        QVERIFY(!cut.setAside.isEmpty());
        const auto number = platform::fs::identityOf(cut.setAside);
        QVERIFY(number);
        if (byOwner) {
            // The shared folder is theirs, on a path they may walk.
            QCOMPARE(::lchown(QFile::encodeName(share).constData(), hostile::kOtherUser, hostile::kOtherUser), 0);
            QCOMPARE(::chmod(QFile::encodeName(env->root()).constData(), 0711), 0);
        }
        QString other;
        QString usersFile; // hardLink: the user's file, at its own name
        if (where != QLatin1String("renamed")) {
            QVERIFY(QDir(cut.setAside).removeRecursively());
            if (birthTimes)
                QTest::qSleep(1100); // born in a later second than the move began
            other = numberreuse::madeWithNumber(share, *number, hardLink);
            QVERIFY2(!other.isEmpty(), "nothing got the original's inode number");
            if (hardLink) {
                usersFile = other;
                write(usersFile, "the user's own file");
                hostile::HardLinksUnprotected unprotected;
                if (!unprotected.ok())
                    QSKIP("the kernel's fs.protected_hardlinks cannot be set off here");
                hostile::ActingAsOtherUser user;
                QVERIFY(user.ok());
                QCOMPARE(::link(QFile::encodeName(usersFile).constData(), QFile::encodeName(cut.setAside).constData()),
                         0);
                other = cut.setAside;
            } else {
                TestEnv::stageLeftover(other, QStringLiteral("f1.txt"), 10);
                if (anotherUsers)
                    QVERIFY(hostile::giveToOtherUser(other));
            }
            if (where == QLatin1String("hiddenName")) {
                const QString made = other;
                other = cut.setAside;
                if (byOwner) {
                    hostile::ActingAsOtherUser user;
                    QVERIFY(user.ok());
                    QVERIFY(platform::fs::renameNoReplace(made, other));
                } else {
                    QVERIFY(platform::fs::renameNoReplace(made, other));
                }
            }
        } else {
            other = share + QStringLiteral("/Rescued");
            QVERIFY(platform::fs::renameNoReplace(cut.setAside, other));
        }
        if (copyRemoved)
            QVERIFY(platform::fs::removeRecursively(moved));
        const auto before = snapshot(hardLink ? share : other);

        const QString notice = restart();
        QVERIFY(MoveJournal::load().isEmpty());
        const auto item = movedItem();
        QCOMPARE(bool(item), !copyRemoved);
        const QString told = copyRemoved ? notice + QLatin1Char('\n') + MoveWarnings::all().value(0).message
                                         : toldOf(notice, item);
        if (where == QLatin1String("hiddenName") || hardLink) {
            // Left as it is where it is, and said so; nothing of it in the Trash, nothing
            // put at the item's path, where the user's link still stands.
            QCOMPARE(snapshot(hardLink ? share : other), before);
            if (hardLink) {
                QCOMPARE(TestEnv::contentOf(usersFile), QByteArray("the user's own file"));
                QCOMPARE(platform::fs::identityOf(other), platform::fs::identityOf(usersFile)); // its second name still
            }
            QCOMPARE(hostile::ownerOf(other), anotherUsers ? hostile::kOtherUser : ::geteuid());
            QCOMPARE(platform::fs::listNames(env->trashFiles(), false).value_or(QStringList()), QStringList());
            QCOMPARE(platform::fs::readLink(QFile::encodeName(source)), QFile::encodeName(moved));
            const QString leftAsItIs =
                QStringLiteral("What is at ") + cut.setAside
                + (hardLink ? QStringLiteral(", a hidden file") : QStringLiteral(", a hidden folder"))
                + QStringLiteral(" (file managers show it only when asked to show hidden files), ")
                + (anotherUsers ? QStringLiteral("now belongs to another user")
                                : QStringLiteral("now isn't the original Halvery set aside there"))
                + QStringLiteral(", so Halvery left it as it is.");
            QVERIFY2(told.contains(leftAsItIs), qPrintable(told));
            QVERIFY2(!told.contains(QStringLiteral("is back at")) && !told.contains(QStringLiteral("in the Trash"))
                         && !told.contains(QStringLiteral("Halvery deleted ") + source)
                         && !told.contains(QStringLiteral("Halvery deleted the")),
                     qPrintable(told));
            QVERIFY2(told.contains(copyRemoved ? QStringLiteral("that copy is no longer at ") + moved
                                               : QStringLiteral("The whole folder is on the external drive at ") + moved),
                     qPrintable(told));
            // What "it" is, right after a sentence that speaks of something else.
            if (!copyRemoved)
                QVERIFY2(told.contains(leftAsItIs + QStringLiteral(" If you moved what was left of the original "
                                                                   "elsewhere, it may lack files")),
                         qPrintable(told));
            if (!copyRemoved)
                QCOMPARE(snapshot(moved), original);
            return;
        }
        if (anotherUsers) {
            QCOMPARE(snapshot(other), before);
            QCOMPARE(hostile::ownerOf(other), hostile::kOtherUser);
            QVERIFY2(!told.contains(other), qPrintable(told));
            QVERIFY2(told.contains(QStringLiteral("is no longer at ") + cut.setAside), qPrintable(told));
        } else {
            QVERIFY2(told.contains(QStringLiteral("has since been moved to ") + other), qPrintable(told));
            QVERIFY(snapshot(other).contains(cut.staged)); // back in view
            QCOMPARE(hiddenLeftovers(other), QStringList());
        }
        QCOMPARE(snapshot(moved), original);
    }

    // A bring-back cut short right after its swap, on a home whose file system may keep
    // no birth times, in a folder every user may write to. The folder brought home is
    // then deleted by hand, and a folder that gets its inode number is put at its path:
    // the user's own, made since, or another user's. The next start never takes it for
    // the folder brought home: it touches nothing of it, nor the link beside it, nor
    // the drive's copy, keeps the record and tells it for as long as it does.
    void aBringBackCutAfterItsSwapTakesOnlyItsOwnFolder_data()
    {
        QTest::addColumn<bool>("anotherUsers");
        QTest::addColumn<bool>("birthTimes");
        QTest::newRow("the user's own folder made since") << false << false;
        QTest::newRow("the user's own folder made since, births told") << false << true;
        QTest::newRow("another user's folder") << true << false;
    }

    void aBringBackCutAfterItsSwapTakesOnlyItsOwnFolder()
    {
        QFETCH(bool, anotherUsers);
        QFETCH(bool, birthTimes);
        if (!hostile::isRoot())
            QSKIP("another user's folder is made by root");
        if (const QString why = useSmallHome(birthTimes ? TinyDisk::Format::ext4 : TinyDisk::Format::ext4NoBirthTimes,
                                             QStringLiteral("share/Big"));
            !why.isEmpty())
            QSKIP(qPrintable(why));
        const QString share = env->inHome(QStringLiteral("share"));
        QCOMPARE(::chmod(QFile::encodeName(share).constData(), 01777), 0);
        QVERIFY(moveSucceeds(source, folder, true));
        runKilled({QStringLiteral("swapped"), QStringLiteral("bringBack"), source});
        QVERIFY(platform::fs::isRealDirectory(source));
        const QStringList restoreLinks = namesWith(share, SymlinkInventory::restoreSuffix);
        QCOMPARE(restoreLinks.size(), 1);
        const QString restoreLink = share + QLatin1Char('/') + restoreLinks.first();
        QCOMPARE(platform::fs::readLink(QFile::encodeName(restoreLink)), QFile::encodeName(moved));
        const auto number = platform::fs::identityOf(source);
        QVERIFY(number);
        QVERIFY(QDir(source).removeRecursively());
        const QString made = numberreuse::madeWithNumber(share, *number, false);
        QVERIFY2(!made.isEmpty(), "no folder got the inode number of the folder brought home");
        TestEnv::makeFile(made + QStringLiteral("/theirs.txt"), 10, 't');
        if (anotherUsers)
            QVERIFY(hostile::giveToOtherUser(made));
        QVERIFY(platform::fs::renameNoReplace(made, source));
        const auto there = snapshot(source);
        const auto onDrive = snapshot(drive);

        const QString notice = restart();
        QCOMPARE(snapshot(source), there);
        QCOMPARE(hostile::ownerOf(source), anotherUsers ? hostile::kOtherUser : ::geteuid());
        QCOMPARE(platform::fs::readLink(QFile::encodeName(restoreLink)), QFile::encodeName(moved));
        QCOMPARE(snapshot(drive), onDrive);
        QCOMPARE(platform::fs::listNames(env->trashFiles(), false).value_or(QStringList()), QStringList());
        QVERIFY2(!notice.contains(QStringLiteral("finished bringing back")), qPrintable(notice));
        // Kept, and told on the Moves tab until dismissed: where each thing is.
        const QList<MoveJournal::Record> records = MoveJournal::load();
        QCOMPARE(records.size(), 1);
        QVERIFY(records.first().heldBack);
        SymlinkInventory inventory;
        inventory.refreshNow();
        QCOMPARE(inventory.unfinished().size(), 1);
        const QString told = inventory.unfinished().first().message;
        QVERIFY2(told.startsWith(QStringLiteral("An interrupted bring-back of ") + source
                                 + QStringLiteral(" doesn't match what is on the disk now, so Halvery left everything "
                                                  "as it is. Check ")
                                 + source + QStringLiteral(", ") + restoreLink + QStringLiteral(" and ") + moved
                                 + QStringLiteral(" yourself.")),
                 qPrintable(told));
        QVERIFY(MoveWarnings::all().isEmpty());
        // A later start adds nothing.
        QCOMPARE(restart(), QString());
        QCOMPARE(snapshot(source), there);
    }

    // A deletion cut short (with a file taken out of view, or before any went), whose
    // staged file's copy the user then deletes through the link; the home is full at the
    // next start. That start says only what was done: the file is named as one the copy
    // no longer has, not as a change, and "were deleted" only when files were. Once
    // there is room the start after it finishes the move, and its warning takes the
    // place of the first one, which named a hidden folder gone since.
    void aFullHomeTellsOnlyWhatWasDone_data()
    {
        QTest::addColumn<QString>("stage");
        QTest::newRow("files deleted before the cut") << QStringLiteral("midDeletion");
        QTest::newRow("cut before any was deleted") << QStringLiteral("deletionBegun");
    }

    void aFullHomeTellsOnlyWhatWasDone()
    {
        QFETCH(QString, stage);
        if (const QString why = useSmallHome(TinyDisk::Format::ext4); !why.isEmpty())
            QSKIP(qPrintable(why));
        earlierHistory(300); // too much to save on a full home
        const CutShort cut = killDuringDeletion(stage);
        QVERIFY(!cut.setAside.isEmpty());
        // What went before the cut: a folder holding nothing goes as it is met, before
        // the first file is staged when the file system lists it first.
        QStringList gone = deletedNames(original, cut.setAside, source);
        gone.removeAll(source + QLatin1Char('/') + cut.staged); // out of view, not gone
        const bool anyDeleted = !gone.isEmpty();
        QCOMPARE(anyDeleted || stage != QLatin1String("midDeletion"), true);
        QVERIFY(QFile::remove(source + QLatin1Char('/') + cut.staged)); // its copy, through the link
        QVERIFY(homeDisk->fill(0));

        const QString lacking = QStringLiteral("no longer has one of its files, ") + source + QLatin1Char('/') + cut.staged;
        // What went, named; nothing said to have gone when nothing did.
        const QString partly = anyDeleted ? QStringLiteral("Halvery deleted ") + MoveProgress::joinedWithAnd(gone)
                                                + QStringLiteral(", which the copy on the external drive has too")
                                          : QStringLiteral("Halvery deleted ");
        const QString first = restart();
        QVERIFY2(first.contains(lacking), qPrintable(first));
        QVERIFY2(!first.contains(QStringLiteral("changed after its last copy")), qPrintable(first));
        QVERIFY2(first.contains(partly) == anyDeleted, qPrintable(first));
        QVERIFY2(first.contains(cut.setAside), qPrintable(first)); // kept there, for want of room
        QCOMPARE(MoveJournal::load().size(), 1);

        homeDisk->release();
        const QString second = restart();
        QVERIFY(MoveJournal::load().isEmpty());
        const auto item = movedItem();
        QVERIFY(item);
        QVERIFY(item->trashedPath);
        QVERIFY(snapshot(*item->trashedPath).contains(cut.staged));
        const QList<MoveWarnings::Warning> kept = MoveWarnings::all();
        QCOMPARE(kept.size(), 1);
        QCOMPARE(kept.first().id, item->id);
        const QString warning = kept.first().message;
        QVERIFY2(!warning.contains(cut.setAside), qPrintable(warning));
        QVERIFY2(warning.contains(lacking), qPrintable(warning));
        QVERIFY2(!warning.contains(QStringLiteral("changed after its last copy")), qPrintable(warning));
        QVERIFY2(warning.contains(partly) == anyDeleted, qPrintable(warning));
        QVERIFY2(!second.contains(cut.setAside), qPrintable(second));
    }

    // Start-up is killed while it deletes the rest of such an original, after it sent a
    // staged file whose copy the user had deleted through the link to the Trash: the
    // start after it still tells where that file is.
    void aStartCutShortStillTellsWhatItKept()
    {
        const CutShort cut = killDuringDeletion();
        QVERIFY(!cut.setAside.isEmpty());
        QVERIFY(QFile::remove(source + QLatin1Char('/') + cut.staged));
        runKilled({QStringLiteral("midRemoval"), QStringLiteral("repair")});
        const QString name = QFileInfo(cut.staged).fileName();
        // Kept by the start that was cut short, the rest of the original not yet deleted.
        QCOMPARE(platform::fs::listNames(env->trashFiles(), false).value_or(QStringList()), QStringList{name});
        QCOMPARE(MoveJournal::load().size(), 1);

        const QString notice = restart();
        QVERIFY2(notice.contains(QStringLiteral("was no longer in the copy on the external drive by then, so it was kept "
                                                "rather than deleted: ")
                                 + source + QLatin1Char('/') + cut.staged + QStringLiteral(" (in the Trash at ")
                                 + env->trashFiles() + QLatin1Char('/') + name + QStringLiteral(")")),
                 qPrintable(notice));
        QVERIFY(MoveJournal::load().isEmpty());
        QVERIFY(movedItem());
        QCOMPARE(hiddenLeftovers(env->root()), QStringList());
        QCOMPARE(namesWith(env->home(), QStringLiteral(".halvery-")), QStringList());
    }

    // A program still writes to the original as it goes to the Trash, and the process
    // dies right after, or inside the save of the history or of the settings that
    // follows: the next start records the move once, with where the original is in the
    // Trash, and keeps the warning, and the program's later lines are in the original
    // there.
    void aWarningOnItsWayOutlivesACrash_data()
    {
        QTest::addColumn<QString>("stage");
        QTest::addColumn<bool>("deleteOriginal");
        for (const char *stage : {"originalTrashed", "historySave", "settingsSave"}) {
            QTest::addRow("%s, to the Trash", stage) << QString::fromLatin1(stage) << false;
            QTest::addRow("%s, deleted", stage) << QString::fromLatin1(stage) << true;
        }
    }

    void aWarningOnItsWayOutlivesACrash()
    {
        QFETCH(QString, stage);
        QFETCH(bool, deleteOriginal);
        const QString log = source + QStringLiteral("/sub/more.txt");
        FileHolder writer({QStringLiteral("--hidden"), QStringLiteral("--write"), log});
        QVERIFY(writer.ready());
        runKilled({stage, QStringLiteral("move"), source, folder, deleteOriginal ? QStringLiteral("1") : QStringLiteral("0")});
        QVERIFY(platform::fs::isSymlink(source));
        QVERIFY(writer.write("written after the crash"));

        for (int start = 0; start < 2; ++start) { // told once, kept after
            restart();
            QVERIFY(MoveJournal::load().isEmpty());
            const auto item = movedItem();
            QVERIFY(item);
            QVERIFY(item->trashedPath);
            QVERIFY2(snapshot(*item->trashedPath).value(QStringLiteral("sub/more.txt")).endsWith("written after the crash\n"),
                     qPrintable(*item->trashedPath));
            const auto warning = MoveWarnings::of(item->id);
            QVERIFY(warning);
            QVERIFY2(warning->contains(QStringLiteral("don't empty the Trash until you have compared the two")),
                     qPrintable(*warning));
            QCOMPARE(warning->count(QStringLiteral("don't empty the Trash")), 1);
            // Where it is, as the move would have told it.
            QVERIFY2(warning->contains(QStringLiteral("The original is at ") + *item->trashedPath), qPrintable(*warning));
        }
        QCOMPARE(hiddenLeftovers(env->root()), QStringList());
    }

    // The same for a bring-back: a program still writes to the drive's copy as it goes
    // to the Trash, and the process dies right after. The next start keeps what the
    // bring-back was to tell of it.
    void aBringBackWarningOutlivesACrash()
    {
        QVERIFY(moveSucceeds(source, folder, true));
        FileHolder writer({QStringLiteral("--hidden"), QStringLiteral("--write"), moved + QStringLiteral("/sub/more.txt")});
        QVERIFY(writer.ready());
        const auto item = movedItem();
        QVERIFY(item);
        runKilled({QStringLiteral("externalTrashed"), QStringLiteral("bringBack"), source});
        QVERIFY(platform::fs::isRealDirectory(source));
        restart();
        QVERIFY(MoveJournal::load().isEmpty());
        const auto warning = MoveWarnings::of(item->id);
        QVERIFY(warning);
        QVERIFY2(warning->contains(QStringLiteral("the copy in the Trash")), qPrintable(*warning));
        QCOMPARE(snapshot(source), original);
    }

    // Killed while undoing a move whose drive went away after the link stood: the
    // undo is finished at start-up, and the copy goes once its drive is back.
    // When a file was saved through the link before the drive went away, the copy holds
    // it alone: it stays on the drive once that is back, and the user is told where the
    // copy and the original are.
    // With nothing saved through the link, a start-up killed while it removes the copy
    // (a file of it staged to go) leaves it to the next, which removes the rest and
    // tells of no change.
    void aKilledUndoIsFinished_data()
    {
        QTest::addColumn<QString>("stage");
        QTest::addColumn<bool>("savedThroughTheLink");
        QTest::addColumn<bool>("killedRemovingTheCopy");
        for (const bool saved : {false, true}) {
            const char *how = saved ? "a file saved through the link" : "nothing saved through the link";
            QTest::addRow("original and link swapped, %s", how) << QStringLiteral("undoSwapped") << saved << false;
            QTest::addRow("link removed, %s", how) << QStringLiteral("undoLinkRemoved") << saved << false;
        }
        QTest::newRow("link removed, the start-up that removes the copy killed")
            << QStringLiteral("undoLinkRemoved") << false << true;
    }

    void aKilledUndoIsFinished()
    {
        QFETCH(QString, stage);
        QFETCH(bool, savedThroughTheLink);
        QFETCH(bool, killedRemovingTheCopy);
        QStringList arguments{stage, QStringLiteral("move"), source, folder, QStringLiteral("1")};
        if (savedThroughTheLink)
            arguments << source + QStringLiteral("/saved.txt");
        runKilled(arguments);
        QVERIFY(platform::fs::isRealDirectory(PluggableDrive{drive}.away())); // the driver pulled the drive
        QCOMPARE(repair(), QStringList());
        QVERIFY(platform::fs::isRealDirectory(source));
        QCOMPARE(snapshot(source), original);
        QCOMPARE(namesWith(env->home(), QStringLiteral(".halvery-")), QStringList());
        QCOMPARE(MoveJournal::load().size(), 1); // the copy waits for its drive
        QCOMPARE(snapshot(drive), (QMap<QString, QByteArray>{}));
        QCOMPARE(repair(), QStringList());
        QCOMPARE(MoveJournal::load().size(), 1);
        plugBack();
        if (killedRemovingTheCopy) {
            runKilled({QStringLiteral("midRemoval"), QStringLiteral("repair")});
            QCOMPARE(hiddenLeftovers(moved).size(), 1); // a file of the copy staged to go
            QCOMPARE(MoveJournal::load().size(), 1);
        }
        const QStringList notices = repair();
        QVERIFY(CleanupHistoryStore::shared().entries().isEmpty());
        if (!savedThroughTheLink) {
            QCOMPARE(notices, QStringList());
            checkRepaired();
            return;
        }
        QCOMPARE(notices.size(), 1);
        QVERIFY(notices.first().contains(moved));
        QVERIFY(notices.first().contains(source));
        auto expected = original;
        expected.insert(QStringLiteral("saved.txt"), "saved through the link");
        QCOMPARE(snapshot(moved), expected);
        QCOMPARE(snapshot(source), original);
        QCOMPARE(namesWith(folder, QStringLiteral(".halvery-")), QStringList());
        QVERIFY(MoveJournal::load().isEmpty());
    }

    // Another drive at the same mount folder, with its own folder of the same name:
    // the first drive's copy is not forgotten, and nothing of the other one is touched.
    void aCopyOnASwappedDriveIsRemovedOnceItIsBack_data()
    {
        QTest::addColumn<QString>("stage");
        for (const char *stage : {"midCopy", "copied", "placed"})
            QTest::newRow(stage) << QString::fromLatin1(stage);
    }

    void aCopyOnASwappedDriveIsRemovedOnceItIsBack()
    {
        QFETCH(QString, stage);
        runKilled({stage, QStringLiteral("move"), source, folder, QStringLiteral("1")});
        pull();
        TestEnv::makeFile(folder + QStringLiteral("/Project/theirs.txt"), 5, 't');
        const auto other = snapshot(drive);
        repair();
        QCOMPARE(snapshot(drive), other);
        QVERIFY(platform::fs::isRealDirectory(source));
        QCOMPARE(snapshot(source), original);
        QCOMPARE(MoveJournal::load().size(), 1);
        QVERIFY(platform::fs::removeRecursively(folder)); // the other drive is unplugged
        plugBack();
        repair();
        checkRepaired();
    }

    // Written through the link before a crash, the data is on the drive only: the
    // repair that finishes the move never copies the original over it.
    void writesThroughTheLinkSurviveRepair_data()
    {
        QTest::addColumn<bool>("originalChanged");
        QTest::newRow("the original unchanged") << false;
        QTest::newRow("the original changed after its last copy") << true;
    }

    void writesThroughTheLinkSurviveRepair()
    {
        QFETCH(bool, originalChanged);
        runKilled({QStringLiteral("linkJournaled"), QStringLiteral("move"), source, folder, QStringLiteral("1")});
        write(source + QStringLiteral("/file0.bin"), "newer, through the link");
        const QStringList pending = namesWith(env->home(), QStringLiteral(".halvery-pending."));
        QCOMPARE(pending.size(), 1);
        if (originalChanged)
            write(env->inHome(pending.first()) + QStringLiteral("/file1.bin"), "late", QIODevice::Append);
        const QStringList notices = repair();
        QVERIFY(platform::fs::isSymlink(source));
        const auto onDrive = snapshot(moved);
        QCOMPARE(onDrive.value(QStringLiteral("file0.bin")), QByteArray("newer, through the link"));
        QCOMPARE(onDrive.value(QStringLiteral("file1.bin")), original.value(QStringLiteral("file1.bin")));
        QCOMPARE(namesWith(env->home(), QStringLiteral(".halvery-")), QStringList());
        const QStringList trashed = platform::fs::listNames(env->trashFiles(), false).value_or(QStringList());
        if (!originalChanged) {
            QCOMPARE(trashed, QStringList()); // deleted as asked
            QCOMPARE(notices, QStringList());
        } else {
            QCOMPARE(notices,
                     QStringList{QStringLiteral("Halvery finished moving ") + source
                                 + QStringLiteral(" to the external drive after an interruption. You chose to delete the "
                                                  "original right away, but it went to the Trash instead, because it "
                                                  "changed after its last copy to the external drive. The original in "
                                                  "the Trash holds changes, which the copy on the external drive lacks: "
                                                  "don't empty the Trash until you have compared the two. The original "
                                                  "is at ")
                                 + env->trashFiles() + QStringLiteral("/Project and the copy at ") + moved
                                 + QLatin1Char('.')});
            // Kept with its change, in the Trash, even though deletion was asked for, as
            // the item the user knew: its own name, from its own place.
            QCOMPARE(trashed, QStringList{QStringLiteral("Project")});
            QCOMPARE(snapshot(env->trashFiles() + QLatin1Char('/') + trashed.first()).value(QStringLiteral("file1.bin")),
                     original.value(QStringLiteral("file1.bin")) + "late");
            QFile info(env->trashFiles() + QStringLiteral("/../info/Project.trashinfo"));
            QVERIFY(info.open(QIODevice::ReadOnly));
            QVERIFY(info.readAll().split('\n').contains("Path=" + QFile::encodeName(source).toPercentEncoding("/")));
        }
        QVERIFY(MoveJournal::load().isEmpty());
    }

    // A single file moved is a new file each time an app saves it through its link (it
    // writes a new one and renames it over the old): the repair takes that file for the
    // drive's copy and finishes the move, never putting the original back in its place.
    void aFileSavedAnewThroughItsLinkIsTheCopy()
    {
        const QString file = source + QStringLiteral("/file0.bin");
        runKilled({QStringLiteral("linkJournaled"), QStringLiteral("move"), file, folder, QStringLiteral("1")});
        QVERIFY(platform::fs::isSymlink(file));
        const QString onDrive = folder + QStringLiteral("/file0.bin");
        write(onDrive + QStringLiteral(".saving"), "saved anew through the link");
        QCOMPARE(::rename(QFile::encodeName(onDrive + QStringLiteral(".saving")).constData(),
                          QFile::encodeName(onDrive).constData()),
                 0);
        repair();
        QVERIFY(platform::fs::isSymlink(file));
        QCOMPARE(TestEnv::contentOf(file), QByteArray("saved anew through the link"));
        QCOMPARE(namesWith(source, QStringLiteral(".halvery-")), QStringList());
        QVERIFY(MoveJournal::load().isEmpty());
        QVERIFY(MoveWarnings::all().isEmpty());
    }

    // A move notes, with the identity of its original, what tells it from an item
    // given its inode number later: its kind and its inode's generation; a bring-back
    // the same of the copy it makes beside the link.
    void anOperationNotesWhatTellsItsItems()
    {
        const auto generationOf = [](const QString &path) {
            const auto identity = platform::fs::identityOf(path);
            return identity ? platform::fs::generationOf(QFile::encodeName(path), *identity) : std::nullopt;
        };
        const auto sourceGeneration = generationOf(source);
        if (!sourceGeneration)
            QSKIP("the temporary folder's file system keeps no inode generations");
        runKilled({QStringLiteral("copyJournaled"), QStringLiteral("move"), source, folder, QStringLiteral("1")});
        QList<MoveJournal::Record> records = MoveJournal::load();
        QCOMPARE(records.size(), 1);
        QVERIFY(records.first().sourceTraits
                == std::optional(MoveJournal::Record::Traits{platform::fs::Kind::Directory, sourceGeneration}));
        repair();
        QVERIFY(moveSucceeds(source, folder, true));
        runKilled({QStringLiteral("restoreCopied"), QStringLiteral("bringBack"), source});
        records = MoveJournal::load();
        QCOMPARE(records.size(), 1);
        const auto copyGeneration = generationOf(records.first().copyPath);
        QVERIFY(copyGeneration);
        QVERIFY(records.first().copyTraits
                == std::optional(MoveJournal::Record::Traits{platform::fs::Kind::Directory, copyGeneration}));
    }

    // Killed once the folder was home, with the drive away at the next start: the
    // drive's copy goes to the Trash once the drive is back.
    void aBringBackFinishesWhenItsDriveIsBack_data()
    {
        QTest::addColumn<QString>("stage");
        QTest::newRow("swapped") << QStringLiteral("swapped");
        QTest::newRow("link removed") << QStringLiteral("linkRemoved");
    }

    void aBringBackFinishesWhenItsDriveIsBack()
    {
        QFETCH(QString, stage);
        QVERIFY(moveSucceeds(source, folder, true));
        runKilled({stage, QStringLiteral("bringBack"), source});
        pull();
        repair();
        QVERIFY(platform::fs::isRealDirectory(source));
        QCOMPARE(snapshot(source), original);
        QCOMPARE(namesWith(env->home(), QStringLiteral(".halvery-")), QStringList());
        QCOMPARE(MoveJournal::load().size(), 1);
        plugBack();
        QCOMPARE(snapshot(moved), original); // still on the drive
        repair();
        SymlinkInventory inventory;
        QCoro::waitFor(inventory.refresh());
        QCOMPARE(toString(inventory.records().first().status), toString(SymlinkRecord::Status::broughtBack));
        checkRepaired();
    }

    void aKilledBringBackIsRepaired_data()
    {
        QTest::addColumn<QString>("stage");
        for (const char *stage : {"restoreJournaled", "midRestore", "restoreCopied", "restoreFlushed", "swapped",
                                  "linkRemoved", "externalTrashed"})
            QTest::newRow(stage) << QString::fromLatin1(stage);
    }

    void aKilledBringBackIsRepaired()
    {
        QFETCH(QString, stage);
        QVERIFY(moveSucceeds(source, folder, true));
        runKilled({stage, QStringLiteral("bringBack"), source});
        repair();
        // Once swapped, the folder is home for good; before, the link still stands.
        const QStringList homeStages = {QStringLiteral("swapped"), QStringLiteral("linkRemoved"),
                                        QStringLiteral("externalTrashed")};
        QCOMPARE(platform::fs::isRealDirectory(source), homeStages.contains(stage));
        if (homeStages.contains(stage)) {
            SymlinkInventory inventory;
            QCoro::waitFor(inventory.refresh());
            QCOMPARE(toString(inventory.records().first().status), toString(SymlinkRecord::Status::broughtBack));
        }
        checkRepaired();
    }
};

QTEST_GUILESS_MAIN(TestMoveKill)
#include "tst_movekill.moc"
