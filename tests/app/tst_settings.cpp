#include "Contrast.h"
#include "ScreenReaderView.h"
#include "ScreenHarness.h"
#include "SettingsFile.h"
#include "TestEnv.h"
#include "TinyDisk.h"

#include "app/AboutInfo.h"
#include "app/Appearance.h"
#include "app/DestinationRows.h"
#include "app/SettingsChoices.h"
#include "app/ui/Format.h"
#include "core/ByteFormatter.h"
#include "core/Palette.h"
#include "moves/DestinationPrompter.h"
#include "platform/UserDefaults.h"
#include "platform/VolumeStats.h"
#include "tests/moves/MovesTestSupport.h"

#include <QAccessible>
#include <QCoro/QCoroTask>
#include <QDesktopServices>
#include <QQmlListReference>
#include <QQuickItem>
#include <QScopeGuard>
#include <QtTest>

#include <sys/stat.h>

namespace {

constexpr qint64 GiB = qint64(1) << 30;

// Answers the folder panel with the folder the test sets (none: cancelled) and
// presses the first button of every alert.
class PickingPrompter final : public DestinationPrompter
{
public:
    std::optional<QString> folder;
    int panels = 0;
    QStringList alerts;

    QCoro::Task<std::optional<QString>> chooseFolder(FolderPanel) override
    {
        ++panels;
        // A copy: QCoro moves from what `co_return` names, and the answer is given again.
        const std::optional<QString> answer = folder;
        co_return answer;
    }
    QCoro::Task<int> runAlert(Alert alert) override
    {
        alerts << alert.messageText;
        co_return 0;
    }
    void reveal(const QString &) override {}
};

// The disk as the autopilot reads it when it is made, and after.
void setFree(qint64 free)
{
    platform::volume::setQueryForTesting([free](const QString &) {
        return std::optional<platform::VolumeFigures>(platform::VolumeFigures{1000 * GiB, free});
    });
}

// The settings as a program started afresh would read them from the file.
QVariant storedSetting(const TestEnv &env, const char *name)
{
    platform::UserDefaults::setFilePathForTesting(env.settingsFile());
    SettingsStore fresh;
    return fresh.property(name);
}

void press(ScreenHarness &h, const QString &objectName, Qt::Key key)
{
    QQuickItem *item = h.item(objectName);
    QVERIFY2(item, qPrintable(objectName));
    item->forceActiveFocus(Qt::TabFocusReason);
    QTRY_VERIFY(item->hasActiveFocus());
    QTest::keyClick(h.window(), key);
    h.settle();
}

QString driveKey(ScreenHarness &h, const QString &mount)
{
    for (const ExternalDrive &drive : h.services().drives->supportedDrives())
        if (drive.mountPath() == mount)
            return drive.id.toString();
    return {};
}

QStringList entryTexts(QObject *box)
{
    QStringList texts;
    const QVariantList entries = box->property("model").toList();
    for (const QVariant &entry : entries)
        texts << entry.toMap().value(QStringLiteral("text")).toString();
    return texts;
}

} // namespace

// Keeps the addresses the desktop was asked to open.
class OpenedUrls : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> urls;
    Q_INVOKABLE void open(const QUrl &url) { urls << url; }
};

