#include "MovesTestSupport.h"

#include "core/CleanupHistoryStore.h"
#include "core/FileWalker.h"
#include "moves/ExternalDestinationStore.h"
#include "moves/ExternalDriveManager.h"
#include "moves/FolderMover.h"
#include "moves/MoveJournal.h"
#include "moves/ScopedURL.h"
#include "moves/SymlinkInventory.h"
#include "platform/VolumeStats.h"

#include <QProcess>
#include <QStandardPaths>
#include <QCoro/QCoroTask>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

struct Command
{
    int exitCode = -1;
    QString errorText;
};

Command runTool(const QString &tool, const QStringList &arguments)
{
    const QString path = QStandardPaths::findExecutable(tool, {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin"),
                                                               QStringLiteral("/usr/bin"), QStringLiteral("/bin")});
    if (path.isEmpty())
        return {-1, tool + QStringLiteral(" is not installed")};
    QProcess p;
    p.start(path, arguments);
    if (!p.waitForFinished(60000))
        return {-1, tool + QStringLiteral(" did not finish")};
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
            QString::fromLocal8Bit(p.readAllStandardError()).trimmed()};
}

// An image of a file system (ext4 unless told) mounted through a loop device for as
// long as the object lives.
class LoopDrive
{
public:
    LoopDrive(const QString &image, QString mountPoint, QString format = QStringLiteral("ext4"))
        : m_image(image), m_mountPoint(std::move(mountPoint)), m_format(std::move(format))
    {
    }
    ~LoopDrive()
    {
        unmount();
        if (!m_placeholderDevice.isEmpty())
            runTool(QStringLiteral("losetup"), {QStringLiteral("-d"), m_placeholderDevice});
    }

    // Empty when it is mounted; otherwise why not.
    QString make()
    {
        QFile f(m_image);
        // XFS wants 300 MiB at least; the image is sparse, so its size costs nothing.
        if (!f.open(QIODevice::WriteOnly) || !f.resize(320 * 1024 * 1024))
            return QStringLiteral("couldn't make the image file");
        f.close();
        const QString mkfs = QStringLiteral("mkfs.") + m_format;
        const Command made = runTool(mkfs, {QStringLiteral("-q"), m_format == QLatin1String("xfs") ? QStringLiteral("-f")
                                                                                                  : QStringLiteral("-F"),
                                            m_image});
        if (made.exitCode != 0)
            return mkfs + QStringLiteral(": ") + made.errorText;
        return mount();
    }

    // Ejected, then plugged in again under another device number, as a USB drive that
    // comes back on another port: another image holds the loop device it had. Empty when
    // it is mounted again; otherwise why not.
    QString plugInElsewhere()
    {
        // The very loop device it had: other tests that run meanwhile take and free
        // loop devices too, so the first free one may be it again.
        struct stat st;
        if (::stat(QFile::encodeName(m_mountPoint).constData(), &st) != 0)
            return QStringLiteral("couldn't tell the drive's device");
        const QString device = QStringLiteral("/dev/loop%1").arg(minor(st.st_dev));
        unmount(false);
        const QString placeholder = m_image + QStringLiteral(".placeholder");
        QFile f(placeholder);
        if (!f.open(QIODevice::WriteOnly) || !f.resize(1024 * 1024))
            return QStringLiteral("couldn't make the placeholder image");
        f.close();
        QProcess losetup;
        losetup.start(QStandardPaths::findExecutable(QStringLiteral("losetup"),
                                                     {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")}),
                      {device, placeholder});
        // Refused when another test took it already: it is not free either way.
        if (losetup.waitForFinished(60000) && losetup.exitCode() == 0)
            m_placeholderDevice = device;
        return mount();
    }

    QString mount()
    {
        QDir().mkpath(m_mountPoint);
        const Command m = runTool(QStringLiteral("mount"), {QStringLiteral("-o"), QStringLiteral("loop"), m_image, m_mountPoint});
        if (m.exitCode != 0)
            return QStringLiteral("mount: ") + m.errorText;
        m_mounted = true;
        return {};
    }

    // Detached at once, even while in use: the drive pulled. `lazy` false: ejected
    // properly, everything written first.
    void unmount(bool lazy = true)
    {
        const QStringList arguments = lazy ? QStringList{QStringLiteral("-l"), m_mountPoint} : QStringList{m_mountPoint};
        if (m_mounted && runTool(QStringLiteral("umount"), arguments).exitCode == 0)
            m_mounted = false;
    }

private:
    QString m_image;
    QString m_mountPoint;
    QString m_format;
    QString m_placeholderDevice;
    bool m_mounted = false;
};

QByteArray attribute(const QString &path, const char *name)
{
    char buf[256];
    const ssize_t n = ::lgetxattr(QFile::encodeName(path).constData(), name, buf, sizeof buf);
    return n < 0 ? QByteArray() : QByteArray(buf, n);
}

mode_t modeOf(const QString &path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 0;
}

} // namespace

// One real second file system: an ext4 image on a loop device, presented to the drive
// manager as a USB drive. Needs root and working loop devices; skips otherwise.
class TestLoopDrive : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestEnv> env;
    std::unique_ptr<FakeDrives> drives;
    std::unique_ptr<LoopDrive> loop;
    QString mountPoint;
    QString source;
    QMap<QString, QByteArray> original;

