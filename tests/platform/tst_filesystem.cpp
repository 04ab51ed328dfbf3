#include "FileHolder.h"
#include "FuseView.h"
#include "HostileFiles.h"
#include "LinkSwap.h"
#include "TestEnv.h"
#include "TinyDisk.h"

#include "platform/FileCopy.h"
#include "platform/FileSystem.h"
#include "platform/Removal.h"
#include "platform/PrivateFolder.h"
#include "platform/Trash.h"

#include <QFile>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <limits>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace platform;

Q_DECLARE_METATYPE(TinyDisk::Format)

namespace {

qint64 blocksOf(const QString &path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? qint64(st.st_blocks) * 512 : -1;
}

bool hardLink(const QString &from, const QString &to)
{
    return ::link(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

// An app saving `path` as apps do: the content goes to a file beside it, which is
// then renamed over the name.
bool saveByRename(const QString &path, const QByteArray &content)
{
    const QByteArray temporary = QFile::encodeName(path + QStringLiteral(".saving"));
    TestEnv::writeRaw(temporary, content);
    return ::rename(temporary.constData(), QFile::encodeName(path).constData()) == 0;
}

int linkCountOf(const QString &path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_nlink) : 0;
}

// File systems that stamp changes with whole seconds (ext4 with 128-byte inodes) and finer.
std::vector<std::pair<const char *, TinyDisk::Format>> stampFormats()
{
    return {{"whole seconds", TinyDisk::Format::ext4NoBirthTimes}, {"fine stamps", TinyDisk::Format::ext4}};
}

// For as long as it lives: every file system refuses what `support` says, and the
// hooks before each act and around each lease check are cleared when it goes.
class FileSystemScope
{
public:
    explicit FileSystemScope(fs::RenameSupport support) { fs::setRenameSupportForTesting(support); }
    ~FileSystemScope()
    {
        fs::setRenameSupportForTesting(fs::RenameSupport::full);
        fs::setBeforeActHookForTesting({});
        fs::setLeaseCheckHooksForTesting({}, {});
        fs::setStagedHookForTesting({});
    }
    FileSystemScope(const FileSystemScope &) = delete;
    FileSystemScope &operator=(const FileSystemScope &) = delete;
};

// What the home Trash's files/ folder holds, and the Path= of each item's .trashinfo.
QMap<QString, QByteArray> trashedWithPaths(const TestEnv &env)
{
    QMap<QString, QByteArray> found = TestEnv::snapshot(env.trashFiles());
    const QString info = env.dataHome() + QStringLiteral("/Trash/info/");
    for (auto it = found.begin(); it != found.end(); ++it) {
        QFile file(info + it.key() + QStringLiteral(".trashinfo"));
        const QByteArray text = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        const qsizetype at = text.indexOf("\nPath=");
        const QByteArray path = at < 0 ? QByteArray() : text.mid(at + 6, text.indexOf('\n', at + 1) - at - 6);
        it.value() += " from " + QByteArray::fromPercentEncoding(path);
    }
    return found;
}

} // namespace

class TestFileSystem : public QObject
{
    Q_OBJECT
private slots:
    // Both ways of opening refuse a link anywhere on the path, the last component
    // included, and any path they could misread.
    void openNeverFollowsALink_data()
    {
        QTest::addColumn<bool>("byComponents");
        QTest::addColumn<QString>("path"); // relative to the test's root unless it begins with '/'
        QTest::addColumn<int>("flags");
        QTest::addColumn<bool>("opens");
        for (const bool byComponents : {false, true}) {
            const char *how = byComponents ? "by components" : "at once";
            QTest::addRow("plain file, %s", how) << byComponents << "real/dir/file" << O_RDONLY << true;
            QTest::addRow("folder, %s", how) << byComponents << "real/dir" << int(O_RDONLY | O_DIRECTORY) << true;
            QTest::addRow("the root, %s", how) << byComponents << "/" << int(O_PATH | O_DIRECTORY) << true;
            QTest::addRow("last component a link, %s", how) << byComponents << "real/dir/file-link" << O_RDONLY << false;
            QTest::addRow("last component a link, O_PATH, %s", how) << byComponents << "real/dir/file-link"
                                                                     << int(O_PATH) << false;
            QTest::addRow("a folder on the way a link, %s", how) << byComponents << "alias/dir/file" << O_RDONLY
                                                                  << false;
            QTest::addRow("dot-dot on the way, %s", how) << byComponents << "real/dir/../dir/file" << O_RDONLY << false;
            QTest::addRow("dot on the way, %s", how) << byComponents << "real/./dir/file" << O_RDONLY << false;
            QTest::addRow("relative, %s", how) << byComponents << "relative/file" << O_RDONLY << false;
            QTest::addRow("missing, %s", how) << byComponents << "real/dir/none" << O_RDONLY << false;
        }
    }
    void openNeverFollowsALink()
    {
        QFETCH(bool, byComponents);
        QFETCH(QString, path);
        QFETCH(int, flags);
        QFETCH(bool, opens);
        TestEnv env;
        // Where the temporary folder itself lies behind a link, only paths below its
        // real location can open.
        const QString root = QFileInfo(env.root()).canonicalFilePath();
        TestEnv::makeFile(root + QStringLiteral("/real/dir/file"), 10);
        QVERIFY(TestEnv::makeSymlink(root + QStringLiteral("/real/dir/file"), root + QStringLiteral("/real/dir/file-link")));
        QVERIFY(TestEnv::makeSymlink(root + QStringLiteral("/real"), root + QStringLiteral("/alias")));
        const bool relative = path.startsWith(QLatin1String("relative"));
        const QString full = relative || path.startsWith(QLatin1Char('/')) ? path : root + QLatin1Char('/') + path;

        const fs::UniqueFd fd = byComponents ? fs::openNoFollowByComponents(QFile::encodeName(full), flags)
                                             : fs::openNoFollow(full, flags);
        QCOMPARE(fd.valid(), opens);
        if (opens && path == QLatin1String("real/dir/file"))
            QCOMPARE(fs::identityNoFollow(full), fs::identityOf(full));
    }

    // A permanent delete counts a file as freed when its last name goes, and says
    // what went even when it cannot take everything.
    void removeTreeCountsWhatItReleased()
    {
        TestEnv env;
        const QString tree = env.root() + QStringLiteral("/tree");
        TestEnv::makeFile(tree + QStringLiteral("/own.bin"), 64 * 1024);
        TestEnv::makeFile(tree + QStringLiteral("/sub/pair-a.bin"), 32 * 1024);
        QVERIFY(hardLink(tree + QStringLiteral("/sub/pair-a.bin"), tree + QStringLiteral("/pair-b.bin")));
        const QString outside = env.root() + QStringLiteral("/store/shared.bin");
        TestEnv::makeFile(outside, 128 * 1024);
        QVERIFY(hardLink(outside, tree + QStringLiteral("/sub/shared.bin")));
        const QString target = env.root() + QStringLiteral("/elsewhere/keep.txt");
        TestEnv::makeFile(target, 10);
        QVERIFY(TestEnv::makeSymlink(env.root() + QStringLiteral("/elsewhere"), tree + QStringLiteral("/sub/link")));
        const qint64 expected = blocksOf(tree + QStringLiteral("/own.bin")) + blocksOf(tree + QStringLiteral("/pair-b.bin"));

        const fs::Removal removal = fs::removeTree(tree);
        QVERIFY(removal.gone);
        QVERIFY(removal.anyRemoved);
        QCOMPARE(removal.freedBytes, expected); // the store's file keeps its blocks
        QVERIFY(!fs::existsNoFollow(tree));
        QVERIFY(QFile::exists(outside));
        QVERIFY(QFile::exists(target));

        const fs::Removal nothing = fs::removeTree(tree);
        QVERIFY(!nothing.gone);
        QVERIFY(!nothing.anyRemoved);
        QCOMPARE(nothing.freedBytes, 0);
        QVERIFY(!fs::removeRecursively(tree));
    }

    // The folder is removed only while it is the very folder expected, reached with
    // no link on its path.
    void removeTreeOfAnExpectedFolderChecksThePathAndTheFolder_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("removed");
        QTest::newRow("unchanged") << "none" << true;
        QTest::newRow("another folder in its place") << "replaced" << false;
        QTest::newRow("a link in its place") << "link" << false;
        QTest::newRow("a link on the way") << "parent link" << false;
        QTest::newRow("gone") << "gone" << false;
    }
    void removeTreeOfAnExpectedFolderChecksThePathAndTheFolder()
    {
        QFETCH(QString, change);
        QFETCH(bool, removed);
        TestEnv env;
        const QString project = env.root() + QStringLiteral("/project");
        const QString folder = project + QStringLiteral("/node_modules");
        TestEnv::makeFile(folder + QStringLiteral("/a/b.js"), 100);
        const auto identity = fs::identityOf(folder);
        QVERIFY(identity);
        const QString other = env.root() + QStringLiteral("/other/node_modules/precious.js");
        TestEnv::makeFile(other, 10);
        QString path = folder;
        if (change == "replaced") {
            QVERIFY(QFile::rename(folder, folder + QStringLiteral(".old")));
            TestEnv::makeFile(folder + QStringLiteral("/new.js"), 10);
        } else if (change == "link") {
            QVERIFY(QFile::rename(folder, folder + QStringLiteral(".old")));
            QVERIFY(TestEnv::makeSymlink(QFileInfo(other).path(), folder));
        } else if (change == "parent link") {
            // The same folder, now reached through a link.
            path = env.root() + QStringLiteral("/alias/node_modules");
            QVERIFY(TestEnv::makeSymlink(project, env.root() + QStringLiteral("/alias")));
        } else if (change == "gone") {
            QVERIFY(fs::removeRecursively(folder));
        }

        const fs::Removal removal = fs::removeTree(path, *identity);
        QCOMPARE(removal.gone, removed);
        QCOMPARE(removal.anyRemoved, removed);
        QCOMPARE(fs::existsNoFollow(folder), !removed && change != "gone");
        QVERIFY(QFile::exists(other));
        if (change == "replaced")
            QVERIFY(QFile::exists(folder + QStringLiteral("/new.js")));
        if (change == "parent link")
            QVERIFY(QFile::exists(folder + QStringLiteral("/a/b.js")));
    }

