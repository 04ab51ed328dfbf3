#include "CutShortWrite.h"
#include "FakeDesktopServices.h"
#include "HostileFiles.h"
#include "PrivateBus.h"
#include "TestEnv.h"
#include "TinyDisk.h"
#include "VirtualDisplay.h"

#include "app/OnboardingStep.h"
#include "app/SingleInstance.h"
#include "platform/DesktopApplication.h"
#include "platform/FileSystem.h"

#include <QProcess>
#include <QtConcurrent>
#include <QtTest>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#if !defined(HALVERY_PROGRAM) || !defined(HALVERY_STARTUP_DRIVER) || !defined(HALVERY_OTHER_QUICK_PROGRAM)
#error "HALVERY_PROGRAM, HALVERY_STARTUP_DRIVER and HALVERY_OTHER_QUICK_PROGRAM are set by the build"
#endif

Q_DECLARE_METATYPE(TinyDisk::Format)

namespace {
const QString kId = QStringLiteral("app.halvery.Halvery");
constexpr int kStartTimeoutMs = 60000; // a loaded machine starts a Qt Quick program slowly

// A home folder on a small file system of its own, which the test can fill up or
// make read-only. Mounting needs root (CI runs as root); elsewhere the test skips.
class MountedHome
{
public:
    explicit MountedHome(const QString &path)
        : m_path(path)
    {
        QDir().mkpath(path);
        m_mounted = ::mount("tmpfs", QFile::encodeName(path).constData(), "tmpfs", 0, "size=1m,mode=0755") == 0;
        m_error = errno;
    }
    ~MountedHome()
    {
        if (m_mounted)
            ::umount2(QFile::encodeName(m_path).constData(), MNT_DETACH);
    }
    bool isMounted() const { return m_mounted; }
    QString why() const { return QString::fromLocal8Bit(strerror(m_error)); }

    // Writes until nothing more fits.
    bool fill()
    {
        QFile filler(m_path + QStringLiteral("/filler"));
        if (!filler.open(QIODevice::WriteOnly))
            return false;
        const QByteArray block(4096, 'x');
        while (filler.write(block) == block.size() && filler.flush()) {
        }
        filler.close();
        QFile probe(m_path + QStringLiteral("/probe"));
        return !(probe.open(QIODevice::WriteOnly) && probe.write("x") == 1 && probe.flush());
    }
    bool makeReadOnly()
    {
        return ::mount("tmpfs", QFile::encodeName(m_path).constData(), nullptr, MS_REMOUNT | MS_RDONLY,
                       "size=1m,mode=0755") == 0;
    }

private:
    QString m_path;
    bool m_mounted = false;
    int m_error = 0;
};

// The program, started with a home of the test's choosing and no display.
QProcessEnvironment environmentFor(const QString &home, const QString &runtime, const QByteArray &busAddress)
{
    QProcessEnvironment env;
    env.insert(QStringLiteral("PATH"), qEnvironmentVariable("PATH"));
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/.cache"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QString::fromUtf8(busAddress));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    return env;
}

// The program's data folder and the lock a running copy holds in it.
QString dataFolderIn(const QString &home) { return home + QStringLiteral("/.local/share/") + kId; }
QString lockFileIn(const QString &home) { return dataFolderIn(home) + QStringLiteral("/halvery.lock"); }

// Some process holds the lock on `path`.
bool lockIsHeld(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return held;
}

// Sets the time `path` (not followed if a link) was last written to `seconds` ago.
bool writtenAgo(const QString &path, int seconds)
{
    const struct timespec then = {std::time(nullptr) - seconds, 0};
    const struct timespec times[2] = {then, then};
    return ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW) == 0;
}

// What a write of each of the program's files leaves when the process ends between
// its temporary file and the rename, as it was a while ago.
bool leaveTemporariesOfEveryFile(const QString &data, const QString &config)
{
    const QList<std::pair<QString, QString>> files = {{data, QStringLiteral("history.json")},
                                                      {data, QStringLiteral("moves-in-progress.json")},
                                                      {config, QStringLiteral("Halvery.conf")}};
    for (const auto &[folder, name] : files) {
        const QString left = leaveCutShortWrite(folder, name, "half a write");
        if (left.isEmpty() || !writtenAgo(folder + QLatin1Char('/') + left, 120))
            return false;
    }
    return true;
}