    // The drive as the manager lists it, and its "Halvery Storage" from a stored bookmark.
    QString destinationFolder() { return destinationFolderOn(mountPoint); }

    QString destinationFolderOn(const QString &at)
    {
        ExternalDriveManager manager;
        [&] { QTRY_VERIFY_WITH_TIMEOUT(!manager.isRefreshing(), 20000); }();
        std::optional<ExternalDrive> drive;
        for (const ExternalDrive &d : manager.supportedDrives()) {
            if (d.mountPoint.toLocalFile() == at)
                drive = d;
        }
        [&] { QVERIFY2(drive, "the drive manager does not list the image as a supported drive"); }();
        if (!drive)
            return {};
        ExternalDestinationStore store;
        const auto bookmark = platform::bookmarks::create(at);
        [&] { QVERIFY(bookmark.data); }();
        store.setBookmarks({{at, bookmark.data.value_or(QByteArray())}});
        const auto scope = store.scope(*drive);
        [&] { QVERIFY(scope); }();
        return scope ? scope->url() : QString();
    }

    // Makes the image `image` of another drive of the same kind, holding its own
    // "Halvery Storage/Projects", left unmounted. Empty when it is made; else why not.
    QString makeOtherDrive(const QString &image)
    {
        LoopDrive other(image, env->root() + QStringLiteral("/media/OTHER"));
        if (const QString why = other.make(); !why.isEmpty())
            return why;
        TestEnv::makeFile(env->root() + QStringLiteral("/media/OTHER/Halvery Storage/Projects/theirs.txt"), 5, 't');
        other.unmount(false);
        return {};
    }

    // An XFS drive, presented as a USB drive at `at`: XFS (like F2FS and HFS+) derives
    // the id statfs reports from the device number. Its "Halvery Storage"; empty when
    // there is none here (then the test is skipped).
    QString xfsDrive(std::unique_ptr<LoopDrive> &xfs, const QString &at)
    {
        xfs = std::make_unique<LoopDrive>(env->root() + QStringLiteral("/xfs.img"), at, QStringLiteral("xfs"));
        if (const QString why = xfs->make(); !why.isEmpty()) {
            qInfo("No loop-mounted XFS here (%s): skipped", qPrintable(why));
            return {};
        }
        drives->mount(at, QStringLiteral("xfs"), QStringLiteral("8:49"));
        const QString folder = destinationFolderOn(at);
        // Where neither the kernel (6.8 and later) nor udev tells a file system's UUID,
        // a drive can only be known by its statfs id.
        if (!platform::volume::fileSystemIdentity(folder).value_or(QString()).contains(QStringLiteral(":uuid:"))) {
            qInfo("This system tells no file system's UUID: skipped");
            return {};
        }
        return folder;
    }

