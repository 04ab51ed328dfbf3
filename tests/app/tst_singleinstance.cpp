#include "HostileFiles.h"
#include "PrivateBus.h"
#include "TestEnv.h"

#include "app/SingleInstance.h"
#include "platform/FileSystem.h"

#include <QFile>
#include <QSysInfo>
#include <QtConcurrent>
#include <QtTest>

#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>

namespace {
QDBusConnection noBus()
{
    return QDBusConnection::connectToBus(QString::fromLatin1(PrivateBus::nowhere()), QStringLiteral("no-bus"));
}

// Restores an environment variable when it goes.
class EnvVar
{
public:
    explicit EnvVar(const char *name) : m_name(name), m_old(qgetenv(name)), m_wasSet(qEnvironmentVariableIsSet(name)) {}
    ~EnvVar()
    {
        if (m_wasSet)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }

private:
    const char *m_name;
    QByteArray m_old;
    bool m_wasSet;
};

sockaddr_un addressOf(const QByteArray &path)
{
    sockaddr_un a {};
    a.sun_family = AF_UNIX;
    std::memcpy(a.sun_path, path.constData(), size_t(qMin<qsizetype>(path.size(), sizeof a.sun_path - 1)));
    return a;
}

// Another user's process, run as "nobody" in a child of this (root) test. Only
// system calls run in the child.
struct OtherUser
{
    pid_t pid = -1;
    int toParent = -1; // what the child says
    int toChild = -1;  // closed when the parent is done

    bool wait()
    {
        int status = 0;
        return pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    ~OtherUser()
    {
        if (toChild >= 0)
            ::close(toChild);
        if (toParent >= 0)
            ::close(toParent);
        if (pid > 0)
            ::waitpid(pid, nullptr, WNOHANG);
    }
};

bool becomeOtherUser()
{
    return ::setgid(hostile::kOtherUser) == 0 && ::setuid(hostile::kOtherUser) == 0;
}

// Listens at `path` as another user (the socket file made first, as root, so only the
// peer's credentials tell), says "r" when ready, and once the parent is done says how
// many bytes any connection sent.
OtherUser listenAsOtherUser(const QByteArray &path)
{
    int up[2], down[2];
    OtherUser o;
    if (::pipe2(up, O_CLOEXEC) != 0 || ::pipe2(down, O_CLOEXEC) != 0)
        return o;
    const sockaddr_un a = addressOf(path);
    o.pid = ::fork();
    if (o.pid == 0) {
        ::close(up[0]);
        ::close(down[1]);
        const int server = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ::unlink(path.constData());
        if (server < 0 || ::bind(server, reinterpret_cast<const sockaddr *>(&a), sizeof a) != 0 || !becomeOtherUser()
            || ::listen(server, 4) != 0)
            ::_exit(1);
        (void)!::write(up[1], "r", 1);
        qint64 received = 0;
        pollfd fds[2] = {{server, POLLIN, 0}, {down[0], POLLIN, 0}};
        for (;;) {
            if (::poll(fds, 2, 10000) <= 0)
                break;
            if (fds[0].revents & POLLIN) {
                const int c = ::accept(server, nullptr, nullptr);
                char buffer[256];
                pollfd in {c, POLLIN, 0};
                while (::poll(&in, 1, 2000) > 0) {
                    const ssize_t n = ::read(c, buffer, sizeof buffer);
                    if (n <= 0)
                        break;
                    received += n;
                }
                ::close(c);
                continue;
            }
            if (fds[1].revents)
                break; // the parent is done
        }
        (void)!::write(up[1], &received, sizeof received);
        ::_exit(0);
    }
    ::close(up[1]);
    ::close(down[0]);
    o.toParent = up[0];
    o.toChild = down[1];
    return o;
}

// Connects to `path` as another user and asks for a raise with `token`.
OtherUser raiseAsOtherUser(const QByteArray &path, const QByteArray &token)
{
    OtherUser o;
    const QByteArray request = "raise\n" + token + "\n";
    const sockaddr_un a = addressOf(path);
    o.pid = ::fork();
    if (o.pid == 0) {
        const int c = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (c < 0 || !becomeOtherUser() || ::connect(c, reinterpret_cast<const sockaddr *>(&a), sizeof a) != 0)
            ::_exit(1);
        const bool sent = ::write(c, request.constData(), size_t(request.size())) == ssize_t(request.size());
        ::close(c);
        ::_exit(sent ? 0 : 1);
    }
    return o;
}

// Lets another user reach `path` through the folders above it, down from `top`.
void openTheWayTo(const QString &top, const QString &path)
{
    for (QString dir = QFileInfo(path).absolutePath(); dir.startsWith(top); dir = QFileInfo(dir).absolutePath())
        QVERIFY(::chmod(QFile::encodeName(dir).constData(), 0711) == 0);
    QVERIFY(::chmod(QFile::encodeName(path).constData(), 0777) == 0);
}
} // namespace

// One running copy; a second launch asks the first to come forward. On a session
// bus the copies meet by the application's name, elsewhere by a lock file in the
// data folder; a full or read-only disk never keeps the first copy from starting.
class TestSingleInstance : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { qputenv("DBUS_SESSION_BUS_ADDRESS", PrivateBus::nowhere()); }

