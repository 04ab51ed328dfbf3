#pragma once

#include <QMetaType>
#include <QObject>
#include <QString>
#include <QStringList>

// What the Docker client says about the engine: not there, there but not answering,
// or answering with how much its unused images, containers and cache take.
struct DockerStatus
{
    Q_GADGET
    Q_PROPERTY(State state MEMBER state)
    // Byte counts reach screens as numbers (exact below 2^53).
    Q_PROPERTY(double reclaimableBytes READ reclaimableBytesAsNumber)
    Q_PROPERTY(bool isReady READ isReady)
    // The state's raw value ("ready", "notInstalled", "notRunning"), as screens read it.
    Q_PROPERTY(QString stateName READ stateName)
public:
    enum class State { ready, notInstalled, notRunning };
    Q_ENUM(State)

    State state = State::notInstalled;
    qint64 reclaimableBytes = 0; // meaningful only when ready

    static DockerStatus ready(qint64 reclaimableBytes) { return {State::ready, reclaimableBytes}; }
    static DockerStatus notInstalled() { return {State::notInstalled, 0}; }
    static DockerStatus notRunning() { return {State::notRunning, 0}; }

    bool isReady() const { return state == State::ready; }
    double reclaimableBytesAsNumber() const { return double(reclaimableBytes); }
    QString stateName() const;
    bool operator==(const DockerStatus &o) const
    {
        return state == o.state && (state != State::ready || reclaimableBytes == o.reclaimableBytes);
    }
};

Q_DECLARE_METATYPE(DockerStatus)

namespace docker {

// Where the client is looked for, in order: the distribution's own package first,
// then the usual install locations of Docker Desktop and Homebrew.
QStringList defaultClientPaths();

// The first candidate at which something exists, else the first candidate.
QString dockerExecutable(const QStringList &candidates);

// A tool's output cut at every kind of line break, empty lines dropped.
QStringList splitLines(const QString &text);

// "1.5GB", "12.3kB (45%)", "512B": decimal units; unreadable text gives 0, and a
// value beyond the 64-bit range gives the largest count.
qint64 parseDockerSize(const QString &text);

// The sum of the "Reclaimable" sizes of a `system df --format {{json .}}` report.
qint64 parseDockerReclaimable(const QString &report);

// The figure of the last "Total reclaimed space:" line of a prune's output, else 0.
qint64 parsePruneReclaimed(const QString &output);

// True when a report says the engine could not be reached.
bool reportsNoEngine(const QString &report);

} // namespace docker