    // Runs the move driver, killed at `stage`.
    void moveKilledAt(const QString &stage, const QString &folder)
    {
        QProcess driver;
        driver.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        driver.start(QStringLiteral(HALVERY_MOVE_DRIVER), {env->settingsFile(), stage, QStringLiteral("move"), source,
                                                           folder, QStringLiteral("1")});
        QVERIFY2(driver.waitForFinished(120000), "the driver did not finish");
        QCOMPARE(driver.exitStatus(), QProcess::CrashExit);
    }

private slots:
    void init()
    {
        if (::geteuid() != 0)
            QSKIP("Mounting an ext4 image needs root: the round trip on a real second file system is skipped");
        env = std::make_unique<TestEnv>();
        CleanupHistoryStore::resetSharedForTesting();
        mountPoint = env->root() + QStringLiteral("/media/USB DRIVE");
        loop = std::make_unique<LoopDrive>(env->root() + QStringLiteral("/drive.img"), mountPoint);
        if (const QString why = loop->make(); !why.isEmpty())
            QSKIP(qPrintable(QStringLiteral("No loop-mounted ext4 here (") + why + QStringLiteral("): skipped")));
        drives = std::make_unique<FakeDrives>(*env);
        drives->mount(mountPoint, QStringLiteral("ext4"), QStringLiteral("8:17")); // a disk on USB

        source = env->inHome(QStringLiteral("Projects"));
        const QByteArray s = QFile::encodeName(source);
        TestEnv::makeFile(source + QStringLiteral("/notes.txt"), 3000, 'n');
        TestEnv::makeFile(source + QStringLiteral("/locked/inside.bin"), 70000, 'i');
        TestEnv::makeDir(source + QStringLiteral("/empty"));
        const int fd = ::open((s + "/caf\xe9.txt").constData(), O_WRONLY | O_CREAT, 0600);
        QVERIFY(fd >= 0);
        QCOMPARE(::write(fd, "latin", 5), ssize_t(5));
        ::close(fd);
        QCOMPARE(::symlink("caf\xe9.txt", (s + "/toLatin").constData()), 0);
        QCOMPARE(::setxattr((s + "/notes.txt").constData(), "user.comment", "kept", 4, 0), 0);
        QFile sparse(source + QStringLiteral("/sparse.img"));
        QVERIFY(sparse.open(QIODevice::WriteOnly));
        QVERIFY(sparse.resize(qint64(1) << 30)); // four times the drive
        QVERIFY(sparse.seek(100 * 1024 * 1024));
        QCOMPARE(sparse.write("middle"), 6);
        sparse.close();
        QCOMPARE(::chmod((s + "/locked").constData(), 0555), 0);
        original = snapshot(source);
    }

    void cleanup()
    {
        loop.reset(); // unmounted before its folder goes
        drives.reset();
        CleanupHistoryStore::resetSharedForTesting();
        env.reset();
    }

    void aFolderGoesToTheDriveAndComesBack()
    {
        const QString folder = destinationFolder();
        QVERIFY(!folder.isEmpty());
        const auto events = moveEvents(FolderMover(), source, folder, true);
        QVERIFY2(events.last().kind == MoveProgress::Kind::done,
                 events.last().error ? qPrintable(events.last().error->errorDescription()) : "");
        const QString moved = folder + QStringLiteral("/Projects");
        QCOMPARE(platform::fs::identityOf(moved)->device, platform::fs::identityOf(mountPoint)->device);
        QCOMPARE(snapshot(moved), original);
        QCOMPARE(attribute(moved + QStringLiteral("/notes.txt"), "user.comment"), QByteArray("kept"));
        QCOMPARE(modeOf(moved + QStringLiteral("/locked")), mode_t(0555));
        QVERIFY(walker::allocatedSize(moved + QStringLiteral("/sparse.img")) < 1024 * 1024);
        QVERIFY(platform::fs::isSymlink(source));

        SymlinkInventory inventory;
        QCoro::waitFor(inventory.refresh());
        QCOMPARE(inventory.records().size(), 1);
        const auto error = QCoro::waitFor(inventory.bringBack(inventory.records().first()));
        QVERIFY2(!error, error ? qPrintable(error->errorDescription()) : "");
        QVERIFY(platform::fs::isRealDirectory(source));
        QCOMPARE(snapshot(source), original);
        QCOMPARE(attribute(source + QStringLiteral("/notes.txt"), "user.comment"), QByteArray("kept"));
        QCOMPARE(modeOf(source + QStringLiteral("/locked")), mode_t(0555));
        QVERIFY(walker::allocatedSize(source + QStringLiteral("/sparse.img")) < 1024 * 1024);
        QCOMPARE(platform::fs::listNames(folder, false), QStringList());
        QVERIFY(MoveJournal::load().isEmpty());
    }

    void aDrivePulledDuringTheMoveCostsNothing()
    {
        const QString folder = destinationFolder();
        QVERIFY(!folder.isEmpty());
        auto ops = std::make_shared<FakeFileOperations>();
        ops->onStage = [this](MoveStage stage) {
            if (stage == MoveStage::copied)
                loop->unmount();
        };
        const auto events = moveEvents(FolderMover(ops), source, folder, true);
        QCOMPARE(events.last().kind, MoveProgress::Kind::failed);
        QCOMPARE(events.last().error->kind(), MoveError::Kind::driveGone);
        QVERIFY(platform::fs::isRealDirectory(source));
        QCOMPARE(snapshot(source), original);
        // The empty mount folder on the internal disk got nothing.
        QCOMPARE(platform::fs::listNames(mountPoint, false), QStringList());
        QCOMPARE(MoveJournal::load().size(), 1);

        // Plugged in again: the next start-up removes the partial copy, and the move works.
        QCOMPARE(loop->mount(), QString());
        FolderMover::recoverInterruptedMoves();
        QVERIFY(MoveJournal::load().isEmpty());
        QCOMPARE(platform::fs::listNames(folder, false), QStringList());
        QCOMPARE(moveEvents(FolderMover(), source, folder, true).last().kind, MoveProgress::Kind::done);
        QCOMPARE(snapshot(folder + QStringLiteral("/Projects")), original);
    }