    // A removal acts on the folder it opened and the item it checked: a folder on the
    // way swapped for a link, before the call or between its check and its act,
    // sends nothing of the link's destination away.
    void removalActsOnTheFolderItOpened_data()
    {
        QTest::addColumn<QString>("item");    // below ~/.npm
        QTest::addColumn<bool>("atTheAct");   // swap at the act, else just before the call
        QTest::addColumn<bool>("withIdentity");
        for (const char *item : {"a.txt", "sub"}) {
            for (const bool identity : {false, true}) {
                const char *how = identity ? "listed identity" : "no identity";
                QTest::addRow("%s, swapped before the call, %s", item, how) << item << false << identity;
                QTest::addRow("%s, swapped at the act, %s", item, how) << item << true << identity;
            }
        }
    }
    void removalActsOnTheFolderItOpened()
    {
        QFETCH(QString, item);
        QFETCH(bool, atTheAct);
        QFETCH(bool, withIdentity);
        TestEnv env;
        const QString cache = env.inHome(QStringLiteral(".npm"));
        const QString aside = env.inHome(QStringLiteral(".npm-aside"));
        const QString documents = env.inHome(QStringLiteral("Documents"));
        for (const QString &folder : {cache, documents}) {
            TestEnv::makeFile(folder + QStringLiteral("/a.txt"), 10, folder == cache ? 'c' : 'd');
            TestEnv::makeFile(folder + QStringLiteral("/sub/b.txt"), 10, folder == cache ? 'c' : 'd');
        }
        const auto before = TestEnv::snapshot(documents);
        const QString path = cache + QLatin1Char('/') + item;
        const auto identity = fs::identityOf(path);
        QVERIFY(identity);
        LinkSwap swap(cache, aside, documents, atTheAct ? LinkSwap::When::atTheAct : LinkSwap::When::now);
        const fs::Removal removal = withIdentity ? fs::removeTree(path, *identity) : fs::removeTree(path);

        QVERIFY(swap.done());
        QCOMPARE(TestEnv::snapshot(documents), before);
        // At the act the folder was already open: the item it checked went, from where
        // the folder is now. Before the call the path leads through a link: refused.
        QCOMPARE(removal.gone, atTheAct);
        QCOMPARE(fs::existsNoFollow(aside + QLatin1Char('/') + item), !atTheAct);
    }

    // The item itself replaced at the act by another of the same name: only the item
    // that was checked (by the identity it was listed with, else as found) may go, so
    // the newcomer stays, under its own name, and the removal fails.
    void removalLeavesANewcomer_data()
    {
        QTest::addColumn<bool>("folder");
        QTest::addColumn<bool>("withIdentity");
        for (const bool folder : {true, false}) {
            for (const bool identity : {true, false}) {
                QTest::addRow("%s, %s", folder ? "folder" : "file", identity ? "listed identity" : "no identity")
                    << folder << identity;
            }
        }
    }
    void removalLeavesANewcomer()
    {
        QFETCH(bool, folder);
        QFETCH(bool, withIdentity);
        TestEnv env;
        const QString cache = env.inHome(QStringLiteral("cache"));
        const QString item = cache + QStringLiteral("/node_modules");
        const QString inside = folder ? QStringLiteral("/old.js") : QString();
        TestEnv::makeFile(item + inside, 10, 'o');
        const auto identity = fs::identityOf(item);
        QVERIFY(identity);
        fs::setBeforeActHookForTesting([&](const QByteArray &) {
            fs::setBeforeActHookForTesting({});
            QVERIFY(QFile::rename(item, item + QStringLiteral(".moved")));
            TestEnv::makeFile(item + (folder ? QStringLiteral("/new.js") : QString()), 10, 'n');
        });
        const fs::Removal removal = withIdentity ? fs::removeTree(item, *identity) : fs::removeTree(item);
        fs::setBeforeActHookForTesting({});
        QVERIFY(!removal.gone);
        QVERIFY(!removal.anyRemoved);
        QCOMPARE(removal.freedBytes, 0);
        // Both are where the hook left them, and nothing else is in the folder.
        QMap<QString, QByteArray> expected{{QStringLiteral("node_modules.moved") + inside, QByteArray(10, 'o')}};
        if (folder) {
            expected.insert(QStringLiteral("node_modules.moved/"), QByteArray());
            expected.insert(QStringLiteral("node_modules/"), QByteArray());
            expected.insert(QStringLiteral("node_modules/new.js"), QByteArray(10, 'n'));
        } else {
            expected.insert(QStringLiteral("node_modules"), QByteArray(10, 'n'));
        }
        QCOMPARE(TestEnv::snapshot(cache), expected);
    }

    // A copy that fails takes away only what it made: a file put at the name in its
    // place meanwhile stays. The copy fails for real, in a child process whose files
    // may not grow past 4 KiB.
    void aFailedCopyLeavesANewcomer()
    {
        TestEnv env;
        const QString folder = env.inHome(QStringLiteral("copies"));
        const QByteArray from = QFile::encodeName(env.inHome(QStringLiteral("big.bin")));
        const QByteArray to = QFile::encodeName(folder + QStringLiteral("/big.bin"));
        TestEnv::makeFile(QFile::decodeName(from), 64 * 1024, 'b');
        TestEnv::makeDir(folder);
        const pid_t child = ::fork();
        QVERIFY(child >= 0);
        if (child == 0) {
            const rlimit limit{4096, 4096};
            ::signal(SIGXFSZ, SIG_IGN);
            if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
                ::_exit(2);
            bool swapped = false;
            fs::setBeforeActHookForTesting([&](const QByteArray &) {
                if (swapped)
                    return; // once: the removal that follows may call again
                const int fd = ::rename(to.constData(), (to + ".moved").constData()) == 0
                                 ? ::open(to.constData(), O_WRONLY | O_CREAT | O_EXCL, 0600)
                                 : -1;
                swapped = fd >= 0 && ::write(fd, "newcomer", 8) == 8;
                if (fd >= 0)
                    ::close(fd);
            });
            const fs::UniqueFd fromDir(::open(QFile::encodeName(env.home()).constData(), O_PATH | O_DIRECTORY));
            const fs::UniqueFd toDir(::open(QFile::encodeName(folder).constData(), O_PATH | O_DIRECTORY));
            const fs::CopyOutcome outcome = fs::copyRegularFileAt(fromDir.get(), "big.bin", toDir.get(), "big.bin");
            ::_exit(outcome.error == EFBIG && swapped ? 0 : 1);
        }
        int status = 0;
        QCOMPARE(::waitpid(child, &status, 0), child);
        QVERIFY(WIFEXITED(status));
        QCOMPARE(WEXITSTATUS(status), 0);
        const auto left = TestEnv::snapshot(folder);
        QCOMPARE(left.keys(), (QStringList{QStringLiteral("big.bin"), QStringLiteral("big.bin.moved")}));
        QCOMPARE(left.value(QStringLiteral("big.bin")), QByteArray("newcomer"));
        const QByteArray partial = left.value(QStringLiteral("big.bin.moved"));
        QVERIFY(partial.size() <= 4096 && partial == QByteArray(partial.size(), 'b'));
    }

    // A file another program holds a write lease on is copied once that program lets go
    // of it, as a blocking open would wait for it, though the copy never waits on what
    // it opens (a pipe): the program here gives the lease up a moment after it is asked.
    void aCopyWaitsForALeaseToBeGivenUp()
    {
        TestEnv env;
        const QString folder = env.inHome(QStringLiteral("copies"));
        const QByteArray from = QFile::encodeName(env.inHome(QStringLiteral("leased.bin")));
        TestEnv::makeFile(QFile::decodeName(from), 8192, 'l');
        TestEnv::makeDir(folder);
        int ready[2];
        QCOMPARE(::pipe(ready), 0);
        const pid_t child = ::fork();
        QVERIFY(child >= 0);
        if (child == 0) {
            static volatile sig_atomic_t asked = 0;
            ::signal(SIGIO, [](int) { asked = 1; });
            const int fd = ::open(from.constData(), O_RDONLY);
            const char told = fd >= 0 && ::fcntl(fd, F_SETLEASE, F_WRLCK) == 0 ? 'y' : 'n';
            if (::write(ready[1], &told, 1) != 1 || told != 'y')
                ::_exit(2);
            while (!asked)
                ::pause();
            ::usleep(200000);
            ::fcntl(fd, F_SETLEASE, F_UNLCK);
            ::_exit(0);
        }
        ::close(ready[1]);
        char told = 0;
        QCOMPARE(::read(ready[0], &told, 1), 1);
        ::close(ready[0]);
        if (told != 'y') {
            ::waitpid(child, nullptr, 0);
            QSKIP("this file system gives no write leases");
        }
        const fs::UniqueFd fromDir(::open(QFile::encodeName(env.home()).constData(), O_PATH | O_DIRECTORY));
        const fs::UniqueFd toDir(::open(QFile::encodeName(folder).constData(), O_PATH | O_DIRECTORY));
        const fs::CopyOutcome outcome = fs::copyRegularFileAt(fromDir.get(), "leased.bin", toDir.get(), "leased.bin");
        int status = 0;
        QCOMPARE(::waitpid(child, &status, 0), child);
        QVERIFY(WIFEXITED(status));
        QCOMPARE(WEXITSTATUS(status), 0);
        QCOMPARE(outcome.error, 0);
        QCOMPARE(TestEnv::contentOf(folder + QStringLiteral("/leased.bin")), QByteArray(8192, 'l'));
    }

