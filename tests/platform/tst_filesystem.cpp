#include "TestEnv.h"

#include "platform/FileSystem.h"

#include <QFile>
#include <QFileInfo>
#include <QtTest>

#include <fcntl.h>
#include <sys/stat.h>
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
    void removeFolderIfSameChecksThePathAndTheFolder_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("removed");
        QTest::newRow("unchanged") << "none" << true;
        QTest::newRow("another folder in its place") << "replaced" << false;
        QTest::newRow("a link in its place") << "link" << false;
        QTest::newRow("a link on the way") << "parent link" << false;
        QTest::newRow("gone") << "gone" << false;
    }
    void removeFolderIfSameChecksThePathAndTheFolder()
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

        const fs::Removal removal = fs::removeFolderIfSame(path, *identity);
        QCOMPARE(removal.gone, removed);
        QCOMPARE(removal.anyRemoved, removed);
        QCOMPARE(fs::existsNoFollow(folder), !removed && change != "gone");
        QVERIFY(QFile::exists(other));
        if (change == "replaced")
            QVERIFY(QFile::exists(folder + QStringLiteral("/new.js")));
        if (change == "parent link")
            QVERIFY(QFile::exists(folder + QStringLiteral("/a/b.js")));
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
