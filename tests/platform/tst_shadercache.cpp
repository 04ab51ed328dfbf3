#include "TestEnv.h"
#include "TinyDisk.h"

#include "platform/ShaderCache.h"

#include <QtTest>

#include <csignal>
#include <fcntl.h>
#include <pwd.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>


namespace {
// The GL driver's index as Mesa 22 leaves it: the cache's size (64 bits), then 2^16
// keys of 20 bytes; set to its size with ftruncate, so sparse, with a few bytes
// written (the cache's size, one key).
constexpr qint64 kIndexBytes = 8 + 65536 * 20;
const QByteArray kSize("\x40\x00\x00\x00\x00\x00\x00\x00", 8);
const QByteArray kKey("0123456789abcdefghij");
constexpr qint64 kKeyAt = 8 + 30000 * 20;
// Where a process writes a key of its own: a page no byte of the file has touched.
constexpr qint64 kNewKeyAt = 8 + 60000 * 20;
// A child that loops on a fault is ended (SIGALRM) after this long.
constexpr unsigned kChildSeconds = 10;

bool writeIndex(const QString &path, bool allBlocks)
{
    if (!QDir().mkpath(QFileInfo(path).path()))
        return false;
    QFile index(path);
    if (!index.open(QIODevice::WriteOnly))
        return false;
    if (allBlocks ? index.write(QByteArray(kIndexBytes, '\0')) != kIndexBytes : !index.resize(kIndexBytes))
        return false;
    return index.seek(0) && index.write(kSize) == kSize.size() && index.seek(kKeyAt) && index.write(kKey) == kKey.size()
        && index.flush() && ::fsync(index.handle()) == 0;
}

// Maps the file at `path` shared and writable, as the driver maps its index; at `at`
// (in place of what is there) when given. Null when it cannot.
char *mapIndex(const QByteArray &path, void *at = nullptr)
{
    const int fd = ::open(path.constData(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    void *mapped = ::mmap(at, kIndexBytes, PROT_READ | PROT_WRITE, MAP_SHARED | (at ? MAP_FIXED : 0), fd, 0);
    ::close(fd);
    return mapped == MAP_FAILED ? nullptr : static_cast<char *>(mapped);
}

// Writes a new key into a mapped index, as the driver does: true when the write went
// through and the mapping still reads as the file did.
bool writeAKey(char *index)
{
    std::memcpy(index + kNewKeyAt, "abcdefghij0123456789", 20);
    return std::memcmp(index, kSize.constData(), 8) == 0 && std::memcmp(index + kKeyAt, kKey.constData(), 20) == 0
        && std::memcmp(index + kNewKeyAt, "abcdefghij0123456789", 20) == 0;
}

// Removes the mapped file by `path` (through any link on the way), as a cleaner empties
// the cache folder while the driver keeps the index mapped: true when it went and the
// disk at `disk` is still full (the mapping keeps the file's blocks).
bool removeWhileMapped(const QByteArray &path, const QByteArray &disk)
{
    struct statvfs st;
    return ::unlink(path.constData()) == 0 && ::statvfs(disk.constData(), &st) == 0 && st.f_bavail == 0;
}

// Runs `body` in a child process, so that a SIGBUS ends only it, as in the program (no
// test framework's crash handler); it exits with what `body` returns.
template<typename Body>
pid_t startChild(Body body)
{
    const pid_t child = ::fork();
    if (child == 0) {
        ::signal(SIGBUS, SIG_DFL);
        ::alarm(kChildSeconds);
        ::_exit(body());
    }
    return child;
}

// How a child ended: "exit N" or "signal N".
QString endingOf(pid_t child)
{
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child)
        return QStringLiteral("no child");
    if (WIFSIGNALED(status))
        return QStringLiteral("signal %1").arg(WTERMSIG(status));
    return QStringLiteral("exit %1").arg(WEXITSTATUS(status));
}

const QString kEndedByTheFault = QStringLiteral("signal %1").arg(SIGBUS);
const QString kWritten = QStringLiteral("exit 0");

// A fault as the kernel reports one, at `address`, as if this thread's last access had
// faulted there (a process may send itself a fault's siginfo).
bool fakeAFaultAt(void *address)
{
    siginfo_t info = {};
    info.si_signo = SIGBUS;
    info.si_code = BUS_ADRERR;
    info.si_addr = address;
    return ::syscall(SYS_rt_tgsigqueueinfo, ::getpid(), ::gettid(), SIGBUS, &info) == 0;
}

// What a guarded process does on a full disk that holds the driver's index and another
// file like it, both sparse; its exit status (2: the fixture failed, 3: a write did not
// read back).
using OnAFullDisk = int (*)(const QByteArray &index, const QByteArray &otherFile);

// Writes a key into the index (the mapping is made private), unmaps it, maps `later` at
// the same address and writes a key there.
int writeAgainWhereTheIndexWas(const QByteArray &index, const QByteArray &later)
{
    char *first = mapIndex(index);
    if (!first || !writeAKey(first))
        return 2;
    ::munmap(first, kIndexBytes);
    char *again = mapIndex(later, first);
    return again != first ? 2 : writeAKey(again) ? 0 : 3;
}

// Maps the index `count` times, then writes a key into each mapping.
int writeIntoMappings(const QByteArray &index, int count)
{
    std::vector<char *> mappings(size_t(count), nullptr);
    for (char *&mapping : mappings) {
        if (!(mapping = mapIndex(index)))
            return 2;
    }
    for (char *mapping : mappings) {
        if (!writeAKey(mapping))
            return 3;
    }
    return 0;
}

// Faults `faults` times at one address of a private anonymous mapping (as a thread that
// faulted in the index as another thread made it private), then writes into the index.
int faultWhereAPrivateCopyLies(const QByteArray &index, int faults)
{
    void *copy = ::mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (copy == MAP_FAILED)
        return 2;
    for (int fault = 0; fault < faults; ++fault) {
        if (!fakeAFaultAt(static_cast<char *>(copy) + 100))
            return 2;
    }
    char *mapped = mapIndex(index);
    return !mapped ? 2 : writeAKey(mapped) ? 0 : 3;
}

// What happens between the mapping and the write: nothing; the mapped file removed
// by the path it was mapped by (the index through the link at the driver's place, as a
// cleaner empties the cache folder); or the link made only after the guard was set,
// then the index removed through it.
enum class Meanwhile { nothing, removed, linkedAfterTheGuardThenRemoved };

// The variable that names the folder the driver keeps its cache in; the passwd entry's
// home stands for a session with none of them set.
const QString kPasswdEntry = QStringLiteral("the passwd entry");
constexpr int kNoPasswdEntryOfItsOwn = 4; // a child's exit status

// Gives this process a passwd entry of its own, read from `passwdFile`: bound over
// /etc/passwd in a mount namespace of its own (needs root). True when it reads `home`
// as the home there.
bool takePasswdEntry(const QByteArray &passwdFile, const QByteArray &home)
{
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0
        || ::mount(passwdFile.constData(), "/etc/passwd", nullptr, MS_BIND, nullptr) != 0)
        return false;
    const struct passwd *entry = ::getpwuid(::getuid());
    return entry && home == entry->pw_dir;
}
} // namespace

