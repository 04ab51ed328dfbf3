#include "TestEnv.h"

#include "platform/FileSystem.h"
#include "platform/Removal.h"

#include <QCoreApplication>
#include <QFile>
#include <QtTest>

#include <optional>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace platform;

namespace {

// Set by main(): the process has a mount namespace of its own, in which the test may
// mount what it likes; every mount vanishes with the process.
bool g_privateMounts = false;

QByteArray raw(const QString &path) { return QFile::encodeName(path); }

// The id of the mount `path` lies on, when the kernel tells it (statx STATX_MNT_ID). A
// bind mount of a folder of the same file system keeps its device number: only this
// id tells it apart from the folder around it.
std::optional<quint64> mountIdOf(const QString &path)
{
#ifdef STATX_MNT_ID
    struct statx sx{};
    if (::statx(AT_FDCWD, raw(path).constData(), AT_SYMLINK_NOFOLLOW, STATX_MNT_ID, &sx) == 0
        && (sx.stx_mask & STATX_MNT_ID))
        return sx.stx_mnt_id;
#else
    Q_UNUSED(path);
#endif
    return std::nullopt;
}

} // namespace

// Removal with real file systems mounted inside what it removes (a tmpfs, and a bind
// mount of a folder of the same file system): it never crosses into them.
class TestMounts : public QObject
{
    Q_OBJECT
private slots:
    void init()
    {
        if (!g_privateMounts)
            QSKIP("Mounting needs root and a mount namespace of the test's own (unshare)");
    }

    void removalLeavesMountedFileSystems_data()
    {
        QTest::addColumn<QString>("kind");  // "tmpfs" or "bind"
        QTest::addColumn<QString>("mountAt"); // below ~/.npm
        QTest::addColumn<QString>("removed"); // below ~/.npm
        QTest::newRow("tmpfs as the item") << "tmpfs" << "ramdisk" << "ramdisk";
        QTest::newRow("tmpfs inside the item") << "tmpfs" << "pkg/ramdisk" << "pkg";
        QTest::newRow("bind mount as the item") << "bind" << "bound" << "bound";
        QTest::newRow("bind mount inside the item") << "bind" << "pkg/deep/bound" << "pkg";
        QTest::newRow("tmpfs inside the whole folder") << "tmpfs" << "pkg/ramdisk" << "";
    }
    void removalLeavesMountedFileSystems()
    {
        QFETCH(QString, kind);
        QFETCH(QString, mountAt);
        QFETCH(QString, removed);
        TestEnv env;
        const QString cache = env.inHome(QStringLiteral(".npm"));
        const QString mountPoint = cache + QLatin1Char('/') + mountAt;
        const QString elsewhere = env.inHome(QStringLiteral("Documents"));
        TestEnv::makeFile(cache + QStringLiteral("/pkg/index.js"), 100);
        TestEnv::makeDir(mountPoint);
        if (kind == QLatin1String("tmpfs")) {
            QVERIFY2(::mount("none", raw(mountPoint).constData(), "tmpfs", 0, "size=1m") == 0, strerror(errno));
        } else {
            if (!mountIdOf(cache))
                QSKIP("The kernel does not tell mount ids (statx STATX_MNT_ID)");
            TestEnv::makeDir(elsewhere);
            QVERIFY2(::mount(raw(elsewhere).constData(), raw(mountPoint).constData(), nullptr, MS_BIND, nullptr) == 0,
                     strerror(errno));
        }
        const QString kept = mountPoint + QStringLiteral("/kept.txt");
        TestEnv::makeFile(kept, 10, 'k');
        const auto inside = TestEnv::snapshot(mountPoint);

        const QString target = removed.isEmpty() ? cache : cache + QLatin1Char('/') + removed;
        const fs::Removal removal = fs::removeTree(target);
        const auto after = TestEnv::snapshot(mountPoint);
        // Without mount ids (tmpfs rows only), the tmpfs's own device tells it is still there.
        const auto pointMount = mountIdOf(mountPoint);
        const bool stillMounted = pointMount ? pointMount != mountIdOf(cache)
                                             : fs::deviceOf(mountPoint) != fs::deviceOf(cache);
        ::umount2(raw(mountPoint).constData(), MNT_DETACH);

        QVERIFY(!removal.gone);
        QCOMPARE(after, inside);
        QVERIFY(stillMounted);
        // Beside the mount, the rest went.
        if (removed != mountAt)
            QVERIFY(!fs::existsNoFollow(cache + QStringLiteral("/pkg/index.js")));
    }
};

int main(int argc, char **argv)
{
    // Before any thread starts, so that every thread of the test sees the mounts.
    g_privateMounts = ::geteuid() == 0 && ::unshare(CLONE_NEWNS) == 0
                   && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    QCoreApplication app(argc, argv);
    TestMounts test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_mounts.moc"
