#pragma once

// What the Overview's tests share: fake recommendations whose action waits until
// the test lets it finish, producers that find exactly those, and a scan that
// runs to its end.

#include "ScreenHarness.h"
#include "TestEnv.h"

#include "platform/InlineText.h"

#include <QCoro/QCoroSignal>
#include <QPointer>
#include <QTimer>
#include <QtTest>
#include <memory>

using namespace std::chrono_literals;

namespace overviewtest {
const qint64 GiB = qint64(1) << 30;

// Holds a fake apply action until the test opens it (start(0)).
class Gate : public QTimer
{
public:
    Gate() { setSingleShot(true); }
    void open() { start(0); }
};

inline QCoro::Task<ApplyResult> fakeAction(QPointer<Gate> gate, ApplyResult result, std::shared_ptr<int> calls)
{
    ++*calls;
    if (gate)
        co_await qCoro(static_cast<QTimer *>(gate.data()), &QTimer::timeout);
    co_return result;
}

inline QCoro::Task<QList<Recommendation>> listOf(QList<Recommendation> list) { co_return list; }

// Finds nothing, once `gate` opens: a scan that runs until the test says.
inline QCoro::Task<QList<Recommendation>> waitThenList(QPointer<Gate> gate)
{
    if (gate)
        co_await qCoro(static_cast<QTimer *>(gate.data()), &QTimer::timeout);
    co_return {};
}

// A recommendation whose action gives `result` once `gate` opens (at once
// without a gate); no result gives it no action at all. `calls` counts the runs.
inline Recommendation fake(const QString &title, qint64 savings, std::optional<ApplyResult> result,
                           QPointer<Gate> gate = nullptr, std::shared_ptr<int> calls = std::make_shared<int>(0))
{
    Recommendation::Action action;
    if (result)
        action = [gate, r = *result, calls] { return fakeAction(gate, r, calls); };
    // An explanation may run over several lines: as the real producers do, a name goes
    // into it made inline.
    return Recommendation::make(QUuid::createUuid(), Recommendation::Kind::clean, title, QStringLiteral("One line."),
                                QStringLiteral("Why ") + platform::inlineText(title), savings, Recommendation::Risk::safe,
                                QStringLiteral("sparkles"), QColor(Qt::blue), QStringLiteral("/nowhere/") + title,
                                std::move(action));
}

// One that frees what it promises, at once.
inline Recommendation fake(const QString &title, qint64 savings)
{
    return fake(title, savings, ApplyResult::success(savings, 0));
}

inline QString keyOf(const Recommendation &r) { return r.id.toString(QUuid::WithoutBraces); }

// The opacity an item is drawn with: its own times its parents'.
inline qreal drawnOpacity(const QQuickItem *item)
{
    qreal opacity = 1;
    for (; item; item = item->parentItem())
        opacity *= item->opacity();
    return opacity;
}

// Every producer gives nothing but `list` (the clean producer gives it).
inline void scanWillFind(SmartScanService &service, const QList<Recommendation> &list)
{
    SmartScanService::Producers p;
    p.clean = [list] { return listOf(list); };
    p.move = [] { return listOf({}); };
    p.snapshot = [] { return listOf({}); };
    p.forecast = [] { return listOf({}); };
    service.setProducersForTesting(p);
}

inline bool scan(ScreenHarness &h)
{
    SmartScanService &s = *h.services().smartScan;
    s.startScan();
    const bool done = QTest::qWaitFor([&s] { return s.hasScanned() && !s.isScanning(); });
    h.settle();
    return done;
}

inline QQuickItem *showOverview(ScreenHarness &h, QSize size = {980, 900})
{
    return h.show(QStringLiteral("Halvery.Overview"), QStringLiteral("OverviewView"), size);
}
} // namespace overviewtest

using namespace overviewtest;
