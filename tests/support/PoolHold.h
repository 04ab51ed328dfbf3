#pragma once

#include <QFuture>
#include <QList>
#include <QSemaphore>
#include <QThreadPool>
#include <QtConcurrent>

// Holds every thread of a pool (the global one unless given), so background work
// handed to it waits until release(): an operation is then certainly still running.
// A screen test holds `workPool()`, never the global pool: drawing borrows that one.
class PoolHold
{
public:
    explicit PoolHold(QThreadPool *pool = QThreadPool::globalInstance())
    {
        const int n = pool->maxThreadCount();
        for (int i = 0; i < n; ++i)
            m_tasks << QtConcurrent::run(pool, [this] { m_gate.acquire(); });
    }
    ~PoolHold() { release(); }
    PoolHold(const PoolHold &) = delete;
    PoolHold &operator=(const PoolHold &) = delete;

    void release()
    {
        m_gate.release(int(m_tasks.size()));
        for (auto &t : m_tasks)
            t.waitForFinished();
        m_tasks.clear();
    }

private:
    QSemaphore m_gate;
    QList<QFuture<void>> m_tasks;
};