    // Where a file system refuses renameat2's RENAME_NOREPLACE (FUSE mounts, NFS), a file
    // given a new name keeps its old one until it is taken away: an app that saves a
    // newer file under the old name by rename in between keeps it, whichever step
    // moved the file (deleting, trashing, a move's rename, setting aside). Where hard
    // links are refused too, the file is refused and stays as it was.
    void aFileSavedDuringAMoveWithoutTheFlagIsKept_data()
    {
        QTest::addColumn<QString>("step");
        QTest::addColumn<bool>("linksToo");    // hard links are refused as well
        QTest::addColumn<QString>("oldEndsAt"); // "gone", "trash", or its new name in the folder
        for (const bool linksToo : {false, true}) {
            const char *refused = linksToo ? "flag and links refused" : "flag refused";
            QTest::addRow("delete for good, %s", refused) << "delete" << linksToo << (linksToo ? "cache.json" : "gone");
            QTest::addRow("move to the Trash, %s", refused) << "trash" << linksToo << (linksToo ? "cache.json" : "trash");
            QTest::addRow("rename by path, %s", refused) << "rename" << linksToo
                                                          << (linksToo ? "cache.json" : "cache.json.aside");
        }
        QTest::addRow("set aside in a private folder, flag refused") << "setAside" << false << "cache.json.unreadable-";
    }
    void aFileSavedDuringAMoveWithoutTheFlagIsKept()
    {
        QFETCH(QString, step);
        QFETCH(bool, linksToo);
        QFETCH(QString, oldEndsAt);
        TestEnv env;
        const QString folder = env.inHome(QStringLiteral("Library/Caches/app"));
        const QString item = folder + QStringLiteral("/cache.json");
        TestEnv::makeFile(item, 10, 'o');
        const FileSystemScope scope(linksToo ? fs::RenameSupport::noReplaceFlagNorLinks
                                             : fs::RenameSupport::noReplaceFlagRefused);
        // The app saves once the old file has its second name, before it loses the first.
        bool saved = false;
        fs::setBeforeActHookForTesting([&](const QByteArray &) {
            if (!saved && linkCountOf(item) == 2)
                saved = saveByRename(item, QByteArray(10, 'n'));
        });
        if (step == QLatin1String("delete"))
            fs::removeTree(item);
        else if (step == QLatin1String("trash"))
            trash::moveToTrash(item);
        else if (step == QLatin1String("rename"))
            fs::renameNoReplace(item, item + QStringLiteral(".aside"));
        else
            QVERIFY(PrivateFolder(folder).setAside(QStringLiteral("cache.json")) || linksToo);
        QCOMPARE(saved, !linksToo);

        QMap<QString, QByteArray> left = TestEnv::snapshot(folder);
        QMap<QString, QByteArray> trashed = TestEnv::snapshot(env.trashFiles());
        if (oldEndsAt == QLatin1String("cache.json")) { // refused: as it was
            QCOMPARE(left, (QMap<QString, QByteArray>{{QStringLiteral("cache.json"), QByteArray(10, 'o')}}));
            QVERIFY(trashed.isEmpty());
            return;
        }
        QCOMPARE(left.take(QStringLiteral("cache.json")), QByteArray(10, 'n'));
        if (oldEndsAt == QLatin1String("trash")) {
            QCOMPARE(trashed, (QMap<QString, QByteArray>{{QStringLiteral("cache.json"), QByteArray(10, 'o')}}));
        } else {
            QVERIFY(trashed.isEmpty());
        }
        if (oldEndsAt == QLatin1String("gone") || oldEndsAt == QLatin1String("trash")) {
            QCOMPARE(left, (QMap<QString, QByteArray>{}));
        } else { // beside it, and nothing else: no hidden name is left behind
            QCOMPARE(left.size(), 1);
            QVERIFY2(left.firstKey().startsWith(oldEndsAt), qPrintable(left.firstKey()));
            QCOMPARE(left.first(), QByteArray(10, 'o'));
        }
    }

    // A folder moved where the flag is refused moves, and still never replaces what
    // is at the new name, not even an empty folder.
    void aFolderMovesWithoutTheFlagAndReplacesNothing_data()
    {
        QTest::addColumn<QString>("atTarget"); // what is at the new name first
        QTest::newRow("nothing") << "";
        QTest::newRow("a file") << "file";
        QTest::newRow("an empty folder") << "emptyFolder";
        QTest::newRow("a folder with a file") << "folder";
        QTest::newRow("a link") << "link";
    }
    void aFolderMovesWithoutTheFlagAndReplacesNothing()
    {
        QFETCH(QString, atTarget);
        TestEnv env;
        const QString root = env.inHome(QStringLiteral("Projects"));
        const QString from = root + QStringLiteral("/app");
        const QString to = root + QStringLiteral("/app.moved");
        TestEnv::makeFile(from + QStringLiteral("/main.c"), 10, 'm');
        if (atTarget == QLatin1String("file"))
            TestEnv::makeFile(to, 10, 't');
        else if (atTarget == QLatin1String("emptyFolder"))
            TestEnv::makeDir(to);
        else if (atTarget == QLatin1String("folder"))
            TestEnv::makeFile(to + QStringLiteral("/kept.c"), 10, 't');
        else if (atTarget == QLatin1String("link"))
            QVERIFY(TestEnv::makeSymlink(QStringLiteral("elsewhere"), to));
        const QMap<QString, QByteArray> before = TestEnv::snapshot(root);
        const FileSystemScope scope(fs::RenameSupport::noReplaceFlagNorLinks);

        const bool moved = fs::renameNoReplace(from, to);
        const int error = errno;
        QCOMPARE(moved, atTarget.isEmpty());
        if (!moved) {
            QCOMPARE(error, EEXIST);
            QCOMPARE(TestEnv::snapshot(root), before);
        } else {
            QCOMPARE(TestEnv::snapshot(root), (QMap<QString, QByteArray>{{QStringLiteral("app.moved/"), {}},
                                                                       {QStringLiteral("app.moved/main.c"), QByteArray(10, 'm')}}));
        }
    }

    // A removal sets the item aside under a hidden name to compare it. When the name
    // held a newer file by then (an app saving by rename) that cannot go back because
    // the name was taken again, the newer file goes to the Trash, recorded under its
    // own name, and is never left hidden; with no Trash to be had it stays beside it
    // under a name of its own that shows.
    void aNewcomerThatCannotGoBackIsNeverLeftHidden_data()
    {
        QTest::addColumn<bool>("withTrash");
        QTest::addColumn<bool>("flagRefused");
        QTest::newRow("to the Trash") << true << false;
        QTest::newRow("to the Trash, flag refused") << true << true;
        QTest::newRow("no Trash to be had") << false << false;
    }
    void aNewcomerThatCannotGoBackIsNeverLeftHidden()
    {
        QFETCH(bool, withTrash);
        QFETCH(bool, flagRefused);
        TestEnv env;
        const QString folder = env.inHome(QStringLiteral("Library/Caches/app"));
        const QString item = folder + QStringLiteral("/cache.json");
        TestEnv::makeFile(item, 10, 'a');
        if (!withTrash) // nothing can be made where the Trash folder belongs
            TestEnv::makeFile(env.dataHome() + QStringLiteral("/Trash"), 1);
        const FileSystemScope scope(flagRefused ? fs::RenameSupport::noReplaceFlagRefused : fs::RenameSupport::full);
        // The app saves "b" over the name once the removal has checked it, and "c" once
        // the name is free again.
        int saves = 0;
        fs::setBeforeActHookForTesting([&](const QByteArray &name) {
            if (name != "cache.json")
                return;
            if (saves == 0 && fs::existsNoFollow(item))
                saves += saveByRename(item, QByteArray(10, 'b'));
            else if (saves == 1 && !fs::existsNoFollow(item))
                saves += saveByRename(item, QByteArray(10, 'c'));
        });
        const fs::Removal removal = fs::removeTree(item);
        QCOMPARE(saves, 2);
        QVERIFY(!removal.gone);

        QMap<QString, QByteArray> left = TestEnv::snapshot(folder);
        QCOMPARE(left.take(QStringLiteral("cache.json")), QByteArray(10, 'c'));
        if (withTrash) {
            QCOMPARE(left, (QMap<QString, QByteArray>{}));
            QCOMPARE(trashedWithPaths(env),
                     (QMap<QString, QByteArray>{{QStringLiteral("cache.json"), QByteArray(10, 'b') + " from " + QFile::encodeName(item)}}));
        } else {
            QCOMPARE(left, (QMap<QString, QByteArray>{{QStringLiteral("cache.json (2)"), QByteArray(10, 'b')}}));
        }
    }

    // A folder on another mounted file system (told here by the seam that stands for a
    // mount) is never entered, inside the tree or as the item itself.
    void removalNeverEntersAMountPoint()
    {
        TestEnv env;
        const QString tree = env.inHome(QStringLiteral(".npm"));
        TestEnv::makeFile(tree + QStringLiteral("/plain/a.bin"), 10);
        TestEnv::makeFile(tree + QStringLiteral("/deep/ramdisk/kept.bin"), 10);
        TestEnv::makeFile(tree + QStringLiteral("/ramdisk/kept.bin"), 10);
        const auto deep = fs::identityOf(tree + QStringLiteral("/deep/ramdisk"));
        const auto top = fs::identityOf(tree + QStringLiteral("/ramdisk"));
        QVERIFY(deep && top);
        fs::setMountPointsForTesting({*deep, *top});

        const fs::Removal item = fs::removeTree(tree + QStringLiteral("/ramdisk"));
        QVERIFY(!item.gone);
        QVERIFY(!item.anyRemoved);
        const fs::Removal whole = fs::removeTree(tree);
        fs::setMountPointsForTesting({});
        QVERIFY(!whole.gone);
        QVERIFY(whole.anyRemoved);
        QVERIFY(!fs::existsNoFollow(tree + QStringLiteral("/plain")));
        QVERIFY(QFile::exists(tree + QStringLiteral("/deep/ramdisk/kept.bin")));
        QVERIFY(QFile::exists(tree + QStringLiteral("/ramdisk/kept.bin")));
    }

    // Listing a folder gives each entry's identity, and never lists through a link.
    void listEntriesGivesIdentities()
    {
        TestEnv env;
        const QString folder = env.inHome(QStringLiteral("Caches"));
        TestEnv::makeFile(folder + QStringLiteral("/a.bin"), 10);
        TestEnv::makeFile(folder + QStringLiteral("/.hidden"), 10);
        TestEnv::makeDir(folder + QStringLiteral("/sub"));
        const fs::FolderRemoval opened(QFile::encodeName(folder));
        QVERIFY(opened.isOpen());
        QMap<QByteArray, fs::Identity> byName;
        for (const fs::ListedEntry &e : opened.entries(true))
            byName.insert(e.name, e.identity);
        QCOMPARE(byName.keys(), (QList<QByteArray>{"a.bin", "sub"}));
        QCOMPARE(std::optional(byName.value("a.bin")), fs::identityOf(folder + QStringLiteral("/a.bin")));
        QCOMPARE(std::optional(byName.value("sub")), fs::identityOf(folder + QStringLiteral("/sub")));
        QCOMPARE(opened.entries(false).size(), 3);

        QVERIFY(TestEnv::makeSymlink(folder, env.inHome(QStringLiteral("alias"))));
        QVERIFY(!fs::FolderRemoval(QFile::encodeName(env.inHome(QStringLiteral("alias")))).isOpen());
        QVERIFY(!fs::FolderRemoval(QFile::encodeName(env.inHome(QStringLiteral("alias/sub")))).isOpen());
    }