    // An XFS drive ejected and plugged in again under another device number is still the
    // drive the folder was moved to: the folder comes back from it, and a move killed on
    // it is finished or undone at the next start, which tells nothing more of it.
    void aDrivePluggedInUnderAnotherNumberIsStillTheDrive_data()
    {
        QTest::addColumn<QString>("killedAt"); // empty: the move finished
        QTest::newRow("a folder moved there comes back") << QString();
        QTest::newRow("a move killed once its link stood") << QStringLiteral("linkJournaled");
        QTest::newRow("a move killed while copying") << QStringLiteral("midCopy");
    }

    void aDrivePluggedInUnderAnotherNumberIsStillTheDrive()
    {
        QFETCH(QString, killedAt);
        std::unique_ptr<LoopDrive> xfs;
        const QString at = env->root() + QStringLiteral("/media/XFS DRIVE");
        const QString folder = xfsDrive(xfs, at);
        if (folder.isEmpty())
            QSKIP("no XFS drive whose UUID is told here");
        if (killedAt.isEmpty())
            QCOMPARE(moveEvents(FolderMover(), source, folder, true).last().kind, MoveProgress::Kind::done);
        else
            moveKilledAt(killedAt, folder);
        const auto device = platform::fs::deviceOf(at);
        QCOMPARE(xfs->plugInElsewhere(), QString());
        QVERIFY(platform::fs::deviceOf(at) != device);

        const QString moved = folder + QStringLiteral("/Projects");
        if (!killedAt.isEmpty()) {
            CleanupHistoryStore::resetSharedForTesting(); // as a new start reads it
            FolderMover::recoverInterruptedMoves();
            QVERIFY(MoveJournal::load().isEmpty());
            SymlinkInventory inventory;
            inventory.refreshNow();
            QVERIFY(inventory.unfinished().isEmpty());
            for (const QString &name : platform::fs::listNames(env->home(), false).value_or(QStringList()))
                QVERIFY2(!name.contains(QStringLiteral(".halvery-")), qPrintable(name));
            if (killedAt == QLatin1String("midCopy")) {
                QCOMPARE(snapshot(source), original);
                QCOMPARE(platform::fs::listNames(folder, false), QStringList());
                return;
            }
        }
        QVERIFY(platform::fs::isSymlink(source));
        QCOMPARE(snapshot(moved), original);
        SymlinkInventory inventory;
        QCoro::waitFor(inventory.refresh());
        QCOMPARE(inventory.records().size(), 1);
        const auto outcome = QCoro::waitFor(inventory.bringBackOutcome(inventory.records().first()));
        QVERIFY2(!outcome.error, outcome.error ? qPrintable(outcome.error->errorDescription()) : "");
        QCOMPARE(outcome.copyFate, SymlinkInventory::Outcome::CopyFate::trashed);
        QCOMPARE(snapshot(source), original);
        QCOMPARE(platform::fs::listNames(folder, false), QStringList());
    }

    // Another XFS drive at the same device number has the same statfs id, and items made
    // the same way carry the same numbers: it is still refused.
    void aTwinXfsDriveAtTheSameNumberIsRefused()
    {
        std::unique_ptr<LoopDrive> xfs;
        const QString at = env->root() + QStringLiteral("/media/XFS DRIVE");
        const QString folder = xfsDrive(xfs, at);
        if (folder.isEmpty())
            QSKIP("no XFS drive whose UUID is told here");
        QCOMPARE(moveEvents(FolderMover(), source, folder, true).last().kind, MoveProgress::Kind::done);
        const auto device = platform::fs::deviceOf(at);
        xfs->unmount(false);
        LoopDrive twin(env->root() + QStringLiteral("/twin.img"), at, QStringLiteral("xfs"));
        QCOMPARE(twin.make(), QString());
        if (platform::fs::deviceOf(at) != device)
            QSKIP("the twin did not get the same loop device");
        TestEnv::makeFile(folder + QStringLiteral("/Projects/theirs.txt"), 5, 't');
        const auto onTwin = snapshot(at);

        SymlinkInventory inventory;
        QCoro::waitFor(inventory.refresh());
        const auto error = QCoro::waitFor(inventory.bringBack(inventory.records().first()));
        QVERIFY(error);
        QCOMPARE(int(error->kind()), int(BringBackError::Kind::otherDrive));
        QCOMPARE(snapshot(at), onTwin);
        QVERIFY(platform::fs::isSymlink(source));
    }