    // Without a bus the copies meet at a socket in the user's private runtime folder,
    // never at a name anyone can take in the shared temporary folder.
    void theSocketLivesInAPrivateFolder_data()
    {
        QTest::addColumn<QString>("runtime"); // what $XDG_RUNTIME_DIR is
        QTest::addColumn<bool>("used");       // whether the socket goes there
        QTest::newRow("private runtime folder") << "private" << true;
        QTest::newRow("no runtime folder") << "unset" << false;
        QTest::newRow("runtime folder open to others") << "open" << false;
        QTest::newRow("relative runtime folder") << "relative" << false;
        QTest::newRow("another user's runtime folder") << "foreign" << false;
    }
    void theSocketLivesInAPrivateFolder()
    {
        QFETCH(QString, runtime);
        QFETCH(bool, used);
        TestEnv env;
        const EnvVar keepRuntime("XDG_RUNTIME_DIR");
        const EnvVar keepTemp("TMPDIR");
        const QString temp = env.root() + QStringLiteral("/tmp");
        QVERIFY(QDir().mkpath(temp));
        qputenv("TMPDIR", QFile::encodeName(temp));
        const QByteArray run = QFile::encodeName(env.runtimeDir());
        if (runtime == QLatin1String("unset"))
            qunsetenv("XDG_RUNTIME_DIR");
        else if (runtime == QLatin1String("open"))
            QVERIFY(::chmod(run.constData(), 0777) == 0);
        else if (runtime == QLatin1String("relative"))
            qputenv("XDG_RUNTIME_DIR", "run");
        else if (runtime == QLatin1String("foreign")) {
            if (!hostile::isRoot())
                QSKIP("giving a folder to another user needs root");
            QVERIFY(::chown(run.constData(), hostile::kOtherUser, hostile::kOtherUser) == 0);
        }
        const QString folder = env.dataHome() + QStringLiteral("/app.halvery.Halvery");
        SingleInstance first(folder, noBus());
        QVERIFY(first.claim());
        const QString expected = used ? env.runtimeDir() + QStringLiteral("/app.halvery.Halvery/")
                                      : temp + QStringLiteral("/app.halvery.Halvery-") + QString::number(::geteuid())
                                            + QLatin1Char('/');
        QVERIFY2(first.serverName().startsWith(expected), qPrintable(first.serverName()));
        const QString socketFolder = QFileInfo(first.serverName()).absolutePath();
        QCOMPARE(hostile::modeOf(socketFolder), 0700);
        QCOMPARE(hostile::ownerOf(socketFolder), ::geteuid());
        QVERIFY(QFileInfo(first.serverName()).exists());

        QSignalSpy raised(&first, &SingleInstance::activationRequested);
        SingleInstance second(folder, noBus());
        QVERIFY(!second.claim());
        QVERIFY(second.activateRunning(QStringLiteral("tok")));
        QTRY_COMPARE(raised.count(), 1);
    }

