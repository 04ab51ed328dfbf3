/*
 * Checks the volume layer against mount tables. It covers how mountinfo-style lines, read with a
 * sysfs fixture, become MountedVolume records. It covers the rule that keeps the disk holding "/"
 * or the home folder internal, and whether a folder lies on a mounted volume. It also covers the
 * monitor's change signal and bookmarks tied to a file system identity. Most tests write their own
 * table under a TestEnv root and point volumes::setSourcesForTesting at it.
 * volume::setReadingForTesting swaps in fixed file-system readings, and cleanup clears both
 * overrides after every test so none inherits another's sources.
 */
#include "TestEnv.h"

#include "platform/Bookmarks.h"
#include "platform/FileSystem.h"
#include "platform/VolumeStats.h"
#include "platform/Volumes.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QtTest>

#include <sys/sysmacros.h>

using namespace platform;

namespace {
// Builds one mountinfo line for a folder that exists, taking major:minor from the folder's real
// device so device checks agree with the table. For id 40, "/t/My Drive" and device 8:17 it gives
// "40 1 8:17 / /t/My\040Drive rw - ext4 /dev/sdb1 rw".
QByteArray mountLine(int id, const QString &mountPoint, const QString &type = QStringLiteral("ext4"),
                     const QString &source = QStringLiteral("/dev/sdb1"), const QByteArray &options = "rw")
{
    // The optional is dereferenced directly, so mountPoint must exist and fs::deviceOf must give a
    // device.
    const dev_t dev = *fs::deviceOf(mountPoint);
    QByteArray escaped = QFile::encodeName(mountPoint);
    // Spaces become the octal escape \040, the form the kernel uses in mountinfo, so the parser's
    // unescaping is exercised.
    escaped.replace(' ', "\\040");
    return QByteArray::number(id) + " 1 " + QByteArray::number(major(dev)) + ':' + QByteArray::number(minor(dev)) + " / "
         + escaped + ' ' + options + " - " + type.toUtf8() + ' ' + source.toUtf8() + " rw\n";
}

// Replaces the whole file. QVERIFY returns only from this helper, so a failed open ends the helper
// but lets the calling test go on.
void writeFile(const QString &path, const QByteArray &data)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(data);
}
} // namespace

class TestVolumes : public QObject
{
    Q_OBJECT
private slots:
    // QtTest runs this after each test function, so overridden sources and readings never leak
    // into the next test.
    void cleanup()
    {
        volumes::setSourcesForTesting({}, {});
        volume::setReadingForTesting({});
    }

    // Each row names a mount point in the desktop.txt fixture and the flags and format description
    // parse must give it. The rows cover pseudo and memory file systems, loop and FUSE mounts, a
    // second mount of one device, a bind of a sub-folder, and removable media on several buses.
    void classifiesMounts_data()
    {
        QTest::addColumn<QString>("mountPoint");
        QTest::addColumn<bool>("browsable");
        QTest::addColumn<bool>("internal");
        QTest::addColumn<bool>("readOnly");
        QTest::addColumn<QString>("format");

        QTest::newRow("pseudo proc") << "/proc" << false << true << false << "proc";
        QTest::newRow("tmpfs") << "/dev/shm" << false << true << false << "tmpfs";
        QTest::newRow("virtio root") << "/" << true << true << false << "ext4";
        QTest::newRow("nvme partition") << "/home" << true << true << false << "ext4";
        QTest::newRow("loop") << "/snap/core/1" << false << true << true << "squashfs";
        QTest::newRow("usb, escaped name") << "/media/sam/Backup Drive" << true << false << false << "ext4";
        QTest::newRow("same device twice") << "/mnt/again" << false << false << false << "ext4";
        QTest::newRow("bind of a sub-folder") << "/mnt/photos" << false << false << false << "ext4";
        QTest::newRow("sd card on mmc") << "/media/sam/CARD" << true << false << false << "MS-DOS (FAT32)";
        QTest::newRow("removable on internal bus") << "/media/sam/READER" << true << false << false << "ExFAT";
        QTest::newRow("internal sata") << "/data" << true << true << false << "XFS";
        QTest::newRow("encrypted on usb") << "/media/sam/Secret" << true << false << false << "ext4";
        QTest::newRow("btrfs subvolume on usb") << "/media/sam/Fast" << true << false << false << "Btrfs";
        QTest::newRow("read-only usb") << "/media/sam/Locked" << true << false << true << "ext4";
        QTest::newRow("fuse") << "/run/user/1000/gvfs" << false << true << false << "fuse.gvfsd-fuse";
    }