    // The drive swapped for another one, with its own "Halvery Storage/Projects", while
    // the copy is on the first: that copy is not forgotten, and the other drive's folder
    // is not touched.
    void aCopyOnASwappedDriveIsRemovedOnceItIsBack()
    {
        const QString folder = destinationFolder();
        QVERIFY(!folder.isEmpty());
        if (const QString why = makeOtherDrive(env->root() + QStringLiteral("/other.img")); !why.isEmpty())
            QSKIP(qPrintable(QStringLiteral("No second loop-mounted ext4 here (") + why + QStringLiteral("): skipped")));
        LoopDrive swapped(env->root() + QStringLiteral("/other.img"), mountPoint);

        auto ops = std::make_shared<FakeFileOperations>();
        ops->onStage = [&](MoveStage stage) {
            if (stage == MoveStage::copied) {
                loop->unmount();
                QCOMPARE(swapped.mount(), QString());
            }
        };
        const auto events = moveEvents(FolderMover(ops), source, folder, true);
        QCOMPARE(events.last().error->kind(), MoveError::Kind::driveGone);
        QCOMPARE(snapshot(source), original);
        const auto onOther = snapshot(mountPoint);
        QCOMPARE(onOther.value(QStringLiteral("Halvery Storage/Projects/theirs.txt")), QByteArray("ttttt"));
        // Kept for when the first drive is back, whatever start-up meets meanwhile.
        QCOMPARE(MoveJournal::load().size(), 1);
        FolderMover::recoverInterruptedMoves();
        QCOMPARE(snapshot(mountPoint), onOther);
        QCOMPARE(MoveJournal::load().size(), 1);

        swapped.unmount();
        QCOMPARE(loop->mount(), QString());
        FolderMover::recoverInterruptedMoves();
        QVERIFY(MoveJournal::load().isEmpty());
        QCOMPARE(platform::fs::listNames(folder, false), QStringList());
        QCOMPARE(moveEvents(FolderMover(), source, folder, true).last().kind, MoveProgress::Kind::done);
    }

    // The drive swapped for another one of the same kind, mounted at the same place
    // with its own "Halvery Storage/Projects" (made the same way, so its items may well
    // carry the same numbers): a bring-back refuses it and changes nothing; with the
    // drive the folder was moved to back in its place, it works.
    void aBringBackRefusesATwinDrive()
    {
        const QString folder = destinationFolder();
        QVERIFY(!folder.isEmpty());
        QCOMPARE(moveEvents(FolderMover(), source, folder, true).last().kind, MoveProgress::Kind::done);
        if (const QString why = makeOtherDrive(env->root() + QStringLiteral("/other.img")); !why.isEmpty())
            QSKIP(qPrintable(QStringLiteral("No second loop-mounted ext4 here (") + why + QStringLiteral("): skipped")));
        loop->unmount(false);
        LoopDrive twin(env->root() + QStringLiteral("/other.img"), mountPoint);
        QCOMPARE(twin.mount(), QString());

        SymlinkInventory inventory;
        QCoro::waitFor(inventory.refresh());
        QCOMPARE(inventory.records().size(), 1);
        const auto onTwin = snapshot(mountPoint);
        const auto error = QCoro::waitFor(inventory.bringBack(inventory.records().first()));
        QVERIFY(error);
        QCOMPARE(int(error->kind()), int(BringBackError::Kind::otherDrive));
        QCOMPARE(snapshot(mountPoint), onTwin);
        QVERIFY(platform::fs::isSymlink(source));
        QVERIFY(MoveJournal::load().isEmpty());

        twin.unmount(false);
        QCOMPARE(loop->mount(), QString());
        const auto back = QCoro::waitFor(inventory.bringBack(inventory.records().first()));
        QVERIFY2(!back, back ? qPrintable(back->errorDescription()) : "");
        QCOMPARE(snapshot(source), original);
    }
};

QTEST_GUILESS_MAIN(TestLoopDrive)
#include "tst_loopdrive.moc"
