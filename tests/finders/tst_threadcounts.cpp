#include "TestEnv.h"

#include "core/FileWalker.h"
#include "core/WorkPool.h"
#include "finders/ParallelFor.h"
#include "platform/Processors.h"

#include <QThreadPool>
#include <QtTest>

#include <mutex>
#include <sched.h>
#include <set>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

// What the thread-spreading code chose, in a process allowed only some CPUs.
struct Chosen
{
    int usable = -1;          // platform::usableProcessorCount()
    int threadsFor = -1;      // parallel::threadsFor(many jobs)
    int forEachWorkers = -1;  // distinct workers parallel::forEach used
    int walkThreads = -1;     // threads a walk with the default count used
    int workPoolThreads = -1; // workPool()->maxThreadCount()
};

// The CPUs the calling thread may use now.
QList<int> allowedCpus()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    QList<int> cpus;
    if (::sched_getaffinity(0, sizeof set, &set) != 0)
        return cpus;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &set))
            cpus << cpu;
    return cpus;
}

// Runs the thread-spreading code in a child process pinned to `cpus`, so the
// restriction (and the work pool made under it) stays out of this process.
std::optional<Chosen> chooseIn(const QList<int> &cpus, const QString &tree)
{
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        return std::nullopt;
    const QByteArray root = QFile::encodeName(tree);
    const pid_t child = ::fork();
    if (child < 0)
        return std::nullopt;
    if (child == 0) {
        ::close(pipeFds[0]);
        cpu_set_t set;
        CPU_ZERO(&set);
        for (int cpu : cpus)
            CPU_SET(cpu, &set);
        Chosen chosen;
        if (::sched_setaffinity(0, sizeof set, &set) == 0) {
            chosen.usable = platform::usableProcessorCount();
            chosen.threadsFor = parallel::threadsFor(1000);
            std::mutex mutex;
            std::set<int> workers;
            parallel::forEach(1000, [&](size_t, int worker) {
                // Long enough that every thread started gets some of the work.
                std::this_thread::sleep_for(std::chrono::microseconds(200));
                std::lock_guard lock(mutex);
                workers.insert(worker);
            });
            chosen.forEachWorkers = int(workers.size());
            chosen.walkThreads = walker::walk(root, walker::Options{}, [](const walker::Entry &) { return walker::Visit::Continue; });
            chosen.workPoolThreads = workPool()->maxThreadCount();
        }
        const ssize_t written = ::write(pipeFds[1], &chosen, sizeof chosen);
        ::_exit(written == ssize_t(sizeof chosen) ? 0 : 1);
    }
    ::close(pipeFds[1]);
    Chosen chosen;
    const ssize_t got = ::read(pipeFds[0], &chosen, sizeof chosen);
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (got != ssize_t(sizeof chosen) || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::nullopt;
    return chosen;
}

} // namespace

// Walks, hashing and the work pool start as many threads as the CPUs the process
// may use (taskset, a container's CPU set), not as many as the machine has.
class TestThreadCounts : public QObject
{
    Q_OBJECT
private slots:
    void defaultsFollowTheAllowedCpus_data()
    {
        QTest::addColumn<int>("cpus");
        QTest::newRow("one CPU") << 1;
        QTest::newRow("two CPUs") << 2;
        QTest::newRow("every CPU") << 0; // as the test runs
    }
    void defaultsFollowTheAllowedCpus()
    {
        QFETCH(int, cpus);
        const QList<int> allowed = allowedCpus();
        QVERIFY(!allowed.isEmpty());
        if (cpus > allowed.size())
            QSKIP("this machine lets the test use fewer CPUs than the case needs");
        const QList<int> pinned = cpus == 0 ? allowed : allowed.first(cpus);
        const int expected = int(pinned.size());

        // A tree with more folders than threads, so a walk has work for all of them.
        TestEnv env;
        for (int i = 0; i < 32; ++i)
            TestEnv::makeFile(env.inHome(QStringLiteral("tree/d%1/e/f.bin").arg(i)), 10);

        const std::optional<Chosen> chosen = chooseIn(pinned, env.inHome(QStringLiteral("tree")));
        QVERIFY(chosen);
        QCOMPARE(chosen->usable, expected);
        QCOMPARE(chosen->threadsFor, std::min(expected, parallel::kMaxThreads));
        QVERIFY2(chosen->forEachWorkers <= chosen->threadsFor, qPrintable(QString::number(chosen->forEachWorkers)));
        QCOMPARE(chosen->walkThreads, std::min(expected, walker::kMaxThreads));
        QCOMPARE(chosen->workPoolThreads, expected);
    }
};

QTEST_GUILESS_MAIN(TestThreadCounts)
#include "tst_threadcounts.moc"