// The settings screen: its controls write their settings at once and only when the
// user acts, the guardrail's state and its Run Now button, the folder remembered on
// each connected drive, and About.
class TestSettings : public QObject
{
    Q_OBJECT

private slots:
    // Every control changes its one setting, by keyboard, and the change is in the
    // settings file at once: a program started afresh reads it back.
    void controlsWriteTheirSettingAtOnce_data()
    {
        QTest::addColumn<QString>("control");
        QTest::addColumn<int>("key");
        QTest::addColumn<QByteArray>("setting");
        QTest::addColumn<QVariant>("expected");

        const int space = Qt::Key_Space;
        const int ret = Qt::Key_Return;
        QTest::newRow("guardrail off") << "autopilotToggle" << space << QByteArray("autopilotEnabled") << QVariant(false);
        QTest::newRow("no tray icon") << "menubarToggle" << ret << QByteArray("showMenubarIcon") << QVariant(false);
        QTest::newRow("no animations") << "animationsToggle" << space << QByteArray("animationsEnabled") << QVariant(false);
        QTest::newRow("delete at once") << "deleteImmediatelyToggle" << space << QByteArray("deleteImmediately") << QVariant(true);
        QTest::newRow("notifications off") << "notificationsToggle" << space << QByteArray("notificationsEnabled") << QVariant(false);
        QTest::newRow("scan notice") << "scanCompleteToggle" << ret << QByteArray("notifyOnScanComplete") << QVariant(true);
        QTest::newRow("slow drives") << "slowDriveToggle" << space << QByteArray("warnOnSlowExternalDrive") << QVariant(false);
        QTest::newRow("schedule off") << "autoCleanupToggle" << space << QByteArray("autoCleanupEnabled") << QVariant(false);
        QTest::newRow("guardrail 30") << "guardrailPickerBox" << int(Qt::Key_Down) << QByteArray("autopilotMinFreeGB") << QVariant(30.0);
        QTest::newRow("easy window") << "interfacePickerBox" << int(Qt::Key_Up) << QByteArray("interfaceMode") << QVariant(QStringLiteral("simple"));
        QTest::newRow("warn at 95%") << "lowDiskPickerBox" << int(Qt::Key_Down) << QByteArray("lowDiskThresholdPercent") << QVariant(95.0);
        QTest::newRow("keep 20 GB") << "driveMinFreePickerBox" << int(Qt::Key_Down) << QByteArray("externalDriveMinFreeGB") << QVariant(20.0);
        QTest::newRow("web profile") << "profilePickerBox" << int(Qt::Key_Up) << QByteArray("autoCleanupProfile") << QVariant(QStringLiteral("webDeveloper"));
        QTest::newRow("biweekly") << "frequencyPickerBox" << int(Qt::Key_Down) << QByteArray("autoCleanupFrequency") << QVariant(QStringLiteral("biweekly"));
    }
    void controlsWriteTheirSettingAtOnce()
    {
        QFETCH(QString, control);
        QFETCH(int, key);
        QFETCH(QByteArray, setting);
        QFETCH(QVariant, expected);

        TestEnv env;
        ScreenHarness h;
        h.settings().setAutopilotEnabled(true);
        h.settings().setAutoCleanupEnabled(true);
        h.settings().setInterfaceMode(QStringLiteral("advanced"));
        const QVariant before = h.settings().property(setting.constData());
        QVERIFY(before != expected);
        QVERIFY(h.show(QStringLiteral("Halvery"), QStringLiteral("SettingsView")));

        press(h, control, Qt::Key(key));
        QCOMPARE(h.settings().property(setting.constData()), expected);
        QCOMPARE(storedSetting(env, setting.constData()), expected);
    }

    // A change the disk refused (full, or a settings file made read-only): the
    // screen says it is not saved and why, in plain words a screen reader reads,
    // until it is on disk; then the note goes by itself, with no other change.
    void aChangeNotSavedIsTold_data()
    {
        QTest::addColumn<bool>("fullDisk");
        QTest::addColumn<QString>("reason");
        QTest::newRow("a full disk") << true << QStringLiteral("the disk that holds your home folder is full");
        QTest::newRow("a read-only settings file") << false << QStringLiteral("the settings file is read-only");
    }
    void aChangeNotSavedIsTold()
    {
        QFETCH(bool, fullDisk);
        QFETCH(QString, reason);
        TestEnv env;
        TinyDisk disk(env.root() + QStringLiteral("/disk"), 128 * 1024);
        QString file = env.settingsFile();
        if (fullDisk) {
            if (const QString why = disk.make(); !why.isEmpty())
                QSKIP(qPrintable(why));
            file = env.root() + QStringLiteral("/disk/Halvery/Halvery.conf");
            platform::UserDefaults::setFilePathForTesting(file);
        }
        ServiceOptions options = ScreenHarness::defaultOptions();
        options.settingsRetryInterval = std::chrono::milliseconds(50);
        ScreenHarness h(options);
        h.settings().setNotificationsEnabled(true);
        QVERIFY(h.show(QStringLiteral("Halvery"), QStringLiteral("SettingsView")));
        QVERIFY(!h.isShown(QStringLiteral("settingsNotSaved")));

        if (fullDisk)
            QVERIFY(disk.fill(0));
        else
            QVERIFY(::chmod(QFile::encodeName(file).constData(), 0400) == 0);
        press(h, QStringLiteral("scanCompleteToggle"), Qt::Key_Space);
        QVERIFY(h.settings().notifyOnScanComplete());
        QVERIFY(h.isShown(QStringLiteral("settingsNotSaved")));
        const QString told = QStringLiteral("Not saved yet: ") + reason
                           + QStringLiteral(". Halvery saves your changes as soon as it can; until then they last only "
                                            "while it runs.");
        QQuickItem *note = h.item(QStringLiteral("settingsNotSaved"));
        QCOMPARE(ScreenHarness::itemInside(note, QStringLiteral("outcomeMessage"))->property("text").toString(), told);
        QAccessibleInterface *spoken = QAccessible::queryAccessibleInterface(note);
        QVERIFY(spoken);
        QCOMPARE(spoken->role(), QAccessible::StaticText);
        QCOMPARE(spoken->text(QAccessible::Name), told);
        const QString key = SettingsStore::key(QStringLiteral("notifyOnScanComplete"));
        QCOMPARE(readSettingsFile(file).value(key), QVariant());

        if (fullDisk)
            disk.release();
        else
            QVERIFY(::chmod(QFile::encodeName(file).constData(), 0600) == 0);
        QTRY_VERIFY_WITH_TIMEOUT(!h.isShown(QStringLiteral("settingsNotSaved")), 5000);
        QCOMPARE(readSettingsFile(file).value(key), QVariant(QStringLiteral("true")));
    }

