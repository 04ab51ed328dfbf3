#include "FolderChain.h"
#include "TestEnv.h"

#include "core/FileWalker.h"
#include "platform/FileSystem.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QtTest>
#include <QDir>
#include <QFile>
#include <fcntl.h>
#include <mutex>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>
#include <set>
#include <unistd.h>

class TestWalker : public QObject
{
    Q_OBJECT
private:
    // A small tree with hidden entries, a nested folder, and links out of the tree.
    static void makeTree(const TestEnv &env)
    {
        TestEnv::makeFile(env.inHome(QStringLiteral("tree/a.bin")), 10'000);
        TestEnv::makeFile(env.inHome(QStringLiteral("tree/.hidden/b.bin")), 20'000);
        TestEnv::makeFile(env.inHome(QStringLiteral("tree/sub/deeper/c.bin")), 30'000);
        TestEnv::makeFile(env.inHome(QStringLiteral("outside/huge.bin")), 500'000);
        QVERIFY(TestEnv::makeSymlink(env.inHome(QStringLiteral("outside")), env.inHome(QStringLiteral("tree/sub/link"))));
        QVERIFY(TestEnv::makeSymlink(env.inHome(QStringLiteral("outside/huge.bin")),
                                     env.inHome(QStringLiteral("tree/filelink"))));
    }

    // What find reports for the same tree: 512-byte blocks of every regular file,
    // links never followed.
    static qint64 findBytes(const QString &path)
    {
        QProcess find;
        find.start(QStringLiteral("find"), {path, QStringLiteral("-type"), QStringLiteral("f"), QStringLiteral("-printf"),
                                            QStringLiteral("%b\\n")});
        find.waitForFinished();
        qint64 blocks = 0;
        for (const QByteArray &line : find.readAllStandardOutput().split('\n'))
            blocks += line.trimmed().toLongLong();
        return blocks * 512;
    }

private slots:
    void sizesAgreeWithDuAndNeverFollowLinks()
    {
        TestEnv env;
        makeTree(env);
        const QString tree = env.inHome(QStringLiteral("tree"));
        const qint64 parallel = walker::allocatedSize(tree);
        QCOMPARE(walker::allocatedSize(tree, 1), parallel);
        QCOMPARE(parallel, findBytes(tree));
        QVERIFY(parallel < 500'000); // the links' targets are not counted
        QCOMPARE(walker::allocatedSize(env.inHome(QStringLiteral("tree/filelink"))), 0);
        QCOMPARE(walker::allocatedSize(env.inHome(QStringLiteral("nothing"))), 0);
    }

    // A file with several names counts once in a size, however many of its names lie
    // below the folder and however many threads walk it; measurements that share one
    // record of linked files count it once between them.
    void aFileWithSeveralNamesCountsOnce_data()
    {
        QTest::addColumn<int>("threads");
        QTest::newRow("one thread") << 1;
        QTest::newRow("several threads") << 4;
    }
    void aFileWithSeveralNamesCountsOnce()
    {
        QFETCH(int, threads);
        TestEnv env;
        const QString tree = env.inHome(QStringLiteral("tree"));
        TestEnv::makeFile(tree + QStringLiteral("/a/one.bin"), 40'000);
        TestEnv::makeFile(tree + QStringLiteral("/b/other.bin"), 10'000);
        for (const char *name : {"/b/one-again.bin", "/c/d/one-more.bin"}) {
            TestEnv::makeDir(QFileInfo(tree + QLatin1String(name)).path());
            QCOMPARE(::link(QFile::encodeName(tree + QStringLiteral("/a/one.bin")).constData(),
                            QFile::encodeName(tree + QLatin1String(name)).constData()),
                     0);
        }
        const qint64 one = walker::allocatedSize(tree + QStringLiteral("/a/one.bin"));
        const qint64 other = walker::allocatedSize(tree + QStringLiteral("/b/other.bin"));
        QVERIFY(one > 0 && other > 0);
        QCOMPARE(walker::allocatedSize(tree, threads), one + other);
        QCOMPARE(walker::allocatedSize(tree + QStringLiteral("/c"), threads), one); // each measurement on its own

        walker::LinkedFiles shared;
        QCOMPARE(walker::allocatedSize(tree + QStringLiteral("/a"), threads, {}, &shared), one);
        QCOMPARE(walker::allocatedSize(tree + QStringLiteral("/b"), threads, {}, &shared), other);
        QCOMPARE(walker::allocatedSize(tree + QStringLiteral("/c/d/one-more.bin"), threads, {}, &shared), 0);
    }

    void optionsShapeTheWalk_data()
    {
        QTest::addColumn<bool>("skipHidden");
        QTest::addColumn<int>("maxDepth");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("everything") << false << -1
                                    << QStringList{".hidden", ".hidden/b.bin", "a.bin", "filelink", "sub", "sub/deeper",
                                                   "sub/deeper/c.bin", "sub/link"};
        QTest::newRow("no hidden") << true << -1
                                   << QStringList{"a.bin", "filelink", "sub", "sub/deeper", "sub/deeper/c.bin", "sub/link"};
        QTest::newRow("depth 1") << false << 1 << QStringList{".hidden", "a.bin", "filelink", "sub"};
        QTest::newRow("depth 2") << true << 2 << QStringList{"a.bin", "filelink", "sub", "sub/deeper", "sub/link"};
    }
    void optionsShapeTheWalk()
    {
        QFETCH(bool, skipHidden);
        QFETCH(int, maxDepth);
        QFETCH(QStringList, expected);
        TestEnv env;
        makeTree(env);
        const QString tree = env.inHome(QStringLiteral("tree"));
        for (int threads : {1, 4}) {
            std::mutex m;
            QStringList seen;
            walker::Options o;
            o.skipHidden = skipHidden;
            o.maxDepth = maxDepth;
            o.threads = threads;
            walker::walk(tree, o, [&](const walker::Entry &e) {
                std::lock_guard lock(m);
                seen << e.path().mid(tree.size() + 1);
                return walker::Visit::Continue;
            });
            seen.sort();
            QCOMPARE(seen, expected);
        }
    }

    void skipChildrenAndCancel()
    {
        TestEnv env;
        makeTree(env);
        std::mutex m;
        QStringList seen;
        walker::walk(env.inHome(QStringLiteral("tree")), {}, [&](const walker::Entry &e) {
            std::lock_guard lock(m);
            seen << QString::fromUtf8(e.name.data(), qsizetype(e.name.size()));
            return e.name == "sub" ? walker::Visit::SkipChildren : walker::Visit::Continue;
        });
        QVERIFY(seen.contains(QStringLiteral("sub")));
        QVERIFY(!seen.contains(QStringLiteral("deeper")));

        std::atomic<bool> cancel{true};
        walker::Options o;
        o.cancel = &cancel;
        int calls = 0;
        o.threads = 1;
        walker::walk(env.inHome(QStringLiteral("tree")), o, [&](const walker::Entry &) {
            ++calls;
            return walker::Visit::Continue;
        });
        QCOMPARE(calls, 0);
    }

    void rawNamesAndUnreadableFolders()
    {
        TestEnv env;
        const QByteArray root = QFile::encodeName(env.inHome(QStringLiteral("raw")));
        QCOMPARE(::mkdir(root.constData(), 0755), 0);
        QCOMPARE(::mkdir((root + "/d\xe9j\xe0").constData(), 0755), 0);
        const int fd = ::open((root + "/d\xe9j\xe0/\xff.bin").constData(), O_WRONLY | O_CREAT, 0644);
        QVERIFY(fd >= 0);
        ::close(fd);
        std::set<std::string> seen;
        walker::Options one;
        one.threads = 1;
        walker::walk(env.inHome(QStringLiteral("raw")), one, [&seen](const walker::Entry &e) {
            seen.insert(e.rawPath());
            return walker::Visit::Continue;
        });
        const std::set<std::string> expected = {root.toStdString() + "/d\xe9j\xe0",
                                                root.toStdString() + "/d\xe9j\xe0/\xff.bin"};
        QCOMPARE(seen == expected, true);

        // No descriptor left to open a folder with: said, not passed over in silence.
        std::vector<std::string> unreadable;
        one.onUnreadable = [&unreadable](std::string_view dir, std::string_view name, int error) {
            if (error == EMFILE)
                unreadable.emplace_back(std::string(dir) + "|" + std::string(name));
        };
        struct rlimit before;
        QCOMPARE(::getrlimit(RLIMIT_NOFILE, &before), 0);
        int highest = 0;
        for (const QString &n : QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries))
            highest = std::max(highest, n.toInt());
        struct rlimit tight = before;
        tight.rlim_cur = rlim_t(highest + 1);
        QCOMPARE(::setrlimit(RLIMIT_NOFILE, &tight), 0);
        // Fill every free descriptor below the limit, so the walk cannot open one.
        std::vector<int> held;
        for (int f; (f = ::open("/dev/null", O_RDONLY)) >= 0;)
            held.push_back(f);
        walker::walk(env.inHome(QStringLiteral("raw")), one, [](const walker::Entry &) { return walker::Visit::Continue; });
        for (int f : held)
            ::close(f);
        QCOMPARE(::setrlimit(RLIMIT_NOFILE, &before), 0);
        QCOMPARE(unreadable, std::vector<std::string>{root.toStdString() + "|"});
    }

    // Trees deeper than any path the system takes (and than a walk by recursion could
    // go) are measured and walked whole, on one thread and on several.
    void deepTreesAreWalkedWhole_data()
    {
        QTest::addColumn<int>("levels");
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<bool>("side");
        QTest::newRow("past the path limit") << 3'000 << QByteArray("d") << false;
        QTest::newRow("deeper than a stack of calls") << 20'000 << QByteArray("d") << false;
        QTest::newRow("long names") << 60 << QByteArray(200, 'n') << false;
        // Folders waiting beside every level hold the open folders above them: more
        // than a walk keeps, so the deepest are opened by long paths below them.
        QTest::newRow("a folder beside every level") << 10'500 << QByteArray("d") << true;
    }
    void deepTreesAreWalkedWhole()
    {
        QFETCH(int, levels);
        QFETCH(QByteArray, name);
        QFETCH(bool, side);
        QTemporaryDir scratch(folderchain::scratchFolder() + QStringLiteral("/walker-XXXXXX"));
        QVERIFY(scratch.isValid());
        const QByteArray root = QFile::encodeName(scratch.path());
        const auto made = folderchain::make(root, {levels, name, 1, side});
        const auto removeChain = qScopeGuard([&] { QVERIFY(folderchain::remove(root + '/' + name)); });
        QVERIFY(made.ok);
        const QByteArray top = root + '/' + name;
        for (int threads : {1, 8}) {
            QCOMPARE(walker::allocatedSize(top, threads, {}), made.allocated);
            std::mutex m;
            int folders = 0, files = 0, deepest = 0;
            size_t longest = 0;
            qint64 allocated = 0;
            std::vector<std::string> unreadable;
            walker::Options o;
            o.threads = threads;
            o.onUnreadable = [&](std::string_view dir, std::string_view entry, int) {
                std::lock_guard lock(m);
                unreadable.push_back(std::string(dir) + "|" + std::string(entry));
            };
            walker::walk(root, o, [&](const walker::Entry &e) {
                // The folder the entry is in is open as the visit lasts.
                struct stat st;
                const bool there = ::fstatat(e.folder, std::string(e.name).c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0
                                && st.st_ino == e.inode;
                std::lock_guard lock(m);
                (e.kind == walker::Kind::Directory ? folders : files) += there ? 1 : 0;
                allocated += e.allocated;
                deepest = std::max(deepest, e.depth);
                longest = std::max(longest, e.rawPath().size());
                return walker::Visit::Continue;
            });
            QCOMPARE(unreadable, std::vector<std::string>{});
            QCOMPARE(folders, made.folders);
            QCOMPARE(files, made.files);
            QCOMPARE(allocated, made.allocated);
            // The file in the deepest folder, or in the folder beside it.
            const int below = side ? 2 : 1;
            QCOMPARE(deepest, levels + below);
            QCOMPARE(longest, size_t(root.size() + levels * (name.size() + 1) + 2 * below));
        }
    }

    // A folder put in place of a link after its folder was listed leads nowhere, even
    // where the link lies higher up than the folder being opened.
    void aFolderSwappedForALinkLeadsNowhere()
    {
        TestEnv env;
        TestEnv::makeFile(env.inHome(QStringLiteral("tree/a/b/c/inside.bin")), 1'000);
        TestEnv::makeFile(env.inHome(QStringLiteral("outside/b/c/secret.bin")), 1'000);
        QStringList seen;
        walker::Options one;
        one.threads = 1;
        walker::walk(env.inHome(QStringLiteral("tree")), one, [&](const walker::Entry &e) {
            seen << QString::fromUtf8(e.name.data(), qsizetype(e.name.size()));
            if (e.name == "c")
                [&] {
                    QVERIFY(TestEnv::swapForLink(env.inHome(QStringLiteral("tree/a")), env.inHome(QStringLiteral("aside")),
                                                 env.inHome(QStringLiteral("outside"))));
                }();
            return walker::Visit::Continue;
        });
        QCOMPARE(seen, (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}));
    }

    // A folder listed, then swapped for a link, a file or another folder before the walk
    // reads it (a program rewriting its folders), is a change, not a folder that cannot
    // be read: it is told as one, nothing where it leads is read, and the walk goes on.
    void aFolderReplacedAfterItsListingIsAChange_data()
    {
        QTest::addColumn<QString>("by");
        QTest::newRow("a link") << "link";
        QTest::newRow("a file") << "file";
        QTest::newRow("another folder") << "folder";
    }
    void aFolderReplacedAfterItsListingIsAChange()
    {
        QFETCH(QString, by);
        TestEnv env;
        const QString tree = env.inHome(QStringLiteral("tree"));
        TestEnv::makeFile(tree + QStringLiteral("/a/inside.bin"), 100);
        TestEnv::makeFile(tree + QStringLiteral("/b/beside.bin"), 100);
        TestEnv::makeFile(env.inHome(QStringLiteral("outside/secret.bin")), 100);
        QStringList seen, replaced;
        std::vector<int> unreadable;
        walker::Options one;
        one.threads = 1;
        one.onUnreadable = [&](std::string_view, std::string_view, int error) { unreadable.push_back(error); };
        one.onReplaced = [&](std::string_view folder) {
            replaced << QFile::decodeName(QByteArray(folder.data(), qsizetype(folder.size())));
        };
        walker::walk(tree, one, [&](const walker::Entry &e) {
            seen << QString::fromUtf8(e.name.data(), qsizetype(e.name.size()));
            if (e.name != "a")
                return walker::Visit::Continue;
            const QString a = tree + QStringLiteral("/a");
            [&] {
                QVERIFY(QFile::rename(a, env.inHome(QStringLiteral("aside"))));
                if (by == QLatin1String("link"))
                    QVERIFY(TestEnv::makeSymlink(env.inHome(QStringLiteral("outside")), a));
                else if (by == QLatin1String("file"))
                    TestEnv::makeFile(a, 10);
                else
                    TestEnv::makeFile(a + QStringLiteral("/new.bin"), 10);
            }();
            return walker::Visit::Continue;
        });
        seen.sort();
        QCOMPARE(seen, (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("beside.bin")}));
        QCOMPARE(unreadable, std::vector<int>());
        QCOMPARE(replaced, QStringList{tree + QStringLiteral("/a")});
    }

    // A second tree walked in step: each folder's counterpart there is handed over open,
    // reached by the same names, at any depth and on any number of threads; one that is
    // missing, or lies past a link, is not, and the walk says why.
    void aMirrorIsWalkedInStep_data()
    {
        QTest::addColumn<int>("threads");
        QTest::addColumn<int>("levels");
        QTest::newRow("one thread") << 1 << 3;
        QTest::newRow("several threads") << 8 << 3;
        QTest::newRow("past the path limit") << 8 << 3'000;
    }
    void aMirrorIsWalkedInStep()
    {
        QFETCH(int, threads);
        QFETCH(int, levels);
        QTemporaryDir scratch(folderchain::scratchFolder() + QStringLiteral("/mirror-XXXXXX"));
        QVERIFY(scratch.isValid());
        const QByteArray root = QFile::encodeName(scratch.path());
        const QByteArray a = root + "/a", b = root + "/b", elsewhere = root + "/elsewhere";
        for (const QByteArray &top : {a, b, elsewhere}) {
            QCOMPARE(::mkdir(top.constData(), 0700), 0);
            QVERIFY(folderchain::make(top, {levels, "d", 1, true}).ok);
        }
        const auto removeAll = qScopeGuard([&] { QVERIFY(folderchain::remove(root)); });
        // In the mirror, the chain's first side folder is a link to a tree that has the
        // same names, and another folder of the tree is not there at all.
        QCOMPARE(::mkdir((a + "/only-here").constData(), 0700), 0);
        QCOMPARE(::close(::open((a + "/only-here/f").constData(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600)), 0);
        QCOMPARE(::renameat(AT_FDCWD, (b + "/d/s").constData(), AT_FDCWD, (b + "/d/s-aside").constData()), 0);
        QCOMPARE(::symlink((elsewhere + "/d/s").constData(), (b + "/d/s").constData()), 0);
        const platform::fs::UniqueFd mirror(::open(b.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));

        std::mutex m;
        int matched = 0, pastLink = 0, missing = 0, other = 0;
        walker::Options o;
        o.threads = threads;
        o.mirror = mirror.get();
        walker::walk(a, o, [&](const walker::Entry &e) {
            struct stat mine, theirs;
            const bool same = e.mirrorFolder >= 0 && ::fstat(e.folder, &mine) == 0
                           && ::fstatat(e.mirrorFolder, std::string(e.name).c_str(), &theirs, AT_SYMLINK_NOFOLLOW) == 0;
            std::lock_guard lock(m);
            if (same)
                ++matched;
            else if (e.mirrorFolder < 0 && (e.mirrorError == ELOOP || e.mirrorError == ENOTDIR) && e.dir.ends_with("/d/s"))
                ++pastLink;
            else if (e.mirrorFolder < 0 && e.mirrorError == ENOENT && e.dir.ends_with("/only-here"))
                ++missing;
            else if (!(e.name == "only-here" && e.mirrorFolder >= 0))
                ++other;
            return walker::Visit::Continue;
        });
        // The side folder's file is the only entry past the link.
        QCOMPARE(pastLink, 1);
        QCOMPARE(missing, 1);
        QCOMPARE(other, 0);
        // Every folder and file of the chain, but the side folder's file; the side folder itself.
        QCOMPARE(matched, 2 * levels + 2 * levels - 1);
    }

    void largeTreeIsCountedOnceInParallel()
    {
        TestEnv env;
        const QString tree = env.inHome(QStringLiteral("wide"));
        qint64 expected = 0;
        for (int d = 0; d < 40; ++d)
            for (int f = 0; f < 25; ++f) {
                const QString p = tree + QStringLiteral("/d%1/e%2/f%3").arg(d).arg(d % 3).arg(f);
                TestEnv::makeFile(p, 100 + f);
                expected += 1;
            }
        std::atomic<qint64> files{0};
        std::set<int> workers;
        std::mutex m;
        walker::Options o;
        o.threads = 4;
        walker::walk(tree, o, [&](const walker::Entry &e) {
            if (e.kind == walker::Kind::File)
                ++files;
            std::lock_guard lock(m);
            workers.insert(e.worker);
            return walker::Visit::Continue;
        });
        QCOMPARE(files.load(), expected);
        QVERIFY(*workers.rbegin() < 4);
    }
};

QTEST_GUILESS_MAIN(TestWalker)
#include "tst_walker.moc"
