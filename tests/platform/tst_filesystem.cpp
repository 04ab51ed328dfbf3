#include "LinkSwap.h"
#include "TestEnv.h"

#include "platform/FileCopy.h"
#include "platform/FileSystem.h"

#include <QFile>
#include <QFileInfo>
#include <QtTest>

#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace platform;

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
                const int fd = ::rename(to.constData(), (to + ".moved").constData()) == 0
                                 ? ::open(to.constData(), O_WRONLY | O_CREAT | O_EXCL, 0600)
                                 : -1;
                swapped = fd >= 0 && ::write(fd, "newcomer", 8) == 8;
                if (fd >= 0)
                    ::close(fd);
            });
            const fs::CopyOutcome outcome = fs::copyRegularFile(from, to);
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
        const auto listed = fs::listEntries(QFile::encodeName(folder), true);
        QVERIFY(listed);
        QMap<QByteArray, fs::Identity> byName;
        for (const fs::ListedEntry &e : *listed)
            byName.insert(e.name, e.identity);
        QCOMPARE(byName.keys(), (QList<QByteArray>{"a.bin", "sub"}));
        QCOMPARE(std::optional(byName.value("a.bin")), fs::identityOf(folder + QStringLiteral("/a.bin")));
        QCOMPARE(fs::listEntries(QFile::encodeName(folder), false)->size(), 3);

        QVERIFY(TestEnv::makeSymlink(folder, env.inHome(QStringLiteral("alias"))));
        QVERIFY(!fs::listEntries(QFile::encodeName(env.inHome(QStringLiteral("alias"))), true));
        QVERIFY(!fs::listEntries(QFile::encodeName(env.inHome(QStringLiteral("alias/sub"))), true));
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

    // A write that keeps the size, or a new file under the name, gives another stamp.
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