    // A stored value that no entry of a picker offers shows no entry and is left as
    // it is; a pick by the user then writes the entry picked.
    void unknownStoredValuesStayUntilPicked_data()
    {
        QTest::addColumn<QString>("picker");
        QTest::addColumn<QByteArray>("setting");
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<QVariant>("firstEntry");

        QTest::newRow("guardrail 25") << "guardrailPicker" << QByteArray("autopilotMinFreeGB") << QVariant(25.0) << QVariant(10.0);
        QTest::newRow("interface mode") << "interfacePicker" << QByteArray("interfaceMode") << QVariant(QStringLiteral("compact"))
                                        << QVariant(QStringLiteral("simple"));
        QTest::newRow("threshold 70%") << "lowDiskPicker" << QByteArray("lowDiskThresholdPercent") << QVariant(70.0) << QVariant(75.0);
        QTest::newRow("drive floor 7") << "driveMinFreePicker" << QByteArray("externalDriveMinFreeGB") << QVariant(7.0) << QVariant(5.0);
        QTest::newRow("drive gone") << "defaultDrivePicker" << QByteArray("defaultExternalDriveName")
                                    << QVariant(QStringLiteral("Old Backup")) << QVariant(QString());
        QTest::newRow("profile") << "profilePicker" << QByteArray("autoCleanupProfile") << QVariant(QStringLiteral("powerUser"))
                                 << QVariant(QStringLiteral("iosDeveloper"));
    }
    void unknownStoredValuesStayUntilPicked()
    {
        QFETCH(QString, picker);
        QFETCH(QByteArray, setting);
        QFETCH(QVariant, stored);
        QFETCH(QVariant, firstEntry);

        TestEnv env;
        FakeDrives drives(env); // none connected
        ScreenHarness h;
        h.settings().setAutopilotEnabled(true);
        h.settings().setAutoCleanupEnabled(true);
        QVERIFY(h.settings().setProperty(setting.constData(), stored));
        QCoro::waitFor(h.services().drives->refresh());
        QSignalSpy writes(&h.settings(), QByteArray("2" + setting + "Changed()").constData());
        QVERIFY(h.show(QStringLiteral("Halvery"), QStringLiteral("SettingsView")));

        QObject *box = h.find(picker + QStringLiteral("Box"));
        QVERIFY(box);
        QCOMPARE(box->property("currentIndex").toInt(), -1);
        QCOMPARE(box->property("displayText").toString(), QString());
        QCOMPARE(writes.count(), 0);
        QCOMPARE(storedSetting(env, setting.constData()), stored);

        press(h, picker + QStringLiteral("Box"), Qt::Key_Down);
        QCOMPARE(h.settings().property(setting.constData()), firstEntry);
        QCOMPARE(box->property("currentIndex").toInt(), 0);
    }