    // Another user who made the fallback folder first does not get the socket: the
    // folder is set aside where that can be done, and never used.
    void aFolderAnotherUserMadeFirstIsNotUsed()
    {
        if (!hostile::isRoot())
            QSKIP("giving a folder to another user needs root");
        TestEnv env;
        const EnvVar keepRuntime("XDG_RUNTIME_DIR");
        const EnvVar keepTemp("TMPDIR");
        const QString temp = env.root() + QStringLiteral("/tmp");
        const QString squatted = temp + QStringLiteral("/app.halvery.Halvery-") + QString::number(::geteuid());
        QVERIFY(QDir().mkpath(squatted));
        QVERIFY(::chmod(QFile::encodeName(squatted).constData(), 0777) == 0);
        QVERIFY(::chown(QFile::encodeName(squatted).constData(), hostile::kOtherUser, hostile::kOtherUser) == 0);
        qputenv("TMPDIR", QFile::encodeName(temp));
        qunsetenv("XDG_RUNTIME_DIR");
        SingleInstance first(env.dataHome() + QStringLiteral("/app.halvery.Halvery"), noBus());
        QVERIFY(first.claim());
        const QString socketFolder = QFileInfo(first.serverName()).absolutePath();
        QCOMPARE(hostile::ownerOf(socketFolder), ::geteuid());
        QCOMPARE(hostile::modeOf(socketFolder), 0700);
        const QStringList aside = hostile::asideNames(temp, QFileInfo(squatted).fileName());
        QCOMPARE(aside.size(), 1);
        QCOMPARE(hostile::ownerOf(temp + QLatin1Char('/') + aside.first()), hostile::kOtherUser);
    }

    // A second launch hands its activation token only to a process of the same user,
    // even when the socket it finds was made by the user's own account.
    void theTokenGoesOnlyToTheUsersOwnCopy()
    {
        if (!hostile::isRoot())
            QSKIP("running a process as another user needs root");
        TestEnv env;
        SingleInstance second(env.dataHome() + QStringLiteral("/app.halvery.Halvery"), noBus());
        const QString path = second.serverName();
        QVERIFY(!path.isEmpty());
        OtherUser impostor = listenAsOtherUser(QFile::encodeName(path));
        QVERIFY(impostor.pid > 0);
        char ready = 0;
        QCOMPARE(::read(impostor.toParent, &ready, 1), ssize_t(1));
        QVERIFY(platform::fs::kindOf(path) == platform::fs::Kind::Other);

        QVERIFY(!second.activateRunning(QStringLiteral("secret-token"), 2000));
        ::close(impostor.toChild);
        impostor.toChild = -1;
        qint64 received = -1;
        QCOMPARE(::read(impostor.toParent, &received, sizeof received), ssize_t(sizeof received));
        QVERIFY(impostor.wait());
        QCOMPARE(received, qint64(0));
    }

    // The running copy comes forward only for the user's own launches.
    void aRequestFromAnotherUserIsIgnored()
    {
        if (!hostile::isRoot())
            QSKIP("running a process as another user needs root");
        TestEnv env;
        const QString folder = env.dataHome() + QStringLiteral("/app.halvery.Halvery");
        SingleInstance first(folder, noBus());
        QVERIFY(first.claim());
        QSignalSpy raised(&first, &SingleInstance::activationRequested);
        SingleInstance mine(folder, noBus());
        QCOMPARE(mine.serverName(), first.serverName()); // found while the folders are still private
        // As if the folders let everyone in: only the peer check stands.
        openTheWayTo(env.root(), first.serverName());
        OtherUser other = raiseAsOtherUser(QFile::encodeName(first.serverName()), "theirs");
        QVERIFY2(other.wait(), "the other user's launch could not connect");

        QVERIFY(mine.activateRunning(QStringLiteral("mine")));
        QTRY_COMPARE(raised.count(), 1);
        QCOMPARE(raised.at(0).at(0).toString(), QStringLiteral("mine"));
    }

    // Both ends ask the peer check, whatever the user running the tests.
    void thePeerCheckGuardsBothEnds()
    {
        TestEnv env;
        const QString folder = env.dataHome() + QStringLiteral("/app.halvery.Halvery");
        SingleInstance first(folder, noBus());
        QVERIFY(first.claim());
        QSignalSpy raised(&first, &SingleInstance::activationRequested);

        int asked = 0;
        first.setPeerCheckForTesting([&asked](qintptr) {
            ++asked;
            return false;
        });
        SingleInstance wary(folder, noBus());
        wary.setPeerCheckForTesting([](qintptr) { return false; });
        QVERIFY(!wary.activateRunning(QStringLiteral("not sent")));
        SingleInstance refused(folder, noBus());
        QVERIFY(refused.activateRunning(QStringLiteral("refused")));
        QTRY_COMPARE(asked, 2); // both connections seen, and turned away

        first.setPeerCheckForTesting([](qintptr) { return true; });
        SingleInstance welcome(folder, noBus());
        QVERIFY(welcome.activateRunning(QStringLiteral("welcome")));
        QTRY_COMPARE(raised.count(), 1);
        QCOMPARE(raised.at(0).at(0).toString(), QStringLiteral("welcome"));
    }