    // The row's mount point is found by exact path, and a missing entry fails with that path as
    // the message. A volume with no format description compares as an empty string.
    void classifiesMounts()
    {
        QFETCH(QString, mountPoint);
        QFETCH(bool, browsable);
        QFETCH(bool, internal);
        QFETCH(bool, readOnly);
        QFETCH(QString, format);

        QFile f(TestEnv::fixture(QStringLiteral("mountinfo/desktop.txt")));
        QVERIFY(f.open(QIODevice::ReadOnly));
        const auto all = volumes::parse(f.readAll(), TestEnv::fixture(QStringLiteral("sysfs")));
        const auto it = std::find_if(all.cbegin(), all.cend(),
                                     [&](const MountedVolume &v) { return v.mountPoint == mountPoint; });
        QVERIFY2(it != all.cend(), qPrintable(mountPoint));
        QCOMPARE(it->isBrowsable, browsable);
        QCOMPARE(it->isInternal, internal);
        QCOMPARE(it->isReadOnly, readOnly);
        QCOMPARE(it->formatDescription().value_or(QString()), format);
    }

    // The disk that holds the system or the home folder is internal whatever its bus
    // (an SD card or eMMC on MMC, a disk on USB), and so is every volume on it.
    void systemDiskIsNeverExternal_data()
    {
        QTest::addColumn<QStringList>("systemPaths");
        QTest::addColumn<QStringList>("internal"); // of the drives that are otherwise external
        QTest::newRow("system and home on internal disks") << QStringList{"/", "/home/sam"} << QStringList{};
        // A system path below a mount point makes that volume internal.
        QTest::newRow("home on the SD card") << QStringList{"/", "/media/sam/CARD/sam"}
                                             << QStringList{"/media/sam/CARD"};
        // The path equals the mount point exactly and must still count as lying on it.
        QTest::newRow("a system path at the mount point itself") << QStringList{"/media/sam/CARD"}
                                                                 << QStringList{"/media/sam/CARD"};
        // Every otherwise external volume the fixture places on the same USB disk as the encrypted
        // partition turns internal. They are listed in table order because the comparison is
        // order-sensitive.
        QTest::newRow("home on an encrypted partition of a USB disk")
            << QStringList{"/", "/media/sam/Secret/sam"}
            << QStringList{"/media/sam/Backup Drive", "/mnt/again", "/mnt/photos", "/media/sam/Secret",
                           "/media/sam/Locked"};
        // Matching must respect path component boundaries: "/media/sam/CARDS" is not under
        // "/media/sam/CARD".
        QTest::newRow("a name that merely starts like a mount point") << QStringList{"/media/sam/CARDS/sam"}
                                                                      << QStringList{};
    }
    // Parses one table twice, with and without system paths, and compares entry by entry. The
    // index walk relies on both parses giving the same volumes in the same order.
    void systemDiskIsNeverExternal()
    {
        QFETCH(QStringList, systemPaths);
        QFETCH(QStringList, internal);
        QFile f(TestEnv::fixture(QStringLiteral("mountinfo/desktop.txt")));
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray table = f.readAll();
        const auto plain = volumes::parse(table, TestEnv::fixture(QStringLiteral("sysfs")));
        const auto all = volumes::parse(table, TestEnv::fixture(QStringLiteral("sysfs")), systemPaths);
        // Guards the index walk below: system paths may only change flags, never add or drop
        // volumes.
        QCOMPARE(all.size(), plain.size());
        QStringList madeInternal;
        for (qsizetype i = 0; i < all.size(); ++i) {
            // The rule is one-way: system paths can make a volume internal but never external.
            QVERIFY(all[i].isInternal || !plain[i].isInternal); // nothing turns external
            if (all[i].isInternal != plain[i].isInternal)
                madeInternal << all[i].mountPoint;
        }
        // madeInternal is filled in parse order, so the expected list must follow the table's
        // order.
        QCOMPARE(madeInternal, internal);
    }

