/*
 * Builds, for Smart Scan tests, a SmartScanService wired to a real scanner, drive manager,
 * forecast and destination store over a temporary home with fake drives. Member order matters: the
 * environment and fake drives come first, the shared cleanup history is reset before the services
 * are built, and the service takes pointers to the four members declared before it. keepOnly swaps
 * unwanted producers for ones that yield an empty list. fakeRecommendation wraps a chosen
 * ApplyResult in an action coroutine whose calls are counted in a shared ActionProbe.
 */
#pragma once

// The services a Smart Scan stands on, built over a temporary home with no drives
// mounted, plus small fakes for producers and actions.

#include "TestEnv.h"
#include "tests/moves/MovesTestSupport.h"

#include "core/CleanupHistoryStore.h"
#include "core/DiskForecast.h"
#include "core/DiskScanner.h"
#include "moves/ExternalDestinationStore.h"
#include "moves/ExternalDriveManager.h"
#include "smartscan/SmartScanService.h"

#include <QCoro/QCoroTimer>
#include <QtTest>
#include <chrono>
#include <memory>

using namespace std::chrono_literals;

struct ScanWorld
{
    TestEnv env;
    FakeDrives mounts{env};
    // The comma expression runs the reset during member initialisation, before the scanner and
    // service are built; the bool only gives it a place in the declaration order.
    bool historyReset = (CleanupHistoryStore::resetSharedForTesting(), true);
    DiskScanner scanner;
    ExternalDriveManager drives;
    DiskForecast forecast;
    ExternalDestinationStore destinations;
    SmartScanService service{&scanner, &drives, &forecast, &destinations};

    // A 30 ms success window keeps tests that wait on it short.
    ScanWorld() { service.setSuccessWindowForTesting(30ms); }
    // Reset again so the next test's world starts from an empty history.
    ~ScanWorld() { CleanupHistoryStore::resetSharedForTesting(); }

    // Every producer but the named ones gives an empty list.
    void keepOnly(bool clean, bool move, bool snapshot, bool forecast)
    {
        // Producers left unset here are not overridden by this call.
        SmartScanService::Producers p;
        if (!clean)
            p.clean = [] { return listAfter({}, 0); };
        if (!move)
            p.move = [] { return listAfter({}, 0); };
        if (!snapshot)
            p.snapshot = [] { return listAfter({}, 0); };
        if (!forecast)
            p.forecast = [] { return listAfter({}, 0); };
        service.setProducersForTesting(p);
    }
    void onlyRealClean() { keepOnly(true, false, false, false); }

    // With a delay of zero or less the list is returned without suspending.
    static QCoro::Task<QList<Recommendation>> listAfter(QList<Recommendation> list, int delayMs)
    {
        if (delayMs > 0)
            co_await QCoro::sleepFor(std::chrono::milliseconds(delayMs));
        co_return list;
    }
};

// Counts the calls of a fake action and what it returns.
struct ActionProbe
{
    int calls = 0;
};

inline QCoro::Task<ApplyResult> fakeAction(ApplyResult result, int delayMs, std::shared_ptr<ActionProbe> probe)
{
    // The count rises as soon as the body runs, before any delay, so a test can see the call while
    // the action still waits.
    ++probe->calls;
    if (delayMs > 0) {
        auto pause = QCoro::sleepFor(std::chrono::milliseconds(delayMs));
        co_await pause;
    }
    co_return result;
}

inline Recommendation fakeRecommendation(const QString &title, qint64 savings, Recommendation::Risk risk,
                                         std::optional<QString> path, std::optional<ApplyResult> result = {},
                                         std::shared_ptr<ActionProbe> probe = {}, int delayMs = 0,
                                         Recommendation::Kind kind = Recommendation::Kind::clean)
{
    Recommendation::Action action;
    // Without a result the action stays empty and no probe is made.
    if (result) {
        // A probe is made when none is given, so the action always has one to count into.
        if (!probe)
            probe = std::make_shared<ActionProbe>();
        // The result is copied into the action and the probe shared, so each run starts a new
        // coroutine that counts into the same probe.
        action = [r = *result, probe, delayMs] { return fakeAction(r, delayMs, probe); };
    }
    // A fresh random id keeps recommendations distinct even when titles repeat.
    return Recommendation::make(QUuid::createUuid(), kind, title, {}, {}, savings, risk, {}, QColor(), std::move(path),
                                std::move(action));
}

// Titles are kept in list order, so comparisons also check ordering.
inline QStringList titlesOf(const QList<Recommendation> &list)
{
    QStringList out;
    for (const auto &r : list)
        out << r.title;
    return out;
}