    // The lock is private whatever the umask, and a link at its name leads nowhere.
    void theLockIsPrivateAndNeverFollowsALink()
    {
        TestEnv env;
        const hostile::Umask everyone(0);
        const QString folder = env.dataHome() + QStringLiteral("/app.halvery.Halvery");
        const QString victim = env.inHome(QStringLiteral("victim.txt"));
        TestEnv::writeRaw(QFile::encodeName(victim), "precious");
        QVERIFY(TestEnv::makeSymlink(victim, folder + QStringLiteral("/halvery.lock")));
        SingleInstance first(folder, noBus());
        QVERIFY(first.claim());
        QCOMPARE(first.guard(), SingleInstance::Guard::lockFile);
        QCOMPARE(hostile::modeOf(folder), 0700);
        QCOMPARE(hostile::modeOf(folder + QStringLiteral("/halvery.lock")), 0600);
        QCOMPARE(hostile::contentOf(victim), QByteArray("precious"));
        QCOMPARE(hostile::modeOf(victim), 0644);
        SingleInstance second(folder, noBus());
        QVERIFY(!second.claim());
    }

    void onABusTheSecondCopyRaisesTheFirstWithItsToken()
    {
        TestEnv env;
        PrivateBus bus;
        QVERIFY(bus.isRunning());
        const QString folder = env.dataHome() + QStringLiteral("/app.halvery.Halvery");
        SingleInstance first(folder, bus.connect(QStringLiteral("first")));
        QVERIFY(first.claim());
        QCOMPARE(first.guard(), SingleInstance::Guard::busName);
        // Copies of other sessions meet at the lock, which it holds beside the name.
        QVERIFY(first.holdsLock());
        QSignalSpy raised(&first, &SingleInstance::activationRequested);

        // The second copy's blocking call is answered by this thread: make it elsewhere.
        QDBusConnection secondBus = bus.connect(QStringLiteral("second"));
        SingleInstance second(folder, secondBus);
        QVERIFY(!second.claim());
        QFuture<bool> asked = QtConcurrent::run([&second] { return second.activateRunning(QStringLiteral("tok-2")); });
        QTRY_COMPARE(raised.count(), 1);
        QCOMPARE(raised.at(0).at(0).toString(), QStringLiteral("tok-2"));
        QTRY_VERIFY(asked.isFinished());
        QVERIFY(asked.result());
    }

    // Copies of one user in different sessions cannot hand over to each other (two
    // logins have two buses, a copy without a bus has none): the lock in the data
    // folder keeps the later one from running, and it keeps no name on its bus. Once
    // the first ends, a copy there runs.
    void aCopyInAnotherSessionDoesNotRun_data()
    {
        QTest::addColumn<bool>("firstOnABus");
        QTest::addColumn<bool>("laterOnABus");
        QTest::newRow("two session buses") << true << true;
        QTest::newRow("a session bus, then none") << true << false;
        QTest::newRow("no bus, then a session bus") << false << true;
    }
    void aCopyInAnotherSessionDoesNotRun()
    {
        QFETCH(bool, firstOnABus);
        QFETCH(bool, laterOnABus);
        TestEnv env;
        PrivateBus firstBus;
        PrivateBus laterBus;
        QVERIFY(firstBus.isRunning() && laterBus.isRunning());
        const QString folder = env.dataHome() + QStringLiteral("/app.halvery.Halvery");
        const QString id = QStringLiteral("app.halvery.Halvery");
        const auto busFor = [&](bool onABus, PrivateBus &bus, const QString &name) {
            return onABus ? bus.connect(name) : noBus();
        };
        {
            SingleInstance first(folder, busFor(firstOnABus, firstBus, QStringLiteral("first")));
            QVERIFY(first.claim());
            QVERIFY(first.holdsLock());
            SingleInstance later(folder, busFor(laterOnABus, laterBus, QStringLiteral("later")));
            QVERIFY(!later.claim());
            QVERIFY(!later.holdsLock());
            QCOMPARE(later.guard(), SingleInstance::Guard::none);
            QVERIFY(!laterBus.hasOwner(id));
            QCOMPARE(firstBus.hasOwner(id), firstOnABus);
        }
        SingleInstance next(folder, busFor(laterOnABus, laterBus, QStringLiteral("next")));
        QVERIFY(next.claim());
        QVERIFY(next.holdsLock());
    }