    // The home folder itself may lie behind a link of the user's own (as /home does
    // on some systems); below it no link is followed.
    void openBelowHomeTrustsOnlyTheHomeFolder()
    {
        TestEnv env;
        const QString realHome = env.root() + QStringLiteral("/var/home/me");
        TestEnv::makeFile(realHome + QStringLiteral("/Documents/a.txt"), 10);
        QVERIFY(TestEnv::makeSymlink(realHome + QStringLiteral("/Documents"), realHome + QStringLiteral("/docs")));
        const QString linkedHome = env.root() + QStringLiteral("/homes");
        QVERIFY(TestEnv::makeSymlink(env.root() + QStringLiteral("/var/home"), linkedHome));
        qputenv("HOME", QFile::encodeName(linkedHome + QStringLiteral("/me")));
        const auto opens = [](const QString &path) {
            return fs::openBelowHome(QFile::encodeName(path), O_RDONLY).valid();
        };
        const bool inside = opens(linkedHome + QStringLiteral("/me/Documents/a.txt"));
        const bool home = opens(linkedHome + QStringLiteral("/me"));
        const bool throughLink = opens(linkedHome + QStringLiteral("/me/docs/a.txt"));
        TestEnv::makeFile(env.root() + QStringLiteral("/var/shared/b.txt"), 10);
        QVERIFY(TestEnv::makeSymlink(env.root() + QStringLiteral("/var/shared"), env.root() + QStringLiteral("/shared")));
        const bool outside = opens(env.root() + QStringLiteral("/shared/b.txt"));
        const bool outsideReal = opens(env.root() + QStringLiteral("/var/shared/b.txt"));
        qputenv("HOME", QFile::encodeName(env.home()));
        QVERIFY(inside);
        QVERIFY(home);
        QVERIFY(!throughLink);
        QVERIFY(!outside);
        QVERIFY(outsideReal);
    }

    void realFolderPathResolvesLinksToFolders()
    {
        TestEnv env;
        const QString real = env.root() + QStringLiteral("/real");
        TestEnv::makeFile(real + QStringLiteral("/file"), 1);
        QVERIFY(TestEnv::makeSymlink(real, env.root() + QStringLiteral("/alias")));
        QVERIFY(TestEnv::makeSymlink(env.root() + QStringLiteral("/gone"), env.root() + QStringLiteral("/dangling")));
        const QString canonicalReal = QFileInfo(real).canonicalFilePath();
        QCOMPARE(fs::realFolderPath(real), canonicalReal);
        QCOMPARE(fs::realFolderPath(env.root() + QStringLiteral("/alias/")), canonicalReal);
        QCOMPARE(fs::realFolderPath(real + QStringLiteral("/file")), QString());
        QCOMPARE(fs::realFolderPath(env.root() + QStringLiteral("/dangling")), QString());
        QCOMPARE(fs::realFolderPath(env.root() + QStringLiteral("/missing")), QString());
    }

    // Fixed names are found as a disk that ignores case finds them: the exact spelling
    // first, then every other that is there.
    void namesAreFoundWithoutRegardToCase()
    {
        TestEnv env;
        const QString home = env.home();
        TestEnv::makeDir(home + QStringLiteral("/projects"));
        TestEnv::makeDir(home + QStringLiteral("/Projects"));
        TestEnv::makeFile(home + QStringLiteral("/PROJECTS"), 1);
        TestEnv::makeDir(home + QStringLiteral("/Projectsx"));
        TestEnv::makeDir(home + QStringLiteral("/.Cache"));
        TestEnv::makeDir(home + QStringLiteral("/library/Application Support/mobilesync/Backup"));
        TestEnv::makeDir(home + QStringLiteral("/Library/application support/MobileSync/backup"));

        QStringList found = fs::childrenNamedIgnoringCase(home, QStringLiteral("Projects"));
        QCOMPARE(found.first(), home + QStringLiteral("/Projects"));
        found.sort();
        QCOMPARE(found, (QStringList{home + QStringLiteral("/PROJECTS"), home + QStringLiteral("/Projects"),
                                     home + QStringLiteral("/projects")}));
        QCOMPARE(fs::childrenNamedIgnoringCase(home, QStringLiteral("Movies")), QStringList());
        QCOMPARE(fs::childrenNamedIgnoringCase(home + QStringLiteral("/missing"), QStringLiteral("x")), QStringList());
        // A hidden name is looked for among hidden entries.
        QCOMPARE(fs::childrenNamedIgnoringCase(home, QStringLiteral(".cache")), QStringList{home + QStringLiteral("/.Cache")});

        QStringList backups = fs::pathsIgnoringCase(home, QStringLiteral("Library/Application Support/MobileSync/Backup"));
        backups.sort();
        QCOMPARE(backups, (QStringList{home + QStringLiteral("/Library/application support/MobileSync/backup"),
                                       home + QStringLiteral("/library/Application Support/mobilesync/Backup")}));
        QCOMPARE(fs::pathsIgnoringCase(home, QStringLiteral("Library/Developer")), QStringList());
    }

    // The kernel tells whether any program holds a file open for writing, even one that
    // hides itself from /proc: deleting that file would lose what it writes next.
    void writersAreToldByTheKernel_data()
    {
        QTest::addColumn<QStringList>("holding"); // file_holder's options; "F" is the file
        QTest::addColumn<int>("writers");
        QTest::addColumn<bool>("removed");
        const int none = int(fs::Writers::none), some = int(fs::Writers::some);
        QTest::newRow("open for writing, hidden from /proc") << QStringList{"--hidden", "--write", "F"} << some << false;
        QTest::newRow("mapped shared and writable") << QStringList{"--map-shared", "F"} << some << false;
        QTest::newRow("mapped read-only") << QStringList{"--map-private", "F"} << none << true;
        QTest::newRow("held elsewhere") << QStringList{"--hidden", "--write", "elsewhere"} << none << true;
    }

    void writersAreToldByTheKernel()
    {
        QFETCH(QStringList, holding);
        QFETCH(int, writers);
        QFETCH(bool, removed);
        TestEnv env;
        const QString tree = env.root() + QStringLiteral("/tree");
        const QString file = tree + QStringLiteral("/sub/held.log");
        TestEnv::makeFile(tree + QStringLiteral("/a.txt"), 10, 'a');
        TestEnv::makeFile(file, 4096, 'h');
        holding.replaceInStrings(QRegularExpression(QStringLiteral("^F$")), file);
        holding.replaceInStrings(QRegularExpression(QStringLiteral("^elsewhere$")), env.root() + QStringLiteral("/other"));
        FileHolder holder(holding);
        QVERIFY(holder.ready());

        const fs::UniqueFd folder = fs::openNoFollow(tree + QStringLiteral("/sub"), O_RDONLY | O_DIRECTORY);
        struct stat st;
        QVERIFY(::fstatat(folder.get(), "held.log", &st, AT_SYMLINK_NOFOLLOW) == 0);
        QCOMPARE(int(fs::writersOf(folder.get(), "held.log", st)), writers);
        // Another file at the name now is not the one asked about.
        struct stat other = st;
        other.st_ino += 1;
        QCOMPARE(fs::writersOf(folder.get(), "held.log", other), fs::Writers::unknown);

        // Only a removal asked to keep what is written to stops at it.
        const QByteArray at = QFile::encodeName(tree);
        const qint64 unchanged = std::numeric_limits<qint64>::max();
        const fs::Removal removal = fs::removeTreeUnchanged(at, std::nullopt, unchanged, {}, fs::HeldFiles::kept);
        QCOMPARE(removal.gone, removed);
        QCOMPARE(removal.keptHeld, !removed);
        QCOMPARE(QFileInfo::exists(file), !removed);
        // The lease was let go at once: the holder writes on.
        if (holding.contains(QStringLiteral("--write")))
            QVERIFY(holder.write("after the look"));
        // Any other removal takes it (what it removes is its own to remove).
        if (!removed)
            QVERIFY(fs::removeTreeUnchanged(at, std::nullopt, unchanged).gone);
    }

    // Only a file's owner may lease it, and the owner's programs may write to it whatever
    // its permission bits say: a file of another user's, or one this user may not read,
    // cannot be told of, and a removal that keeps what is written stops at it. A usual
    // folder, every file the user's own, is told of as it is. The test acts as another
    // user, and root stands for the other user of the rows.
    void writersOfFilesThisUserCannotLease_data()
    {
        QTest::addColumn<bool>("own");     // the file is this user's, else root's
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("written"); // a program of root's holds it open for writing
        QTest::addColumn<int>("writers");
        const int none = int(fs::Writers::none), some = int(fs::Writers::some), unknown = int(fs::Writers::unknown);
        QTest::newRow("own file, no writer") << true << 0644 << false << none;
        QTest::newRow("own file, another user's program writes") << true << 0666 << true << some;
        QTest::newRow("own file this user may not read") << true << 0200 << false << unknown;
        QTest::newRow("another user's file, no writer") << false << 0644 << false << unknown;
        QTest::newRow("another user's file, its owner writes") << false << 0644 << true << unknown;
        QTest::newRow("another user's file this user may write") << false << 0666 << false << unknown;
    }

    void writersOfFilesThisUserCannotLease()
    {
        QFETCH(bool, own);
        QFETCH(int, mode);
        QFETCH(bool, written);
        QFETCH(int, writers);
        if (!hostile::isRoot())
            QSKIP("acting as another user needs root");
        TestEnv env;
        const QString tree = env.root() + QStringLiteral("/tree");
        const QString file = tree + QStringLiteral("/sub/db.log");
        TestEnv::makeFile(tree + QStringLiteral("/a.txt"), 10, 'a');
        TestEnv::makeFile(file, 100, 'd');
        QVERIFY(hostile::giveToOtherUser(env.root()));
        const QByteArray at = QFile::encodeName(file);
        if (!own)
            QCOMPARE(::lchown(at.constData(), 0, 0), 0);
        QCOMPARE(::chmod(at.constData(), mode_t(mode)), 0);
        std::unique_ptr<FileHolder> holder;
        if (written) {
            holder = std::make_unique<FileHolder>(QStringList{QStringLiteral("--write"), file});
            QVERIFY(holder->ready());
        }

        fs::Writers told = fs::Writers::none;
        fs::Removal removal;
        {
            hostile::ActingAsOtherUser user;
            QVERIFY(user.ok());
            const fs::UniqueFd folder = fs::openNoFollow(tree + QStringLiteral("/sub"), O_RDONLY | O_DIRECTORY);
            struct stat st;
            QVERIFY(::fstatat(folder.get(), "db.log", &st, AT_SYMLINK_NOFOLLOW) == 0);
            told = fs::writersOf(folder.get(), "db.log", st);
            removal = fs::removeTreeUnchanged(QFile::encodeName(tree), std::nullopt,
                                              std::numeric_limits<qint64>::max(), {}, fs::HeldFiles::kept);
        }
        QCOMPARE(int(told), writers);
        QCOMPARE(removal.gone, writers == int(fs::Writers::none));
        QCOMPARE(removal.keptHeld, writers == int(fs::Writers::some));
        QCOMPARE(removal.keptUnchecked, writers == int(fs::Writers::unknown));
        QCOMPARE(QFileInfo::exists(file), writers != int(fs::Writers::none));
        if (holder)
            QVERIFY(holder->write("still writing"));
    }

