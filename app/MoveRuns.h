#pragma once

#include "app/MoveRun.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <functional>

// The moves the sheets show, one per item: a sheet opened for an item that is being
// moved gets that very move (so nothing is moved twice at once), any other sheet a
// fresh one. A move stays while it runs or while a sheet holds it, whatever happens
// to the screens. Main thread only.
class MoveRuns : public QObject
{
    Q_OBJECT
public:
    using Factory = std::function<MoveRun *(const QString &path, qint64 bytes)>;

    explicit MoveRuns(Factory make, QObject *parent = nullptr);

    // The running move of `path`, else a new one. `owner` holds it until it asks
    // for another or is destroyed.
    MoveRun *runFor(const QString &path, qint64 bytes, QObject *owner);
    // The move of `path` that is running, or null.
    MoveRun *running(const QString &path) const;
    // Moves kept (running or held).
    int count() const { return int(m_runs.size()); }

private:
    void ownerGone(QObject *owner);
    void releaseIfUnused(MoveRun *run);

    Factory m_make;
    QSet<MoveRun *> m_runs;
    QHash<QObject *, MoveRun *> m_held; // owner -> the run it holds
};