    // The mount table in use is read with "/" and the real home folder as system paths.
    void mountedVolumesKnowTheHomeFolder()
    {
        TestEnv env;
        const QString table = env.root() + QStringLiteral("/mountinfo");
        // The canonical root, under which the test's home folder lies, is mounted as a vfat volume
        // on an MMC device. Its canonical form keeps links in the temporary path from defeating
        // the path match.
        const QByteArray mountPoint = QFile::encodeName(QFileInfo(env.root()).canonicalFilePath());
        writeFile(table, "43 27 179:1 / " + mountPoint + " rw - vfat /dev/mmcblk0p1 rw\n"
                         "44 27 8:33 / /media/sam/READER rw - exfat /dev/sdc1 rw\n");
        volumes::setSourcesForTesting(table, TestEnv::fixture(QStringLiteral("sysfs")));
        // mounted() reads the table set above and passes "/" and the real home folder as system
        // paths, so the first volume turns internal and the exFAT one does not.
        const auto all = volumes::mounted();
        QCOMPARE(all.size(), 2);
        QVERIFY(all[0].isInternal); // it holds the home folder
        QVERIFY(!all[1].isInternal);
    }

    // name() is the last component of the mount point, spaces kept. formatDescription maps a type
    // string to a label and gives no value for an empty type.
    void namesAndFormats()
    {
        MountedVolume v;
        v.mountPoint = QStringLiteral("/media/sam/Backup Drive");
        QCOMPARE(v.name(), QStringLiteral("Backup Drive"));
        QCOMPARE(volumes::formatDescription(QStringLiteral("hfsplus")), QStringLiteral("Mac OS Extended"));
        QCOMPARE(volumes::formatDescription(QStringLiteral("ntfs3")), QStringLiteral("NTFS"));
        QCOMPARE(volumes::formatDescription(QStringLiteral("apfs")), QStringLiteral("APFS"));
        QVERIFY(!volumes::formatDescription(QString()));
    }

    void malformedLinesAreSkipped()
    {
        // Each line fails differently: no fields, an empty line, no " - " separator and so no type
        // or source, and a device field that is not numeric. None may yield a volume.
        const QByteArray text = "garbage\n\n40 27 8:17 / /media/x rw\n41 27 x:y / /m rw - ext4 /dev/sdb1 rw\n";
        QVERIFY(volumes::parse(text, TestEnv::fixture(QStringLiteral("sysfs"))).isEmpty());
    }

    // folderLiesOnVolume needs the mount to be listed and the folder, once links are resolved, to
    // sit at or below the mount point.
    void folderMustLieOnTheMountedVolume()
    {
        TestEnv env;
        const QString drive = env.root() + QStringLiteral("/My Drive");
        TestEnv::makeDir(drive + QStringLiteral("/picked"));
        const QString table = env.root() + QStringLiteral("/mountinfo");
        writeFile(table, mountLine(40, drive));
        volumes::setSourcesForTesting(table, TestEnv::fixture(QStringLiteral("sysfs")));

        // mountedAt gives a value only while the table lists that path.
        QVERIFY(volumes::mountedAt(drive));
        QVERIFY(volumes::folderLiesOnVolume(drive, drive));
        QVERIFY(volumes::folderLiesOnVolume(drive + QStringLiteral("/picked"), drive));
        // A sibling whose name merely starts with the drive's name is not inside it.
        TestEnv::makeDir(drive + QStringLiteral(" 2"));
        QVERIFY(!volumes::folderLiesOnVolume(drive + QStringLiteral(" 2"), drive));
        // A link inside the drive that leads elsewhere is judged by where it leads.
        QVERIFY(TestEnv::makeSymlink(env.home(), drive + QStringLiteral("/away")));
        QVERIFY(!volumes::folderLiesOnVolume(drive + QStringLiteral("/away"), drive));

        // Unmounted: the same folder is now just a folder on the internal disk.
        writeFile(table, QByteArray());
        QVERIFY(!volumes::mountedAt(drive));
        QVERIFY(!volumes::folderLiesOnVolume(drive + QStringLiteral("/picked"), drive));
    }

