/*
 * Everything is inline or a template inside one namespace, so each benchmark includes it without
 * linking anything. runTool and writeAll work through QProcess and plain POSIX calls, and Random
 * gives the same bytes for the same seed.
 */
#pragma once
// Small helpers shared by the finders' benchmarks: timing, medians, running the
// standard tools, and a fast generator of file contents.

#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cstring>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace finderbench {

// Takes the vector by value, so the caller's order is left alone; an empty vector gives 0. For
// example {3,1,2} gives 2, and {4,1,3,2} gives (2+3)/2 = 2.5.
inline double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

template<typename Fn>
double seconds(Fn &&fn)
{
    QElapsedTimer t;
    t.start();
    fn();
    return double(t.nsecsElapsed()) / 1e9;
}

struct ToolRun
{
    bool ok = false;
    double seconds = 0;
    QByteArray output;
};

// Runs a tool (no shell); its standard output is kept or thrown away.
inline ToolRun runTool(const QString &program, const QStringList &arguments, bool keepOutput, int timeoutSeconds = 1800)
{
    ToolRun run;
    QProcess p;
    if (!keepOutput)
        p.setStandardOutputFile(QProcess::nullDevice());
    p.setStandardErrorFile(QProcess::nullDevice());
    QElapsedTimer t;
    t.start();
    p.start(program, arguments);
    // A program that cannot start gives ok false and zero seconds.
    if (!p.waitForStarted())
        return run;
    QByteArray out;
    // Wakes every 100 ms to collect output and check the time limit while the tool runs.
    while (!p.waitForFinished(100)) {
        if (keepOutput)
            out += p.readAllStandardOutput();
        // The default 1800 s is 1,800,000 ms; the LL keeps the product in 64 bits. A killed tool
        // gives ok false.
        if (t.elapsed() > timeoutSeconds * 1000LL) {
            p.kill();
            p.waitForFinished();
            return run;
        }
    }
    run.seconds = double(t.nsecsElapsed()) / 1e9;
    if (keepOutput)
        out += p.readAllStandardOutput();
    run.output = out;
    // ok means only that the tool exited normally, not that its exit code was 0.
    run.ok = p.exitStatus() == QProcess::NormalExit;
    return run;
}

inline QString tool(const char *name) { return QStandardPaths::findExecutable(QString::fromLatin1(name)); }

// splitmix64: quick, reproducible bytes.
struct Random
{
    quint64 state;
    explicit Random(quint64 seed)
        : state(seed)
    {
    }
    quint64 next()
    {
        quint64 z = (state += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
    // Whole 8-byte words first, then part of one more value for the tail: 20 bytes take three
    // values, and the last one gives 4 bytes. The bytes follow the host's byte order.
    void fill(char *out, size_t n)
    {
        size_t i = 0;
        for (; i + 8 <= n; i += 8) {
            const quint64 v = next();
            std::memcpy(out + i, &v, 8);
        }
        if (i < n) {
            const quint64 v = next();
            std::memcpy(out + i, &v, n - i);
        }
    }
};

inline bool writeAll(const QString &path, const char *data, size_t size)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    size_t done = 0;
    // write may take fewer bytes than asked, so the loop goes on from where the last write
    // stopped; a zero or negative count is taken as failure.
    while (done < size) {
        const ssize_t n = ::write(fd, data + done, size - done);
        if (n <= 0) {
            ::close(fd);
            return false;
        }
        done += size_t(n);
    }
    // close's result counts too, so a write error reported only at close still gives false.
    return ::close(fd) == 0;
}

inline void printRatio(const char *what, double ours, double theirs)
{
    std::printf("  %-34s %8.3f s   ours/theirs = %.2f  (%.2fx %s)\n", what, theirs, theirs > 0 ? ours / theirs : 0.0,
                ours > 0 && theirs > 0 ? (theirs >= ours ? theirs / ours : ours / theirs) : 0.0,
                theirs >= ours ? "faster" : "slower");
}

} // namespace finderbench
