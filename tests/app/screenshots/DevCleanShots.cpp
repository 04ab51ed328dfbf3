// Pictures of the Dev Clean screen: before the first scan, a full scan with outcomes,
// a scan that found nothing, work running, failures, and the question before a prune.

#include "DevCleanFakes.h"
#include "Shots.h"

#include "core/CleanupHistoryStore.h"
#include "finders/DevDeepClean.h"

#include <QtTest>

namespace {

const QSize kTall{1000, 1180};

// Returns the UTC instant `days` before now in ISO 8601, so the runtime list's lastUsedAt values
// are always 3 and 245 days old, whenever the shots are taken.
QString isoDaysAgo(int days)
{
    return QDateTime::currentDateTimeUtc().addDays(-days).toString(Qt::ISODate);
}

// The URL is <home>/<project>/node_modules, and the project name is the last path segment:
// "Developer/acme-dashboard" gives "acme-dashboard". projectLastUsed stays unset when daysAgo is
// nullopt, as for chat-bot. Unlike isoDaysAgo, this time is taken in local time.
NodeModulesFinding finding(const TestEnv &env, const QString &project, qint64 bytes, std::optional<int> daysAgo)
{
    NodeModulesFinding f;
    f.url = env.inHome(project + QStringLiteral("/node_modules"));
    f.bytes = bytes;
    f.projectName = project.section(QLatin1Char('/'), -1);
    if (daysAgo)
        f.projectLastUsed = QDateTime::currentDateTime().addDays(-*daysAgo);
    return f;
}

// A developer's machine: four node_modules folders, Docker with images to spare,
// three runtimes (one the tool keeps) and three devices whose runtime is gone.
void fillMachine(const TestEnv &env, DevCleanFakes &fakes)
{
    *fakes.findings = {
        finding(env, QStringLiteral("Developer/acme-dashboard"), 1'420'000'000, 5),
        finding(env, QStringLiteral("Projects/old-portfolio"), 812'000'000, 214),
        finding(env, QStringLiteral("code/experiments/chat-bot"), 356'000'000, std::nullopt),
        finding(env, QStringLiteral("work/api-gateway"), 240'000'000, 16),
    };
    // The fake Docker report has one JSON object per line, one for each category with its
    // reclaimable amount.
    fakes.setDockerReport("{\"Type\":\"Images\",\"Reclaimable\":\"9.8GB (71%)\"}\n"
                          "{\"Type\":\"Containers\",\"Reclaimable\":\"312MB\"}\n"
                          "{\"Type\":\"Build Cache\",\"Reclaimable\":\"2.3GB\"}\n");
    fakes.setPruneOutput("Deleted build cache objects:\nTotal reclaimed space: 12.41GB\n");
    // The runtimes are keyed by identifier. %1 and %2 become last-used times 3 and 245 days ago.
    // C3 has no lastUsedAt and is not deletable: it is the runtime the tool keeps.
    const QByteArray runtimes = QStringLiteral(R"({
      "A1": {"identifier": "A1", "runtimeIdentifier": "com.apple.CoreSimulator.SimRuntime.iOS-17-2",
             "sizeBytes": 7300000000, "lastUsedAt": "%1", "deletable": true},
      "B2": {"identifier": "B2", "runtimeIdentifier": "com.apple.CoreSimulator.SimRuntime.iOS-16-4",
             "sizeBytes": 6100000000, "lastUsedAt": "%2", "deletable": true},
      "C3": {"identifier": "C3", "runtimeIdentifier": "com.apple.CoreSimulator.SimRuntime.watchOS-10-2",
             "sizeBytes": 3400000000, "deletable": false}
    })").arg(isoDaysAgo(3), isoDaysAgo(245)).toUtf8();
    fakes.setXcrunFile(QStringLiteral("runtimes.json"), runtimes);
    fakes.setXcrunFile(QStringLiteral("devices.json"), DevCleanFakes::devices(3));
}

// Switches the window to the advanced mode before loading DevCleanView. It returns null when the
// view does not show, and callers fold that into ok.
QQuickItem *showScreen(ScreenHarness &h, QSize size = kTall)
{
    prepareWindow(h, QStringLiteral("advanced"));
    return h.show(QStringLiteral("Halvery.Tools"), QStringLiteral("DevCleanView"), size);
}

// Waits up to 20 s for both conditions. hasScanned keeps the wait from passing before any scan has
// finished, and !isScanning keeps it from passing while one is running.
bool scan(ScreenHarness &h)
{
    h.click(QStringLiteral("scanButton"));
    DevDeepClean *dev = h.services().devCleanService();
    return QTest::qWaitFor([dev] { return dev->hasScanned() && !dev->isScanning(); }, 20000);
}

// Waits up to 20 s until the action status lists no working ids. It passes at once if nothing was
// started.
bool idle(ScreenHarness &h)
{
    DevDeepClean *dev = h.services().devCleanService();
    return QTest::qWaitFor([dev] { return dev->actionStatus()->workingIds().isEmpty(); }, 20000);
}

// Clicks the item `name` inside the item `outer`.
bool clickInside(ScreenHarness &h, const QString &outer, const QString &name)
{
    // The click is made whether or not the item was found; the result only reports whether it was
    // found.
    QQuickItem *item = ScreenHarness::itemInside(h.item(outer), name);
    h.click(item);
    return item != nullptr;
}

// Uses the default qWaitFor timeout for the sheet. If the sheet never reports opened, it returns
// false without accepting.
bool confirmNow(ScreenHarness &h, const QString &button)
{
    h.click(button);
    QObject *sheet = h.find(QStringLiteral("devCleanConfirm"));
    if (!QTest::qWaitFor([sheet] { return sheet->property("opened").toBool(); }))
        return false;
    h.click(QStringLiteral("confirmAccept"));
    return true;
}

} // namespace

