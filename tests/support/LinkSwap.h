#pragma once

#include "TestEnv.h"
#include "platform/FileSystem.h"

#include <QString>

#include <atomic>

// What a hostile program does between a check and an act: moves `folder` to `aside`
// and puts a link to `target` under its name, once. `when` says at which moment:
// right away, at the platform's hook right before the first destructive step acts,
// or when the test calls swap() (from a seam of the code under test). The hook is
// cleared when the swap goes.
class LinkSwap
{
public:
    enum class When { now, atTheAct, onCall };

    LinkSwap(QString folder, QString aside, QString target, When when)
        : m_folder(std::move(folder)), m_aside(std::move(aside)), m_target(std::move(target))
    {
        if (when == When::now)
            swap();
        else if (when == When::atTheAct)
            platform::fs::setBeforeActHookForTesting([this](const QByteArray &) { swap(); });
    }
    ~LinkSwap() { platform::fs::setBeforeActHookForTesting({}); }
    LinkSwap(const LinkSwap &) = delete;
    LinkSwap &operator=(const LinkSwap &) = delete;

    // Swaps unless it was done already; any thread.
    void swap()
    {
        if (!m_started.exchange(true))
            m_done = TestEnv::swapForLink(m_folder, m_aside, m_target);
    }
    // True once the swap has been made.
    bool done() const { return m_done.load(); }

private:
    QString m_folder;
    QString m_aside;
    QString m_target;
    std::atomic<bool> m_started{false};
    std::atomic<bool> m_done{false};
};
