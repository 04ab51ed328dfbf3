#include "FolderChain.h"
#include "TestEnv.h"

#include "platform/DeepPath.h"
#include "platform/FileSystem.h"

#include <QtTest>

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace deep = platform::deep;
namespace fs = platform::fs;

namespace {

QByteArray raw(const QString &path) { return QFile::encodeName(path); }

const QByteArray kName(60, 'n');
constexpr int kLevels = 80; // about 4,900 bytes of path below the top

// `top` followed by `levels` names.
QByteArray chainPath(const QByteArray &top, int levels)
{
    QByteArray path = top;
    for (int i = 0; i < levels; ++i)
        path += '/' + kName;
    return path;
}

// `levels` folders named kName below `top`, a file "f.txt" holding "level <n>\n" in
// each and "bottom.txt" in the deepest. True when all of it was made.
bool makeChain(const QByteArray &top, int levels)
{
    const folderchain::Shape shape{.levels = levels, .name = kName, .fileName = "f.txt", .numbered = true};
    return folderchain::make(top, shape, {{"bottom.txt", "bottom\n"}}).ok;
}

struct Outcome
{
    int result;
    int error;
    dev_t device;
    ino_t inode;
    bool operator==(const Outcome &) const = default;
};

Outcome statOutcome(int result, const struct stat &st)
{
    return {result, result == 0 ? 0 : errno, result == 0 ? st.st_dev : 0, result == 0 ? st.st_ino : 0};
}

Outcome openOutcome(int fd)
{
    struct stat st{};
    const Outcome out{fd >= 0 ? 0 : -1, fd >= 0 ? 0 : errno, 0, 0};
    if (fd < 0 || ::fstat(fd, &st) != 0)
        return out;
    ::close(fd);
    return {0, 0, st.st_dev, st.st_ino};
}

char *toString(const Outcome &o)
{
    return QTest::toString(QStringLiteral("result %1 errno %2 inode %3").arg(o.result).arg(o.error).arg(qulonglong(o.inode)));
}

} // namespace

// The calls on paths of any length: a short one is the plain call, a long one reaches
// the same entry through its folder, and no link on a long one's way is followed.
class TestDeepPath : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestEnv> env;
    QByteArray top; // where the chains are made