    // A lease sees only the opens made through this kernel's view of a file: on a FUSE
    // view (as on network and stacked file systems) a writer beside the mount is
    // invisible to it, so nothing there can be told of, through the view or beside it.
    // Local file systems that hold their own files are told of as they are.
    void writersAreToldOnlyWhereLeasesSeeEveryOpen_data()
    {
        QTest::addColumn<QString>("where");  // "local": the test's folder; "tmpfs"; "fuse": a bindfs view
        QTest::addColumn<QString>("writer"); // "": none; "view": through the path looked at; "backing": beside the mount
        QTest::addColumn<int>("writers");
        const int none = int(fs::Writers::none), some = int(fs::Writers::some), unknown = int(fs::Writers::unknown);
        QTest::newRow("local, no writer") << QStringLiteral("local") << QString() << none;
        QTest::newRow("local, a writer") << QStringLiteral("local") << QStringLiteral("view") << some;
        QTest::newRow("tmpfs, no writer") << QStringLiteral("tmpfs") << QString() << none;
        QTest::newRow("tmpfs, a writer") << QStringLiteral("tmpfs") << QStringLiteral("view") << some;
        QTest::newRow("FUSE view, no writer") << QStringLiteral("fuse") << QString() << unknown;
        QTest::newRow("FUSE view, a writer through it") << QStringLiteral("fuse") << QStringLiteral("view") << unknown;
        QTest::newRow("FUSE view, a writer beside it") << QStringLiteral("fuse") << QStringLiteral("backing") << unknown;
    }

    void writersAreToldOnlyWhereLeasesSeeEveryOpen()
    {
        QFETCH(QString, where);
        QFETCH(QString, writer);
        QFETCH(int, writers);
        TestEnv env;
        QString folder = env.root() + QStringLiteral("/tree");
        QString backing = folder;
        std::unique_ptr<QTemporaryDir> shm;
        std::unique_ptr<FuseView> fuse;
        if (where == QLatin1String("tmpfs")) {
            shm = std::make_unique<QTemporaryDir>(QStringLiteral("/dev/shm/tst_filesystem-XXXXXX"));
            if (!shm->isValid())
                QSKIP("no tmpfs at /dev/shm");
            folder = backing = shm->path() + QStringLiteral("/tree");
        } else if (where == QLatin1String("fuse")) {
            backing = env.root() + QStringLiteral("/backing");
            fuse = std::make_unique<FuseView>(backing, folder);
            if (const QString why = fuse->make(); !why.isEmpty())
                QSKIP(qPrintable(QStringLiteral("no FUSE view here (") + why + QStringLiteral(")")));
        }
        TestEnv::makeFile(backing + QStringLiteral("/held.log"), 100, 'h');
        std::unique_ptr<FileHolder> holder;
        if (!writer.isEmpty()) {
            holder = std::make_unique<FileHolder>(
                QStringList{QStringLiteral("--write"), (writer == QLatin1String("view") ? folder : backing) + QStringLiteral("/held.log")});
            QVERIFY(holder->ready());
        }
        const fs::UniqueFd dir = fs::openNoFollow(folder, O_RDONLY | O_DIRECTORY);
        QVERIFY(dir.valid());
        struct stat st;
        QVERIFY(::fstatat(dir.get(), "held.log", &st, AT_SYMLINK_NOFOLLOW) == 0);
        QCOMPARE(int(fs::writersOf(dir.get(), "held.log", st)), writers);
        // The tree as a whole tells the same.
        const fs::TreeWriters tree = fs::writersInTree(folder);
        QCOMPARE(tree.unchecked, writers == int(fs::Writers::unknown));
        QCOMPARE(tree.held.size(), writers == int(fs::Writers::some) ? 1 : 0);
        if (holder)
            QVERIFY(holder->write("still writing"));
    }

    // A program saves a file of a tree while a removal that keeps what is written checks
    // it: by deleting the file and writing it anew, or by renaming a new file over it.
    // What it saved is never removed: a file gone at its lease check tells that a
    // program is at work there (the walk that tells a tree's writers says the same), and
    // a file goes only while its name holds the very file checked.
    void aFileSavedAroundItsLeaseCheckIsKept_data()
    {
        // Right before its lease check, sub/log.txt is "deleted", or "appended" to (the
        // very file, another length; a new file given the old one's inode number looks
        // the same), or "" left alone.
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("savedAfter"); // right after it: "written" anew, or "renamed" over it; "" nothing
        QTest::addColumn<bool>("unchecked");     // the removal stops: whether a program writes cannot be told
        QTest::addColumn<bool>("changed");       // the removal stops at a change
        QTest::newRow("deleted before its check") << "deleted" << QString() << true << false;
        QTest::newRow("deleted before its check, written anew after it") << "deleted" << "written" << true << false;
        QTest::newRow("written to right before its check") << "appended" << QString() << true << false;
        QTest::newRow("a new file renamed over it between its check and its removal")
            << QString() << "renamed" << false << true;
        QTest::newRow("left alone") << QString() << QString() << false << false;
    }

    void aFileSavedAroundItsLeaseCheckIsKept()
    {
        QFETCH(QString, before);
        QFETCH(QString, savedAfter);
        const bool removedBefore = before == QLatin1String("deleted");
        const bool appended = before == QLatin1String("appended");
        QFETCH(bool, unchecked);
        QFETCH(bool, changed);
        const FileSystemScope scope(fs::RenameSupport::full);
        TestEnv env;
        const QString tree = env.root() + QStringLiteral("/tree");
        const QString walked = env.root() + QStringLiteral("/walked"); // the same, for the walk
        for (const QString &root : {tree, walked}) {
            TestEnv::makeFile(root + QStringLiteral("/a.txt"), 5000, 'a');
            TestEnv::makeFile(root + QStringLiteral("/sub/log.txt"), 3000, 'o');
            TestEnv::makeFile(root + QStringLiteral("/sub/z.bin"), 9000, 'z');
        }
        const QString log = QStringLiteral("sub/log.txt");
        const QByteArray saved = "saved by the program\n";
        // Both name a file within its folder: the program acts once on the log of the
        // tree being walked, then once on the one being removed.
        const QByteArray more = "one more line\n";
        QSet<QString> deleted, written;
        bool walking = true;
        const auto logOf = [&](const QByteArray &name) {
            return name == "log.txt" ? (walking ? walked : tree) + QLatin1Char('/') + log : QFile::decodeName(name);
        };
        fs::setLeaseCheckHooksForTesting(
            [&](const QByteArray &name) {
                const QString file = logOf(name);
                if (before.isEmpty() || !file.endsWith(log) || deleted.contains(file))
                    return;
                deleted.insert(file);
                if (removedBefore) {
                    QVERIFY(QFile::remove(file));
                } else {
                    QFile f(file);
                    QVERIFY(f.open(QIODevice::Append));
                    QCOMPARE(f.write(more), more.size());
                }
            },
            [&](const QByteArray &name) {
                const QString file = logOf(name);
                if (savedAfter.isEmpty() || !file.endsWith(log) || written.contains(file))
                    return;
                written.insert(file);
                if (savedAfter == QLatin1String("written"))
                    TestEnv::writeRaw(QFile::encodeName(file), saved);
                else
                    QVERIFY(saveByRename(file, saved));
            });
        const QMap<QString, QByteArray> was = TestEnv::snapshot(tree);
        QMap<QString, qint64> blocks; // of each file
        for (auto it = was.cbegin(); it != was.cend(); ++it) {
            if (!it.key().endsWith(QLatin1Char('/')))
                blocks.insert(it.key(), blocksOf(tree + QLatin1Char('/') + it.key()));
        }

        const fs::TreeWriters told = fs::writersInTree(walked);
        walking = false;
        QCOMPARE(told.unchecked, removedBefore || appended);
        QVERIFY(told.held.isEmpty());

        const fs::Removal removal = fs::removeTreeUnchanged(QFile::encodeName(tree), std::nullopt,
                                                            std::numeric_limits<qint64>::max(), {}, fs::HeldFiles::kept);
        fs::setLeaseCheckHooksForTesting({}, {});
        QCOMPARE(removal.gone, !unchecked && !changed);
        QCOMPARE(removal.keptUnchecked, unchecked);
        QCOMPARE(removal.keptChanged, changed);
        QVERIFY(!removal.keptHeld);
        // What the program saved is there, whole, under its name. Everything else left
        // is as it was (nothing hidden of ours either), and what went is what the
        // removal counts as freed.
        const QMap<QString, QByteArray> now = fs::existsNoFollow(tree) ? TestEnv::snapshot(tree)
                                                                       : QMap<QString, QByteArray>();
        const QByteArray logNow = !savedAfter.isEmpty() ? saved : appended ? was.value(log) + more : QByteArray();
        QCOMPARE(now.contains(log), !logNow.isEmpty());
        QCOMPARE(now.value(log), logNow);
        for (auto it = now.cbegin(); it != now.cend(); ++it)
            QVERIFY2(it.key() == log || (was.contains(it.key()) && was.value(it.key()) == it.value()),
                     qPrintable(it.key()));
        qint64 freed = 0;
        for (auto it = blocks.cbegin(); it != blocks.cend(); ++it) {
            const bool byTheProgram = it.key() == log && (!before.isEmpty() || !savedAfter.isEmpty());
            if (!now.contains(it.key()) && !byTheProgram)
                freed += it.value();
        }
        QCOMPARE(removal.freedBytes, freed);
        QCOMPARE(removal.anyRemoved, freed > 0);
    }