    // A folder under the mount point by path is refused when it lies on another file system
    // mounted inside it.
    void otherFileSystemUnderTheMountPointIsRefused()
    {
        TestEnv env;
        const auto devDev = fs::deviceOf(QStringLiteral("/dev"));
        const auto shmDev = fs::deviceOf(QStringLiteral("/dev/shm"));
        // Without a separate file system at /dev/shm there is nothing to tell apart, so the test
        // is skipped rather than failed.
        if (!devDev || !shmDev || *devDev == *shmDev)
            QSKIP("needs /dev/shm mounted on a file system of its own");
        // The table lists "/dev" as a drive; "/dev/shm" lies inside it by path, but on
        // another file system mounted there.
        const QString table = env.root() + QStringLiteral("/mountinfo");
        // 8:17 need not be the real device of /dev. The first check still expects success, so the
        // device comparison is made between the folder and the mount point on disk.
        writeFile(table, "40 1 8:17 / /dev rw - ext4 /dev/sdb1 rw\n");
        volumes::setSourcesForTesting(table, TestEnv::fixture(QStringLiteral("sysfs")));
        QVERIFY(volumes::folderLiesOnVolume(QStringLiteral("/dev"), QStringLiteral("/dev")));
        QVERIFY(!volumes::folderLiesOnVolume(QStringLiteral("/dev/shm"), QStringLiteral("/dev")));
    }

    // The table starts empty and is rewritten only after the monitor exists, so any signal caught
    // comes from that change.
    void monitorReportsTableChanges()
    {
        TestEnv env;
        const QString table = env.root() + QStringLiteral("/mountinfo");
        writeFile(table, QByteArray());
        volumes::setSourcesForTesting(table, TestEnv::fixture(QStringLiteral("sysfs")));
        VolumeMonitor monitor;
        QSignalSpy spy(&monitor, &VolumeMonitor::mountsChanged);
        writeFile(table, mountLine(40, env.root()));
        // QTRY_VERIFY runs the event loop while polling. It asks for at least one signal because
        // one write may be seen as more than one change.
        QTRY_VERIFY(spy.count() >= 1);
    }

    void bookmarksResolveOnlyToTheSameFolderOnTheSameFileSystem()
    {
        TestEnv env;
        const QString folder = env.root() + QStringLiteral("/drive/picked");
        TestEnv::makeDir(folder);
        // The trailing slash is given on purpose; resolve must still return the canonical folder
        // without it.
        const auto made = bookmarks::create(folder + QStringLiteral("/"));
        QVERIFY(made.data);
        QCOMPARE(bookmarks::resolve(*made.data), QFileInfo(folder).canonicalFilePath());

        // Claimed to live on another file system: refused.
        QJsonObject o = QJsonDocument::fromJson(*made.data).object();
        // Only the stored file-system identity is changed, so the refusal below comes from the
        // identity mismatch alone.
        o.insert(QStringLiteral("fileSystem"), QStringLiteral("ef53:1:2"));
        QVERIFY(!bookmarks::resolve(QJsonDocument(o).toJson()));
        // Data that is not JSON gives no path rather than an error thrown.
        QVERIFY(!bookmarks::resolve("not a bookmark"));

        // Replaced by a link to another folder: refused.
        QVERIFY(QDir(folder).removeRecursively());
        // With the folder gone, the bookmark no longer resolves.
        QVERIFY(!bookmarks::resolve(*made.data));
        TestEnv::makeDir(env.home());
        // A link put in the folder's place is refused even though its target exists.
        QVERIFY(TestEnv::makeSymlink(env.home(), folder));
        QVERIFY(!bookmarks::resolve(*made.data));

        // A bookmark cannot be made for a path that does not exist: data stays empty.
        QVERIFY(!bookmarks::create(env.root() + QStringLiteral("/missing")).data);
    }