private slots:
    void init()
    {
        env = std::make_unique<TestEnv>();
        top = raw(env->home() + QStringLiteral("/top"));
        TestEnv::makeDir(QFile::decodeName(top));
    }

    void cleanup()
    {
        // Nothing that removes by path reaches the chains' depths.
        folderchain::remove(raw(env->root()));
        env.reset();
    }

    void shortPathsAreThePlainCalls_data()
    {
        QTest::addColumn<QByteArray>("relative");
        QTest::newRow("a file") << QByteArray("d/f");
        QTest::newRow("a link to it") << QByteArray("l");
        QTest::newRow("a file behind a link on the way") << QByteArray("ld/f");
        QTest::newRow("a link to a folder") << QByteArray("ld");
        QTest::newRow("a dangling link") << QByteArray("dangling");
        QTest::newRow("nothing") << QByteArray("d/missing");
        QTest::newRow("below a file") << QByteArray("d/f/x");
    }

    void shortPathsAreThePlainCalls()
    {
        QFETCH(QByteArray, relative);
        TestEnv::makeFile(QFile::decodeName(top) + QStringLiteral("/d/f"), 10);
        QVERIFY(TestEnv::makeSymlink(QFile::decodeName(top) + QStringLiteral("/d/f"), QFile::decodeName(top) + QStringLiteral("/l")));
        QVERIFY(TestEnv::makeSymlink(QFile::decodeName(top) + QStringLiteral("/d"), QFile::decodeName(top) + QStringLiteral("/ld")));
        QVERIFY(TestEnv::makeSymlink(QStringLiteral("nowhere"), QFile::decodeName(top) + QStringLiteral("/dangling")));
        const QByteArray path = top + '/' + relative;

        struct stat a{}, b{};
        const int deepResult = deep::lstat(path, a);
        const Outcome deepStat = statOutcome(deepResult, a);
        const int plainResult = ::lstat(path.constData(), &b);
        QCOMPARE(deepStat, statOutcome(plainResult, b));
        struct statx sx{};
        const int deepStatx = deep::statx(path, STATX_INO, sx);
        QCOMPARE(deepStatx, plainResult);
        if (deepStatx == 0)
            QCOMPARE(ino_t(sx.stx_ino), b.st_ino);
        for (const int flags : {O_RDONLY, O_RDONLY | O_NOFOLLOW, O_PATH | O_NOFOLLOW}) {
            const Outcome deepOpen = openOutcome(deep::open(path, flags | O_CLOEXEC));
            QCOMPARE(deepOpen, openOutcome(::open(path.constData(), flags | O_CLOEXEC)));
        }
        QCOMPARE(deep::kindOf(path), fs::kindOf(path));
        QVERIFY(deep::readLink(path) == fs::readLink(path));

        // What is made lands where the plain call puts it, through a link on the way too.
        const QByteArray made = path + ".made";
        const int madeDeep = deep::mkdir(made, 0700);
        const int madeError = errno;
        struct stat there{};
        QCOMPARE(madeDeep, ::lstat(made.constData(), &there) == 0 && S_ISDIR(there.st_mode) ? 0 : -1);
        if (madeDeep != 0) {
            QCOMPARE(::mkdir(made.constData(), 0700), -1);
            QCOMPARE(madeError, errno);
        }
        const QByteArray linked = path + ".link";
        QCOMPARE(deep::symlink("target", linked) == 0, madeDeep == 0);
        if (madeDeep == 0) {
            QVERIFY(fs::readLink(linked) == std::optional(QByteArray("target")));
            QCOMPARE(deep::rename(linked, made, RENAME_NOREPLACE), -1);
            QCOMPARE(errno, EEXIST);
            QVERIFY(deep::renameNoReplace(linked, path + ".renamed"));
            QCOMPARE(fs::kindOf(path + ".renamed"), fs::Kind::Symlink);
        }
    }

    // Every call reaches a path thousands of bytes long, from its top or through a
    // folder this process holds open.
    void longPathsAreReached_data()
    {
        QTest::addColumn<bool>("throughHeldFolder");
        QTest::newRow("from its top") << false;
        QTest::newRow("through a folder held open") << true;
    }

    void longPathsAreReached()
    {
        QFETCH(bool, throughHeldFolder);
        QVERIFY(makeChain(top, kLevels));
        const int held = ::open(top.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        QVERIFY(held >= 0);
        const auto closeHeld = qScopeGuard([held] { ::close(held); });
        const QByteArray start = throughHeldFolder ? "/proc/self/fd/" + QByteArray::number(held) : top;
        const QByteArray bottom = chainPath(start, kLevels);
        QVERIFY(bottom.size() > PATH_MAX);
        struct stat st{};
        QCOMPARE(::lstat((bottom + "/f.txt").constData(), &st), -1);
        QCOMPARE(errno, ENAMETOOLONG);

        QCOMPARE(deep::lstat(bottom + "/f.txt", st), 0);
        QVERIFY(S_ISREG(st.st_mode));
        QCOMPARE(qint64(st.st_size), qint64(qstrlen("level 80\n")));
        struct statx sx{};
        QCOMPARE(deep::statx(bottom + "/f.txt", STATX_SIZE, sx), 0);
        QCOMPARE(qint64(sx.stx_size), qint64(st.st_size));

        QCOMPARE(deep::mkdir(bottom + "/new", 0700), 0);
        QCOMPARE(deep::kindOf(bottom + "/new"), fs::Kind::Directory);
        const int file = deep::open(bottom + "/new/file", O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        QVERIFY(file >= 0);
        QCOMPARE(::write(file, "x", 1), ssize_t(1));
        ::close(file);
        QCOMPARE(deep::symlink("some target", bottom + "/link"), 0);
        QVERIFY(deep::readLink(bottom + "/link") == std::optional(QByteArray("some target")));
        QCOMPARE(deep::kindOf(bottom + "/link"), fs::Kind::Symlink);
        QCOMPARE(deep::rename(bottom + "/new/file", bottom + "/link", RENAME_NOREPLACE), -1);
        QCOMPARE(errno, EEXIST);
        QVERIFY(deep::renameNoReplace(bottom + "/new/file", bottom + "/moved"));
        QCOMPARE(deep::rename(bottom + "/moved", bottom + "/link", RENAME_EXCHANGE), 0);
        QCOMPARE(deep::kindOf(bottom + "/moved"), fs::Kind::Symlink);

        // All of it is where the path says, as the chain's own folders show it.
        const auto seen = folderchain::snapshot(top);
        const QByteArray below = chainPath({}, kLevels).mid(1);
        QCOMPARE(seen.value(below + "/new/"), QByteArray("700"));
        QCOMPARE(seen.value(below + "/link"), QByteArray("600 x"));
        QCOMPARE(seen.value(below + "/moved"), QByteArray("-> some target"));
        QVERIFY(!seen.contains(below + "/new/file"));
    }

    // A link in any component of a long path but the last is not followed, wherever it
    // stands: nothing is read or made where it leads. A short path follows it, as the
    // plain call does.
    void aLinkOnTheWayOfALongPathIsRefused_data()
    {
        QTest::addColumn<int>("level");
        QTest::newRow("in the first piece of the path") << 5;
        QTest::newRow("in a later piece") << 75;
    }

    void aLinkOnTheWayOfALongPathIsRefused()
    {
        QFETCH(int, level);
        QVERIFY(makeChain(top, kLevels));
        // What the link leads to holds the rest of the chain, so that following it would work.
        const QByteArray elsewhere = raw(env->root() + QStringLiteral("/elsewhere"));
        TestEnv::makeDir(QFile::decodeName(elsewhere));
        QVERIFY(makeChain(elsewhere, kLevels - level));
        const int above = folderchain::openLevel(top, {.name = kName}, level - 1);
        QVERIFY(above >= 0);
        QCOMPARE(::renameat(above, kName.constData(), above, "aside"), 0);
        QCOMPARE(::symlinkat(elsewhere.constData(), above, kName.constData()), 0);
        ::close(above);
        const auto before = folderchain::snapshot(elsewhere);

        const QByteArray bottom = chainPath(top, kLevels);
        struct stat st{};
        QCOMPARE(deep::lstat(bottom + "/f.txt", st), -1);
        QVERIFY2(errno == ELOOP || errno == ENOTDIR, qPrintable(QString::number(errno)));
        QCOMPARE(deep::open(bottom + "/f.txt", O_RDONLY | O_CLOEXEC), -1);
        QCOMPARE(deep::mkdir(bottom + "/new", 0700), -1);
        QCOMPARE(deep::symlink("x", bottom + "/link"), -1);
        QCOMPARE(deep::kindOf(bottom + "/f.txt"), fs::Kind::Missing);
        QVERIFY(!deep::renameNoReplace(bottom + "/f.txt", top + "/taken"));
        QVERIFY(!fs::existsNoFollow(top + "/taken"));
        QVERIFY(folderchain::snapshot(elsewhere) == before);

        // A short path through the same link is the plain call, which follows it.
        const QByteArray shortPath = chainPath(top, level + 1) + "/f.txt";
        if (shortPath.size() < PATH_MAX)
            QCOMPARE(deep::lstat(shortPath, st), 0);
    }

    // Below an open folder no link on the way is followed at any length, a short path's
    // included: a folder of the tree swapped for a link leads nowhere.
    void belowAnOpenFolderNoLinkIsFollowed_data()
    {
        QTest::addColumn<int>("level");
        QTest::addColumn<int>("depth");
        QTest::newRow("a short path") << 3 << 6;
        QTest::newRow("a long path, in its first piece") << 5 << kLevels;
        QTest::newRow("a long path, in a later piece") << 75 << kLevels;
    }

    void belowAnOpenFolderNoLinkIsFollowed()
    {
        QFETCH(int, level);
        QFETCH(int, depth);
        QVERIFY(makeChain(top, kLevels));
        const QByteArray elsewhere = raw(env->root() + QStringLiteral("/elsewhere"));
        TestEnv::makeDir(QFile::decodeName(elsewhere));
        QVERIFY(makeChain(elsewhere, kLevels - level));
        const fs::UniqueFd topFd(::open(top.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        // The chain's names below `top`, down to a file `depth` levels down.
        const QByteArray relative = chainPath(kName, depth - 1) + "/f.txt";
        QCOMPARE(relative.size() < PATH_MAX, depth < 20);
        QByteArray name;
        QVERIFY(deep::openHolderBelow(topFd.get(), relative, name).valid());
        QCOMPARE(name, QByteArray("f.txt"));

        const int above = folderchain::openLevel(top, {.name = kName}, level - 1);
        QVERIFY(above >= 0);
        QCOMPARE(::renameat(above, kName.constData(), above, "aside"), 0);
        QCOMPARE(::symlinkat(elsewhere.constData(), above, kName.constData()), 0);
        ::close(above);
        QCOMPARE(deep::openBelow(topFd.get(), relative, O_RDONLY), -1);
        QCOMPARE(errno, ELOOP);
        QVERIFY(!deep::openHolderBelow(topFd.get(), relative, name).valid());
    }

    // The home folder may itself be reached through a link of the user's own.
    void aLongPathBelowAHomeThatIsALink()
    {
        const QString real = env->root() + QStringLiteral("/real-home");
        TestEnv::makeDir(real);
        const QString linkedHome = env->root() + QStringLiteral("/linked-home");
        QVERIFY(TestEnv::makeSymlink(real, linkedHome));
        const QByteArray oldHome = qgetenv("HOME");
        qputenv("HOME", raw(linkedHome));
        const auto restore = qScopeGuard([&oldHome] { qputenv("HOME", oldHome); });
        QVERIFY(makeChain(raw(real), kLevels));

        struct stat st{};
        QCOMPARE(deep::lstat(chainPath(raw(linkedHome), kLevels) + "/f.txt", st), 0);
        QVERIFY(S_ISREG(st.st_mode));
    }
};

QTEST_GUILESS_MAIN(TestDeepPath)
#include "tst_deeppath.moc"