    // What a removal of a moved folder's original (or of a drive's copy) cut short by a
    // crash left staged: a file of it, in the folder's staging folder under its own name
    // or, on a disk too full for a folder, in the folder itself under a hidden name that
    // carries its own. Settled, it goes as meant when nothing wrote to it since its
    // check and no program holds it open for writing, while its copy is there, edited
    // through the link or not; one whose copy is gone is kept in the Trash; anything
    // else is back under its name, or beside it when the name was taken since.
    void settlingAStagedRemoval_data()
    {
        QTest::addColumn<QString>("staged");  // "same" as checked, "written" since, "link"
        QTest::addColumn<QString>("copy");    // its copy: "as it was", "edited", "gone", "unknown" (not at hand),
                                              // "behind a link" (its folder moved, a link to it in its place)
        QTest::addColumn<bool>("limitKnown"); // when the checks began is known
        QTest::addColumn<bool>("inPlace");    // staged in its own folder under a hidden name
        QTest::addColumn<bool>("nameTaken");  // a new file has its name now
        QTest::addColumn<bool>("held");       // a program holds it open for writing
        QTest::addColumn<bool>("itself");     // the item removed is the file itself
        QTest::addColumn<QString>("outcome"); // "removed", "putBack", "beside", "trashed"
        QTest::newRow("as it was checked") << "same" << "as it was" << true << false << false << false << false << "removed";
        QTest::newRow("its copy edited through the link")
            << "same" << "edited" << true << false << false << false << false << "removed";
        QTest::newRow("its copy deleted through the link")
            << "same" << "gone" << true << false << false << false << false << "trashed";
        // Only a folder of the copy itself shows the copy: one swapped for a link does not.
        QTest::newRow("its copy's folder swapped for a link")
            << "same" << "behind a link" << true << false << false << false << false << "trashed";
        QTest::newRow("staged in place, as it was checked")
            << "same" << "as it was" << true << true << false << false << false << "removed";
        QTest::newRow("staged in place, written since")
            << "written" << "as it was" << true << true << false << false << false << "putBack";
        QTest::newRow("a link") << "link" << "as it was" << true << false << false << false << false << "removed";
        QTest::newRow("the item itself") << "same" << "as it was" << true << false << false << false << true << "removed";
        QTest::newRow("the item itself, staged in place")
            << "same" << "edited" << true << true << false << false << true << "removed";
        QTest::newRow("written since") << "written" << "as it was" << true << false << false << false << false << "putBack";
        QTest::newRow("the item itself, written since")
            << "written" << "as it was" << true << false << false << false << true << "putBack";
        QTest::newRow("written since, its name taken")
            << "written" << "as it was" << true << false << true << false << false << "beside";
        QTest::newRow("no copy at hand") << "same" << "unknown" << true << false << false << false << false << "putBack";
        QTest::newRow("held open for writing") << "same" << "as it was" << true << false << false << true << false << "putBack";
        QTest::newRow("when the checks began unknown, whole in its copy")
            << "same" << "as it was" << false << false << false << false << false << "removed";
        QTest::newRow("when the checks began unknown, its copy edited")
            << "same" << "edited" << false << false << false << false << false << "putBack";
    }

