#include "platform/ProcessRunner.h"

#include <QCoro/QCoroSignal>
#include <QEventLoop>
#include <QProcess>
#include <QStringDecoder>
#include <QTimer>

#include <algorithm>
#include <climits>
#include <memory>
#include <utility>

#include <csignal>
#include <sys/types.h>
#include <unistd.h>

namespace platform {

namespace {

// After the kill on time-out, how long to wait for the tool to be reaped.
constexpr std::chrono::milliseconds kKillGrace = std::chrono::seconds(5);

int clampedMsecs(std::chrono::milliseconds ms)
{
    return static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(ms.count(), 0, INT_MAX));
}

void prepare(QProcess &process, const QString &program, const QStringList &arguments)
{
    process.setProgram(program);
    process.setArguments(arguments);
    process.setProcessChannelMode(QProcess::SeparateChannels);
    // A tool that waits for input must not wait for ever: it reads end-of-file.
    process.setStandardInputFile(QProcess::nullDevice());
    // Its own process group, so that a kill on time-out also reaches helpers it started.
    process.setChildProcessModifier([] { ::setpgid(0, 0); });
}

void killTree(QProcess &process)
{
    const qint64 pid = process.processId();
    if (pid > 0)
        ::kill(-static_cast<pid_t>(pid), SIGKILL);
    process.kill();
}

// Both pipes, read as data arrives (QProcess would otherwise keep everything), up
// to the output limit.
class OutputCollector
{
public:
    // Takes what the tool has written so far; false once a pipe passed the limit.
    bool take(QProcess &process)
    {
        if (m_tooLarge)
            return false;
        m_out += process.readAllStandardOutput();
        m_err += process.readAllStandardError();
        if (m_out.size() > kMaxOutputBytes || m_err.size() > kMaxOutputBytes) {
            m_tooLarge = true;
            m_out.clear();
            m_err.clear();
        }
        return !m_tooLarge;
    }
    bool tooLarge() const { return m_tooLarge; }
    const QByteArray &out() const { return m_out; }
    const QByteArray &err() const { return m_err; }

private:
    QByteArray m_out;
    QByteArray m_err;
    bool m_tooLarge = false;
};

ProcessResult collect(QProcess &process, OutputCollector &output, bool started, bool timedOut)
{
    ProcessResult result;
    result.started = started;
    if (!started)
        return result;
    output.take(process);
    result.timedOut = timedOut;
    result.outputTooLarge = output.tooLarge();
    const bool killedByUs = timedOut || result.outputTooLarge;
    const bool crashExit = process.exitStatus() == QProcess::CrashExit;
    result.crashed = crashExit && !killedByUs;
    result.exitCode = (crashExit || killedByUs) ? -1 : process.exitCode();

    // Stateless: a multi-byte sequence cut off at the end counts as invalid too.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString out = decoder.decode(output.out());
    if (decoder.hasError()) {
        result.decodeFailed = true;
        out.clear();
    }
    result.standardOutput = std::move(out);
    result.standardError = QString::fromUtf8(output.err());
    return result;
}

} // namespace

// Turns a running QProcess into one awaitable "done": finished, failed to start, or
// killed on time-out (with a grace period, after which we stop waiting).
class ProcessWatch : public QObject
{
    Q_OBJECT
public:
    ProcessWatch(QProcess *process, OutputCollector *output, std::chrono::milliseconds timeout)
        : m_process(process)
        , m_output(output)
    {
        connect(process, &QProcess::readyReadStandardOutput, this, &ProcessWatch::takeOutput);
        connect(process, &QProcess::readyReadStandardError, this, &ProcessWatch::takeOutput);
        connect(process, &QProcess::finished, this, &ProcessWatch::finish);
        connect(process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
            if (error == QProcess::FailedToStart) {
                m_failedToStart = true;
                finish();
            }
        });
        m_timer.setSingleShot(true);
        connect(&m_timer, &QTimer::timeout, this, &ProcessWatch::onTimeout);
        m_timer.start(clampedMsecs(timeout));
    }

    bool isDone() const { return m_done; }
    bool failedToStart() const { return m_failedToStart; }
    bool timedOut() const { return m_timedOut; }

signals:
    void done();

private:
    void takeOutput()
    {
        if (!m_output->take(*m_process) && !m_killed) {
            m_killed = true;
            killTree(*m_process);
            m_timer.start(clampedMsecs(kKillGrace));
        }
    }

    void finish()
    {
        if (m_done)
            return;
        m_done = true;
        m_timer.stop();
        emit done();
    }

    void onTimeout()
    {
        if (m_done)
            return;
        if (!m_killed && m_process->state() != QProcess::NotRunning) {
            m_timedOut = true;
            m_killed = true;
            killTree(*m_process);
            m_timer.start(clampedMsecs(kKillGrace));
            return;
        }
        finish();
    }

    QProcess *m_process;
    OutputCollector *m_output;
    QTimer m_timer;
    bool m_done = false;
    bool m_failedToStart = false;
    bool m_timedOut = false;
    bool m_killed = false;
};

namespace {

QCoro::Task<ProcessResult> runAsync(QString program, QStringList arguments, std::chrono::milliseconds timeout)
{
    auto process = std::make_unique<QProcess>();
    prepare(*process, program, arguments);
    OutputCollector output;
    bool failedToStart = false;
    bool timedOut = false;
    bool stillRunning = false;
    {
        ProcessWatch watch(process.get(), &output, timeout);
        process->start();
        if (!watch.isDone())
            co_await qCoro(&watch, &ProcessWatch::done);
        failedToStart = watch.failedToStart();
        timedOut = watch.timedOut();
        stillRunning = process->state() != QProcess::NotRunning;
    }
    ProcessResult result = collect(*process, output, !failedToStart, timedOut);
    if (stillRunning) {
        // Not reaped even after the kill: let it go without blocking here.
        QProcess *orphan = process.release();
        QObject::connect(orphan, &QProcess::finished, orphan, &QObject::deleteLater);
    }
    co_return result;
}

} // namespace

ProcessRunner::ProcessRunner(QString program)
    : m_program(std::move(program))
{
}

QString ProcessRunner::program() const { return m_program; }

QCoro::Task<ProcessResult> ProcessRunner::run(QStringList arguments, std::chrono::milliseconds timeout) const
{
    return runAsync(m_program, std::move(arguments), timeout);
}

ProcessResult ProcessRunner::runBlocking(const QStringList &arguments, std::chrono::milliseconds timeout) const
{
    // The same watch as the awaited run, turned by a loop of this thread's own: pool
    // threads run none, and output must be read as it arrives.
    QProcess process;
    prepare(process, m_program, arguments);
    OutputCollector output;
    ProcessWatch watch(&process, &output, timeout);
    QEventLoop loop;
    QObject::connect(&watch, &ProcessWatch::done, &loop, &QEventLoop::quit);
    process.start();
    if (!watch.isDone())
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    return collect(process, output, !watch.failedToStart(), watch.timedOut());
}

} // namespace platform

#include "ProcessRunner.moc"