    // A drive is known by the UUID of its file system: plugged in again under another
    // device number (XFS, F2FS and HFS+ derive their statfs id from it) it is the same
    // drive, and another drive is another one whatever its numbers. What was noted
    // before UUIDs were read is still known by the statfs id.
    void aDriveIsKnownByItsUuidWhateverItsDevice_data()
    {
        QTest::addColumn<QString>("recorded"); // empty: noted as fileSystemIdentity gives it now
        QTest::addColumn<QStringList>("then"); // type, statfs id, UUID
        QTest::addColumn<QStringList>("now");
        QTest::addColumn<bool>("same");
        const QString xfs = QStringLiteral("58465342");
        // Columns follow the order type, statfs id, UUID; this reading is reused as the "then" of
        // most rows.
        const QStringList plugged{xfs, QStringLiteral("800011:0"), QStringLiteral("6f1c2d")};
        QTest::newRow("plugged in again under another device number")
            << QString() << plugged << QStringList{xfs, QStringLiteral("800021:0"), QStringLiteral("6f1c2d")} << true;
        QTest::newRow("a twin at the same device number")
            << QString() << plugged << QStringList{xfs, QStringLiteral("800011:0"), QStringLiteral("9a0b1c")} << false;
        // A matching UUID is not enough: the type must match as well.
        QTest::newRow("the same UUID on another format")
            << QString() << plugged << QStringList{QStringLiteral("ef53"), QStringLiteral("800011:0"), QStringLiteral("6f1c2d")}
            << false;
        // A UUID recorded before but unreadable now is not taken as a match by statfs id.
        QTest::newRow("no UUID to be read now")
            << QString() << plugged << QStringList{xfs, QStringLiteral("800011:0"), QString()} << false;
        QTest::newRow("no UUID either time, the same statfs id")
            << QString() << QStringList{xfs, QStringLiteral("800011:0"), QString()}
            << QStringList{xfs, QStringLiteral("800011:0"), QString()} << true;
        // The recorded string here is the older form, type and statfs id joined by a colon. "then"
        // is unused because no reading is taken for it.
        QTest::newRow("noted before UUIDs were read, the same statfs id")
            << xfs + QStringLiteral(":800011:0") << QStringList() << plugged << true;
        QTest::newRow("noted before UUIDs were read, another statfs id")
            << xfs + QStringLiteral(":800011:0") << QStringList() << QStringList{xfs, QStringLiteral("800021:0"), QStringLiteral("6f1c2d")}
            << false;
    }

    void aDriveIsKnownByItsUuidWhateverItsDevice()
    {
        QFETCH(QString, recorded);
        QFETCH(QStringList, then);
        QFETCH(QStringList, now);
        QFETCH(bool, same);
        TestEnv env;
        // Installs a reader that returns the same fixed triple for any path asked about.
        const auto reading = [](const QStringList &r) {
            volume::setReadingForTesting([r](const QString &) {
                return std::optional(volume::FileSystemReading{r.at(0), r.at(1), r.at(2)});
            });
        };
        // An empty recorded value means the identity is taken now from the "then" reading, as
        // fileSystemIdentity would have stored it.
        if (recorded.isEmpty()) {
            reading(then);
            recorded = volume::fileSystemIdentity(env.root()).value_or(QString());
            QVERIFY(!recorded.isEmpty());
        }
        reading(now);
        QCOMPARE(volume::isFileSystem(env.root(), recorded), same);
    }

    // A permission granted on a drive holds when the drive comes back under another
    // device number.
    void aBookmarkFollowsItsDriveToAnotherDevice()
    {
        TestEnv env;
        const QString folder = env.root() + QStringLiteral("/drive/picked");
        TestEnv::makeDir(folder);
        QString statfsId = QStringLiteral("800011:0");
        QString uuid = QStringLiteral("6f1c2d");
        // Captures by reference, so the assignments below change what every later reading reports
        // without installing a new reader.
        volume::setReadingForTesting([&statfsId, &uuid](const QString &) {
            return std::optional(volume::FileSystemReading{QStringLiteral("58465342"), statfsId, uuid});
        });
        const auto made = bookmarks::create(folder);
        QVERIFY(made.data);
        // Only the device-derived statfs id moves, so the bookmark still resolves by its UUID.
        statfsId = QStringLiteral("800021:0");
        QCOMPARE(bookmarks::resolve(*made.data), QFileInfo(folder).canonicalFilePath());
        uuid = QStringLiteral("9a0b1c");
        // Once the UUID differs, resolveChecked reports the elsewhere failure. Both sides are cast
        // to int so QCOMPARE can compare and print them.
        QCOMPARE(int(bookmarks::resolveChecked(*made.data).failure), int(bookmarks::Failure::elsewhere));
    }
};

// Runs the tests under a QCoreApplication, which gives an event loop for the QTRY checks and the
// monitor without a GUI.
QTEST_GUILESS_MAIN(TestVolumes)
#include "tst_volumes.moc"
