// Pictures of the X-Ray screen: before the first scan, the first scan running, the
// decoded slices with an explanation open, work and outcomes on rows, a scan that
// found nothing, and the confirmation before deleting outright.

#include "Shots.h"
#include "WorkGate.h"

#include "platform/Workspace.h"
#include "smartscan/SystemDataXRay.h"

#include <QDir>
#include <QFile>
#include <QTest>

namespace {
// Takes the place of the desktop workspace in options.xray, so revealing a file or opening the
// Trash from an X-Ray row does nothing while pictures are taken.
class SilentWorkspace final : public platform::Workspace
{
public:
    void reveal(const QString &) override {}
    void revealRaw(const QByteArray &) override {}
    void openTrash() override {}
};

// Realistic sizes for the X-Ray's locations, by the end of their path.
qint64 realisticSize(const QString &path)
{
    // The first entry whose end matches wins, so a path under ".../home/Library/Caches" measures
    // 18.42 GB, and a path matching no entry measures 0.
    static const QList<std::pair<QString, qint64>> sizes = {
        {"/home/Library/Caches", 18'420'000'000},
        {"/system/Library/Caches", 2'310'000'000},
        {"/Library/Logs", 1'120'000'000},
        {"/Library/DiagnosticReports", 340'000'000},
        {"/MobileSync/Backup", 41'800'000'000},
        {"/private/var/vm", 6'440'000'000},
        {"/Trash", 3'900'000'000},
        {"/Docker.raw", 29'700'000'000},
        {"/Library/Developer", 54'200'000'000},
        {"/Library/Mail", 4'800'000'000},
        {"/Library/Application Support", 47'600'000'000},
        {"/Library/Containers", 39'200'000'000},
    };
    for (const auto &[end, bytes] : sizes)
        if (path.endsWith(end))
            return bytes;
    return 0;
}

// The workspace is only pointed to, so it must outlive the harness; xray() declares it before any
// harness. The system root sits beside the home folder.
ServiceOptions xrayOptions(SilentWorkspace &workspace, std::function<qint64(const QString &)> measurer)
{
    ServiceOptions options = ScreenHarness::defaultOptions();
    options.tmutilPath = QStringLiteral(HALVERY_FIXTURES_DIR "/bin/tmutil");
    options.xray.systemRoot = QDir::homePath() + QStringLiteral("/../system");
    options.xray.workspace = &workspace;
    options.xray.measurer = std::move(measurer);
    return options;
}

void showXRay(ScreenHarness &h, QSize size = {1100, 820})
{
    prepareWindow(h, QStringLiteral("advanced"));
    h.show(QStringLiteral("Halvery"), QStringLiteral("Main"), size);
    h.click(QStringLiteral("sidebarRow:X-Ray"));
}

// Starts the scan directly rather than through the button and waits up to 10 seconds for it to
// finish; a timeout returns false.
bool scanned(ScreenHarness &h)
{
    SystemDataXRay *xray = h.services().xray.get();
    xray->startScan();
    return QTest::qWaitFor([xray] { return xray->hasScanned() && !xray->isScanning(); }, 10000);
}
} // namespace

SHOTS(xray)
{
    WorkGate::makeRoom(16);
    bool ok = true;
    SilentWorkspace workspace;
    // A snapshot listing is written beside the home folder and its path exported as
    // FAKE_TMUTIL_OUTPUT, for the fixture tmutil named in xrayOptions.
    const QString snapshots = QDir::homePath() + QStringLiteral("/../tmutil.out");
    {
        QFile out(snapshots);
        if (out.open(QIODevice::WriteOnly))
            out.write("com.apple.TimeMachine.2024-01-10-120000.local\ncom.apple.TimeMachine.2024-01-11-120000.local\n");
    }
    qputenv("FAKE_TMUTIL_OUTPUT", QFile::encodeName(snapshots));
    {
        WorkGate mayMeasure;
        // Each measurement waits at the gate, so the scan stays under way until mayMeasure is
        // opened after the first-scan picture.
        ScreenHarness h(xrayOptions(workspace, [&mayMeasure](const QString &path) {
            mayMeasure.pass();
            return realisticSize(path);
        }));
        showXRay(h);
        ok &= shoot(h, folder, QStringLiteral("xray-intro.png"));
        // A wider window for the 1440 picture, then back to the usual size before the scan starts.
        h.window()->resize(1440, 900);
        ok &= shootLightAndDark(h, folder, QStringLiteral("xray-intro-1440.png"));
        h.window()->resize(1100, 820);
        h.click(QStringLiteral("scanButton"));
        QTest::qWait(400); // the spinner fades in
        ok &= shoot(h, folder, QStringLiteral("xray-first-scan.png"));
        mayMeasure.open();
        ok &= QTest::qWaitFor([&h] { return h.services().xray.get()->hasScanned(); }, 10000);
        h.settle();
        h.click(QStringLiteral("whyButton:xray.developer"));
        ok &= shoot(h, folder, QStringLiteral("xray-scanned.png"));

        // Work under way on one row, outcomes on two others (one that left items behind).
        SystemDataXRay *xray = h.services().xray.get();
        // Results are set by hand: the caches row succeeded, the logs row is marked unsuccessful
        // because items stayed behind.
        xray->actionStatus()->setResult(QStringLiteral("xray.usercaches"),
                                        {QStringLiteral("Moved 18.42 GB to the Trash — empty the Trash to finish."), true});
        xray->actionStatus()->setResult(QStringLiteral("xray.logs"),
                                        {QStringLiteral("Reclaimed 1.2 GB. 3 items could not be removed."), false});
        // Marks the system caches row as under way; the matching end() clears it before the
        // harness goes.
        xray->actionStatus()->begin(QStringLiteral("xray.syscaches"));
        h.click(QStringLiteral("whyButton:xray.developer"));
        QQuickItem *scroller = h.item(QStringLiteral("xrayScroller"));
        // With no scroller found the picture is taken unscrolled.
        if (scroller)
            scroller->setProperty("contentY", 640);
        QTest::qWait(400);
        ok &= shoot(h, folder, QStringLiteral("xray-working-and-outcomes.png"));
        xray->actionStatus()->end(QStringLiteral("xray.syscaches"));
    }
    {
        ScreenHarness h(xrayOptions(workspace, [](const QString &) { return qint64(0); }));
        // The listing is removed before the scan, and every location measures 0, so the scan finds
        // nothing.
        QFile::remove(snapshots);
        showXRay(h);
        ok &= scanned(h);
        ok &= shoot(h, folder, QStringLiteral("xray-nothing-found.png"));
    }
    {
        ScreenHarness h(xrayOptions(workspace, &realisticSize));
        // With deletion outright, the row's action asks for confirmation first; the setting is
        // turned back off after the picture.
        h.settings().setDeleteImmediately(true);
        showXRay(h);
        ok &= scanned(h);
        h.click(QStringLiteral("actionButton:xray.usercaches"));
        ok &= QTest::qWaitFor([&h] { return h.find(QStringLiteral("confirmDelete"))->property("opened").toBool(); });
        ok &= shoot(h, folder, QStringLiteral("xray-confirm-delete.png"));
        h.settings().setDeleteImmediately(false);
    }
    // Clears the variable so shots run after this one do not see it.
    qunsetenv("FAKE_TMUTIL_OUTPUT");
    return ok;
}