    void onABusTheDataFolderDoesNotMatter()
    {
        // Whatever the folder, one name per session: a copy with an unwritable
        // folder still finds the running one.
        TestEnv env;
        PrivateBus bus;
        QVERIFY(bus.isRunning());
        SingleInstance first(env.root() + QStringLiteral("/one"), bus.connect(QStringLiteral("first")));
        SingleInstance second(QStringLiteral("/proc/halvery-cannot-exist"), bus.connect(QStringLiteral("second")));
        QVERIFY(first.claim());
        QVERIFY(!second.claim());
    }

    void withoutABusTheSecondCopyRaisesTheFirst()
    {
        TestEnv env;
        const QString folder = env.dataHome() + QStringLiteral("/app.halvery.Halvery");
        SingleInstance first(folder, noBus());
        QVERIFY(first.claim());
        QCOMPARE(first.guard(), SingleInstance::Guard::lockFile);
        QSignalSpy raised(&first, &SingleInstance::activationRequested);

        SingleInstance second(folder, noBus());
        QVERIFY(!second.claim());
        QVERIFY(second.activateRunning(QStringLiteral("tok-x11")));
        QTRY_COMPARE(raised.count(), 1);
        QCOMPARE(raised.at(0).at(0).toString(), QStringLiteral("tok-x11"));

        // And without a token.
        SingleInstance third(folder, noBus());
        QVERIFY(third.activateRunning(QString()));
        QTRY_COMPARE(raised.count(), 2);
        QCOMPARE(raised.at(1).at(0).toString(), QString());
    }

    void copiesWithOtherFoldersDoNotMeet()
    {
        TestEnv env;
        SingleInstance a(env.root() + QStringLiteral("/one"), noBus());
        SingleInstance b(env.root() + QStringLiteral("/two"), noBus());
        QVERIFY(a.claim());
        QVERIFY(b.claim());
        QVERIFY(a.serverName() != b.serverName());
    }

    void folderIsFreeAgainWhenTheFirstEnds()
    {
        TestEnv env;
        const QString folder = env.root() + QStringLiteral("/data");
        {
            SingleInstance first(folder, noBus());
            QVERIFY(first.claim());
        }
        SingleInstance next(folder, noBus());
        QVERIFY(next.claim());
        QSignalSpy raised(&next, &SingleInstance::activationRequested);
        SingleInstance later(folder, noBus());
        QVERIFY(!later.claim());
        QVERIFY(later.activateRunning(QString()));
        QTRY_COMPARE(raised.count(), 1);
    }

    void lockOfADeadProcessIsTakenOver()
    {
        TestEnv env;
        const QString folder = env.root() + QStringLiteral("/data");
        QDir().mkpath(folder);
        // A lock left by a process that no longer runs (no process has this id).
        QFile lock(folder + QStringLiteral("/halvery.lock"));
        QVERIFY(lock.open(QIODevice::WriteOnly));
        lock.write("2147483646\nhalvery\n" + QSysInfo::machineHostName().toUtf8() + "\n");
        lock.close();
        SingleInstance copy(folder, noBus());
        QVERIFY(copy.claim());
    }

    // A lock that cannot be written is no sign of another copy.
    void unwritableLockDoesNotStopTheStart()
    {
        TestEnv env;
        // Root writes anywhere, but nobody makes a folder inside a file.
        const QString file = env.root() + QStringLiteral("/plain-file");
        TestEnv::makeFile(file, 10);
        SingleInstance copy(file + QStringLiteral("/app.halvery.Halvery"), noBus());
        QVERIFY(copy.claim());
        QCOMPARE(copy.guard(), SingleInstance::Guard::none);
        QVERIFY(!copy.activateRunning(QString(), 200)); // and it does not pretend another copy runs
    }

    void noAnswerWithoutARunningCopy()
    {
        TestEnv env;
        SingleInstance lone(env.root() + QStringLiteral("/data"), noBus());
        QVERIFY(!lone.activateRunning(QString(), 200));
    }
};

QTEST_GUILESS_MAIN(TestSingleInstance)
#include "tst_singleinstance.moc"