SHOTS(devClean)
{
    bool ok = true;
    // Clears the shared cleanup history so that outcomes recorded in earlier runs cannot appear in
    // these pictures.
    CleanupHistoryStore::resetSharedForTesting();
    {
        // Each block builds its own environment, fakes and harness, and all of them are destroyed
        // at its closing brace, so no state carries into the next picture.
        TestEnv env;
        DevCleanFakes fakes(env);
        ScreenHarness h(fakes.options());
        ok &= showScreen(h, {1000, 640}) != nullptr;
        ok &= shoot(h, folder, QStringLiteral("dev-clean-before-scan.png"));
    }
    {
        // Scanned, a prune done and one runtime the tool refused.
        TestEnv env;
        DevCleanFakes fakes(env);
        fillMachine(env, fakes);
        // B2 is the iOS 16.4 runtime from fillMachine and the one deleted below; this file holds
        // the error text the fake gives for it.
        fakes.setXcrunFile(QStringLiteral("refuse-B2"), "An error was encountered processing the command (domain=SimServiceErrorDomain, code=405): the runtime is in use by a booted device.\n");
        ScreenHarness h(fakes.options());
        ok &= showScreen(h) != nullptr;
        ok &= scan(h);
        ok &= shootLightAndDark(h, folder, QStringLiteral("dev-clean-full.png"));
        h.click(QStringLiteral("pruneDocker"));
        ok &= shoot(h, folder, QStringLiteral("dev-clean-confirm-prune.png"));
        // The first prune question is only photographed and then cancelled; the real prune follows
        // once the report has changed.
        h.click(QStringLiteral("confirmCancel"));
        fakes.setDockerReport("{\"Type\":\"Images\",\"Reclaimable\":\"0B\"}\n"); // what is left after the prune
        // The report is replaced before confirming, so the refresh after the prune finds nothing
        // left to reclaim.
        ok &= confirmNow(h, QStringLiteral("pruneDocker")) && idle(h);
        ok &= clickInside(h, QStringLiteral("runtimeRow:iOS 16.4"), QStringLiteral("deleteRuntime"));
        // Unlike confirmNow, this waits for the sheet and takes its picture before accepting.
        QObject *sheet = h.find(QStringLiteral("devCleanConfirm"));
        ok &= QTest::qWaitFor([sheet] { return sheet->property("opened").toBool(); });
        ok &= shoot(h, folder, QStringLiteral("dev-clean-confirm-runtime.png"));
        h.click(QStringLiteral("confirmAccept"));
        ok &= idle(h);
        ok &= shoot(h, folder, QStringLiteral("dev-clean-outcomes.png"));
    }
    {
        // Nothing found anywhere, Docker absent.
        TestEnv env;
        DevCleanFakes fakes(env);
        // With Docker absent and no findings set, the scan finds nothing.
        fakes.dockerInstalled = false;
        ScreenHarness h(fakes.options());
        ok &= showScreen(h, {1000, 720}) != nullptr;
        ok &= scan(h);
        ok &= shoot(h, folder, QStringLiteral("dev-clean-empty.png"));
    }
    {
        // A re-scan and two deletions under way.
        TestEnv env;
        DevCleanFakes fakes(env);
        fillMachine(env, fakes);
        ScreenHarness h(fakes.options());
        ok &= showScreen(h) != nullptr;
        ok &= scan(h);
        // Ties the service's removals to the fakes' gates. With both gates closed, the
        // node_modules deletion and the re-scan are held mid-way for the picture. Opening them
        // lets both finish before idle, so nothing is left running when the block ends.
        fakes.gateRemovals(*h.services().devCleanService());
        fakes.removalGate->close();
        fakes.searchGate->close();
        h.click(QStringLiteral("deleteNodeModules"));
        h.click(QStringLiteral("scanButton"));
        ok &= shoot(h, folder, QStringLiteral("dev-clean-running.png"));
        fakes.removalGate->open();
        fakes.searchGate->open();
        ok &= idle(h);
    }
    {
        // Docker asleep, a deletion that failed, and the whole window around the screen.
        TestEnv env;
        DevCleanFakes fakes(env);
        fillMachine(env, fakes);
        // Set through the static setter, not on this fakes instance.
        DevCleanFakes::setDockerMode("notrunning");
        ScreenHarness h(fakes.options());
        prepareWindow(h, QStringLiteral("advanced"));
        // Shows the whole Main window rather than the view alone, so the screen is reached through
        // its sidebar row.
        ok &= h.show(QStringLiteral("Halvery"), QStringLiteral("Main"), {1240, 900}) != nullptr;
        h.click(QStringLiteral("sidebarRow:Dev Clean"));
        ok &= scan(h);
        h.click(QStringLiteral("deleteNodeModules")); // the fake folder is not there: it fails
        ok &= idle(h);
        ok &= shoot(h, folder, QStringLiteral("dev-clean-failed-window.png"));
    }
    return ok;
}