    // The status line follows the guardrail picker at once, without a new
    // measurement; the rows under the toggle come and go with it.
    void statusLineFollowsTheGuardrail()
    {
        TestEnv env;
        setFree(25 * GiB);
        ScreenHarness h;
        QVERIFY(h.show(QStringLiteral("Halvery"), QStringLiteral("SettingsView")));
        for (const char *row : {"guardrailPicker", "autopilotStatusRow", "lastRunLine", "autopilotExplanation"})
            QVERIFY2(!h.isShown(QString::fromLatin1(row)), row);

        press(h, QStringLiteral("autopilotToggle"), Qt::Key_Space);
        QVERIFY(h.settings().autopilotEnabled());
        QVERIFY(h.isShown(QStringLiteral("autopilotStatusRow")));
        QVERIFY(h.isShown(QStringLiteral("autopilotExplanation")));
        QVERIFY(!h.isShown(QStringLiteral("lastRunLine"))); // no run known
        QCOMPARE(h.find(QStringLiteral("guardrailPickerBox"))->property("displayText").toString(), QStringLiteral("20 GB free"));

        const QString free = formatBytes(25 * GiB);
        const QString monitoring = QStringLiteral("Monitoring — ") + free + QStringLiteral(" free, guardrail 20 GB");
        const QString below = QStringLiteral("Below guardrail (") + free + QStringLiteral(" free) — next run when the cooldown ends");
        QCOMPARE(h.text(QStringLiteral("autopilotStatus")), monitoring);
        setFree(1 * GiB); // not measured again: the line keeps the last figure
        press(h, QStringLiteral("guardrailPickerBox"), Qt::Key_Down); // 30
        QCOMPARE(h.text(QStringLiteral("autopilotStatus")), below);
        press(h, QStringLiteral("guardrailPickerBox"), Qt::Key_Up); // 20
        QCOMPARE(h.text(QStringLiteral("autopilotStatus")), monitoring);
        QCOMPARE(h.item(QStringLiteral("autopilotDot"))->property("color").value<QColor>(), Palette::emerald());
    }

