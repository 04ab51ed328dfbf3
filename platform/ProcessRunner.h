#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

#include <chrono>

namespace platform {

// What one run of a command-line tool gave.
struct ProcessResult
{
    bool started = false;   // false: the tool is missing or could not start
    bool timedOut = false;  // killed after the time limit
    bool crashed = false;   // ended by a signal (not counting our own kills)
    bool outputTooLarge = false; // wrote more than kMaxOutputBytes on a pipe and was killed; no output kept
    int exitCode = -1;
    QString standardOutput; // strict UTF-8; invalid bytes make decodeFailed true and the text empty
    QString standardError;  // for messages only: invalid bytes show as U+FFFD and never fail the run
    bool decodeFailed = false;
    bool ok() const { return started && !timedOut && !crashed && !outputTooLarge && exitCode == 0 && !decodeFailed; }
};

// The most a tool may write on one pipe; every tool here writes far less. Output is
// read as it arrives, so a tool that floods its pipes is stopped at this size rather
// than filling memory.
inline constexpr qsizetype kMaxOutputBytes = 16 * 1024 * 1024;

// Runs one tool directly (never through a shell), with standard input empty, both
// output pipes read while it runs, and a time limit and an output limit beyond
// which the tool and anything it started are killed.
class ProcessRunner
{
public:
    explicit ProcessRunner(QString program); // absolute path, no shell ever
    QString program() const;

    // Awaitable from the main thread; both pipes drained; killed after `timeout`.
    // The task owns copies of everything it needs, so the runner may go away meanwhile.
    QCoro::Task<ProcessResult> run(QStringList arguments,
                                   std::chrono::milliseconds timeout = std::chrono::seconds(120)) const;
    // The same, blocking, for code already on a background thread.
    ProcessResult runBlocking(const QStringList &arguments,
                              std::chrono::milliseconds timeout = std::chrono::seconds(120)) const;

private:
    QString m_program;
};

} // namespace platform
