// Pictures of the Profiles screen: the persona grid, a persona being measured for
// the first time, measured with its rows ticked, a clean running, its outcome, and
// the confirmation before deleting outright, and cleans that fail wholly or in part.

#include "Shots.h"
#include "WorkGate.h"

#include "core/CleanupService.h"

#include <QDir>
#include <QMutex>
#include <QSet>
#include <QTest>

namespace {
WorkGate *g_gate = nullptr; // when set, measurements wait there

// Realistic figures for the iOS Developer's folders (a missing watchOS folder, an
// empty CocoaPods cache). A folder the clean has emptied measures empty.
struct Figures
{
    QMutex lock;
    QSet<QString> emptied; // target ids
    const QHash<QString, std::pair<qint64, int>> sizes = {
        {"ios.derived", {23'400'000'000, 1204}}, {"ios.archives", {8'100'000'000, 37}},
        {"ios.devicesupport", {12'600'000'000, 9}}, {"ios.coresim", {1'230'000'000, 412}},
        {"ios.pods", {0, 0}},
    };
};
Figures &figures()
{
    static Figures f;
    return f;
}

CleanupTargetState measured(const CleanupTarget &t)
{
    if (g_gate)
        g_gate->pass();
    Figures &f = figures();
    QMutexLocker locked(&f.lock);
    const auto it = f.sizes.constFind(t.id);
    if (it == f.sizes.cend())
        return CleanupTargetState{t, 0, false, 0};
    if (f.emptied.contains(t.id))
        return CleanupTargetState{t, 0, true, 0};
    return CleanupTargetState{t, it->first, true, it->second};
}

// The clean's removal of the one stand-in item in each folder, reporting the
// folder's whole figure as freed.
CleanupService::RemoveOutcome removed(platform::fs::FolderRemoval &folder, const QByteArray &name,
                                      platform::fs::Identity, bool)
{
    const QString path = QFile::decodeName(folder.path() + '/' + name);
    Figures &f = figures();
    QMutexLocker locked(&f.lock);
    for (CleanupProfile profile : allCleanupProfiles())
        for (const CleanupTarget &t : targets(profile))
            if (path.startsWith(t.resolvedURL() + QLatin1Char('/')) && f.sizes.contains(t.id)) {
                f.emptied.insert(t.id);
                return {true, std::nullopt, f.sizes.value(t.id).first, false};
            }
    return {};
}

QQuickItem *profilesScreen(ScreenHarness &h)
{
    {
        QMutexLocker locked(&figures().lock);
        figures().emptied.clear();
    }
    // One stand-in item in each folder that holds something, for the clean to find.
    for (const CleanupTarget &t : targets(CleanupProfile::iosDeveloper))
        if (figures().sizes.value(t.id).first > 0)
            QDir().mkpath(t.resolvedURL() + QStringLiteral("/item"));
    h.show(QStringLiteral("Halvery"), QStringLiteral("Main"), {1100, 820});
    h.click(QStringLiteral("sidebarRow:Profiles"));
    QObject *loader = h.find(QStringLiteral("sectionScreen"));
    auto *screen = loader ? loader->property("item").value<QQuickItem *>() : nullptr;
    if (auto *service = screen ? screen->property("cleanup").value<CleanupService *>() : nullptr) {
        service->setMeasurerForTesting(&measured);
        service->setItemRemoverForTesting(&removed);
    }
    return screen;
}

// Lets a spinner fade in before the picture is taken.
void letSpinnersShow() { QTest::qWait(400); }

bool measuredAndIdle(ScreenHarness &h)
{
    return QTest::qWaitFor([&h] { return h.text(QStringLiteral("cleanButton")) == QLatin1String("Clean 45.33 GB"); });
}
// The iOS Developer's folders cleaned through `remover`, which refuses some items,
// light and dark.
bool shootRefusedClean(const QString &folder, const CleanupService::ItemRemover &remover, const QString &file)
{
    ScreenHarness h;
    prepareWindow(h, QStringLiteral("advanced"));
    QQuickItem *screen = profilesScreen(h);
    auto *service = screen ? screen->property("cleanup").value<CleanupService *>() : nullptr;
    if (!service)
        return false;
    service->setItemRemoverForTesting(remover);
    h.click(QStringLiteral("personaCard:iosDeveloper"));
    bool ok = measuredAndIdle(h);
    h.click(QStringLiteral("cleanButton"));
    ok &= QTest::qWaitFor([&h] { return h.isShown(QStringLiteral("cleanFailure")); });
    ok &= shootLightAndDark(h, folder, file);
    return ok;
}
} // namespace

SHOTS(profiles)
{
    WorkGate::makeRoom(8);
    bool ok = true;
    {
        ScreenHarness h;
        prepareWindow(h, QStringLiteral("advanced"));
        ok &= profilesScreen(h) != nullptr;
        ok &= shoot(h, folder, QStringLiteral("profiles-grid.png"));
        {
            WorkGate gate; // the first measurement is under way
            g_gate = &gate;
            h.click(QStringLiteral("personaCard:iosDeveloper"));
            letSpinnersShow();
            ok &= shoot(h, folder, QStringLiteral("profiles-measuring.png"));
            gate.open();
            ok &= measuredAndIdle(h);
            g_gate = nullptr;
        }
        ok &= shoot(h, folder, QStringLiteral("profiles-measured.png"));
        h.click(QStringLiteral("targetCheckbox:ios.archives"));
        {
            WorkGate gate;
            g_gate = &gate;
            h.click(QStringLiteral("cleanButton"));
            letSpinnersShow();
            ok &= shoot(h, folder, QStringLiteral("profiles-cleaning.png"));
            gate.open();
            ok &= QTest::qWaitFor([&h] { return h.isShown(QStringLiteral("reclaimedLine")); });
            g_gate = nullptr;
        }
        ok &= shoot(h, folder, QStringLiteral("profiles-cleaned.png"));
    }
    {
        ScreenHarness h;
        prepareWindow(h, QStringLiteral("advanced"));
        h.settings().setDeleteImmediately(true);
        ok &= profilesScreen(h) != nullptr;
        h.click(QStringLiteral("personaCard:iosDeveloper"));
        ok &= measuredAndIdle(h);
        h.click(QStringLiteral("cleanButton"));
        ok &= QTest::qWaitFor([&h] { return h.find(QStringLiteral("confirmDelete"))->property("opened").toBool(); });
        ok &= shoot(h, folder, QStringLiteral("profiles-confirm-delete.png"));
        h.settings().setDeleteImmediately(false);
    }
    // A clean whose every item refuses to go, then one where only the device support
    // folder's item does, light and dark.
    ok &= shootRefusedClean(folder, [](platform::fs::FolderRemoval &, const QByteArray &, platform::fs::Identity, bool) {
        return CleanupService::RemoveOutcome{};
    }, QStringLiteral("profiles-clean-failed.png"));
    ok &= shootRefusedClean(folder, [](platform::fs::FolderRemoval &folder, const QByteArray &name, platform::fs::Identity listed, bool now) {
        const QString locked = catalogueTarget(QStringLiteral("ios.devicesupport"))->resolvedURL();
        if (QFile::decodeName(folder.path() + '/' + name).startsWith(locked + QLatin1Char('/')))
            return CleanupService::RemoveOutcome{};
        return removed(folder, name, listed, now);
    }, QStringLiteral("profiles-clean-partly-failed.png"));
    return ok;
}