Q_DECLARE_METATYPE(TinyDisk::Format)
Q_DECLARE_METATYPE(OnAFullDisk)
Q_DECLARE_METATYPE(Meanwhile)

// On a disk with no room, a write into the driver's shader cache index, which the
// driver maps shared, does not end the process; any other SIGBUS does as it would
// without the guard.
class TestShaderCache : public QObject
{
    Q_OBJECT
private slots:
    void aWriteIntoTheDriversIndexOnAFullDisk_data()
    {
        QTest::addColumn<TinyDisk::Format>("format");
        QTest::addColumn<QString>("file"); // below the disk
        QTest::addColumn<bool>("allBlocks"); // else sparse, as Mesa 22 makes it
        QTest::addColumn<bool>("guarded");
        QTest::addColumn<bool>("deleted"); // removed while mapped, before the write
        QTest::addColumn<QString>("ending");
        const auto ext4 = TinyDisk::Format::ext4;
        const QString index = QStringLiteral(".cache/mesa_shader_cache/index");
        // The fixture faults as the driver does.
        QTest::newRow("ext4, sparse index, unguarded") << ext4 << index << false << false << false << kEndedByTheFault;
        QTest::newRow("ext4, sparse index") << ext4 << index << false << true << false << kWritten;
        QTest::newRow("ext4, the single-file cache's index")
            << ext4 << QStringLiteral(".cache/mesa_shader_cache_sf/0123abcd/llvmpipe/index") << false << true << false
            << kWritten;
        QTest::newRow("ext4, the database cache's index")
            << ext4 << QStringLiteral(".cache/mesa_shader_cache_db/index") << false << true << false << kWritten;
        QTest::newRow("ext4, sparse index, deleted while mapped") << ext4 << index << false << true << true << kWritten;
        // Copy-on-write: a block given beforehand does not hold the write.
        QTest::newRow("btrfs, index with all its blocks, unguarded")
            << TinyDisk::Format::btrfs << index << true << false << false << kEndedByTheFault;
        QTest::newRow("btrfs, index with all its blocks")
            << TinyDisk::Format::btrfs << index << true << true << false << kWritten;
        // Only the driver's index is taken over.
        QTest::newRow("another file named index")
            << ext4 << QStringLiteral("project/.git/index") << false << true << false << kEndedByTheFault;
        QTest::newRow("another file in the driver's folder")
            << ext4 << QStringLiteral(".cache/mesa_shader_cache/index.old") << false << true << false << kEndedByTheFault;
        // A folder whose name only begins like the driver's is not its folder.
        QTest::newRow("an index in mesa_shader_cache_backup")
            << ext4 << QStringLiteral(".cache/mesa_shader_cache_backup/index") << false << true << false
            << kEndedByTheFault;
        QTest::newRow("an index in mesa_shader_cache_old")
            << ext4 << QStringLiteral(".cache/mesa_shader_cache_old/index") << false << true << false << kEndedByTheFault;
        QTest::newRow("an index in mesa_shader_cache_old, deleted while mapped")
            << ext4 << QStringLiteral(".cache/mesa_shader_cache_old/index") << false << true << true << kEndedByTheFault;
    }
    void aWriteIntoTheDriversIndexOnAFullDisk()
    {
        QFETCH(TinyDisk::Format, format);
        QFETCH(QString, file);
        QFETCH(bool, allBlocks);
        QFETCH(bool, guarded);
        QFETCH(bool, deleted);
        QFETCH(QString, ending);
        TestEnv env;
        const QString disk = env.root() + QStringLiteral("/disk");
        TinyDisk tiny(disk, format == TinyDisk::Format::btrfs ? 128LL << 20 : 16LL << 20, format);
        if (const QString why = tiny.make(); !why.isEmpty())
            QSKIP(qPrintable(why));
        const QString path = disk + QLatin1Char('/') + file;
        QVERIFY(writeIndex(path, allBlocks));
        const QByteArray before = TestEnv::contentOf(path);
        QCOMPARE(before.size(), kIndexBytes);
        QVERIFY(tiny.fill(0));
        QCOMPARE(tiny.available(), qint64(0));

        const QByteArray name = QFile::encodeName(path);
        const QByteArray diskName = QFile::encodeName(disk);
        const pid_t child = startChild([&] {
            if (guarded)
                platform::prepareShaderCache();
            char *index = mapIndex(name);
            if (!index || (deleted && !removeWhileMapped(name, diskName)))
                return 2;
            return writeAKey(index) ? 0 : 3;
        });
        QCOMPARE(endingOf(child), ending);
        // What could not be saved is not half saved.
        if (ending == kWritten && !deleted)
            QCOMPARE(TestEnv::contentOf(path), before);
    }

