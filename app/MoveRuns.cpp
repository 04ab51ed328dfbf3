/*
 * Keeps the move runs that sheets show, keyed by cleaned path, so a sheet opened for an item being
 * moved gets the same running MoveRun. runFor() records which owner holds which run. Releases
 * happen when an owner is destroyed, when it switches to another run, and on each changed() from a
 * run; a run is deleted once it is neither working nor held.
 */
#include "app/MoveRuns.h"

#include <QDir>

namespace {
// Cleaning makes "a/./b/" and "a/b" the same key.
QString keyOf(const QString &path) { return QDir::cleanPath(path); }
} // namespace

MoveRuns::MoveRuns(Factory make, QObject *parent)
    : QObject(parent)
    , m_make(std::move(make))
{
}

MoveRun *MoveRuns::running(const QString &path) const
{
    const QString key = keyOf(path);
    for (MoveRun *run : m_runs) {
        // Only working runs are shared; a finished or failed run for the path is never reused.
        if (run->isWorking() && keyOf(run->itemPath()) == key)
            return run;
    }
    return nullptr;
}

MoveRun *MoveRuns::runFor(const QString &path, qint64 bytes, QObject *owner)
{
    MoveRun *run = running(path);
    if (!run) {
        run = m_make(keyOf(path), bytes);
        run->setParent(this);
        m_runs.insert(run);
        connect(run, &MoveRun::changed, this, [this, run] { releaseIfUnused(run); });
    }
    if (!owner)
        return run;
    MoveRun *before = m_held.value(owner);
    // Connected only the first time an owner is seen, so its destruction calls ownerGone once.
    if (!m_held.contains(owner))
        connect(owner, &QObject::destroyed, this, [this, owner] { ownerGone(owner); });
    m_held.insert(owner, run);
    // The run the owner held before is released only when it differs from the new one.
    if (before && before != run)
        releaseIfUnused(before);
    return run;
}

void MoveRuns::ownerGone(QObject *owner)
{
    MoveRun *run = m_held.take(owner);
    if (run)
        releaseIfUnused(run);
}

void MoveRuns::releaseIfUnused(MoveRun *run)
{
    if (!m_runs.contains(run) || run->isWorking())
        return;
    for (auto it = m_held.cbegin(); it != m_held.cend(); ++it) {
        if (it.value() == run)
            return;
    }
    m_runs.remove(run);
    run->deleteLater();
}
