// Pictures of the settings screen: every card open with two drives (one with its
// folder, one without), the first start with nothing connected and a stored value
// no picker offers, a guardrail run under way, a change the full disk refused, and
// the window on a dark desktop, turned dark while open and started dark.

#include "FakeDesktopServices.h"
#include "PrivateBus.h"
#include "Shots.h"
#include "TestEnv.h"
#include "TinyDisk.h"

#include "app/Appearance.h"
#include "platform/Bookmarks.h"
#include "platform/ColorScheme.h"
#include "platform/UserDefaults.h"
#include "platform/VolumeStats.h"
#include "smartscan/StorageAutopilot.h"
#include "tests/moves/MovesTestSupport.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QtTest>

namespace {

constexpr qint64 GiB = qint64(1) << 30;
const QSize kPage{980, 1900};

// The disk as the autopilot and the scanner read it, before the services exist.
void setDisk(qint64 free)
{
    platform::volume::setQueryForTesting([free](const QString &) {
        return std::optional<platform::VolumeFigures>(platform::VolumeFigures{994'662'584'320, free});
    });
}

ServiceOptions shotOptions()
{
    ServiceOptions o = ScreenHarness::defaultOptions();
    o.tmutilPath = TestEnv::fixture(QStringLiteral("bin/tmutil"));
    return o;
}

bool drivesListed(ScreenHarness &h, int count)
{
    QCoro::waitFor(h.services().drives->refresh());
    return h.services().drives->supportedDrives().size() == count;
}

} // namespace

// The key of the drive mounted at `mount` in the screen's rows.
QString driveKey(ScreenHarness &h, const QString &mount)
{
    for (const ExternalDrive &drive : h.services().drives->supportedDrives())
        if (drive.mountPath() == mount)
            return drive.id.toString();
    return {};
}

SHOTS(settingsScreen)
{
    bool ok = true;
    {
        // Everything open: guardrail on with a run stored, notifications, schedule,
        // and two drives.
        TestEnv env;
        FakeDrives drives(env);
        const QString backup = drives.add(QStringLiteral("Backup"));
        drives.add(QStringLiteral("Media SSD"), QStringLiteral("btrfs"), QStringLiteral("8:49"));
        const QString archive = backup + QStringLiteral("/Archive");
        TestEnv::makeDir(archive);
        platform::UserDefaults::standard().setDouble(StorageAutopilot::kLastRunKey,
                                                     double(QDateTime::currentSecsSinceEpoch() - 3 * 3600));
        setDisk(412 * GiB);

        ScreenHarness h(shotOptions());
        prepareWindow(h, QStringLiteral("advanced"));
        h.settings().setAutopilotEnabled(true);
        h.settings().setAutoCleanupEnabled(true);
        h.settings().setAutoCleanupProfile(QStringLiteral("webDeveloper"));
        h.settings().setDefaultExternalDriveName(QStringLiteral("Backup"));
        ok &= drivesListed(h, 2);
        const auto bookmark = platform::bookmarks::create(archive);
        ok &= bookmark.data.has_value();
        h.services().destinations->setBookmarks({{backup, bookmark.data.value_or(QByteArray())}});
        h.services().destinations->save();
        ok &= h.show(QStringLiteral("Halvery"), QStringLiteral("SettingsView"), kPage) != nullptr;
        const QString line = QStringLiteral("destinationLine:") + driveKey(h, backup);
        ok &= QTest::qWaitFor([&h, &line] { return h.text(line).contains(QStringLiteral("Halvery Storage")); }, 10000);
        ok &= shoot(h, folder, QStringLiteral("settings-full.png"));
    }
    {
        // A first start: nothing connected, defaults, and a guardrail of 25 stored by
        // hand, which no entry of the picker offers.
        TestEnv env;
        FakeDrives drives(env);
        setDisk(412 * GiB);
        ScreenHarness h(shotOptions());
        prepareWindow(h, QStringLiteral("advanced"));
        h.settings().setAutopilotEnabled(true);
        h.settings().setAutopilotMinFreeGB(25);
        ok &= drivesListed(h, 0);
        ok &= h.show(QStringLiteral("Halvery"), QStringLiteral("SettingsView"), kPage) != nullptr;
        ok &= shoot(h, folder, QStringLiteral("settings-no-drives.png"));
    }
    {
        // A guardrail run under way, started with the button; the disk is below the
        // guardrail. The first screenful, as the window shows it.
        TestEnv env;
        FakeDrives drives(env);
        // The snapshot tool takes its time, so the run is seen under way.
        const QString slowTool = env.root() + QStringLiteral("/slow-tmutil");
        {
            QFile script(slowTool);
            ok &= script.open(QIODevice::WriteOnly);
            script.write("#!/bin/sh\nsleep 3\nexec '" + QFile::encodeName(TestEnv::fixture(QStringLiteral("bin/tmutil")))
                         + "' \"$@\"\n");
            script.setPermissions(script.permissions() | QFile::ExeOwner);
        }
        ServiceOptions options = shotOptions();
        options.tmutilPath = slowTool;
        ScreenHarness h(options);
        prepareWindow(h, QStringLiteral("advanced"));
        // After the window's usual disk: below the guardrail, so the run thins
        // snapshots with the slow tool.
        setDisk(14 * GiB);
        h.settings().setAutopilotEnabled(true);
        ok &= drivesListed(h, 0);
        ok &= h.show(QStringLiteral("Halvery"), QStringLiteral("SettingsView"), {980, 640}) != nullptr;
        h.click(QStringLiteral("runNowButton"));
        ok &= h.services().autopilot->isRunning();
        // The style fades its spinner in.
        QQuickItem *spin = h.item(QStringLiteral("runNowSpinner"))->property("contentItem").value<QQuickItem *>();
        ok &= QTest::qWaitFor([spin] { return spin->opacity() >= 1.0; }, 1000);
        ok &= h.services().autopilot->isRunning();
        ok &= shootLightAndDark(h, folder, QStringLiteral("settings-running.png"));
        // Both pictures show the run under way only if it still is.
        ok &= h.services().autopilot->isRunning();
        ok &= QTest::qWaitFor([&h] { return !h.services().autopilot->isRunning(); }, 60000);
        ok &= shoot(h, folder, QStringLiteral("settings-after-run.png"));
    }
    {
        // A change the full disk refused: told under the header until it is on disk.
        TestEnv env;
        FakeDrives drives(env);
        TinyDisk disk(env.root() + QStringLiteral("/disk"), 128 * 1024);
        ok &= disk.make().isEmpty();
        platform::UserDefaults::setFilePathForTesting(env.root() + QStringLiteral("/disk/Halvery/Halvery.conf"));
        setDisk(412 * GiB);
        ScreenHarness h(shotOptions());
        prepareWindow(h, QStringLiteral("advanced"));
        ok &= drivesListed(h, 0);
        ok &= disk.fill(0);
        h.settings().setNotifyOnScanComplete(true);
        ok &= !h.services().settingsSaver->isSaved();
        ok &= h.show(QStringLiteral("Halvery"), QStringLiteral("SettingsView"), {980, 640}) != nullptr;
        ok &= shootLightAndDark(h, folder, QStringLiteral("settings-not-saved.png"));
    }
    {
        // In the window, picked from the sidebar; then on a dark desktop.
        TestEnv env;
        FakeDrives drives(env);
        setDisk(412 * GiB);
        ScreenHarness h(shotOptions());
        prepareWindow(h, QStringLiteral("advanced"));
        ok &= drivesListed(h, 0);
        ok &= h.show(QStringLiteral("Halvery"), QStringLiteral("Main"), {1100, 720}) != nullptr;
        h.click(QStringLiteral("sidebarRow:Settings"));
        ok &= shootLightAndDark(h, folder, QStringLiteral("settings-in-window.png"));
    }
    {
        // Started on a desktop that is already dark: the portal's answer comes before
        // the window is made. The guardrail is on, so "Run Now" and its picker show.
        TestEnv env;
        FakeDrives drives(env);
        setDisk(412 * GiB);
        const QPalette found = QGuiApplication::palette();
        PrivateBus bus;
        FakeSettingsPortal portal(bus.connect(QStringLiteral("portal")));
        portal.set(QStringLiteral("org.freedesktop.appearance"), QStringLiteral("color-scheme"), 1u);
        platform::ColorScheme scheme(bus.connect(QStringLiteral("client")));
        Appearance appearance(scheme);
        ok &= QTest::qWaitFor([] { return Appearance::isDark(QGuiApplication::palette()); }, 5000);
        ScreenHarness h(shotOptions());
        prepareWindow(h, QStringLiteral("advanced"));
        h.settings().setAutopilotEnabled(true);
        ok &= drivesListed(h, 0);
        ok &= h.show(QStringLiteral("Halvery"), QStringLiteral("Main"), {1100, 720}) != nullptr;
        h.click(QStringLiteral("sidebarRow:Settings"));
        ok &= shoot(h, folder, QStringLiteral("settings-dark-start.png"));
        // The keyboard on the guardrail's switch, which is on (indigo).
        h.window()->requestActivate();
        ok &= QTest::qWaitForWindowActive(h.window());
        QTest::keyClick(h.window(), Qt::Key_Tab);
        h.item(QStringLiteral("autopilotToggle"))->forceActiveFocus(Qt::TabFocusReason);
        ok &= shoot(h, folder, QStringLiteral("settings-dark-toggle-focus.png"));
        QGuiApplication::setPalette(found);
        ok &= shoot(h, folder, QStringLiteral("settings-toggle-focus.png"));
    }
    return ok;
}

SHOTS(settingsFocusRings)
{
    // The ring on a combo box and on a standard button, reached with Tab, as a
    // keyboard user sees them.
    bool ok = true;
    TestEnv env;
    FakeDrives drives(env);
    setDisk(412 * GiB);
    ScreenHarness h(shotOptions());
    prepareWindow(h, QStringLiteral("advanced"));
    h.settings().setAutopilotEnabled(true);
    ok &= drivesListed(h, 0);
    ok &= h.show(QStringLiteral("Halvery"), QStringLiteral("SettingsView"), {980, 700}) != nullptr;
    h.window()->requestActivate();
    ok &= QTest::qWaitForWindowActive(h.window());
    for (const auto &[name, file] : {std::pair{QStringLiteral("guardrailPickerBox"), QStringLiteral("settings-focus-combo.png")},
                                     std::pair{QStringLiteral("runNowButton"), QStringLiteral("settings-focus-button.png")}}) {
        QQuickItem *target = h.item(name);
        for (int i = 0; i < 40 && target && !target->hasActiveFocus(); ++i)
            QTest::keyClick(h.window(), Qt::Key_Tab);
        ok &= target && target->hasActiveFocus();
        h.settle();
        ok &= shootLightAndDark(h, folder, file);
    }
    return ok;
}