    // The driver's index is known by the file it is, whatever name a link on the way gives
    // it: a cache folder moved to another disk behind a link is named by its real path,
    // with nothing of the driver's in it, at each place the driver may keep it. So is an
    // index deleted while mapped (a cleaner empties the cache folder through the link),
    // by the folder it was in, whatever the link led to when the guard was set. A shared
    // mapping of any other file there still ends the process on a fault; on Btrfs, whose
    // subvolumes number their inodes each from the same start, also one with the index's
    // inode number; and a deleted file named index in any folder but the cache folder
    // itself.
    void aWriteIntoTheDriversIndexBehindALink_data()
    {
        QTest::addColumn<TinyDisk::Format>("format");
        QTest::addColumn<QString>("variable"); // the one of the driver's settings the session sets
        QTest::addColumn<QString>("place"); // where the driver opens its index, below the folder that names
        QTest::addColumn<QString>("link"); // the part of `place` that is a link onto the full disk
        QTest::addColumn<QString>("target"); // where on the disk it leads
        QTest::addColumn<QString>("mapped"); // the file on the disk written into; else the index, through its place
        QTest::addColumn<Meanwhile>("meanwhile");
        QTest::addColumn<QString>("ending");
        const auto ext4 = TinyDisk::Format::ext4;
        const auto btrfs = TinyDisk::Format::btrfs;
        const auto kept = Meanwhile::nothing;
        const auto removed = Meanwhile::removed;
        const QString home = QStringLiteral("HOME");
        const QString xdg = QStringLiteral("XDG_CACHE_HOME");
        const QString index = QStringLiteral("mesa_shader_cache/index");
        const QString folder = QStringLiteral("mesa_shader_cache");
        const QString shaders = QStringLiteral("shaders");
        const QString sf = QStringLiteral("mesa_shader_cache_sf");
        const QString sfIndex = sf + QStringLiteral("/0123abcd/llvmpipe/index");
        QTest::newRow("the home's cache folder a link to another name on the full disk")
            << ext4 << home << index << folder << shaders << QString() << kept << kWritten;
        QTest::newRow("the passwd entry's home, which the driver reads")
            << ext4 << kPasswdEntry << index << folder << shaders << QString() << kept << kWritten;
        QTest::newRow("the index itself a link to a file of another name")
            << ext4 << home << index << index << QStringLiteral("keys") << QString() << kept << kWritten;
        QTest::newRow("XDG_CACHE_HOME") << ext4 << xdg << index << folder << shaders << QString() << kept << kWritten;
        QTest::newRow("MESA_SHADER_CACHE_DIR")
            << ext4 << QStringLiteral("MESA_SHADER_CACHE_DIR") << index << folder << shaders << QString() << kept
            << kWritten;
        QTest::newRow("MESA_GLSL_CACHE_DIR, the older name")
            << ext4 << QStringLiteral("MESA_GLSL_CACHE_DIR") << index << folder << shaders << QString() << kept
            << kWritten;
        QTest::newRow("the single-file cache's subfolder")
            << ext4 << xdg << sfIndex << sf << shaders << QString() << kept << kWritten;
        QTest::newRow("the database cache's folder")
            << ext4 << xdg << QStringLiteral("mesa_shader_cache_db/index") << QStringLiteral("mesa_shader_cache_db")
            << shaders << QString() << kept << kWritten;
        // stat gives the subvolume's device, not the one /proc/self/maps shows.
        QTest::newRow("btrfs, the cache folder a link")
            << btrfs << xdg << index << folder << shaders << QString() << kept << kWritten;
        QTest::newRow("another file on the full disk, beside the index")
            << ext4 << xdg << index << folder << shaders << QStringLiteral("shaders/index.old") << kept
            << kEndedByTheFault;
        QTest::newRow("btrfs, another subvolume's file with the index's inode number")
            << btrfs << xdg << index << folder << shaders << QStringLiteral("volume/shaders/index") << kept
            << kEndedByTheFault;
        // The cache folder emptied through the link: the index can no longer be opened.
        QTest::newRow("the home's cache folder a link, the index deleted through it")
            << ext4 << home << index << folder << shaders << QString() << removed << kWritten;
        QTest::newRow("the single-file cache's subfolder, the index deleted through the link")
            << ext4 << xdg << sfIndex << sf << shaders << QString() << removed << kWritten;
        QTest::newRow("btrfs, the cache folder a link, the index deleted through it")
            << btrfs << xdg << index << folder << shaders << QString() << removed << kWritten;
        QTest::newRow("the link made after the guard was set, the index deleted through it")
            << ext4 << home << index << folder << shaders << QString() << Meanwhile::linkedAfterTheGuardThenRemoved
            << kWritten;
        QTest::newRow("a deleted index in mesa_shader_cache_backup, beside the linked folder")
            << ext4 << home << index << folder << shaders << QStringLiteral("mesa_shader_cache_backup/index") << removed
            << kEndedByTheFault;
        QTest::newRow("a deleted index in a folder whose name begins as the linked folder's")
            << ext4 << home << index << folder << shaders << QStringLiteral("shaders_old/index") << removed
            << kEndedByTheFault;
        QTest::newRow("a deleted index in a folder inside the linked folder")
            << ext4 << home << index << folder << shaders << QStringLiteral("shaders/old/index") << removed
            << kEndedByTheFault;
        QTest::newRow("another deleted file in the linked folder")
            << ext4 << home << index << folder << shaders << QStringLiteral("shaders/index.old") << removed
            << kEndedByTheFault;
    }
    void aWriteIntoTheDriversIndexBehindALink()
    {
        QFETCH(TinyDisk::Format, format);
        QFETCH(QString, variable);
        QFETCH(QString, place);
        QFETCH(QString, link);
        QFETCH(QString, target);
        QFETCH(QString, mapped);
        QFETCH(Meanwhile, meanwhile);
        QFETCH(QString, ending);
        TestEnv env;
        const QString disk = env.root() + QStringLiteral("/disk");
        const bool btrfs = format == TinyDisk::Format::btrfs;
        TinyDisk tiny(disk, btrfs ? 128LL << 20 : 16LL << 20, format);
        if (const QString why = tiny.make(); !why.isEmpty())
            QSKIP(qPrintable(why));
        // A Btrfs home often lies in a subvolume beside the top one.
        const QStringList newSubvolume = {QStringLiteral("-q"), QStringLiteral("subvolume"), QStringLiteral("create"),
                                          disk + QStringLiteral("/volume")};
        if (btrfs)
            QCOMPARE(QProcess::execute(QStringLiteral("btrfs"), newSubvolume), 0);
        // The folder the variable names (or the home whose .cache it is), on another disk.
        const QString user = env.root() + QStringLiteral("/user");
        const bool inAHome = variable == QLatin1String("HOME") || variable == kPasswdEntry;
        const QString base = user + (inAHome ? QStringLiteral("/.cache") : QStringLiteral("/cache"));
        const QString driversIndex = disk + QLatin1Char('/') + target + place.mid(link.size());
        QVERIFY(writeIndex(driversIndex, false));
        const QString linkPath = base + QLatin1Char('/') + link;
        const QByteArray linkTarget = QFile::encodeName(disk + QLatin1Char('/') + target);
        const bool linkedLater = meanwhile == Meanwhile::linkedAfterTheGuardThenRemoved;
        if (linkedLater) // by the guarded process, after the guard is set
            QVERIFY(QDir().mkpath(QFileInfo(linkPath).path()));
        else
            QVERIFY(TestEnv::makeSymlink(QFile::decodeName(linkTarget), linkPath));
        const QString written = mapped.isEmpty() ? driversIndex : disk + QLatin1Char('/') + mapped;
        if (!mapped.isEmpty()) {
            QVERIFY(writeIndex(written, false));
            struct stat index, other;
            QVERIFY(::stat(QFile::encodeName(driversIndex).constData(), &index) == 0
                    && ::stat(QFile::encodeName(written).constData(), &other) == 0);
            if (btrfs)
                QCOMPARE(other.st_ino, index.st_ino);
        }
        const QByteArray before = TestEnv::contentOf(written);
        QCOMPARE(before.size(), kIndexBytes);
        QVERIFY(tiny.fill(0));
        QCOMPARE(tiny.available(), qint64(0));

        const QByteArray name = QFile::encodeName(variable);
        const QByteArray value = QFile::encodeName(variable == QLatin1String("HOME") ? user : base);
        const QByteArray passwdFile = QFile::encodeName(env.root() + QStringLiteral("/passwd"));
        TestEnv::writeRaw(passwdFile, "user:x:" + QByteArray::number(::getuid()) + ':' + QByteArray::number(::getgid())
                                          + "::" + QFile::encodeName(user) + ":/bin/sh\n");
        // The driver opens its index through its place; the other file is opened as it is.
        const QByteArray opened = QFile::encodeName(mapped.isEmpty() ? base + QLatin1Char('/') + place : written);
        const QByteArray linkName = QFile::encodeName(linkPath);
        const QByteArray diskName = QFile::encodeName(disk);
        const pid_t child = startChild([&] {
            for (const char *setting : {"HOME", "XDG_CACHE_HOME", "MESA_SHADER_CACHE_DIR", "MESA_GLSL_CACHE_DIR"})
                ::unsetenv(setting);
            if (variable == kPasswdEntry) {
                if (!takePasswdEntry(passwdFile, QFile::encodeName(user)))
                    return kNoPasswdEntryOfItsOwn;
            } else if (::setenv(name.constData(), value.constData(), 1) != 0) {
                return 2;
            }
            platform::prepareShaderCache();
            if (linkedLater && ::symlink(linkTarget.constData(), linkName.constData()) != 0)
                return 2;
            char *index = mapIndex(opened);
            if (!index || (meanwhile != Meanwhile::nothing && !removeWhileMapped(opened, diskName)))
                return 2;
            return writeAKey(index) ? 0 : 3;
        });
        const QString ended = endingOf(child);
        if (ended == QStringLiteral("exit %1").arg(kNoPasswdEntryOfItsOwn))
            QSKIP("no mount namespace with a passwd file of its own here (it needs root)");
        QCOMPARE(ended, ending);
        if (ending == kWritten && meanwhile == Meanwhile::nothing)
            QCOMPARE(TestEnv::contentOf(written), before);
    }

