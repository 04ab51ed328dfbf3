// Removals, the settlement of staged leftovers, the Trash's measuring and the writers
// check on folder chains far deeper than a path can name (PATH_MAX) and than a
// recursion per level survives.

#include "FolderChain.h"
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
#include <sys/stat.h>
#include <unistd.h>

using namespace platform;

namespace {

QByteArray raw(const QString &path) { return QFile::encodeName(path); }

constexpr char kFile[] = "f";

// `levels` folders, each inside the one before, below a folder as "cache", each
// holding a small file "f".
folderchain::Shape cacheChain(int levels)
{
    return {.levels = levels, .name = "d", .fileBytes = 11, .first = "cache"};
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
        const folderchain::Made chain = folderchain::make(top, cacheChain(kDeep));
        QVERIFY(chain.ok);
        QCOMPARE(chain.folders, kDeep);
        const QByteArray path = top + "/cache";
        const fs::Removal r = unchanged
            ? fs::removeTreeUnchanged(path, std::nullopt, QDateTime::currentMSecsSinceEpoch() * 1000000 + 1000000000,
                                      {}, fs::HeldFiles::kept)
            : fs::removeTree(path);
        const bool left = ::access(path.constData(), F_OK) == 0;
        folderchain::remove(path);
        QVERIFY(r.gone);
        QVERIFY(!left);
        QVERIFY(!r.keptChanged && !r.keptHeld && !r.keptUnchecked);
        QCOMPARE(r.freedBytes, chain.allocated);
    }

    // The Trash takes a chain whole and measures it whole, as du does.
    void trashMeasure()
    {
        TestEnv env;
        const QByteArray top = raw(env.home());
        const folderchain::Made chain = folderchain::make(top, cacheChain(kDeep));
        QVERIFY(chain.ok);
        QCOMPARE(chain.folders, kDeep);
        const trash::Outcome t = trash::moveToTrash(top + "/cache");
        QVERIFY2(t.ok, qPrintable(t.error));
        QFile sizes(env.dataHome() + QStringLiteral("/Trash/directorysizes"));
        QVERIFY(sizes.open(QIODevice::ReadOnly));
        const QList<QByteArray> fields = sizes.readAll().trimmed().split(' ');
        folderchain::remove(t.trashedRawPath);
        QCOMPARE(fields.size(), 3);
        QCOMPARE(fields.at(0).toLongLong(), chain.allocated + chain.folderAllocated);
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
        QVERIFY(folderchain::make(top, cacheChain(kDeep)).ok);
        const int bottom = folderchain::openLevel(top, cacheChain(kDeep), kDeep);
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
        folderchain::remove(top + "/cache");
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
        QVERIFY(folderchain::make(top, cacheChain(levels)).ok);
        const int bottom = folderchain::openLevel(top, cacheChain(levels), levels);
        QVERIFY(bottom >= 0);
        const int writer = ::openat(bottom, kFile, O_WRONLY | O_APPEND | O_CLOEXEC);
        struct stat st;
        const bool opened = writer >= 0 && ::fstat(writer, &st) == 0;
        ::close(bottom);
        const fs::TreeWriters found = fs::writersInTree(env.home() + QStringLiteral("/cache"));
        ::close(writer);
        folderchain::remove(top + "/cache");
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
    if (qEnvironmentVariableIsEmpty("TMPDIR"))
        qputenv("TMPDIR", QFile::encodeName(folderchain::scratchFolder()));
    QCoreApplication app(argc, argv);
    TestDeepTree test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_deeptree.moc"