    // Run Now starts one run: while it goes on the button is disabled (a screen reader
    // hears so) and spins, the dot is orange; afterwards the last-run line tells the
    // time and the amount.
    void runNowIsDisabledWhileARunGoesOn()
    {
        TestEnv env;
        setFree(14 * GiB);
        ServiceOptions options = ScreenHarness::defaultOptions();
        options.tmutilPath = TestEnv::fixture(QStringLiteral("bin/tmutil"));
        ScreenHarness h(options);
        h.settings().setAutopilotEnabled(true);
        StorageAutopilot &autopilot = *h.services().autopilot;
        QSignalSpy runs(&autopilot, &StorageAutopilot::lastRunAtChanged);
        QVERIFY(h.show(QStringLiteral("Halvery"), QStringLiteral("SettingsView")));
        QQuickItem *button = h.item(QStringLiteral("runNowButton"));
        QVERIFY(button->isEnabled());
        QVERIFY(!h.isShown(QStringLiteral("runNowSpinner")));
        ScreenReaderView reader;
        QVERIFY(!reader.state(button).disabled);

        press(h, QStringLiteral("runNowButton"), Qt::Key_Space);
        QVERIFY(autopilot.isRunning());
        QVERIFY(!button->isEnabled());
        QVERIFY(reader.state(button).disabled);
        QVERIFY(h.isShown(QStringLiteral("runNowSpinner")));
        QCOMPARE(h.text(QStringLiteral("autopilotStatus")), QStringLiteral("Running a guardrail cleanup…"));
        QCOMPARE(h.item(QStringLiteral("autopilotDot"))->property("color").value<QColor>(), QColor(QStringLiteral("orange")));
        h.click(QStringLiteral("runNowButton")); // a second click does nothing
        QMetaObject::invokeMethod(h.root(), "runNow");

        QTRY_VERIFY_WITH_TIMEOUT(!autopilot.isRunning(), 20000);
        QCOMPARE(runs.count(), 1);
        QVERIFY(button->isEnabled());
        QVERIFY(!reader.state(button).disabled);
        QVERIFY(!h.isShown(QStringLiteral("runNowSpinner")));
        QVERIFY(h.isShown(QStringLiteral("lastRunLine")));
        QCOMPARE(h.text(QStringLiteral("lastRunLine")),
                 QStringLiteral("Last run ") + Format::relativeDate(autopilot.lastRunAtOrInvalid(), Format::Named)
                     + QStringLiteral(" — reclaimed ") + formatBytes(autopilot.lastFreedBytes()) + QLatin1Char('.'));

        // A run started elsewhere (the menu, the timer) shows here the same way.
        autopilot.startRunNow();
        QVERIFY(!button->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(button->isEnabled(), 20000);
    }

    // The spinner that stands in for "Run Now" during a run is seen on the button's
    // face, light or dark: at least 3 : 1 against every shade of the face as drawn.
    void runNowSpinnerStandsOutOnItsButton_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void runNowSpinnerStandsOutOnItsButton()
    {
        QFETCH(bool, dark);
        TestEnv env;
        const QPalette found = QGuiApplication::palette();
        QGuiApplication::setPalette(dark ? Appearance::darkPalette() : QPalette(QColor(0xef, 0xef, 0xef), QColor(0xf6, 0xf6, 0xf6)));
        auto restore = qScopeGuard([&found] { QGuiApplication::setPalette(found); });
        setFree(14 * GiB);
        ServiceOptions options = ScreenHarness::defaultOptions();
        options.tmutilPath = TestEnv::fixture(QStringLiteral("bin/tmutil"));
        ScreenHarness h(options);
        h.settings().setAutopilotEnabled(true);
        QVERIFY(h.show(QStringLiteral("Halvery"), QStringLiteral("SettingsView")));
        h.click(QStringLiteral("runNowButton"));
        QVERIFY(h.services().autopilot->isRunning());
        QVERIFY(h.isShown(QStringLiteral("runNowSpinner")));

        QQuickItem *spinner = h.item(QStringLiteral("runNowSpinner"));
        const QColor ink = spinner->property("contentItem").value<QQuickItem *>()->property("color").value<QColor>();
        // The face: the style's gradient when it has one, else its colour.
        QQuickItem *face = h.item(QStringLiteral("runNowButton"))->property("background").value<QQuickItem *>();
        QList<QColor> shades{face->property("color").value<QColor>()};
        if (QObject *gradient = face->property("gradient").value<QObject *>()) {
            QQmlListReference stops(gradient, "stops");
            shades.clear();
            for (qsizetype i = 0; i < stops.count(); ++i)
                shades << stops.at(i)->property("color").value<QColor>();
        }
        QVERIFY(!shades.isEmpty());
        for (const QColor &shade : std::as_const(shades))
            QVERIFY2(contrastRatio(ink, shade) >= 3.0,
                     qPrintable(QStringLiteral("%1 on %2: %3").arg(ink.name(), shade.name()).arg(contrastRatio(ink, shade))));
        QTRY_VERIFY_WITH_TIMEOUT(!h.services().autopilot->isRunning(), 20000);
    }

    // A run time stored by an earlier process shows from the start, with nothing freed.
    void storedRunTimeShowsTheLastRun()
    {
        TestEnv env;
        platform::UserDefaults::standard().setDouble(StorageAutopilot::kLastRunKey,
                                                     double(QDateTime::currentSecsSinceEpoch() - 3 * 3600 - 60));
        ScreenHarness h;
        h.settings().setAutopilotEnabled(true);
        QVERIFY(h.show(QStringLiteral("Halvery"), QStringLiteral("SettingsView")));
        QCOMPARE(h.text(QStringLiteral("lastRunLine")),
                 QStringLiteral("Last run 3 hours ago — reclaimed ") + formatBytes(0) + QLatin1Char('.'));
    }

    // Fixture drives through the destination rows: only supported drives are listed,
    // a pick stores a folder, Clear forgets it without touching the drive, and a
    // folder gone from the drive is forgotten when the screen looks again.
    void fixtureDrivesThroughTheDestinationRows()
    {
        TestEnv env;
        FakeDrives drives(env);
        const QString backup = drives.add(QStringLiteral("Backup"));
        const QString media = drives.add(QStringLiteral("Media"), QStringLiteral("btrfs"), QStringLiteral("8:49"));
        drives.add(QStringLiteral("Camera"), QStringLiteral("exfat"), QStringLiteral("179:1")); // unsupported
        const QString archive = backup + QStringLiteral("/Archive");
        TestEnv::makeDir(archive);
        PickingPrompter prompter;
        ServiceOptions options = ScreenHarness::defaultOptions();
        options.prompter = &prompter;
        // Drives are listed by free space: the fake drives share one real disk, whose free
        // space other programs change between two readings, so every drive gets the same
        // figures and keeps the mount table's order.
        setFree(500 * GiB);
        auto h = std::make_unique<ScreenHarness>(options);
        QCoro::waitFor(h->services().drives->refresh());
        QCOMPARE(h->services().drives->supportedDrives().size(), 2);
        QVERIFY(h->show(QStringLiteral("Halvery"), QStringLiteral("SettingsView")));

        const QString key = driveKey(*h, backup);
        QVERIFY(!key.isEmpty());
        QVERIFY(!h->isShown(QStringLiteral("noDrivesText")));
        QVERIFY(h->isShown(QStringLiteral("destinationsIntro")));
        QVERIFY(h->isShown(QStringLiteral("destinationRow:") + key));
        QVERIFY(h->isShown(QStringLiteral("destinationRow:") + driveKey(*h, media)));
        QCOMPARE(h->findAll(QStringLiteral("destinationRow:") + key).size(), 1);
        QCOMPARE(entryTexts(h->find(QStringLiteral("defaultDrivePickerBox"))),
                 (QStringList{QStringLiteral("Ask each time"), QStringLiteral("Backup"), QStringLiteral("Media")}));
        const QString notConfigured = QStringLiteral("Not configured — Halvery will ask when you first move something here");
        QCOMPARE(h->text(QStringLiteral("destinationLine:") + key), notConfigured);
        QVERIFY(!h->isShown(QStringLiteral("clearButton:") + key));
        QCOMPARE(h->text(QStringLiteral("chooseButton:") + key), QStringLiteral("Choose…"));

        // Choose…: the panel opens at the drive; the folder picked is remembered.
        prompter.folder = archive;
        press(*h, QStringLiteral("chooseButton:") + key, Qt::Key_Return);
        QCOMPARE(prompter.panels, 1);
        const QString storage = archive + QStringLiteral("/Halvery Storage");
        QTRY_COMPARE(h->text(QStringLiteral("destinationLine:") + key), Format::displayPath(storage));
        QVERIFY(h->isShown(QStringLiteral("clearButton:") + key));
        QCOMPARE(h->text(QStringLiteral("chooseButton:") + key), QStringLiteral("Change…"));
        QVERIFY(h->services().destinations->bookmarks().contains(backup));

        // Clear: forgotten, in the file too; the drive's folder stays.
        press(*h, QStringLiteral("clearButton:") + key, Qt::Key_Space);
        QCOMPARE(h->text(QStringLiteral("destinationLine:") + key), notConfigured);
        QVERIFY(QFileInfo(storage).isDir());
        {
            ExternalDestinationStore fresh;
            QVERIFY(!fresh.bookmarks().contains(backup));
        }

        // Picked again, then the folder goes: a screen built afresh finds it gone and
        // forgets it.
        press(*h, QStringLiteral("chooseButton:") + key, Qt::Key_Space);
        QTRY_COMPARE(h->text(QStringLiteral("destinationLine:") + key), Format::displayPath(storage));
        QVERIFY(QDir(archive).removeRecursively());
        QVERIFY(h->show(QStringLiteral("Halvery"), QStringLiteral("SettingsView")));
        QTRY_COMPARE(h->text(QStringLiteral("destinationLine:") + key), notConfigured);
        QVERIFY(!h->services().destinations->bookmarks().contains(backup));
        ExternalDestinationStore fresh;
        QVERIFY(!fresh.bookmarks().contains(backup));
    }

    // Every control Tab reaches, the switches, the pickers, Run Now and a drive's
    // Choose…, shows the focus ring, light or dark.
    void everyControlShowsTheFocusRing()
    {
        TestEnv env;
        FakeDrives drives(env);
        drives.add(QStringLiteral("Backup"));
        ScreenHarness h;
        QCoro::waitFor(h.services().drives->refresh());
        h.settings().setAutopilotEnabled(true);
        h.settings().setAutoCleanupEnabled(true);
        QVERIFY(h.show(QStringLiteral("Halvery"), QStringLiteral("SettingsView"), {900, 2400}));
        QVERIFY(h.isShown(QStringLiteral("runNowButton")));
        VERIFY_FOCUS_RINGS(h);
    }

    // With nothing connected: only "Ask each time" and the one line.
    void noDrivesConnected()
    {
        TestEnv env;
        FakeDrives drives(env);
        ScreenHarness h;
        QCoro::waitFor(h.services().drives->refresh());
        QVERIFY(h.show(QStringLiteral("Halvery"), QStringLiteral("SettingsView")));
        QVERIFY(h.isShown(QStringLiteral("noDrivesText")));
        QCOMPARE(h.text(QStringLiteral("noDrivesText")), QStringLiteral("No external drives are connected right now."));
        QVERIFY(!h.isShown(QStringLiteral("destinationsIntro")));
        QCOMPARE(entryTexts(h.find(QStringLiteral("defaultDrivePickerBox"))), QStringList{QStringLiteral("Ask each time")});
    }

    // The version and build, each "?" when unknown.
    void versionText_data()
    {
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("build");
        QTest::addColumn<QString>("expected");
        QTest::newRow("both") << "1.4.0" << "3f2a9c1d0b7e" << "1.4.0 (3f2a9c1d0b7e)";
        QTest::newRow("no build") << "1.4.0" << "" << "1.4.0 (?)";
        QTest::newRow("no version") << "" << "42" << "? (42)";
        QTest::newRow("blank") << " " << "\t" << "? (?)";
    }
    void versionText()
    {
        QFETCH(QString, version);
        QFETCH(QString, build);
        QFETCH(QString, expected);
        QCOMPARE(AboutInfo::versionText(version, build), expected);
    }

    // About shows the running program's version; its links open the maker's page
    // and a mail to support.
    void aboutCard()
    {
        TestEnv env;
        QCoreApplication::setApplicationVersion(QStringLiteral("2.0.1"));
        ScreenHarness h;
        QVERIFY(h.show(QStringLiteral("Halvery"), QStringLiteral("SettingsView"), {980, 640}));
        QVERIFY(h.text(QStringLiteral("versionText")).startsWith(QStringLiteral("2.0.1 (")));
        QCOMPARE(h.text(QStringLiteral("versionText")), AboutInfo::versionText());

        OpenedUrls opened;
        for (const char *scheme : {"https", "mailto"})
            QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &opened, "open");
        press(h, QStringLiteral("makerLink"), Qt::Key_Return);
        press(h, QStringLiteral("supportLink"), Qt::Key_Space);
        for (const char *scheme : {"https", "mailto"})
            QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
        QCOMPARE(opened.urls, (QList<QUrl>{AboutInfo::makerPage(), QUrl(QStringLiteral("mailto:") + AboutInfo::supportAddress())}));
        QCOMPARE(h.text(QStringLiteral("supportLink")), AboutInfo::supportAddress());
    }

    // The profiles of the schedule's picker: the six personas in order.
    void profileChoices()
    {
        QStringList texts, values;
        for (const QVariant &entry : SettingsChoices::profiles()) {
            texts << entry.toMap().value(QStringLiteral("text")).toString();
            values << entry.toMap().value(QStringLiteral("value")).toString();
        }
        QCOMPARE(values, (QStringList{QStringLiteral("iosDeveloper"), QStringLiteral("androidDeveloper"),
                                      QStringLiteral("adobeCreative"), QStringLiteral("videoEditor"),
                                      QStringLiteral("webDeveloper"), QStringLiteral("generalUser")}));
        QCOMPARE(texts.mid(0, 5), (QStringList{QStringLiteral("iOS Developer"), QStringLiteral("Android Developer"),
                                               QStringLiteral("Adobe Creative"), QStringLiteral("Video Editor"),
                                               QStringLiteral("Web Developer")}));
        QVERIFY(texts.at(5).startsWith(QStringLiteral("Everyday ")));
    }
};

QTEST_MAIN(TestSettings)
#include "tst_settings.moc"
