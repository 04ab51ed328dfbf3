#include "CutShortWrite.h"
#include "HostileFiles.h"
#include "TestEnv.h"

#include "platform/PrivateFolder.h"
#include "platform/Removal.h"

#include <QElapsedTimer>
#include <QtTest>

#include <atomic>
#include <ctime>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <utility>

using platform::PrivateFolder;
using hostile::Plant;

// What is at a name that may have the form of a temporary file's.
enum class Leftover {
    oldFile,
    freshFile,
    writtenAfterItsCheck,
    replacedAfterItsCheck,
    planted,
    withAnotherName, // a hard link to it elsewhere
    cutShortWrite,   // what our writer left, under the name it gave
};

// The program's own folders and files are the user's alone, whatever the umask and
// whatever someone else left at their names.
class TestPrivateFolder : public QObject
{
    Q_OBJECT

    QString folderPath(const TestEnv &env) const { return env.dataHome() + QStringLiteral("/app.halvery.Halvery"); }

private slots:
    void cleanup() { PrivateFolder::setTemporaryNameForTesting({}); }

    // Made 0700 with its missing parents, or narrowed to 0700 when found wider, and
    // its files 0600, even with a umask that lets everyone in.
    void folderAndFilesArePrivateWhateverTheUmask_data()
    {
        QTest::addColumn<int>("existingMode"); // -1: the folder is missing, and so are its parents
        QTest::newRow("missing") << -1;
        QTest::newRow("open to everyone") << 0777;
        QTest::newRow("readable by everyone") << 0755;
        QTest::newRow("already private") << 0700;
    }
    void folderAndFilesArePrivateWhateverTheUmask()
    {
        QFETCH(int, existingMode);
        TestEnv env;
        const hostile::Umask everyone(0);
        const QString path = folderPath(env);
        if (existingMode >= 0) {
            QVERIFY(QDir().mkpath(path));
            QVERIFY(::chmod(QFile::encodeName(path).constData(), mode_t(existingMode)) == 0);
            // A file an older build left readable: read, it becomes private.
            TestEnv::writeRaw(QFile::encodeName(path + QStringLiteral("/old.json")), "old");
            QVERIFY(::chmod(QFile::encodeName(path + QStringLiteral("/old.json")).constData(), 0644) == 0);
        }
        const PrivateFolder folder(path);
        QVERIFY(folder.isOpen());
        QCOMPARE(hostile::modeOf(path), 0700);
        if (existingMode < 0)
            QCOMPARE(hostile::modeOf(env.dataHome()), 0700); // made parents too
        QVERIFY(folder.write(QStringLiteral("history.json"), "[]"));
        QCOMPARE(hostile::modeOf(path + QStringLiteral("/history.json")), 0600);
        if (existingMode >= 0) {
            QCOMPARE(folder.read(QStringLiteral("old.json")).bytes, QByteArray("old"));
            QCOMPARE(hostile::modeOf(path + QStringLiteral("/old.json")), 0600);
        }
        QVERIFY(folder.prepare(QStringLiteral("settings.conf"), true));
        QCOMPARE(hostile::modeOf(path + QStringLiteral("/settings.conf")), 0600);
        platform::fs::UniqueFd lock;
        QCOMPARE(int(folder.tryLock(QStringLiteral("halvery.lock"), lock)), int(PrivateFolder::LockResult::acquired));
        QCOMPARE(hostile::modeOf(path + QStringLiteral("/halvery.lock")), 0600);
        // Only what the folder was asked for is in it: no temporary file is left.
        QCOMPARE(QDir(path).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot).size(),
                 existingMode >= 0 ? 4 : 3);
    }

    // A link, a file or another user's folder at the folder's name is set aside and
    // a folder of the user's made in its place; nothing goes through the link.
    void somethingElseAtTheFolderNameIsSetAside_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("link to another folder") << "link";
        QTest::newRow("file") << "file";
        QTest::newRow("FIFO") << "fifo";
        QTest::newRow("another user's folder") << "foreign";
    }
    void somethingElseAtTheFolderNameIsSetAside()
    {
        QFETCH(QString, kind);
        TestEnv env;
        const QString path = folderPath(env);
        const QString elsewhere = env.inHome(QStringLiteral("Documents"));
        QVERIFY(QDir().mkpath(env.dataHome()));
        QVERIFY(QDir().mkpath(elsewhere));
        const QByteArray p = QFile::encodeName(path);
        if (kind == QLatin1String("link")) {
            QVERIFY(TestEnv::makeSymlink(elsewhere, path));
        } else if (kind == QLatin1String("file")) {
            TestEnv::writeRaw(p, "a file");
        } else if (kind == QLatin1String("fifo")) {
            QVERIFY(::mkfifo(p.constData(), 0600) == 0);
        } else {
            if (!hostile::isRoot())
                QSKIP("giving a folder to another user needs root");
            QVERIFY(QDir().mkpath(path));
            TestEnv::writeRaw(p + "/history.json", "theirs");
            QVERIFY(::chown(p.constData(), hostile::kOtherUser, hostile::kOtherUser) == 0);
        }
        const PrivateFolder folder(path);
        QVERIFY(folder.isOpen());
        QVERIFY(platform::fs::isRealDirectory(path));
        QCOMPARE(hostile::ownerOf(path), ::geteuid());
        QCOMPARE(hostile::modeOf(path), 0700);
        QCOMPARE(int(folder.read(QStringLiteral("history.json")).status), int(PrivateFolder::ReadStatus::missing));
        QVERIFY(folder.write(QStringLiteral("history.json"), "mine"));
        QCOMPARE(QDir(elsewhere).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
        const QStringList aside = hostile::asideNames(env.dataHome(), QStringLiteral("app.halvery.Halvery"));
        QCOMPARE(aside.size(), 1);
        if (kind == QLatin1String("foreign"))
            QCOMPARE(hostile::contentOf(env.dataHome() + QLatin1Char('/') + aside.first() + QStringLiteral("/history.json")),
                     QByteArray("theirs"));
    }

    // Whatever is at a file's name and is not the user's regular file is neither read
    // nor written through: it is set aside, reads as refused, and the write that
    // follows makes a file of the user's at the name.
    void whatIsNotTheUsersFileIsSetAside_data() { hostile::addPlantRows(); }
    void whatIsNotTheUsersFileIsSetAside()
    {
        QFETCH(int, plant);
        const auto what = Plant(plant);
        TestEnv env;
        const PrivateFolder folder(folderPath(env));
        const QString file = folder.path() + QStringLiteral("/moves-in-progress.json");
        const QString victim = env.inHome(QStringLiteral("victim.txt"));
        PLANT_OR_SKIP(what, file, "planted", victim);

        const auto read = folder.read(QStringLiteral("moves-in-progress.json")); // a FIFO must not block here
        QCOMPARE(int(read.status), int(PrivateFolder::ReadStatus::refused));
        QVERIFY(read.bytes.isEmpty());
        const QStringList aside = hostile::asideNames(folder.path(), QStringLiteral("moves-in-progress.json"));
        QCOMPARE(aside.size(), 1);
        QVERIFY(hostile::isPlanted(what, folder.path() + QLatin1Char('/') + aside.first()));
        QVERIFY(!platform::fs::existsNoFollow(file));

        QVERIFY(folder.write(QStringLiteral("moves-in-progress.json"), "mine"));
        QCOMPARE(folder.read(QStringLiteral("moves-in-progress.json")).bytes, QByteArray("mine"));
        if (what == Plant::linkToFile)
            QCOMPARE(hostile::contentOf(victim), QByteArray("planted"));
    }

    // A write does not go through what appeared at the name after the last read, nor
    // through a link waiting at the name of its temporary file.
    void aWriteNeverGoesThroughALink_data()
    {
        QTest::addColumn<bool>("atTemporaryName");
        QTest::newRow("link at the file's name") << false;
        QTest::newRow("link at the temporary name") << true;
    }
    void aWriteNeverGoesThroughALink()
    {
        QFETCH(bool, atTemporaryName);
        TestEnv env;
        const PrivateFolder folder(folderPath(env));
        const QString victim = env.inHome(QStringLiteral("victim.txt"));
        TestEnv::writeRaw(QFile::encodeName(victim), "precious");
        const QString linkName = atTemporaryName ? QStringLiteral("history.json.planted") : QStringLiteral("history.json");
        QVERIFY(TestEnv::makeSymlink(victim, folder.path() + QLatin1Char('/') + linkName));
        if (atTemporaryName)
            PrivateFolder::setTemporaryNameForTesting([linkName](const QString &) { return linkName; });

        QVERIFY(folder.write(QStringLiteral("history.json"), "[]"));
        QCOMPARE(hostile::contentOf(victim), QByteArray("precious"));
        QCOMPARE(hostile::modeOf(victim), 0644);
        QCOMPARE(int(platform::fs::kindOf(folder.path() + QStringLiteral("/history.json"))), int(platform::fs::Kind::File));
        QCOMPARE(folder.read(QStringLiteral("history.json")).bytes, QByteArray("[]"));
        if (atTemporaryName) // left where it was, unused
            QVERIFY(platform::fs::isSymlink(folder.path() + QLatin1Char('/') + linkName));
        else
            QCOMPARE(hostile::asideNames(folder.path(), QStringLiteral("history.json")).size(), 1);
    }

    // A thread swaps a link in for the file, or for the folder itself, as fast as it
    // can while the folder is opened, written and read: nothing ever lands where the
    // link leads.
    void aSwappingThreadNeverRedirectsAWrite_data()
    {
        QTest::addColumn<bool>("swapFolder");
        QTest::newRow("file swapped for a link") << false;
        QTest::newRow("folder swapped for a link") << true;
    }
    void aSwappingThreadNeverRedirectsAWrite()
    {
        QFETCH(bool, swapFolder);
        TestEnv env;
        const QString path = folderPath(env);
        QVERIFY(PrivateFolder(path).write(QStringLiteral("history.json"), "first"));
        const QString victimFolder = env.inHome(QStringLiteral("Documents"));
        const QString victimFile = victimFolder + QStringLiteral("/notes.txt");
        TestEnv::makeDir(victimFolder);
        TestEnv::writeRaw(QFile::encodeName(victimFile), "precious");
        const QByteArray target = QFile::encodeName(swapFolder ? path : path + QStringLiteral("/history.json"));
        const QByteArray leadsTo = QFile::encodeName(swapFolder ? victimFolder : victimFile);
        const QByteArray link = QFile::encodeName(env.dataHome() + QStringLiteral("/swap-link"));

        std::atomic<bool> stop = false;
        std::atomic<int> swaps = 0;
        const int victimFolderMode = hostile::modeOf(victimFolder);
        const int victimFileMode = hostile::modeOf(victimFile);
        std::thread swapper([&] {
            int cleared = 0;
            while (!stop) {
                // A link ready at its own name: made again when the last one was set
                // aside, or traded away for the real thing, which is moved off.
                struct stat st;
                const bool present = ::lstat(link.constData(), &st) == 0;
                if (!present || !S_ISLNK(st.st_mode)) {
                    if (present)
                        ::rename(link.constData(), link + ".cleared-" + QByteArray::number(++cleared));
                    ::symlink(leadsTo.constData(), link.constData());
                }
                // Trades places with the real one in one step.
                if (::renameat2(AT_FDCWD, link.constData(), AT_FDCWD, target.constData(), RENAME_EXCHANGE) == 0)
                    ++swaps;
            }
        });
        int written = 0;
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 2000) {
            const PrivateFolder folder(path);
            if (folder.write(QStringLiteral("history.json"), "written " + QByteArray::number(written)))
                ++written;
            folder.read(QStringLiteral("history.json"));
        }
        stop = true;
        swapper.join();
        QVERIFY2(swaps > 0 && written > 0, qPrintable(QStringLiteral("%1 swaps, %2 writes").arg(int(swaps)).arg(written)));
        QCOMPARE(QDir(victimFolder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
                 QStringList{QStringLiteral("notes.txt")});
        QCOMPARE(hostile::contentOf(victimFile), QByteArray("precious"));
        QCOMPARE(hostile::modeOf(victimFolder), victimFolderMode);
        QCOMPARE(hostile::modeOf(victimFile), victimFileMode);
    }

    // Setting aside never replaces an earlier aside copy.
    void settingAsideKeepsEveryEarlierCopy()
    {
        TestEnv env;
        const PrivateFolder folder(folderPath(env));
        for (int round = 0; round < 3; ++round) {
            QVERIFY(folder.write(QStringLiteral("history.json"), QByteArray::number(round)));
            QVERIFY(folder.setAside(QStringLiteral("history.json")));
        }
        QVERIFY(folder.setAside(QStringLiteral("history.json"))); // nothing there: nothing to do
        QSet<QByteArray> kept;
        for (const QString &name : hostile::asideNames(folder.path(), QStringLiteral("history.json")))
            kept << hostile::contentOf(folder.path() + QLatin1Char('/') + name);
        QCOMPARE(kept, (QSet<QByteArray>{"0", "1", "2"}));
    }

    // The lock is held by one holder at a time and goes with it; a link at its name
    // is set aside rather than followed.
    void theLockIsExclusiveAndNeverFollowsALink()
    {
        TestEnv env;
        const PrivateFolder folder(folderPath(env));
        const QString victim = env.inHome(QStringLiteral("victim.txt"));
        TestEnv::writeRaw(QFile::encodeName(victim), "precious");
        QVERIFY(TestEnv::makeSymlink(victim, folder.path() + QStringLiteral("/halvery.lock")));
        {
            platform::fs::UniqueFd first;
            platform::fs::UniqueFd second;
            QCOMPARE(int(folder.tryLock(QStringLiteral("halvery.lock"), first)), int(PrivateFolder::LockResult::acquired));
            QCOMPARE(int(folder.tryLock(QStringLiteral("halvery.lock"), second)), int(PrivateFolder::LockResult::heldElsewhere));
            QVERIFY(!second.valid());
            // The victim was never locked.
            const int fd = ::open(QFile::encodeName(victim).constData(), O_RDONLY | O_CLOEXEC);
            QVERIFY(::flock(fd, LOCK_EX | LOCK_NB) == 0);
            ::close(fd);
        }
        platform::fs::UniqueFd again;
        QCOMPARE(int(folder.tryLock(QStringLiteral("halvery.lock"), again)), int(PrivateFolder::LockResult::acquired));
        QCOMPARE(hostile::contentOf(victim), QByteArray("precious"));
        QCOMPARE(hostile::asideNames(folder.path(), QStringLiteral("halvery.lock")).size(), 1);
    }

    // What a write cut short left goes: the user's own regular file with no other
    // name at a temporary name our writer gives one of the files named, not written to
    // for a minute. Everything else stays: a temporary a writer may still be filling,
    // one written to or replaced after it was looked at, one with another name, the
    // user's copies and other programs' temporary files named after the files, names
    // of another form, whatever is not the user's regular file, and the files themselves.
    void leftoverTemporariesGoAndNothingElse_data()
    {
        QTest::addColumn<QString>("entry"); // none for Leftover::cutShortWrite: the writer names it
        QTest::addColumn<int>("kind");  // Leftover
        QTest::addColumn<int>("plant"); // hostile::Plant, for Leftover::planted
        QTest::addColumn<bool>("removed");
        const int none = -1;
        const int old = int(Leftover::oldFile);
        const int planted = int(Leftover::planted);
        QTest::newRow("history's, as the writer left it") << QString() << int(Leftover::cutShortWrite) << none << true;
        QTest::newRow("history's") << ".history.json.halvery-a1B2c3d4E5f6" << old << none << true;
        QTest::newRow("journal's") << ".moves-in-progress.json.halvery-ZZ9zz9ZZ9zz9" << old << none << true;
        QTest::newRow("settings'") << ".Halvery.conf.halvery-qWeRtYuIoP12" << old << none << true;
        QTest::newRow("the user's copy of the settings") << "Halvery.conf.backup" << old << none << false;
        QTest::newRow("the user's dated copy of the settings") << "Halvery.conf.191231" << old << none << false;
        QTest::newRow("the user's copy of the history") << "history.json.backup" << old << none << false;
        QTest::newRow("a QSettings script's, as QSaveFile names it") << "Halvery.conf.a1B2c3" << old << none << false;
        QTest::newRow("ours, with another name") << ".history.json.halvery-L1nkedTw1ce0" << int(Leftover::withAnotherName)
                                                 << none << false;
        QTest::newRow("fresh") << ".Halvery.conf.halvery-AbCdEfAbCdEf" << int(Leftover::freshFile) << none << false;
        QTest::newRow("written to after its check") << ".history.json.halvery-wr1ttnwr1ttn"
                                                    << int(Leftover::writtenAfterItsCheck) << none << false;
        QTest::newRow("replaced after its check") << ".history.json.halvery-swap00swap00"
                                                  << int(Leftover::replacedAfterItsCheck) << none << false;
        QTest::newRow("link") << ".history.json.halvery-LnK123LnK123" << planted << int(Plant::linkToFile) << false;
        QTest::newRow("folder") << ".history.json.halvery-DiR456DiR456" << planted << int(Plant::folder) << false;
        QTest::newRow("FIFO") << ".history.json.halvery-F1f0xxF1f0xx" << planted << int(Plant::fifo) << false;
        QTest::newRow("another user's") << ".history.json.halvery-Th31rsTh31rs" << planted << int(Plant::otherUsers)
                                        << false;
        QTest::newRow("eleven letters") << ".history.json.halvery-abcdefghijk" << old << none << false;
        QTest::newRow("thirteen letters") << ".history.json.halvery-abcdefghijklm" << old << none << false;
        QTest::newRow("not a letter") << ".history.json.halvery-abcde-ghijkl" << old << none << false;
        QTest::newRow("another file's") << ".notes.json.halvery-abcdefghijkl" << old << none << false;
        QTest::newRow("not hidden") << "history.json.halvery-abcdefghijkl" << old << none << false;
        QTest::newRow("another mark") << ".history.json.hal-abcdefghijkl" << old << none << false;
    }
    void leftoverTemporariesGoAndNothingElse()
    {
        QFETCH(QString, entry);
        QFETCH(int, kind);
        QFETCH(int, plant);
        QFETCH(bool, removed);
        TestEnv env;
        const PrivateFolder folder(folderPath(env));
        QVERIFY(folder.write(QStringLiteral("history.json"), "the history"));
        QVERIFY(folder.write(QStringLiteral("moves-in-progress.json"), "the journal"));
        if (Leftover(kind) == Leftover::cutShortWrite) {
            entry = leaveCutShortWrite(folder.path(), QStringLiteral("history.json"), "half a write");
            QVERIFY(!entry.isEmpty());
        }
        const QString path = folder.path() + QLatin1Char('/') + entry;
        const QByteArray p = QFile::encodeName(path);
        const QString victim = env.inHome(QStringLiteral("victim.txt"));
        const QString secondName = env.inHome(QStringLiteral("backup/history.json"));
        if (Leftover(kind) == Leftover::planted)
            PLANT_OR_SKIP(Plant(plant), path, "planted", victim);
        else if (Leftover(kind) != Leftover::cutShortWrite)
            TestEnv::writeRaw(p, "half a write");
        if (Leftover(kind) == Leftover::withAnotherName) {
            QVERIFY(QDir().mkpath(QFileInfo(secondName).absolutePath()));
            QVERIFY(::link(p.constData(), QFile::encodeName(secondName).constData()) == 0);
        }
        if (Leftover(kind) != Leftover::freshFile) {
            const struct timespec twoMinutesAgo = {std::time(nullptr) - 120, 0};
            const struct timespec times[2] = {twoMinutesAgo, twoMinutesAgo};
            QVERIFY(::utimensat(AT_FDCWD, p.constData(), times, AT_SYMLINK_NOFOLLOW) == 0);
        }
        if (Leftover(kind) == Leftover::writtenAfterItsCheck || Leftover(kind) == Leftover::replacedAfterItsCheck) {
            const bool replace = Leftover(kind) == Leftover::replacedAfterItsCheck;
            platform::fs::setBeforeActHookForTesting([p, replace, done = false](const QByteArray &) mutable {
                if (std::exchange(done, true))
                    return;
                if (replace) {
                    TestEnv::writeRaw(p + ".new", "half a write");
                    ::rename((p + ".new").constData(), p.constData());
                } else {
                    QFile file(QFile::decodeName(p));
                    QVERIFY(file.open(QIODevice::Append));
                    file.write(" and more");
                }
            });
        }

        const QStringList gone = folder.removeLeftoverTemporaries(
            {QStringLiteral("history.json"), QStringLiteral("moves-in-progress.json"), QStringLiteral("Halvery.conf")}, 60);
        platform::fs::setBeforeActHookForTesting({});
        QCOMPARE(gone, removed ? QStringList{entry} : QStringList());
        QStringList left = {QStringLiteral("history.json"), QStringLiteral("moves-in-progress.json")};
        if (!removed)
            left << entry;
        left.sort();
        QStringList found = QDir(folder.path()).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot);
        found.sort();
        QCOMPARE(found, left);
        QCOMPARE(folder.read(QStringLiteral("history.json")).bytes, QByteArray("the history"));
        QCOMPARE(folder.read(QStringLiteral("moves-in-progress.json")).bytes, QByteArray("the journal"));
        if (Leftover(kind) == Leftover::planted) {
            QVERIFY(hostile::isPlanted(Plant(plant), path));
            if (Plant(plant) == Plant::linkToFile)
                QCOMPARE(hostile::contentOf(victim), QByteArray("planted"));
        } else if (!removed) {
            QCOMPARE(hostile::contentOf(path), Leftover(kind) == Leftover::writtenAfterItsCheck
                                                   ? QByteArray("half a write and more")
                                                   : QByteArray("half a write"));
        }
        if (Leftover(kind) == Leftover::withAnotherName)
            QCOMPARE(hostile::contentOf(secondName), QByteArray("half a write"));
    }

    // The removal of a leftover cut short by a crash left it in its staging folder:
    // the next removal takes it too, and nothing of ours stays hidden.
    void aLeftoverWhoseRemovalWasCutShortGoesToo()
    {
        TestEnv env;
        const PrivateFolder folder(folderPath(env));
        QVERIFY(folder.write(QStringLiteral("history.json"), "the history"));
        const auto id = platform::fs::identityOf(folder.path());
        QVERIFY(id);
        const QString stage = folder.path() + QLatin1Char('/') + QFile::decodeName(platform::fs::stageFolderName(id->inode));
        QVERIFY(QDir().mkpath(stage));
        const QByteArray staged = QFile::encodeName(stage + QStringLiteral("/.history.json.halvery-a1B2c3d4E5f6"));
        TestEnv::writeRaw(staged, "half a write");
        const struct timespec twoMinutesAgo = {std::time(nullptr) - 120, 0};
        const struct timespec times[2] = {twoMinutesAgo, twoMinutesAgo};
        QVERIFY(::utimensat(AT_FDCWD, staged.constData(), times, AT_SYMLINK_NOFOLLOW) == 0);

        const QStringList gone = folder.removeLeftoverTemporaries({QStringLiteral("history.json")}, 60);
        QCOMPARE(gone, QStringList{QStringLiteral(".history.json.halvery-a1B2c3d4E5f6")});
        QCOMPARE(QDir(folder.path()).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{QStringLiteral("history.json")});
    }

    // Where no private folder can be had, nothing is read or written.
    void noFolderMeansNothingReadOrWritten()
    {
        TestEnv env;
        QVERIFY(QDir().mkpath(env.inHome(QStringLiteral(".local"))));
        TestEnv::writeRaw(QFile::encodeName(env.dataHome()), "a file where a folder belongs");
        const PrivateFolder folder(folderPath(env));
        QVERIFY(!folder.isOpen());
        QCOMPARE(int(folder.read(QStringLiteral("history.json")).status), int(PrivateFolder::ReadStatus::missing));
        QVERIFY(!folder.write(QStringLiteral("history.json"), "[]"));
        platform::fs::UniqueFd lock;
        QCOMPARE(int(folder.tryLock(QStringLiteral("halvery.lock"), lock)), int(PrivateFolder::LockResult::unavailable));
        QCOMPARE(hostile::contentOf(env.dataHome()), QByteArray("a file where a folder belongs"));
    }
};

QTEST_GUILESS_MAIN(TestPrivateFolder)
#include "tst_privatefolder.moc"
