// Removals, the settlement of staged leftovers, the Trash's measuring and the writers
// check on folder chains far deeper than a path can name (PATH_MAX) and than a
// recursion per level survives.

#include "TestEnv.h"

#include "platform/FileSystem.h"
#include "platform/Removal.h"
#include "platform/Trash.h"

#include <QDateTime>
#include <QFile>
#include <QStandardPaths>
#include <QtTest>

#include <cerrno>
#include <fcntl.h>
#include <sys/mount.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

using namespace platform;

namespace {

QByteArray raw(const QString &path) { return QFile::encodeName(path); }

constexpr char kFolder[] = "d";
constexpr char kFile[] = "f";

struct Chain
{
    qint64 fileBytes = 0;   // allocated bytes of its files
    qint64 folderBytes = 0; // allocated bytes of its folders
    int levels = 0;
};

qint64 blocksOf(int fd)
{
    struct stat st;
    return ::fstat(fd, &st) == 0 ? qint64(st.st_blocks) * 512 : -1;
}

// Makes `levels` folders, each inside the one before, below `top` as `name`, with a
// small file in each. Made relative to descriptors: no path can name the deep ones.
Chain makeChain(const QByteArray &top, const char *name, int levels)
{
    Chain chain;
    int fd = ::open(top.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const char *folder = name;
    for (int i = 0; i < levels && fd >= 0; ++i) {
        if (::mkdirat(fd, folder, 0700) != 0)
            break;
        const int next = ::openat(fd, folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(fd);
        fd = next;
        folder = kFolder;
        const int file = ::openat(fd, kFile, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        const bool written = file >= 0 && ::write(file, "some bytes\n", 11) == 11;
        chain.fileBytes += written ? blocksOf(file) : 0;
        ::close(file);
        chain.folderBytes += blocksOf(fd);
        chain.levels += written ? 1 : 0;
    }
    if (fd >= 0)
        ::close(fd);
    return chain;
}

// The open bottom folder of the chain `name` of `top`; -1 when it is shorter than
// `levels`.
int openBottom(const QByteArray &top, const char *name, int levels)
{
    int fd = ::open(top.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const char *folder = name;
    for (int i = 0; i < levels && fd >= 0; ++i) {
        const int next = ::openat(fd, folder, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        ::close(fd);
        fd = next;
        folder = kFolder;
    }
    return fd;
}

// Makes the chain "cache" of `levels` below `top`: its open bottom folder, -1 when it
// could not be made whole.
int makeChainBottom(const QByteArray &top, int levels)
{
    return makeChain(top, "cache", levels).levels == levels ? openBottom(top, "cache", levels) : -1;
}

// Removes what is left of a chain (QTemporaryDir cannot, past PATH_MAX): down to its
// bottom, then up, each folder emptied of its file and its next folder.
void removeChain(const QByteArray &top, const char *name)
{
    int fd = ::open(top.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    int depth = 0;
    const char *folder = name;
    for (int next; fd >= 0 && (next = ::openat(fd, folder, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)) >= 0;) {
        ::close(fd);
        fd = next;
        folder = kFolder;
        ++depth;
    }
    for (; fd >= 0 && depth > 0; --depth) {
        ::unlinkat(fd, kFile, 0);
        const int up = ::openat(fd, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(fd);
        fd = up;
        ::unlinkat(fd, depth == 1 ? name : kFolder, AT_REMOVEDIR);
    }
    if (fd >= 0)
        ::close(fd);
}

// Whether `name` exists in the open folder `fd`.
bool existsIn(int fd, const char *name)
{
    struct stat st;
    return ::fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) == 0;
}

// Deeper than a recursion per level survives on an 8 MB stack, and far past PATH_MAX.
constexpr int kDeep = 20000;
// Past PATH_MAX ("d/" a level), still quick to make.
constexpr int kPastPathMax = 2500;

} // namespace

class TestDeepTree : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void removal_data()
    {
        QTest::addColumn<bool>("unchanged");
        QTest::addRow("removeTree") << false;
        QTest::addRow("removeTreeUnchanged") << true;
    }
    // A chain is removed whole, and what it freed is told whole.
    void removal()
    {
        QFETCH(bool, unchanged);
        TestEnv env;
        const QByteArray top = raw(env.home());
        const Chain chain = makeChain(top, "cache", kDeep);
        QCOMPARE(chain.levels, kDeep);
        const QByteArray path = top + "/cache";
        const fs::Removal r = unchanged
            ? fs::removeTreeUnchanged(path, std::nullopt, QDateTime::currentMSecsSinceEpoch() * 1000000 + 1000000000,
                                      {}, fs::HeldFiles::kept)
            : fs::removeTree(path);
        const bool left = ::access(path.constData(), F_OK) == 0;
        removeChain(top, "cache");
        QVERIFY(r.gone);
        QVERIFY(!left);
        QVERIFY(!r.keptChanged && !r.keptHeld && !r.keptUnchecked);
        QCOMPARE(r.freedBytes, chain.fileBytes);
    }

    // The Trash takes a chain whole and measures it whole, as du does.
    void trashMeasure()
    {
        TestEnv env;
        const QByteArray top = raw(env.home());
        const Chain chain = makeChain(top, "cache", kDeep);
        QCOMPARE(chain.levels, kDeep);
        const trash::Outcome t = trash::moveToTrash(top + "/cache");
        QVERIFY2(t.ok, qPrintable(t.error));
        QFile sizes(env.dataHome() + QStringLiteral("/Trash/directorysizes"));
        QVERIFY(sizes.open(QIODevice::ReadOnly));
        const QList<QByteArray> fields = sizes.readAll().trimmed().split(' ');
        const QByteArray trashed = t.trashedRawPath;
        const QByteArray trashedName = trashed.mid(trashed.lastIndexOf('/') + 1);
        removeChain(trashed.left(trashed.lastIndexOf('/')), trashedName.constData());
        QCOMPARE(fields.size(), 3);
        QCOMPARE(fields.at(0).toLongLong(), chain.fileBytes + chain.folderBytes);
    }

    void settlement_data()
    {
        QTest::addColumn<bool>("remove");
        QTest::addRow("removed") << true;
        QTest::addRow("put back") << false;
    }
    // What a removal cut short left staged at the bottom of a chain is settled.
    void settlement()
    {
        QFETCH(bool, remove);
        TestEnv env;
        const QByteArray top = raw(env.home());
        const int bottom = makeChainBottom(top, kDeep);
        QVERIFY(bottom >= 0);
        struct stat bottomSt;
        QVERIFY(::fstat(bottom, &bottomSt) == 0);
        const QByteArray stage = fs::stageFolderName(bottomSt.st_ino);
        QVERIFY(::mkdirat(bottom, stage.constData(), 0700) == 0);
        QVERIFY(::renameat(bottom, kFile, bottom, (stage + "/" + kFile).constData()) == 0);

        const fs::StagedSettlement out = fs::settleStagedRemovals(
            top + "/cache", remove ? fs::StagedFate::removed() : fs::StagedFate::putBackAll(), fs::StagedIn::treeOnly);
        const bool stageLeft = existsIn(bottom, stage.constData());
        const bool fileThere = existsIn(bottom, kFile);
        ::close(bottom);
        removeChain(top, "cache");
        QVERIFY(!stageLeft);
        QCOMPARE(fileThere, !remove);
        QCOMPARE(out.removed.size(), remove ? 1 : 0);
        QCOMPARE(out.putBack.size(), remove ? 0 : 1);
        const QByteArray shown = remove ? out.removed.value(0).path : out.putBack.value(0);
        QVERIFY(shown.endsWith("/d/f"));
        QCOMPARE(shown.count('/'), top.count('/') + kDeep + 1);
    }

    void writers_data()
    {
        QTest::addColumn<int>("levels");
        QTest::addRow("past PATH_MAX") << kPastPathMax;
        QTest::addRow("deep") << kDeep;
    }
    // A file held open for writing at the bottom of a chain is seen, and only it.
    void writers()
    {
        QFETCH(int, levels);
        TestEnv env;
        const QByteArray top = raw(env.home());
        const int bottom = makeChainBottom(top, levels);
        QVERIFY(bottom >= 0);
        const int writer = ::openat(bottom, kFile, O_WRONLY | O_APPEND | O_CLOEXEC);
        struct stat st;
        const bool opened = writer >= 0 && ::fstat(writer, &st) == 0;
        ::close(bottom);
        const fs::TreeWriters found = fs::writersInTree(env.home() + QStringLiteral("/cache"));
        ::close(writer);
        removeChain(top, "cache");
        QVERIFY(opened);
        QVERIFY(!found.unchecked);
        QCOMPARE(found.held, QList<fs::Identity>{(fs::Identity{st.st_dev, st.st_ino})});
    }

    // A folder mounted at one of our staging names is not ours: what it shows stays.
    void settlementSkipsMountAtStageName()
    {
        TestEnv env;
        const QByteArray top = raw(env.home());
        const QByteArray folder = top + "/cache";
        const QByteArray elsewhere = top + "/elsewhere";
        QVERIFY(::mkdir(folder.constData(), 0700) == 0 && ::mkdir(elsewhere.constData(), 0700) == 0);
        TestEnv::writeRaw(elsewhere + "/precious", "only copy\n");
        struct stat folderSt;
        QVERIFY(::stat(folder.constData(), &folderSt) == 0);
        const QByteArray mountPoint = folder + '/' + fs::stageFolderName(folderSt.st_ino);
        QVERIFY(::mkdir(mountPoint.constData(), 0700) == 0);
        if (::mount(elsewhere.constData(), mountPoint.constData(), nullptr, MS_BIND, nullptr) != 0)
            QSKIP("no bind mount here");
        const fs::StagedSettlement out = fs::settleStagedRemovals(folder, fs::StagedFate::removed());
        const bool kept = ::access((elsewhere + "/precious").constData(), F_OK) == 0;
        ::umount2(mountPoint.constData(), MNT_DETACH);
        QVERIFY(kept);
        QVERIFY(out.removed.isEmpty());
    }
};

int main(int argc, char **argv)
{
    // Tens of thousands of folders are made and removed in a second on tmpfs, in
    // minutes on a busy disk: the temporary folders go to memory where it has room.
    struct statfs fs;
    if (qEnvironmentVariableIsEmpty("TMPDIR") && ::statfs("/dev/shm", &fs) == 0 && fs.f_type == TMPFS_MAGIC
        && qint64(fs.f_bavail) * qint64(fs.f_bsize) >= (qint64(1) << 30))
        qputenv("TMPDIR", "/dev/shm");
    QCoreApplication app(argc, argv);
    TestDeepTree test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_deeptree.moc"
