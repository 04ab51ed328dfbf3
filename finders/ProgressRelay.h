#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <memory>

// Carries progress texts from a service's background work to the main thread.
// Each text is applied in its own queued main-thread call, in the order sent; a
// text that arrives after its run has finished, or after the service is gone, is
// dropped, so a late text never overwrites a run's final status.
class ProgressRelay
{
public:
    using Apply = std::function<void(const QString &)>;
    using Callback = std::function<void(const QString &)>;

    // Starts a new run (any earlier run is superseded) and returns the callback to
    // hand to the background work. `apply` runs on the main thread, and only while
    // `owner` lives and this run is current. Call from the main thread.
    Callback start(QObject *owner, Apply apply);
    // Ends the current run: texts still on their way are dropped. Main thread.
    void finish();

private:
    std::shared_ptr<quint64> m_current = std::make_shared<quint64>(0);
};