    // A SIGBUS sent from outside (no fault raised it) does what it does without the
    // guard: the default action ends the process with it; a handler set before gets it;
    // one ignored before stays ignored.
    void aSentBusSignalDoesWhatItWould_data()
    {
        QTest::addColumn<QString>("sender");
        QTest::addColumn<QString>("before"); // the disposition the guard found
        QTest::addColumn<bool>("guarded");
        QTest::addColumn<QString>("ending");
        const QString kill = QStringLiteral("kill");
        const QString byDefault = QStringLiteral("default");
        QTest::newRow("kill, unguarded") << kill << byDefault << false << kEndedByTheFault;
        QTest::newRow("kill") << kill << byDefault << true << kEndedByTheFault;
        QTest::newRow("sigqueue") << QStringLiteral("sigqueue") << byDefault << true << kEndedByTheFault;
        QTest::newRow("tgkill") << QStringLiteral("tgkill") << byDefault << true << kEndedByTheFault;
        QTest::newRow("kill, a handler before") << kill << QStringLiteral("handler") << true << QStringLiteral("exit 42");
        QTest::newRow("kill, ignored before") << kill << QStringLiteral("ignored") << true << kWritten;
    }
    void aSentBusSignalDoesWhatItWould()
    {
        QFETCH(QString, sender);
        QFETCH(QString, before);
        QFETCH(bool, guarded);
        QFETCH(QString, ending);
        int ends[2];
        QVERIFY(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) == 0);
        const pid_t child = startChild([&] {
            if (before == QLatin1String("handler"))
                ::signal(SIGBUS, [](int) { ::_exit(42); });
            else if (before == QLatin1String("ignored"))
                ::signal(SIGBUS, SIG_IGN);
            if (guarded)
                platform::prepareShaderCache();
            char byte = 'r';
            // Ready; then waits while the signal is sent.
            return ::write(ends[1], &byte, 1) == 1 && ::read(ends[1], &byte, 1) == 1 ? 0 : 2;
        });
        char byte = 0;
        QCOMPARE(::read(ends[0], &byte, 1), ssize_t(1));
        if (sender == QLatin1String("kill"))
            QCOMPARE(::kill(child, SIGBUS), 0);
        else if (sender == QLatin1String("sigqueue"))
            QCOMPARE(::sigqueue(child, SIGBUS, sigval{}), 0);
        else
            QCOMPARE(::tgkill(child, child, SIGBUS), 0);
        QCOMPARE(::write(ends[0], "d", 1), ssize_t(1));
        ::close(ends[0]);
        ::close(ends[1]);
        QCOMPARE(endingOf(child), ending);
    }

    // A fault is judged by what is mapped at its address now: a range once made private
    // may since have been unmapped and mapped again, by the driver or by another file
    // (which ends the process, and does not loop). There is no limit on how many mappings
    // of the index are made private. A fault in a private copy already in place is let
    // run again, and the guard stays; the same fault again with nothing changed ends the
    // process, so that none repeats forever.
    void aFaultIsJudgedByWhatIsMappedAtItsAddressNow_data()
    {
        QTest::addColumn<OnAFullDisk>("run");
        QTest::addColumn<QString>("ending");
        QTest::newRow("the driver's index mapped again where it was made private")
            << OnAFullDisk([](const QByteArray &index, const QByteArray &) { return writeAgainWhereTheIndexWas(index, index); })
            << kWritten;
        QTest::newRow("another file mapped there") << OnAFullDisk([](const QByteArray &index, const QByteArray &other) {
            return writeAgainWhereTheIndexWas(index, other);
        }) << kEndedByTheFault;
        QTest::newRow("40 mappings of the index")
            << OnAFullDisk([](const QByteArray &index, const QByteArray &) { return writeIntoMappings(index, 40); })
            << kWritten;
        QTest::newRow("a fault where a private copy lies")
            << OnAFullDisk([](const QByteArray &index, const QByteArray &) { return faultWhereAPrivateCopyLies(index, 1); })
            << kWritten;
        QTest::newRow("the same fault again, nothing changed")
            << OnAFullDisk([](const QByteArray &index, const QByteArray &) { return faultWhereAPrivateCopyLies(index, 2); })
            << kEndedByTheFault;
    }
    void aFaultIsJudgedByWhatIsMappedAtItsAddressNow()
    {
        QFETCH(OnAFullDisk, run);
        QFETCH(QString, ending);
        TestEnv env;
        const QString disk = env.root() + QStringLiteral("/disk");
        TinyDisk tiny(disk, 16LL << 20, TinyDisk::Format::ext4);
        if (const QString why = tiny.make(); !why.isEmpty())
            QSKIP(qPrintable(why));
        const QString index = disk + QStringLiteral("/.cache/mesa_shader_cache/index");
        const QString otherFile = disk + QStringLiteral("/project/.git/index");
        QVERIFY(writeIndex(index, false) && writeIndex(otherFile, false));
        QVERIFY(tiny.fill(0));
        QCOMPARE(tiny.available(), qint64(0));

        const pid_t child = startChild([&] {
            platform::prepareShaderCache();
            return run(QFile::encodeName(index), QFile::encodeName(otherFile));
        });
        QCOMPARE(endingOf(child), ending);
    }
};

QTEST_GUILESS_MAIN(TestShaderCache)
#include "tst_shadercache.moc"
