#pragma once

#include <QSemaphore>
#include <QThread>
#include <QThreadPool>
#include <QtGlobal>

#include <atomic>

// A turnstile for background work: pass() waits while the gate is closed and goes
// straight through once it is open. Tests put it into a measurer to keep work
// visibly under way. Unlike holding the whole pool, it leaves threads for the
// rest of the program (the software renderer draws with the same pool).
class WorkGate
{
public:
    explicit WorkGate(bool open = false)
    {
        if (open)
            this->open();
    }
    // Opens, and waits for the work let through to leave the gate.
    ~WorkGate()
    {
        open();
        QThreadPool::globalInstance()->waitForDone(10000);
    }
    WorkGate(const WorkGate &) = delete;
    WorkGate &operator=(const WorkGate &) = delete;

    void pass()
    {
        m_turnstile.acquire();
        m_turnstile.release();
    }
    void open()
    {
        if (!m_open.exchange(true))
            m_turnstile.release();
    }

    // Room in the global pool for `blocked` waiting tasks besides the usual work.
    static void makeRoom(int blocked)
    {
        QThreadPool *pool = QThreadPool::globalInstance();
        pool->setMaxThreadCount(qMax(pool->maxThreadCount(), QThread::idealThreadCount() + blocked));
    }

private:
    QSemaphore m_turnstile;
    std::atomic<bool> m_open{false};
};
