#include "platform/ProcessRunner.h"

#include <QCoro/QCoroSignal>
#include <QDeadlineTimer>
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

ProcessResult collect(QProcess &process, bool started, bool timedOut)
{
    ProcessResult result;
    result.started = started;
    if (!started)
        return result;
    result.timedOut = timedOut;
    const bool crashExit = process.exitStatus() == QProcess::CrashExit;
    result.crashed = crashExit && !timedOut;
    result.exitCode = (crashExit || timedOut) ? -1 : process.exitCode();

    // Stateless: a multi-byte sequence cut off at the end counts as invalid too.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString out = decoder.decode(process.readAllStandardOutput());
    if (decoder.hasError()) {
        result.decodeFailed = true;
        out.clear();
    }
    result.standardOutput = std::move(out);
    result.standardError = QString::fromUtf8(process.readAllStandardError());
    return result;
}

} // namespace

// Turns a running QProcess into one awaitable "done": finished, failed to start, or
// killed on time-out (with a grace period, after which we stop waiting).
class ProcessWatch : public QObject
{
    Q_OBJECT
public:
    ProcessWatch(QProcess *process, std::chrono::milliseconds timeout)
        : m_process(process)
    {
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
        if (!m_timedOut && m_process->state() != QProcess::NotRunning) {
            m_timedOut = true;
            killTree(*m_process);
            m_timer.start(clampedMsecs(kKillGrace));
            return;
        }
        finish();
    }

    QProcess *m_process;
    QTimer m_timer;
    bool m_done = false;
    bool m_failedToStart = false;
    bool m_timedOut = false;
};

namespace {

QCoro::Task<ProcessResult> runAsync(QString program, QStringList arguments, std::chrono::milliseconds timeout)
{
    auto process = std::make_unique<QProcess>();
    prepare(*process, program, arguments);
    bool failedToStart = false;
    bool timedOut = false;
    bool stillRunning = false;
    {
        ProcessWatch watch(process.get(), timeout);
        process->start();
        if (!watch.isDone())
            co_await qCoro(&watch, &ProcessWatch::done);
        failedToStart = watch.failedToStart();
        timedOut = watch.timedOut();
        stillRunning = process->state() != QProcess::NotRunning;
    }
    ProcessResult result = collect(*process, !failedToStart, timedOut);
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
    QProcess process;
    prepare(process, m_program, arguments);
    const QDeadlineTimer deadline(timeout.count() > 0 ? timeout.count() : 0);
    const auto remaining = [&deadline] { return static_cast<int>(std::min<qint64>(deadline.remainingTime(), INT_MAX)); };

    process.start();
    if (!process.waitForStarted(std::max(remaining(), 1)) && process.state() == QProcess::NotRunning)
        return collect(process, false, false);

    bool timedOut = false;
    // waitForFinished reads both pipes while it waits, so a chatty tool cannot block.
    if (!process.waitForFinished(std::max(remaining(), 1)) && process.state() != QProcess::NotRunning) {
        timedOut = true;
        killTree(process);
        process.waitForFinished(clampedMsecs(kKillGrace));
    }
    return collect(process, true, timedOut);
}

} // namespace platform

#include "ProcessRunner.moc"