// A private runtime folder of its own, as each login session has.
QString runtimeFolder(const TestEnv &env, const QString &session)
{
    const QString path = env.root() + QStringLiteral("/run-") + session;
    QDir().mkpath(path);
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return path;
}

// The names of the entries of the watched folders that anyone opened, wrote, made,
// removed, renamed or changed while it watched ("" for a folder itself).
class FolderWatch
{
public:
    explicit FolderWatch(const QStringList &folders) : m_fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        for (const QString &folder : folders)
            m_watching = ::inotify_add_watch(m_fd, QFile::encodeName(folder).constData(),
                                             IN_OPEN | IN_MODIFY | IN_ATTRIB | IN_CREATE | IN_DELETE | IN_MOVE)
                           >= 0
                      && m_watching;
    }
    ~FolderWatch() { ::close(m_fd); }
    bool isWatching() const { return m_fd >= 0 && m_watching; }
    QSet<QString> touched() const
    {
        QSet<QString> names;
        alignas(inotify_event) char buffer[64 * 1024];
        for (ssize_t n; (n = ::read(m_fd, buffer, sizeof buffer)) > 0;) {
            for (char *at = buffer; at < buffer + n;) {
                const auto *event = reinterpret_cast<const inotify_event *>(at);
                names.insert(event->len > 0 ? QFile::decodeName(event->name) : QString());
                at += sizeof(inotify_event) + event->len;
            }
        }
        return names;
    }

private:
    int m_fd;
    bool m_watching = true;
};

class Program
{
public:
    Program(const QProcessEnvironment &env, const QStringList &arguments = {},
            const QString &program = QStringLiteral(HALVERY_PROGRAM))
    {
        m_process.setProcessEnvironment(env);
        m_process.start(program, arguments);
        m_process.waitForStarted();
    }
    ~Program()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(10000);
        }
    }
    QProcess &process() { return m_process; }
    bool isRunning() const { return m_process.state() == QProcess::Running; }
    // waitForFinished() answers false for a process that already ended while the
    // test's event loop ran, so look at the state first.
    bool finishes(int timeoutMs)
    {
        return m_process.state() == QProcess::NotRunning || m_process.waitForFinished(timeoutMs);
    }
    QString errors() { return QString::fromLocal8Bit(m_process.readAllStandardError()); }

private:
    QProcess m_process;
};

// A program with a window whose scene graph tells on standard error when it has drawn
// a frame.
class DrawingProgram
{
public:
    DrawingProgram(const QProcessEnvironment &env, const QString &program) : m_program(withFrameLog(env), {}, program) {}
    bool isRunning()
    {
        m_log += m_program.process().readAllStandardError();
        return m_program.isRunning();
    }
    // It has drawn a frame, or ended. The basic loop says "Frame rendered", the
    // threaded one "frame rendered".
    bool hasDrawnOrEnded() { return !isRunning() || m_log.contains("rame rendered"); }
    qint64 processId() { return m_program.process().processId(); }
    QString howItEnded()
    {
        isRunning();
        const bool signal = m_program.process().exitStatus() == QProcess::CrashExit;
        return QStringLiteral("it ended (%1 %2): %3")
            .arg(signal ? QStringLiteral("signal") : QStringLiteral("exit code"))
            .arg(m_program.process().exitCode())
            .arg(QString::fromLocal8Bit(m_log.right(1500)));
    }

private:
    static QProcessEnvironment withFrameLog(QProcessEnvironment env)
    {
        env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("qt.scenegraph.time.renderloop.debug=true"));
        return env;
    }

    Program m_program;
    QByteArray m_log;
};

// Asks the holder of the application's name to come forward, from a worker thread
// so that nothing here has to answer the call.
bool activateOver(QDBusConnection bus)
{
    QFuture<bool> call = QtConcurrent::run(
        [bus] { return platform::DesktopApplication::activateRunning(bus, kId, QString(), 30000); });
    while (!call.isFinished())
        QTest::qWait(20);
    return call.result();
}
} // namespace