    void settlingAStagedRemoval()
    {
        QFETCH(QString, staged);
        QFETCH(QString, copy);
        QFETCH(bool, limitKnown);
        QFETCH(bool, inPlace);
        QFETCH(bool, nameTaken);
        QFETCH(bool, held);
        QFETCH(bool, itself);
        QFETCH(QString, outcome);
        TestEnv env;
        // The item being removed and its copy, alike; a file of it staged.
        const QString tree = env.inHome(QStringLiteral("Projects/app"));
        const QString copyTree = env.root() + QStringLiteral("/drive/app");
        const QString item = itself ? env.inHome(QStringLiteral("Projects/notes.txt")) : tree;
        const QString itemCopy = itself ? env.root() + QStringLiteral("/drive/notes.txt") : copyTree;
        const QString folder = itself ? env.inHome(QStringLiteral("Projects")) : tree + QStringLiteral("/sub");
        const QString copyFolder = itself ? env.root() + QStringLiteral("/drive") : copyTree + QStringLiteral("/sub");
        const QString name = itself ? QStringLiteral("notes.txt") : QStringLiteral("log.txt");
        const QString counterpart = copyFolder + QLatin1Char('/') + name;
        TestEnv::makeFile(tree + QStringLiteral("/kept.txt"), 10, 'k');
        TestEnv::makeFile(copyTree + QStringLiteral("/kept.txt"), 10, 'k');
        TestEnv::makeDir(folder);
        TestEnv::makeDir(copyFolder);
        const auto folderId = fs::identityOf(folder);
        QVERIFY(folderId);
        const QByteArray ownName = QFile::encodeName(name);
        const QString stage = folder + QLatin1Char('/') + QFile::decodeName(fs::stageFolderName(folderId->inode));
        const QString inStage = inPlace ? folder + QLatin1Char('/')
                                              + QFile::decodeName(fs::inPlaceStageName(folderId->inode, ownName))
                                        : stage + QLatin1Char('/') + name;
        if (!inPlace)
            TestEnv::makeDir(stage);
        if (staged == QLatin1String("link")) {
            QVERIFY(TestEnv::makeSymlink(QStringLiteral("../kept.txt"), inStage));
            QVERIFY(TestEnv::makeSymlink(QStringLiteral("../kept.txt"), counterpart));
        } else {
            TestEnv::makeFile(inStage, 3000, 'o');
            TestEnv::makeFile(counterpart, 3000, 'o');
            // The copy keeps the file's times, as a move's copy does.
            struct stat st;
            QCOMPARE(::lstat(QFile::encodeName(inStage).constData(), &st), 0);
            const struct timespec times[2] = {st.st_atim, st.st_mtim};
            QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(counterpart).constData(), times, AT_SYMLINK_NOFOLLOW), 0);
        }
        // Every file was checked after it was last written, before this instant.
        QTest::qSleep(20);
        struct timespec now;
        ::clock_gettime(CLOCK_REALTIME, &now);
        const qint64 checkedBefore = limitKnown ? qint64(now.tv_sec) * 1000000000 + now.tv_nsec : 0;
        QTest::qSleep(20);
        const auto append = [](const QString &path, const QByteArray &line) {
            QFile f(path);
            return f.open(QIODevice::Append) && f.write(line) == line.size();
        };
        if (staged == QLatin1String("written"))
            QVERIFY(append(inStage, "a line written after its check\n"));
        if (copy == QLatin1String("edited") && staged != QLatin1String("link"))
            QVERIFY(append(counterpart, "edited through the link\n"));
        if (copy == QLatin1String("gone"))
            QVERIFY(QFile::remove(counterpart));
        if (copy == QLatin1String("behind a link"))
            QVERIFY(TestEnv::swapForLink(copyFolder, copyFolder + QStringLiteral(".moved"), copyFolder + QStringLiteral(".moved")));
        const QByteArray stagedBytes = TestEnv::snapshot(QFileInfo(inStage).absolutePath()).value(QFileInfo(inStage).fileName());
        if (nameTaken)
            TestEnv::makeFile(folder + QLatin1Char('/') + name, 5, 'n');
        std::unique_ptr<FileHolder> holder;
        if (held) {
            holder = std::make_unique<FileHolder>(QStringList{QStringLiteral("--write"), inStage});
            QVERIFY(holder->ready());
        }

        const QByteArray twin = copy == QLatin1String("unknown") ? QByteArray() : QFile::encodeName(itemCopy);
        const fs::StagedSettlement settled =
            fs::settleStagedRemovals(QFile::encodeName(item), fs::StagedFate::asCheckedWith(twin, checkedBefore));
        QVERIFY(!settled.left);
        // Nothing of ours is left in the folder.
        QCOMPARE(fs::listNames(folder, false)->filter(QLatin1String(fs::removalStagePrefix)), QStringList());
        const QByteArray at = QFile::encodeName(folder + QLatin1Char('/') + name);
        const QByteArray beside = QFile::encodeName(folder + QLatin1Char('/') + name + QStringLiteral(" (2)"));
        QCOMPARE(settled.removed.size(), outcome == QLatin1String("removed") ? 1 : 0);
        if (outcome == QLatin1String("removed"))
            QCOMPARE(settled.removed.first().path, at);
        QCOMPARE(settled.putBack, outcome == QLatin1String("putBack") ? QList<QByteArray>{at} : QList<QByteArray>());
        QCOMPARE(settled.besideOwn, outcome == QLatin1String("beside") ? QList<QByteArray>{beside} : QList<QByteArray>());
        QCOMPARE(settled.keptWithoutCopy.size(), outcome == QLatin1String("trashed") ? 1 : 0);
        const QMap<QString, QByteArray> inFolder = TestEnv::snapshot(folder);
        if (outcome == QLatin1String("putBack"))
            QCOMPARE(inFolder.value(name), stagedBytes);
        else if (outcome == QLatin1String("beside"))
            QCOMPARE(inFolder.value(name + QStringLiteral(" (2)")), stagedBytes);
        else
            QCOMPARE(inFolder.contains(name), nameTaken);
        if (outcome == QLatin1String("trashed")) {
            // In the Trash, under its own name, to be restored to its own place.
            QCOMPARE(trashedWithPaths(env), (QMap<QString, QByteArray>{{name, stagedBytes + " from " + at}}));
            QCOMPARE(settled.keptWithoutCopy.first().path, at);
            QCOMPARE(settled.keptWithoutCopy.first().trashedPath, std::optional(env.trashFiles() + QLatin1Char('/') + name));
        } else {
            QCOMPARE(TestEnv::snapshot(env.trashFiles()), (QMap<QString, QByteArray>{}));
        }
        QCOMPARE(TestEnv::snapshot(tree).value(QStringLiteral("kept.txt")), QByteArray(10, 'k'));
    }

    // Only what a removal of ours staged is settled: a user's file or folder named alike,
    // or one of ours copied elsewhere, stays as it is. A second name a rename of ours
    // left hidden goes once the item has another; alone, it is the item, back in view.
    void onlyOurOwnStagingIsSettled()
    {
        TestEnv env;
        const QString folder = env.inHome(QStringLiteral("cache"));
        const QString elsewhere = env.inHome(QStringLiteral("elsewhere"));
        TestEnv::makeDir(folder);
        TestEnv::makeDir(elsewhere);
        const auto id = fs::identityOf(folder);
        const auto otherId = fs::identityOf(elsewhere);
        QVERIFY(id && otherId);
        const QString prefix = QLatin1String(fs::removalStagePrefix);
        // The user's own, named alike.
        TestEnv::makeFile(folder + QLatin1Char('/') + prefix + QStringLiteral("abcdefghijkl.notes.txt"), 10, 'u');
        TestEnv::makeFile(folder + QLatin1Char('/') + prefix + QStringLiteral("abcdefgh/inside.txt"), 10, 'u');
        // Ours, but made for another folder and copied here.
        TestEnv::makeFile(folder + QLatin1Char('/') + QFile::decodeName(fs::stageFolderName(otherId->inode))
                              + QStringLiteral("/copied.txt"),
                          10, 'c');
        TestEnv::makeFile(folder + QLatin1Char('/') + QFile::decodeName(fs::inPlaceStageName(otherId->inode, "also.txt")),
                          10, 'c');
        const auto before = TestEnv::snapshot(folder);
        // Ours: a file staged to go, and two hidden names a rename cut short left.
        const QString stage = folder + QLatin1Char('/') + QFile::decodeName(fs::stageFolderName(id->inode));
        TestEnv::makeFile(stage + QStringLiteral("/moving.txt"), 10, 'm');
        const QString renaming = QStringLiteral(".halvery-renaming-") + QString::number(quint64(id->inode), 16)
                               + QStringLiteral("-aB3dE5gH.");
        QVERIFY(hardLink(stage + QStringLiteral("/moving.txt"), folder + QLatin1Char('/') + renaming + QStringLiteral("moving.txt")));
        TestEnv::makeFile(folder + QLatin1Char('/') + renaming + QStringLiteral("alone.txt"), 10, 'a');
        TestEnv::makeDir(folder + QLatin1Char('/') + QFile::decodeName(fs::stageFolderName(id->inode))); // empty

        fs::FolderRemoval opened(QFile::encodeName(folder));
        const fs::StagedSettlement settled = opened.settleLeftovers(fs::StagedFate::removed());
        QCOMPARE(settled.removed.size(), 1);
        QCOMPARE(settled.removed.first().path, QFile::encodeName(folder + QStringLiteral("/moving.txt")));
        QCOMPARE(settled.putBack, QList<QByteArray>{QFile::encodeName(folder + QStringLiteral("/alone.txt"))});
        auto expected = before;
        expected.insert(QStringLiteral("alone.txt"), QByteArray(10, 'a'));
        QCOMPARE(TestEnv::snapshot(folder), expected);
        // A clean lists neither the user's hidden names nor ours.
        QStringList listed;
        for (const fs::ListedEntry &entry : opened.entries(true))
            listed << QFile::decodeName(entry.name);
        QCOMPARE(listed, QStringList{QStringLiteral("alone.txt")});
    }

    // On a disk so full that not even a folder can be made, a removal still checks each
    // file right before it goes, staged in its own folder under a hidden name that
    // carries its whole name (a name too long for that is kept, whole); and what a
    // crash leaves staged so is put right.
    void aRemovalOnADiskTooFullForAFolder()
    {
        TestEnv env;
        TinyDisk disk(env.root() + QStringLiteral("/disk"), 4 * 1024 * 1024, TinyDisk::Format::ext4);
        if (const QString why = disk.make(); !why.isEmpty())
            QSKIP(qPrintable(why));
        const QString tree = env.root() + QStringLiteral("/disk/tree");
        const QString copy = env.root() + QStringLiteral("/copy");
        for (const char *file : {"a.txt", "sub/b.txt", "sub/c.txt", "sub/deeper/d.txt"}) {
            const QString rel = QLatin1String(file);
            TestEnv::makeFile(tree + QLatin1Char('/') + rel, 300, 'x');
            TestEnv::makeFile(copy + QLatin1Char('/') + rel, 300, 'x');
            struct stat st;
            QCOMPARE(::lstat(QFile::encodeName(tree + QLatin1Char('/') + rel).constData(), &st), 0);
            const struct timespec times[2] = {st.st_atim, st.st_mtim};
            QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(copy + QLatin1Char('/') + rel).constData(), times, 0), 0);
        }
        QTest::qSleep(20);
        struct timespec now;
        ::clock_gettime(CLOCK_REALTIME, &now);
        const qint64 checkedBefore = qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
        QTest::qSleep(20);
        QFile written(tree + QStringLiteral("/sub/c.txt"));
        QVERIFY(written.open(QIODevice::Append));
        QVERIFY(written.write("written after its check") > 0);
        written.close();
        // A name that leaves no room for our own beside it.
        const QString longName = QString(250, QLatin1Char('L'));
        TestEnv::makeFile(tree + QStringLiteral("/long/") + longName, 300, 'l');
        QVERIFY(disk.fill(0));
        if (QDir().mkdir(tree + QStringLiteral("/probe")))
            QSKIP("this file system still makes a folder when it is full");
        // A crash left two files staged as a removal on this full disk stages them.
        const auto sub = fs::identityOf(tree + QStringLiteral("/sub"));
        QVERIFY(sub);
        const QString at = tree + QStringLiteral("/sub/");
        QVERIFY(fs::renameNoReplace(at + QStringLiteral("b.txt"), at + QFile::decodeName(fs::inPlaceStageName(sub->inode, "b.txt"))));
        QVERIFY(fs::renameNoReplace(at + QStringLiteral("c.txt"), at + QFile::decodeName(fs::inPlaceStageName(sub->inode, "c.txt"))));

        const fs::StagedSettlement settled = fs::settleStagedRemovals(
            QFile::encodeName(tree), fs::StagedFate::asCheckedWith(QFile::encodeName(copy), checkedBefore));
        QCOMPARE(settled.removed.size(), 1); // b.txt, unwritten since its check
        QCOMPARE(settled.putBack, QList<QByteArray>{QFile::encodeName(tree + QStringLiteral("/sub/c.txt"))});
        QCOMPARE(TestEnv::snapshot(tree + QStringLiteral("/sub")).keys(),
                 (QStringList{QStringLiteral("c.txt"), QStringLiteral("deeper/"), QStringLiteral("deeper/d.txt")}));

        // The long name alone, on a disk full to the last byte: it cannot be staged, and
        // stays whole.
        QVERIFY(disk.fill(0));
        const fs::Removal kept = fs::removeTreeUnchanged(QFile::encodeName(tree + QStringLiteral("/long")), std::nullopt,
                                                         std::numeric_limits<qint64>::max(), {}, fs::HeldFiles::kept);
        QVERIFY(!kept.gone);
        QCOMPARE(TestEnv::snapshot(tree + QStringLiteral("/long")).keys(), QStringList{longName});
        QVERIFY(QDir(tree + QStringLiteral("/long")).removeRecursively());

        // Nothing counts as changed here: the whole tree goes, each file checked. (A file
        // that went freed a block: the disk is filled again.)
        QVERIFY(disk.fill(0));
        QVERIFY(!QDir().mkdir(tree + QStringLiteral("/probe")));
        std::atomic<int> staged = 0;
        fs::setStagedHookForTesting([&staged](const QByteArray &) { ++staged; });
        const fs::Removal removal = fs::removeTreeUnchanged(QFile::encodeName(tree), std::nullopt,
                                                            std::numeric_limits<qint64>::max(), {}, fs::HeldFiles::kept);
        fs::setStagedHookForTesting({});
        QVERIFY(removal.gone);
        QCOMPARE(staged.load(), 3);
        QVERIFY(!fs::existsNoFollow(tree));
        QCOMPARE(fs::listNames(env.root() + QStringLiteral("/disk"), false)->filter(QLatin1String(fs::removalStagePrefix)),
                 QStringList());
    }

    // A removal that ends, done or stopped, leaves no staging folder behind.
    void aRemovalLeavesNoStagingFolder()
    {
        const FileSystemScope scope(fs::RenameSupport::full);
        TestEnv env;
        const QString tree = env.inHome(QStringLiteral("tree"));
        for (const char *file : {"a.txt", "sub/b.txt", "sub/c.txt", "sub/deeper/d.txt"})
            TestEnv::makeFile(tree + QLatin1Char('/') + QLatin1String(file), 100, 'x');
        // Stopped at a file written after the limit, in the middle of a folder.
        struct timespec now;
        ::clock_gettime(CLOCK_REALTIME, &now);
        const qint64 limit = qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
        QTest::qSleep(20);
        QFile late(tree + QStringLiteral("/sub/c.txt"));
        QVERIFY(late.open(QIODevice::Append));
        QVERIFY(late.write("late") > 0);
        late.close();
        const fs::Removal stopped = fs::removeTreeUnchanged(QFile::encodeName(tree), std::nullopt, limit);
        QVERIFY(stopped.keptChanged);
        QVERIFY(fs::existsNoFollow(tree + QStringLiteral("/sub/c.txt")));
        const auto stages = [&tree] {
            QStringList found;
            for (const QString &path : TestEnv::snapshot(tree).keys()) {
                if (path.contains(QLatin1String(fs::removalStagePrefix)))
                    found << path;
            }
            return found;
        };
        QCOMPARE(stages(), QStringList());
        // Then done.
        const fs::Removal done =
            fs::removeTreeUnchanged(QFile::encodeName(tree), std::nullopt, std::numeric_limits<qint64>::max());
        QVERIFY(done.gone);
        QVERIFY(!fs::existsNoFollow(tree));
        QCOMPARE(fs::listNames(env.home(), false).value_or(QStringList()).filter(QLatin1String(fs::removalStagePrefix)),
                 QStringList());
    }

    // A write that keeps the size, or a new file under the name, gives another stamp.
    // A file written anew at the same length right after the removal looked at it, on a
    // file system that keeps whole seconds (ext4 with 128-byte inodes) and on one that
    // keeps fine stamps: the write may leave the stamp as it was, yet the file stays,
    // whole, with what was written. One left alone goes. The removal is the one a
    // clean with "delete immediately" makes of an item of a folder it empties.
    void aFileWrittenRightAfterItsCheckIsKept_data()
    {
        QTest::addColumn<TinyDisk::Format>("format");
        QTest::addColumn<bool>("written");
        for (const bool written : {true, false}) {
            const char *what = written ? "written anew" : "left alone";
            QTest::addRow("whole seconds, %s", what) << TinyDisk::Format::ext4NoBirthTimes << written;
            QTest::addRow("fine stamps, %s", what) << TinyDisk::Format::ext4 << written;
        }
    }

    void aFileWrittenRightAfterItsCheckIsKept()
    {
        QFETCH(TinyDisk::Format, format);
        QFETCH(bool, written);
        TestEnv env;
        const QString cache = env.inHome(QStringLiteral("cache"));
        TinyDisk disk(cache, 16 * 1024 * 1024, format);
        if (const QString why = disk.make(); !why.isEmpty())
            QSKIP(qPrintable(why));
        FileSystemScope scope(fs::RenameSupport::full);
        const QString file = cache + QStringLiteral("/entry.bin");
        const QByteArray rewritten(4096, 'n');
        // Early in a second, so that the write, the look and the write again fall in it.
        while (fs::changeClockNow() % 1000000000 > 200000000)
            QTest::qSleep(10);
        TestEnv::writeRaw(QFile::encodeName(file), QByteArray(4096, 'o'));
        const auto listed = fs::identityOf(file);
        QVERIFY(listed);
        if (written) {
            fs::setBeforeActHookForTesting([&](const QByteArray &) {
                fs::setBeforeActHookForTesting({});
                QFile f(file);
                QVERIFY(f.open(QIODevice::ReadWrite));
                QCOMPARE(f.write(rewritten), rewritten.size());
            });
        }
        const fs::Removal removal = fs::FolderRemoval(QFile::encodeName(cache)).remove("entry.bin", listed);
        QCOMPARE(removal.gone, !written);
        QCOMPARE(TestEnv::contentOf(file), written ? rewritten : QByteArray());
        QCOMPARE(fs::listNames(cache, false).value_or(QStringList()).filter(QStringLiteral(".halvery")), QStringList());
    }

    // A file stamped ahead of the clock (an archive made on a machine whose clock ran
    // ahead, a camera's card, `touch -d`) hides no write: a write now stamps it now. Each
    // removal takes it at once, as any unchanged file, and keeps it when it is written
    // right after its check: a clean's, a moved folder's original against its copy, and
    // the catch-up's removal of an entry of the drive's copy it made.
    void aStampAheadOfTheClockHoldsNoRemoval_data()
    {
        QTest::addColumn<TinyDisk::Format>("format");
        QTest::addColumn<QString>("removal");
        QTest::addColumn<qint64>("aheadSeconds");
        QTest::addColumn<bool>("written");
        const qint64 in2099 = QDateTime(QDate(2099, 1, 1), QTime(0, 0), Qt::UTC).toSecsSinceEpoch()
                            - QDateTime::currentSecsSinceEpoch();
        for (const auto &[name, format] : stampFormats()) {
            QTest::addRow("%s, a clean, a day ahead", name) << format << QStringLiteral("clean") << qint64(86400) << false;
            QTest::addRow("%s, a clean, 20 s ahead", name) << format << QStringLiteral("clean") << qint64(20) << false;
            QTest::addRow("%s, a clean, in 2099", name) << format << QStringLiteral("clean") << in2099 << false;
            QTest::addRow("%s, a clean, written after its check", name)
                << format << QStringLiteral("clean") << qint64(86400) << true;
            QTest::addRow("%s, a moved folder's original", name) << format << QStringLiteral("original") << qint64(86400) << false;
            QTest::addRow("%s, a moved folder's original, written after its check", name)
                << format << QStringLiteral("original") << qint64(86400) << true;
            QTest::addRow("%s, an entry of the copy", name) << format << QStringLiteral("copy") << qint64(86400) << false;
        }
    }

    void aStampAheadOfTheClockHoldsNoRemoval()
    {
        QFETCH(TinyDisk::Format, format);
        QFETCH(QString, removal);
        QFETCH(qint64, aheadSeconds);
        QFETCH(bool, written);
        TestEnv env;
        const QString disk = env.inHome(QStringLiteral("disk"));
        TinyDisk tiny(disk, 16 * 1024 * 1024, format);
        if (const QString why = tiny.make(); !why.isEmpty())
            QSKIP(qPrintable(why));
        FileSystemScope scope(fs::RenameSupport::full);
        const bool original = removal == QLatin1String("original");
        // The original and its copy hold the file alike; a clean or the catch-up takes it alone.
        const QString item = disk + (original ? QStringLiteral("/Big") : QStringLiteral("/entry.bin"));
        const QString file = original ? item + QStringLiteral("/entry.bin") : item;
        const QString twin = disk + QStringLiteral("/copy/entry.bin");
        const timespec ahead{time_t(QDateTime::currentSecsSinceEpoch() + aheadSeconds), 250000000};
        for (const QString &f : original ? QStringList{file, twin} : QStringList{file}) {
            TestEnv::makeFile(f, 4096, 'o');
            const timespec times[2] = {ahead, ahead};
            QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(f).constData(), times, AT_SYMLINK_NOFOLLOW), 0);
        }
        struct stat made;
        QCOMPARE(::lstat(QFile::encodeName(file).constData(), &made), 0);
        const auto identity = fs::identityOf(item);
        QVERIFY(identity);
        // A program that has it open writes to it once it was checked, right before it goes.
        const QByteArray rewritten(4096, 'n');
        const fs::UniqueFd open = fs::openNoFollow(file, O_RDONLY);
        QVERIFY(open.valid());
        if (written) {
            fs::setStagedHookForTesting([&](const QByteArray &) {
                fs::setStagedHookForTesting({});
                QFile f(QStringLiteral("/proc/self/fd/%1").arg(open.get()));
                QVERIFY(f.open(QIODevice::ReadWrite));
                QCOMPARE(f.write(rewritten), rewritten.size());
            });
        }
        QElapsedTimer timer;
        timer.start();
        fs::Removal r;
        if (removal == QLatin1String("clean")) {
            r = fs::FolderRemoval(QFile::encodeName(disk)).remove("entry.bin", identity);
        } else if (original) {
            // Settled once the copy was made: the file, stamped before, is unchanged since.
            r = fs::removeTreeUnchanged(QFile::encodeName(item), identity, fs::changeClockNow(),
                                        QFile::encodeName(disk + QStringLiteral("/copy")), fs::HeldFiles::kept);
        } else {
            const fs::UniqueFd folder = fs::openNoFollow(disk, O_RDONLY | O_DIRECTORY);
            QVERIFY(folder.valid());
            r = fs::removeTreeUnchangedAt(folder.get(), "entry.bin", identity,
                                          qint64(made.st_ctim.tv_sec) * 1000000000 + made.st_ctim.tv_nsec + 1);
        }
        const qint64 took = timer.elapsed();
        QCOMPARE(r.gone, !written);
        QCOMPARE(TestEnv::contentOf(file), written ? rewritten : QByteArray());
        QCOMPARE(r.keptChanged, written);
        // Nothing waited for the stamp: a wait on stamps lasts two seconds at most.
        QVERIFY2(took < 1500, qPrintable(QStringLiteral("took %1 ms").arg(took)));
        if (original)
            QCOMPARE(TestEnv::contentOf(twin), QByteArray(4096, 'o'));
        QCOMPARE(fs::listNames(disk, false).value_or(QStringList()).filter(QStringLiteral(".halvery")), QStringList());
    }

    // A program appending to many files of a folder being cleaned costs the clean one wait
    // on their stamps, not one each: on whole seconds every file it writes stays, kept as
    // changed without a wait of its own. Files written before the clean began, in one
    // second or across two, all go after that one wait.
    void aRemovalWaitsOnceOnStamps_data()
    {
        QTest::addColumn<TinyDisk::Format>("format");
        QTest::addColumn<QString>("writes");
        for (const auto &[name, format] : stampFormats()) {
            QTest::addRow("%s, written to throughout", name) << format << QStringLiteral("throughout");
            QTest::addRow("%s, written before", name) << format << QStringLiteral("before");
            QTest::addRow("%s, written before across two seconds", name) << format << QStringLiteral("across");
        }
    }

    void aRemovalWaitsOnceOnStamps()
    {
        QFETCH(TinyDisk::Format, format);
        QFETCH(QString, writes);
        TestEnv env;
        const QString cache = env.inHome(QStringLiteral("cache"));
        TinyDisk disk(cache, 16 * 1024 * 1024, format);
        if (const QString why = disk.make(); !why.isEmpty())
            QSKIP(qPrintable(why));
        constexpr int kFiles = 10;
        const QString logs = cache + QStringLiteral("/logs"); // beside the file system's lost+found
        TestEnv::makeDir(logs);
        const auto pathOf = [&logs](int i) { return logs + QStringLiteral("/log%1").arg(i); };
        for (int i = 0; i < kFiles; ++i) {
            if (writes == QLatin1String("across") && i == kFiles / 2) {
                const qint64 second = fs::changeClockNow() / 1000000000;
                while (fs::changeClockNow() / 1000000000 == second)
                    QTest::qSleep(10);
            }
            TestEnv::writeRaw(QFile::encodeName(pathOf(i)), QByteArray(4096, 'l'));
        }
        // Appends to every file every 0.1 s, as a program keeping logs there does; a file
        // gone is not made again.
        std::atomic<bool> stop{false};
        std::thread writer;
        if (writes == QLatin1String("throughout")) {
            writer = std::thread([&] {
                while (!stop.load()) {
                    for (int i = 0; i < kFiles; ++i) {
                        const int fd = ::open(QFile::encodeName(pathOf(i)).constData(), O_WRONLY | O_APPEND | O_CLOEXEC);
                        if (fd >= 0) {
                            (void)::write(fd, "entry\n", 6);
                            ::close(fd);
                        }
                    }
                    std::this_thread::sleep_for(std::chrono::milliseconds(100));
                }
            });
            QTest::qSleep(150);
        }
        QElapsedTimer timer;
        timer.start();
        int gone = 0;
        {
            fs::FolderRemoval folder(QFile::encodeName(logs));
            QVERIFY(folder.isOpen());
            for (const fs::ListedEntry &entry : folder.entries(true))
                gone += folder.remove(entry.name, entry.identity).gone ? 1 : 0;
        }
        const qint64 took = timer.elapsed();
        stop.store(true);
        if (writer.joinable())
            writer.join();
        // One wait of two seconds at most, and the removals themselves.
        QVERIFY2(took < 3500, qPrintable(QStringLiteral("took %1 ms").arg(took)));
        if (writes != QLatin1String("throughout")) {
            QCOMPARE(gone, kFiles);
        } else if (format == TinyDisk::Format::ext4NoBirthTimes) {
            QCOMPARE(gone, 0);
            for (int i = 0; i < kFiles; ++i)
                QVERIFY(TestEnv::contentOf(pathOf(i)).startsWith(QByteArray(4096, 'l') + "entry\n"));
        }
        QCOMPARE(fs::listNames(logs, false).value_or(QStringList()).filter(QStringLiteral(".halvery")), QStringList());
    }

    void stampsTellChangedFiles()
    {
        TestEnv env;
        const QString path = env.root() + QStringLiteral("/f");
        TestEnv::makeFile(path, 4096, 'a');
        const auto stampNow = [&path] {
            const fs::UniqueFd fd = fs::openNoFollow(path, O_RDONLY);
            return fs::stampOf(fd.get());
        };
        const auto first = stampNow();
        QVERIFY(first);
        QCOMPARE(first->size, 4096);
        QCOMPARE(stampNow(), first);
        QVERIFY(!fs::stampOf(-1));

        const QString other = env.root() + QStringLiteral("/g");
        TestEnv::makeFile(other, 4096, 'a');
        QVERIFY(::rename(QFile::encodeName(other).constData(), QFile::encodeName(path).constData()) == 0);
        const auto replaced = stampNow();
        QVERIFY(replaced && replaced->inode != first->inode);
        // Just written: another change within the clock's tick could keep the stamp.
        QVERIFY(!fs::stampSettled(*replaced));
    }
};

QTEST_GUILESS_MAIN(TestFileSystem)
#include "tst_filesystem.moc"
