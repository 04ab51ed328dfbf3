#pragma once

#include <QFuture>
#include <QList>
#include <QSemaphore>
#include <QThreadPool>
#include <QtConcurrent>

// Holds every thread of the global pool, so background work handed to it waits
// until release(): an operation is then certainly still running.
class PoolHold
{
public:
    PoolHold()
    {
        const int n = QThreadPool::globalInstance()->maxThreadCount();
        for (int i = 0; i < n; ++i)
            m_tasks << QtConcurrent::run([this] { m_gate.acquire(); });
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