// The program as a user starts it: on a full disk, with a read-only home, a second
// time while it runs.
class TestStartup : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { qputenv("DBUS_SESSION_BUS_ADDRESS", PrivateBus::nowhere()); }

    void startsWhenTheHomeCannotBeWritten_data()
    {
        QTest::addColumn<bool>("readOnly");
        QTest::addColumn<bool>("withBus");
        QTest::addColumn<bool>("lockFileThere"); // from an earlier run
        QTest::newRow("full disk, session bus") << false << true << false;
        QTest::newRow("read-only home, session bus") << true << true << false;
        QTest::newRow("full disk, no bus") << false << false << false;
        QTest::newRow("read-only home, no bus") << true << false << false;
        // Locking a lock file that is there writes nothing: the lock is held all the same.
        QTest::newRow("full disk, lock file there, session bus") << false << true << true;
        QTest::newRow("read-only home, lock file there, session bus") << true << true << true;
        QTest::newRow("read-only home, lock file there, no bus") << true << false << true;
    }
    void startsWhenTheHomeCannotBeWritten()
    {
        QFETCH(bool, readOnly);
        QFETCH(bool, withBus);
        QFETCH(bool, lockFileThere);
        TestEnv env;
        const QString homePath = env.root() + QStringLiteral("/mounted-home");
        MountedHome home(homePath);
        if (!home.isMounted())
            QSKIP(qPrintable(QStringLiteral("cannot mount a small file system here: ") + home.why()));
        if (lockFileThere) {
            QVERIFY(QDir().mkpath(dataFolderIn(homePath)));
            QVERIFY(QFile::setPermissions(dataFolderIn(homePath),
                                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
            TestEnv::writeRaw(QFile::encodeName(lockFileIn(homePath)), {});
            QVERIFY(QFile::setPermissions(lockFileIn(homePath), QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        }
        QVERIFY(readOnly ? home.makeReadOnly() : home.fill());

        PrivateBus bus;
        QVERIFY(bus.isRunning());
        Program program(environmentFor(env.root() + QStringLiteral("/mounted-home"), env.root(),
                                       withBus ? bus.address().toUtf8() : PrivateBus::nowhere()));
        if (withBus) {
            // The name appears once the program has claimed it; the window is loaded
            // before its event loop answers.
            QTRY_VERIFY_WITH_TIMEOUT(bus.hasOwner(kId) || !program.isRunning(), kStartTimeoutMs);
            QVERIFY2(program.isRunning(), qPrintable(program.errors()));
            QVERIFY(activateOver(bus.connect(QStringLiteral("launcher"))));
        } else {
            // Before, it gave up at once, reading the unwritable lock as another copy.
            QVERIFY2(!program.process().waitForFinished(8000), qPrintable(program.errors()));
        }
        QVERIFY(program.isRunning());
        if (lockFileThere)
            QVERIFY(lockIsHeld(lockFileIn(homePath)));
    }

    // A home on a full disk where a Qt Quick program has run holds the GL driver's
    // shader cache (Mesa's, whose index file it maps shared): the program shows its
    // window and keeps running, and what it shows for the first time (shaders new to
    // the cache: the welcome tour's cards) works too; so on a disk that fills while
    // it is shown, and after a cleaner empties the cache folder behind its link while
    // it is shown. Under a real X server and GL driver (llvmpipe), on ext4 and on
    // Btrfs, which writes even an allocated block anew.
    void startsOnAFullDiskWithTheDriversShaderCache_data()
    {
        QTest::addColumn<TinyDisk::Format>("format");
        QTest::addColumn<int>("megabytes");
        QTest::addColumn<QStringList>("earlier"); // the programs that ran while there was room
        QTest::addColumn<QStringList>("usersSettings"); // NAME=value, in every program's environment
        QTest::addColumn<bool>("fillsWhileShown"); // else full before it starts
        QTest::addColumn<bool>("tour"); // then walks through the welcome tour
        QTest::addColumn<QString>("cacheFolderLinkedTo"); // a folder of the disk the driver's cache folder is a link to
        QTest::addColumn<bool>("emptiedWhileShown"); // the cache folder emptied through the link, the disk filled again
        const QString other = QStringLiteral(HALVERY_OTHER_QUICK_PROGRAM);
        const QStringList both = {other, QStringLiteral(HALVERY_PROGRAM)};
        const auto ext4 = TinyDisk::Format::ext4;
        const auto btrfs = TinyDisk::Format::btrfs;
        // The index it made is sparse: the window's first shaders fall on pages without a block.
        QTest::newRow("ext4, another program's cache")
            << ext4 << 64 << QStringList{other} << QStringList() << false << false << QString() << false;
        // The window's shaders are cached; those of the welcome tour's later cards are not.
        QTest::newRow("ext4, its own cache too")
            << ext4 << 64 << both << QStringList() << false << true << QString() << false;
        QTest::newRow("btrfs, its own cache too")
            << btrfs << 128 << both << QStringList() << false << true << QString() << false;
        // "false" leaves the cache on.
        QTest::newRow("ext4, the user's MESA_SHADER_CACHE_DISABLE=false")
            << ext4 << 64 << QStringList{other} << QStringList{QStringLiteral("MESA_SHADER_CACHE_DISABLE=false")} << false
            << true << QString() << false;
        // A first start, with room enough for any cache; the disk fills behind it.
        QTest::newRow("ext4, no cache yet, fills while shown")
            << ext4 << 320 << QStringList() << QStringList() << true << true << QString() << false;
        // The cache folder moved behind a link: the driver's index is named by a path
        // without the driver's folder name in it.
        QTest::newRow("ext4, its own cache too, the cache folder a link to another name")
            << ext4 << 64 << both << QStringList() << false << true << QStringLiteral("shaders") << false;
        // A cleaner empties the cache folder through the link while the window is shown,
        // and the disk fills again: the driver keeps writing into an index now deleted.
        QTest::newRow("ext4, the cache folder a link, emptied through it while shown")
            << ext4 << 64 << both << QStringList() << false << true << QStringLiteral("shaders") << true;
    }
    void startsOnAFullDiskWithTheDriversShaderCache()
    {
        QFETCH(TinyDisk::Format, format);
        QFETCH(int, megabytes);
        QFETCH(QStringList, earlier);
        QFETCH(QStringList, usersSettings);
        QFETCH(bool, fillsWhileShown);
        QFETCH(bool, tour);
        QFETCH(QString, cacheFolderLinkedTo);
        QFETCH(bool, emptiedWhileShown);
        TestEnv env;
        const QString home = env.root() + QStringLiteral("/gl-home");
        TinyDisk disk(home, qint64(megabytes) * 1024 * 1024, format);
        if (const QString why = disk.make(); !why.isEmpty())
            QSKIP(qPrintable(why));
        VirtualDisplay display;
        QVERIFY(display.isRunning());
        PrivateBus bus;
        QVERIFY(bus.isRunning());
        QProcessEnvironment environment = environmentFor(home, runtimeFolder(env, QStringLiteral("gl")), bus.address().toUtf8());
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        environment.insert(QStringLiteral("DISPLAY"), display.name());
        for (const QString &setting : usersSettings)
            environment.insert(setting.section(QLatin1Char('='), 0, 0), setting.section(QLatin1Char('='), 1));
        if (!cacheFolderLinkedTo.isEmpty()) {
            TestEnv::makeDir(home + QLatin1Char('/') + cacheFolderLinkedTo);
            QVERIFY(TestEnv::makeSymlink(home + QLatin1Char('/') + cacheFolderLinkedTo,
                                         home + QStringLiteral("/.cache/mesa_shader_cache")));
        }
        for (const QString &path : earlier) {
            DrawingProgram before(environment, path);
            QTRY_VERIFY_WITH_TIMEOUT(before.hasDrawnOrEnded(), kStartTimeoutMs);
            QTest::qWait(1000); // the cache is written behind the frames
            QVERIFY2(before.isRunning(), qPrintable(before.howItEnded()));
        }
        // A cache folder with something in it (the link to one is there before).
        const auto driversCacheThere = [&home] {
            const QDir caches(home + QStringLiteral("/.cache"));
            const QStringList folders
                = caches.entryList({QStringLiteral("mesa_shader_cache*")}, QDir::Dirs | QDir::NoDotAndDotDot);
            return std::any_of(folders.cbegin(), folders.cend(),
                               [&caches](const QString &folder) { return !QDir(caches.filePath(folder)).isEmpty(); });
        };
        QVERIFY2(earlier.isEmpty() || driversCacheThere(), "the GL driver left no cache: no Mesa here?");
        const auto filled = [&disk] { return disk.fill(0) && disk.available() == 0; };
        if (!fillsWhileShown)
            QVERIFY(filled());

        // It opens on the welcome tour.
        DrawingProgram program(environment, QStringLiteral(HALVERY_PROGRAM));
        QTRY_VERIFY_WITH_TIMEOUT(program.hasDrawnOrEnded(), kStartTimeoutMs);
        DisplayUser user(display.name());
        quint32 window = 0;
        QTRY_VERIFY_WITH_TIMEOUT(!program.isRunning() || (window = user.viewableWindow(QStringLiteral("Halvery"))) != 0,
                                 kStartTimeoutMs);
        QTRY_VERIFY_WITH_TIMEOUT(!program.isRunning() || bus.hasOwner(kId), kStartTimeoutMs);
        QTest::qWait(1000);
        QVERIFY2(program.isRunning(), qPrintable(program.howItEnded()));
        if (fillsWhileShown) {
            QVERIFY2(driversCacheThere(), "the GL driver made no cache: no Mesa here?");
            QVERIFY(filled());
        }
        if (emptiedWhileShown) {
            const QDir cache(home + QStringLiteral("/.cache/mesa_shader_cache"));
            const QFileInfoList entries
                = cache.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
            QVERIFY(!entries.isEmpty());
            for (const QFileInfo &entry : entries) {
                QVERIFY(entry.isDir() && !entry.isSymLink() ? QDir(entry.filePath()).removeRecursively()
                                                            : QFile::remove(entry.filePath()));
            }
            QVERIFY(filled());
            // The driver's index as the user's program had it: mapped, named by the folder
            // the link leads to, deleted.
            QFile maps(QStringLiteral("/proc/%1/maps").arg(program.processId()));
            QVERIFY(maps.open(QIODevice::ReadOnly));
            const QByteArray deletedIndex = QFile::encodeName(home + QLatin1Char('/') + cacheFolderLinkedTo)
                                          + "/index (deleted)";
            QVERIFY2(maps.readAll().contains(deletedIndex), "the driver's index is not mapped as deleted");
        }
        if (!tour)
            return;

        // Return moves on to each card in turn (each drawn before the next), and closes
        // the tour after the last.
        QByteArray lastCard;
        for (int card = 1; card <= OnboardingSteps::count(); ++card) {
            if (card == OnboardingSteps::count())
                lastCard = user.picture(window);
            QVERIFY(user.pressKey(window, 0xff0d)); // Return
            QTest::qWait(1000);
            QVERIFY2(program.isRunning(), qPrintable(QStringLiteral("card %1: ").arg(card) + program.howItEnded()));
        }
        // The tour gone, the main window is drawn in its place.
        QVERIFY(!lastCard.isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(!program.isRunning() || user.picture(window) != lastCard, kStartTimeoutMs);
        QTest::qWait(2000);
        QVERIFY2(program.isRunning(), qPrintable(program.howItEnded()));
    }

    // One running copy per user, whichever session starts the next. A copy whose
    // launch cannot reach the running one (the bus of another login, or no bus, each
    // with a runtime folder of its own) tells the user that Halvery is already running
    // and ends before it opens anything of theirs but the lock; the running copy, and
    // the name it holds, carry on.
    void aCopyThatCannotReachTheRunningOneSaysSo_data()
    {
        QTest::addColumn<bool>("laterOnABus");
        QTest::newRow("another login's session bus") << true;
        QTest::newRow("no bus") << false;
    }
    void aCopyThatCannotReachTheRunningOneSaysSo()
    {
        QFETCH(bool, laterOnABus);
        TestEnv env;
        PrivateBus firstBus;
        PrivateBus laterBus;
        QVERIFY(firstBus.isRunning() && laterBus.isRunning());
        // A history and settings for a copy to read.
        const QString data = dataFolderIn(env.home());
        const QString config = env.home() + QStringLiteral("/.config/Halvery");
        TestEnv::makeDir(data);
        TestEnv::makeDir(config);
        TestEnv::writeRaw(QFile::encodeName(data + QStringLiteral("/history.json")), "[]");
        TestEnv::writeRaw(QFile::encodeName(config + QStringLiteral("/Halvery.conf")),
                          "[HalverySettings]\nanimationsEnabled=false\n");
        Program first(environmentFor(env.home(), runtimeFolder(env, QStringLiteral("first")),
                                     firstBus.address().toUtf8()));
        QTRY_VERIFY_WITH_TIMEOUT(firstBus.hasOwner(kId) || !first.isRunning(), kStartTimeoutMs);
        QVERIFY2(first.isRunning(), qPrintable(first.errors()));
        QVERIFY(activateOver(firstBus.connect(QStringLiteral("launcher")))); // up, and idle
        // Temporary files the later copy must leave: the running copy may be writing them.
        QVERIFY(leaveTemporariesOfEveryFile(data, config));
        const QMap<QString, QByteArray> before = TestEnv::snapshot(env.home());
        const FolderWatch watch({data, config});
        QVERIFY(watch.isWatching());

        Program later(environmentFor(env.home(), runtimeFolder(env, QStringLiteral("later")),
                                     laterOnABus ? laterBus.address().toUtf8() : PrivateBus::nowhere()),
                      {}, QStringLiteral(HALVERY_STARTUP_DRIVER));
        QVERIFY2(later.finishes(kStartTimeoutMs), "the later copy runs");
        QCOMPARE(later.process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(later.process().exitCode(), 1);
        const QString shown = QString::fromUtf8(later.process().readAllStandardOutput());
        QVERIFY2(shown.startsWith(QStringLiteral("alert: Halvery is already running.\n")), qPrintable(shown));
        QVERIFY(later.errors().contains(QStringLiteral("Halvery is already running.")));
        const QSet<QString> touched = watch.touched();
        QVERIFY(touched.contains(QStringLiteral("halvery.lock"))); // the watch sees what it opens
        const QSet<QString> theLock{QString(), QStringLiteral("halvery.lock")};
        QCOMPARE(touched - theLock, QSet<QString>());
        QCOMPARE(TestEnv::snapshot(env.home()), before);
        QVERIFY(!laterBus.hasOwner(kId));
        QVERIFY(first.isRunning());
        QVERIFY(firstBus.hasOwner(kId));
        QVERIFY(lockIsHeld(lockFileIn(env.home())));
    }

    // At start, the copy that holds the lock removes the temporary files that writes of
    // its own files left when a process ended between the temporary file and the
    // rename, and nothing else: not one written to a moment ago (another copy may be
    // writing it), not one with another name, not a link or a folder at such a name,
    // not the user's copies of the files nor a script's QSettings' temporary file
    // named after them, nor the files.
    void startRemovesWhatWritesCutShortLeft()
    {
        TestEnv env;
        PrivateBus bus;
        QVERIFY(bus.isRunning());
        const QString data = dataFolderIn(env.home());
        const QString config = env.home() + QStringLiteral("/.config/Halvery");
        TestEnv::makeDir(data);
        TestEnv::makeDir(config);
        const QString history = data + QStringLiteral("/history.json");
        const QString settings = config + QStringLiteral("/Halvery.conf");
        TestEnv::writeRaw(QFile::encodeName(history), "[]");
        TestEnv::writeRaw(QFile::encodeName(settings), "[HalverySettings]\nanimationsEnabled=false\n");
        QVERIFY(leaveTemporariesOfEveryFile(data, config));
        const QString fresh = leaveCutShortWrite(config, QStringLiteral("Halvery.conf"), "another copy's write under way");
        QVERIFY(!fresh.isEmpty());
        const QString victim = env.inHome(QStringLiteral("victim.txt"));
        TestEnv::writeRaw(QFile::encodeName(victim), "the user's");
        const QString link = data + QStringLiteral("/.history.json.halvery-LiNk00LiNk00");
        QVERIFY(TestEnv::makeSymlink(victim, link));
        const QString folder = data + QStringLiteral("/.history.json.halvery-F0lderF0lder");
        TestEnv::makeDir(folder);
        const QString linked = data + QStringLiteral("/.history.json.halvery-L1nkedTw1ce0");
        const QString secondName = env.inHome(QStringLiteral("backup/history.json"));
        TestEnv::writeRaw(QFile::encodeName(linked), "kept under another name");
        TestEnv::makeDir(QFileInfo(secondName).absolutePath());
        QVERIFY(::link(QFile::encodeName(linked).constData(), QFile::encodeName(secondName).constData()) == 0);
        const QStringList usersCopies = {config + QStringLiteral("/Halvery.conf.backup"),
                                         config + QStringLiteral("/Halvery.conf.191231"),
                                         data + QStringLiteral("/history.json.backup"),
                                         config + QStringLiteral("/Halvery.conf.a1B2c3")}; // a script's QSettings'
        QMap<QString, QByteArray> files = {{history, hostile::contentOf(history)}, {settings, hostile::contentOf(settings)},
                                           {linked, "kept under another name"}};
        for (const QString &copy : usersCopies) {
            files.insert(copy, "the user's copy of " + QFileInfo(copy).fileName().toUtf8());
            TestEnv::writeRaw(QFile::encodeName(copy), files.value(copy));
        }
        for (const QString &old : QStringList{link, folder, linked} + usersCopies)
            QVERIFY(writtenAgo(old, 120));

        Program program(environmentFor(env.home(), env.root(), bus.address().toUtf8()));
        QTRY_VERIFY_WITH_TIMEOUT(bus.hasOwner(kId) || !program.isRunning(), kStartTimeoutMs);
        QVERIFY2(program.isRunning(), qPrintable(program.errors()));
        QVERIFY(activateOver(bus.connect(QStringLiteral("launcher")))); // up, and idle

        const auto entries = [](const QString &path) {
            QStringList names = QDir(path).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot);
            names.sort();
            return names;
        };
        QCOMPARE(entries(data), (QStringList{QStringLiteral(".history.json.halvery-F0lderF0lder"),
                                             QStringLiteral(".history.json.halvery-L1nkedTw1ce0"),
                                             QStringLiteral(".history.json.halvery-LiNk00LiNk00"),
                                             QStringLiteral("halvery.lock"), QStringLiteral("history.json"),
                                             QStringLiteral("history.json.backup")}));
        QStringList inConfig = {fresh, QStringLiteral("Halvery.conf"), QStringLiteral("Halvery.conf.191231"),
                                QStringLiteral("Halvery.conf.a1B2c3"), QStringLiteral("Halvery.conf.backup")};
        inConfig.sort();
        QCOMPARE(entries(config), inConfig);
        for (auto it = files.cbegin(); it != files.cend(); ++it)
            QCOMPARE(hostile::contentOf(it.key()), it.value());
        QVERIFY(platform::fs::isSymlink(link));
        QCOMPARE(hostile::contentOf(victim), QByteArray("the user's"));
        QVERIFY(platform::fs::isRealDirectory(folder));
    }

    void secondLaunchRaisesTheFirstAndExits()
    {
        TestEnv env;
        PrivateBus bus;
        QVERIFY(bus.isRunning());
        const QProcessEnvironment environment = environmentFor(env.home(), env.root(), bus.address().toUtf8());
        Program first(environment);
        QTRY_VERIFY_WITH_TIMEOUT(bus.hasOwner(kId) || !first.isRunning(), kStartTimeoutMs);
        QVERIFY2(first.isRunning(), qPrintable(first.errors()));

        Program second(environment);
        QVERIFY(second.finishes(kStartTimeoutMs));
        QCOMPARE(second.process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.process().exitCode(), 0);
        QVERIFY(first.isRunning());
    }

    void secondLaunchHandsOnItsActivationToken()
    {
        TestEnv env;
        PrivateBus bus;
        QVERIFY(bus.isRunning());
        // This test is the running copy.
        SingleInstance running(env.dataHome() + QStringLiteral("/app.halvery.Halvery"),
                               bus.connect(QStringLiteral("running")));
        QVERIFY(running.claim());
        QSignalSpy raised(&running, &SingleInstance::activationRequested);

        QProcessEnvironment environment = environmentFor(env.home(), env.root(), bus.address().toUtf8());
        environment.insert(QStringLiteral("XDG_ACTIVATION_TOKEN"), QStringLiteral("launcher-token-7"));
        Program second(environment);
        QTRY_VERIFY_WITH_TIMEOUT(raised.count() == 1 || !second.isRunning(), kStartTimeoutMs);
        QCOMPARE(raised.count(), 1);
        QCOMPARE(raised.at(0).at(0).toString(), QStringLiteral("launcher-token-7"));
        QVERIFY(second.finishes(kStartTimeoutMs));
        QCOMPARE(second.process().exitCode(), 0);
    }

    // --help and --version answer without a display; anything else is refused.
    void commandLine_data()
    {
        QTest::addColumn<QString>("argument");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("out");
        QTest::addColumn<QString>("err");
        QTest::newRow("version") << "--version" << 0 << QStringLiteral("Halvery " HALVERY_VERSION "\n") << "";
        QTest::newRow("help") << "--help" << 0 << "Usage: halvery [options]" << "";
        QTest::newRow("unknown option") << "--no-such-option" << 2 << ""
                                        << "Unknown option 'no-such-option'.\n\nUsage: halvery [options]";
    }
    void commandLine()
    {
        QFETCH(QString, argument);
        QFETCH(int, exitCode);
        QFETCH(QString, out);
        QFETCH(QString, err);
        TestEnv env;
        QProcessEnvironment environment = environmentFor(env.home(), env.root(), PrivateBus::nowhere());
        // A window system that is not there: making the application object would abort.
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        environment.remove(QStringLiteral("DISPLAY"));
        Program program(environment, {argument});
        QVERIFY(program.finishes(30000));
        QCOMPARE(program.process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.process().exitCode(), exitCode);
        const QString stdOut = QString::fromLocal8Bit(program.process().readAllStandardOutput());
        const QString stdErr = program.errors();
        QVERIFY2(out.isEmpty() ? stdOut.isEmpty() : stdOut.startsWith(out), qPrintable(stdOut));
        QVERIFY2(err.isEmpty() ? stdErr.isEmpty() : stdErr.startsWith(err), qPrintable(stdErr));
    }

    // At login the program may start before the panel that shows tray items: the
    // status item comes to a tray that starts after the program, of either kind,
    // as it comes to one that was there first. On X11, where the program also
    // looks for the window system's own tray.
    void statusItemReachesTheTray_data()
    {
        QTest::addColumn<bool>("statusNotifier"); // else X11's own tray
        QTest::addColumn<bool>("later");
        QTest::newRow("StatusNotifier host there first") << true << false;
        QTest::newRow("StatusNotifier host starting later") << true << true;
        QTest::newRow("X11 tray starting later") << false << true;
    }
    void statusItemReachesTheTray()
    {
        QFETCH(bool, statusNotifier);
        QFETCH(bool, later);
        TestEnv env;
        PrivateBus bus;
        QVERIFY(bus.isRunning());
        VirtualDisplay display;
        QVERIFY(display.isRunning());
        QProcessEnvironment environment = environmentFor(env.home(), env.root(), bus.address().toUtf8());
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        environment.insert(QStringLiteral("DISPLAY"), display.name());

        std::unique_ptr<FakeStatusNotifierWatcher> watcher;
        std::unique_ptr<FakeXEmbedTray> xembed;
        auto startTray = [&] {
            if (statusNotifier)
                watcher = std::make_unique<FakeStatusNotifierWatcher>(bus.connect(QStringLiteral("panel")));
            else
                xembed = std::make_unique<FakeXEmbedTray>(display.name());
        };
        if (!later)
            startTray();
        Program program(environment);
        // Its event loop answers once the window and the status item have been set up.
        QTRY_VERIFY_WITH_TIMEOUT(bus.hasOwner(kId) || !program.isRunning(), kStartTimeoutMs);
        QVERIFY2(program.isRunning(), qPrintable(program.errors()));
        QVERIFY(activateOver(bus.connect(QStringLiteral("launcher"))));
        if (later)
            startTray();
        QVERIFY(statusNotifier ? watcher->isRegistered() : xembed->isRunning());

        if (statusNotifier)
            QTRY_COMPARE_WITH_TIMEOUT(watcher->items.size(), 1, 30000);
        else
            QTRY_VERIFY_WITH_TIMEOUT(xembed->dockRequests() >= 1, 30000);
        QVERIFY(program.isRunning());
    }
};

QTEST_GUILESS_MAIN(TestStartup)
#include "tst_startup.moc"
