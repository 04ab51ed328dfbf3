/*
 * Qt Test suite for the move-to-external sheet, a QML component driven in a ScreenHarness window,
 * and for MoveRun texts and the MoveRuns registry behind it. Each test builds a World of fake
 * drives, a canned folder prompter and a scripted mover, then builds a harness from its options.
 * It then shows a small QML root embedding the sheet, opens it, and works it through object names
 * such as driveCard:<name>, moveStart and moveStatusText. The tests let the mover emit its
 * `before` phases, wait for its `waiting` flag, and call open() to release the `after` phases.
 * Colour tests grab the window and read pixels at card-local points.
 */
#include "../moves/MovesTestSupport.h"
#include "ActivityTestSupport.h"
#include "Contrast.h"
#include "RunningProgram.h"
#include "ScreenHarness.h"
#include "TestEnv.h"

#include "app/MoveRuns.h"
#include "core/ByteFormatter.h"
#include "core/Palette.h"
#include "moves/ExternalDestinationStore.h"
#include "platform/UserDefaults.h"

#include <QtTest>

namespace {
// Colours of the sheet as drawn, read at points of a card (card coordinates).
struct Picture
{
    // A grab of the whole window, so points must be mapped from the card into scene coordinates
    // before reading.
    QImage image;
    QQuickItem *card;
    // Maps the card-local point into the scene and rounds it to a pixel; a card at scene (100,
    // 200) read at (20, 1) gives pixel (120, 201).
    QColor at(qreal x, qreal y) const { return image.pixelColor(card->mapToScene(QPointF(x, y)).toPoint()); }
};
Picture picture(ScreenHarness &h, QQuickItem *card)
{
    // Settling first makes the grab show the state after the last input rather than a frame in
    // between.
    h.settle();
    return {h.window()->grabWindow(), card};
}
// A colour of the brand: indigo, violet and what lies between.
bool brandColoured(const QColor &c) { return c.blue() - qMax(c.red(), c.green()) > 60; }
// Every one of the three channels must lie within the tolerance on the 0–255 scale; alpha is
// ignored.
bool near(const QColor &a, const QColor &b, int tolerance = 24)
{
    return qAbs(a.red() - b.red()) <= tolerance && qAbs(a.green() - b.green()) <= tolerance
           && qAbs(a.blue() - b.blue()) <= tolerance;
}
QColor mix(const QColor &a, const QColor &b, qreal t)
{
    // Linear per-channel blend in floating point: t = 0 gives a, t = 1 gives b, t = 0.5 the
    // midpoint; the result is opaque whatever the inputs' alpha.
    return QColor::fromRgbF(a.redF() + (b.redF() - a.redF()) * t, a.greenF() + (b.greenF() - a.greenF()) * t,
                            a.blueF() + (b.blueF() - a.blueF()) * t);
}

} // namespace

// The move-to-external sheet with drives from a list, a scripted mover and a prompter
// with canned answers; the move itself (MoveRun) and its registry (MoveRuns).
class TestMoveSheet : public QObject
{
    Q_OBJECT

    static constexpr qint64 GB = 1'000'000'000;

    // Everything one sheet test needs, made before the harness.
    struct World
    {
        // Declared first because the members below are initialised from it, and members are built
        // in declaration order.
        TestEnv env;
        FakeDrives mounted{env}; // the mount table lists every drive folder made here
        // Tests fill `drives` before building the harness, or change it later and await a refresh
        // for the sheet to see it.
        DriveList drives;
        // Its `answer` is what the folder panel returns (nullopt for a cancelled panel) and
        // `panels` counts how often a panel was shown.
        CannedPrompter prompter;
        // Shared so the services built from options() and the test both hold the same mover and
        // can script or release it.
        std::shared_ptr<ScriptedMover> mover = std::make_shared<ScriptedMover>();
        // The item to move lies in the temporary home; the sheet's texts name it by its last
        // component, "Old".
        QString item = env.inHome(QStringLiteral("Movies/Old"));

        // Call only after `drives`, `prompter` and `mover` hold what the test wants at start,
        // since the harness is built from these.
        ServiceOptions options() { return scriptedMoves(drives, prompter, mover); }
        // A drive whose mount point is a mounted folder of the temporary world; the
        // sheet shows the figures given here.
        ExternalDrive drive(const QString &name, qint64 free, const QString &format = QStringLiteral("ext4"),
                            qint64 total = 2000 * GB)
        {
            // The mount point is a freshly added folder of the fake mount table, while the card
            // shows the given name, sizes and format; total defaults to 2,000 GB.
            return ExternalDrive::make(mounted.add(name), name, total, free, format);
        }
    };

    // A window holding one sheet for `item`; counts its `finished` reports.
    static QQuickItem *showSheet(ScreenHarness &h, const QString &item, qint64 bytes)
    {
        // The root counts each `finished` report and keeps its last `moved` argument, so tests can
        // check that closing reports exactly once and with the right outcome.
        const QByteArray qml = "import QtQuick\nimport Halvery\nimport Halvery.Activity\n"
                               "Item { id: root; property int finishedCount: 0; property bool lastMoved: false\n"
                               "  MoveToExternalSheet { objectName: \"sheet\"; itemPath: \""
                             + item.toUtf8() + "\"; itemBytes: " + QByteArray::number(bytes)
                             + "; services: App\n"
                               "    onFinished: moved => { root.finishedCount++; root.lastMoved = moved } }\n}\n";
        // An 800 × 900 window, large enough for the sheet and its cards to be grabbed whole.
        return h.showQml(qml, {800, 900});
    }

    static QObject *openSheet(ScreenHarness &h)
    {
        // Returns null when no sheet exists or it never reports `opened` within qWaitFor's default
        // timeout, so callers can wrap the call in QVERIFY.
        QObject *sheet = h.find(QStringLiteral("sheet"));
        if (!sheet)
            return nullptr;
        QMetaObject::invokeMethod(sheet, "open");
        if (!QTest::qWaitFor([sheet] { return sheet->property("opened").toBool(); }))
            return nullptr;
        // Settles after opening so cards laid out by the open animation are in place before the
        // caller looks them up.
        h.settle();
        return sheet;
    }

    // A missing item counts as disabled, so a check for a disabled button also passes when the
    // button is absent.
    static bool enabled(ScreenHarness &h, const QString &name)
    {
        QQuickItem *i = h.item(name);
        return i && i->isEnabled();
    }

    static void chooseDrive(ScreenHarness &h, const QString &name)
    {
        // Cards are named "driveCard:" followed by the drive's display name; every test that picks
        // a drive relies on this naming.
        h.click(QStringLiteral("driveCard:") + name);
    }

private slots:
    // Each row's index picks the phase at the same position in statusTexts' list, so the two lists
    // must stay in the same order.
    void statusTexts_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("text");
        const QList<std::pair<QString, QString>> rows{
            {"planning", "Preparing…"},
            {"copying", "Copying Zero KB of 2.5 GB"},
            {"verifying", "Verifying the copy…"},
            {"creatingSymlink", "Creating the symlink…"},
            {"finalizing", "Finalizing…"},
            {"done", "Done."},
            {"failed: destination exists", "A folder with that name already exists on the external drive. Move or rename it first."},
            {"failed: no space", "Not enough free space on the external drive. Needs 2.5 GB, 1 GB available."},
            {"failed: drive gone", "The external drive went away before the move could finish. The original is untouched; plug the drive back in and try again."},
        };
        // Row names come from the first element of each pair and the expected text from the
        // second.
        for (int i = 0; i < rows.size(); ++i)
            QTest::newRow(qPrintable(rows[i].first)) << i << rows[i].second;
    }
    void statusTexts()
    {
        QFETCH(int, index);
        QFETCH(QString, text);
        const QList<MoveProgress> phases{
            MoveProgress::planning(),
            MoveProgress::copying(0, 2'500'000'000),
            MoveProgress::verifying(),
            MoveProgress::creatingSymlink(),
            MoveProgress::finalizing(),
            MoveProgress::done(QStringLiteral("/a"), QStringLiteral("/b"), 1, true),
            MoveProgress::failed(MoveError::destinationExists()),
            MoveProgress::failed(MoveError::insufficientSpace(2'500'000'000, GB)),
            MoveProgress::failed(MoveError::driveGone()),
        };
        // Example: insufficientSpace(2,500,000,000, GB) must read "Needs 2.5 GB, 1 GB available",
        // and copying(0, 2.5e9) renders zero bytes as "Zero KB".
        QCOMPARE(MoveRun::progressText(phases.at(index)), text);
    }

    // Which drives can take the item, and what each card says.
    void driveCards_data()
    {
        QTest::addColumn<qint64>("free");
        QTest::addColumn<QString>("format");
        QTest::addColumn<bool>("usable");
        QTest::addColumn<QString>("warning");
        // The item is 5 GB; free space is compared against it with no margin.
        const qint64 item = 5 * GB;
        // Free space equal to the item's size is enough: the check accepts free ≥ size.
        QTest::newRow("exactly the item's size") << item << "ext4" << true << "";
        QTest::newRow("roomy") << 900 * GB << "XFS" << true << "";
        // One byte under the item's size makes the drive unusable and the warning names the needed
        // size.
        QTest::newRow("one byte short") << item - 1 << "ext4" << false << "Not enough free space — needs 5 GB";
        QTest::newRow("unsupported") << 900 * GB << "ExFAT" << false
                                     << "ExFAT drives can't reliably host symlinked app data. Format as ext4, Btrfs or XFS to use this drive.";
        // An unsupported format that is also too small shows only the format warning, so that
        // warning wins over the space warning.
        QTest::newRow("unsupported and too small") << GB << "ExFAT" << false
                                                   << "ExFAT drives can't reliably host symlinked app data. Format as ext4, Btrfs or XFS to use this drive.";
    }
    void driveCards()
    {
        QFETCH(qint64, free);
        QFETCH(QString, format);
        QFETCH(bool, usable);
        QFETCH(QString, warning);
        // A single drive named Archive with the row's free space and format, so the only card is
        // the one under test.
        World w;
        w.drives.drives = {w.drive(QStringLiteral("Archive"), free, format)};
        ScreenHarness h(w.options());
        QVERIFY(showSheet(h, w.item, 5 * GB));
        QVERIFY(openSheet(h));
        // Cards appear after the sheet opens and the drive list loads, so the test waits for the
        // card rather than expecting it at once.
        QTRY_VERIFY(h.item(QStringLiteral("driveCard:Archive")));
        QQuickItem *card = h.item(QStringLiteral("driveCard:Archive"));
        // Unusable cards dim their body to half opacity; usable ones stay fully opaque.
        QCOMPARE(ScreenHarness::itemInside(card, QStringLiteral("driveCardBody"))->opacity(), usable ? 1.0 : 0.5);
        QCOMPARE(textIn(card, QStringLiteral("driveWarning")), warning);
        QCOMPARE(shownIn(card, QStringLiteral("driveWarning")), !warning.isEmpty());
        // The space line reads "<format> · <free> free of 2,000 GB", with free formatted by
        // formatBytes and the total taken from the default 2,000 GB.
        QCOMPARE(textIn(card, QStringLiteral("driveSpace")),
                 format + QStringLiteral(" · ") + formatBytes(free) + QStringLiteral(" free of 2,000 GB"));
        // No drive is chosen yet, so starting must be refused whatever the card says.
        QVERIFY(!enabled(h, QStringLiteral("moveStart")));
        // From the keyboard as from the mouse: only a usable drive can be chosen.
        card->forceActiveFocus(Qt::TabFocusReason);
        // Space on the focused card acts as a click; only a usable card then becomes selected and
        // enables moveStart.
        QTest::keyClick(h.window(), Qt::Key_Space);
        h.settle();
        QCOMPARE(card->property("selected").toBool(), usable);
        QCOMPARE(enabled(h, QStringLiteral("moveStart")), usable);
    }

    // The chosen card's rim runs from indigo at the top leading corner to violet at
    // the bottom trailing one.
    void chosenCardHasTheBrandRim()
    {
        World w;
        w.drives.drives = {w.drive(QStringLiteral("Archive"), 900 * GB)};
        ScreenHarness h(w.options());
        QVERIFY(showSheet(h, w.item, 5 * GB));
        QVERIFY(openSheet(h));
        QTRY_VERIFY(h.item(QStringLiteral("driveCard:Archive")));
        QQuickItem *card = h.item(QStringLiteral("driveCard:Archive"));
        chooseDrive(h, QStringLiteral("Archive"));
        QVERIFY(card->property("selected").toBool());
        const Picture p = picture(h, card);
        // Card width and height, used to scale sample points into the 0–1 position along the rim
        // gradient.
        const qreal w2 = card->width(), h2 = card->height();
        // How far a point lies from the top leading corner to the bottom trailing one,
        // the two other corners halfway.
        const auto along = [&](qreal x, qreal y) { return (x / w2 + y / h2) / 2; };
        // Samples on the top, left, right and bottom edges, one to one and a half pixels inside
        // the card, where the rim is drawn.
        const QList<QPointF> onRim{{20, 1}, {w2 / 2, 1}, {w2 - 20, 1}, {1, h2 / 2}, {w2 - 1.5, h2 / 2}, {20, h2 - 1.5}, {w2 - 20, h2 - 1.5}};
        for (const QPointF &pt : onRim) {
            // Example: on a 400 × 100 card the point (200, 1) lies at (0.5 + 0.01) / 2 ≈ 0.255, so
            // its expected colour is about a quarter of the way from indigo to violet.
            const QColor expected = mix(Palette::indigo(), Palette::violet(), along(pt.x(), pt.y()));
            QVERIFY2(near(p.at(pt.x(), pt.y()), expected),
                     qPrintable(QStringLiteral("at %1,%2: %3 instead of %4")
                                    .arg(pt.x()).arg(pt.y()).arg(p.at(pt.x(), pt.y()).name(), expected.name())));
        }
        // (20, 1) and (w − 20, h − 1.5) lie near, not at, the gradient's ends, so the default
        // tolerance of 24 is what lets them match the pure palette colours.
        QVERIFY(near(p.at(20, 1), Palette::indigo()));
        QVERIFY(near(p.at(w2 - 20, h2 - 1.5), Palette::violet()));
    }

    // When the sheet opens, the first card has the keyboard focus: its ring has a
    // colour of its own, nothing like the chosen card's rim, and is as clear on a
    // card that cannot be chosen.
    void focusNeverLooksChosen_data()
    {
        QTest::addColumn<qint64>("free");
        QTest::addColumn<bool>("usable");
        QTest::newRow("roomy drive") << 900 * GB << true;
        // A drive too small to take the item: the focus ring must show just as clearly although
        // the card can't be chosen.
        QTest::newRow("drive too small") << GB << false;
    }
    void focusNeverLooksChosen()
    {
        QFETCH(qint64, free);
        QFETCH(bool, usable);
        World w;
        w.drives.drives = {w.drive(QStringLiteral("Archive"), free)};
        ScreenHarness h(w.options());
        QVERIFY(showSheet(h, w.item, 5 * GB));
        // Opened from the keyboard, where the ring shows.
        QTest::keyClick(h.window(), Qt::Key_Tab);
        QVERIFY(openSheet(h));
        QTRY_VERIFY(h.item(QStringLiteral("driveCard:Archive")));
        QQuickItem *card = h.item(QStringLiteral("driveCard:Archive"));
        // Focus reaches the first card only after opening settles, so the test waits for it.
        QTRY_VERIFY(card->hasActiveFocus());
        QVERIFY(shownIn(card, QStringLiteral("driveFocusRing")));
        QVERIFY(!card->property("selected").toBool());
        // Keyboard focus alone must not select the card or show the selection rim.
        QVERIFY(!shownIn(card, QStringLiteral("driveSelectionRim")));

        // Returns an empty string when the ring passes, otherwise a message naming the first
        // offending colour and point.
        const auto checkRing = [&](const Picture &p) {
            // Around the card's edges, outside and just inside: no brand colour.
            for (int d = -7; d <= 2; ++d) {
                for (const QPointF &pt : {QPointF(d, card->height() / 2), QPointF(card->width() / 2, d),
                                          QPointF(card->width() - 1 - d, card->height() / 2)}) {
                    const QColor c = p.at(pt.x(), pt.y());
                    // Unselected, no sampled point may be brand-coloured, inside or outside the
                    // card.
                    if (brandColoured(c) && !card->property("selected").toBool())
                        return QStringLiteral("brand colour %1 at %2,%3").arg(c.name()).arg(pt.x()).arg(pt.y());
                    // Selected, the brand rim may appear inside the card but never outside it,
                    // where only the neutral focus ring belongs.
                    if (brandColoured(c) && d < 0)
                        return QStringLiteral("brand colour %1 outside the card at %2,%3").arg(c.name()).arg(pt.x()).arg(pt.y());
                }
            }
            // The ring itself stands out from the sheet around it.
            const QColor ring = p.at(-3, card->height() / 2);
            const QColor sheet = p.at(-9, card->height() / 2);
            // The ring must differ from the sheet by at least 60 levels of qGray's weighted grey,
            // in either direction.
            if (qAbs(qGray(ring.rgb()) - qGray(sheet.rgb())) < 60)
                return QStringLiteral("ring %1 hardly differs from the sheet %2").arg(ring.name(), sheet.name());
            return QString();
        };
        QString fault = checkRing(picture(h, card));
        QVERIFY2(fault.isEmpty(), qPrintable(fault));

        // Chosen from the keyboard: the rim in the brand colours inside, the same
        // neutral ring outside.
        QTest::keyClick(h.window(), Qt::Key_Space);
        // Space selects the card only when it is usable; for the small drive the selection rim
        // check below is skipped.
        QCOMPARE(card->property("selected").toBool(), usable);
        if (usable) {
            const Picture p = picture(h, card);
            // A point on the top edge turns brand-coloured once chosen, while checkRing still
            // rejects brand colour outside the card.
            QVERIFY(brandColoured(p.at(20, 1)));
            fault = checkRing(p);
            QVERIFY2(fault.isEmpty(), qPrintable(fault));
        }
        // Every stop of the sheet shows its ring.
        VERIFY_FOCUS_RINGS_IN_THIS_PALETTE(h);
    }

    // No drive: the empty notice; a drive plugged in while the sheet is open appears.
    void drivesFollowTheManager()
    {
        // No drives are listed, so the sheet must show its empty notice.
        World w;
        ScreenHarness h(w.options());
        QVERIFY(showSheet(h, w.item, GB));
        QVERIFY(openSheet(h));
        QTRY_VERIFY(h.isShown(QStringLiteral("noDrives")));
        QVERIFY(!enabled(h, QStringLiteral("moveStart")));
        w.drives.drives = {w.drive(QStringLiteral("Late"), 10 * GB)};
        // The sheet follows the drive manager only after it refreshes; waitFor blocks until the
        // refresh coroutine ends.
        QCoro::waitFor(h.services().drives->refresh());
        h.settle();
        QVERIFY(!h.isShown(QStringLiteral("noDrives")));
        QVERIFY(h.isShown(QStringLiteral("driveCard:Late")));
        // Unplugged after being chosen: the card goes, the choice stays.
        chooseDrive(h, QStringLiteral("Late"));
        QVERIFY(enabled(h, QStringLiteral("moveStart")));
        w.drives.drives.clear();
        QCoro::waitFor(h.services().drives->refresh());
        h.settle();
        // After the unplug the card may be destroyed or only hidden; either passes.
        QVERIFY(!h.item(QStringLiteral("driveCard:Late")) || !h.isShown(QStringLiteral("driveCard:Late")));
        // The earlier choice survives the drive's removal, so starting is still allowed.
        QVERIFY(enabled(h, QStringLiteral("moveStart")));
        // With no answer the panel counts as cancelled, so the move fails before any copying and
        // the message names the chosen drive.
        w.prompter.answer = std::nullopt;
        h.click(QStringLiteral("moveStart"));
        QTRY_COMPARE(h.text(QStringLiteral("moveStatusText")),
                     QStringLiteral("Couldn't copy to the external drive: No destination folder chosen on Late."));
        // Exactly one folder panel was shown for the one start attempt.
        QCOMPARE(w.prompter.panels, 1);
    }

    // Where the destination comes from: the stored permission, the folder panel, or nowhere.
    void destination_data()
    {
        // Whether a permission was granted before the sheet opened; `picks` is whether the panel,
        // if shown, returns a folder.
        QTest::addColumn<bool>("stored");
        QTest::addColumn<bool>("picks");
        QTest::addColumn<bool>("deleteImmediately");
        QTest::addColumn<int>("panels");
        // A stored permission means no panel is shown during the move.
        QTest::newRow("stored permission") << true << false << false << 0;
        QTest::newRow("picked in the panel") << false << true << false << 1;
        QTest::newRow("picked, delete immediately set") << false << true << true << 1;
        QTest::newRow("panel cancelled") << false << false << false << 1;
    }
    void destination()
    {
        QFETCH(bool, stored);
        QFETCH(bool, picks);
        QFETCH(bool, deleteImmediately);
        QFETCH(int, panels);
        World w;
        const ExternalDrive drive = w.drive(QStringLiteral("Archive"), 900 * GB);
        w.drives.drives = {drive};
        if (deleteImmediately)
            platform::UserDefaults::standard().setBool(QStringLiteral("HalverySettings.deleteImmediately"), true);
        ScreenHarness h(w.options());
        if (stored) {
            w.prompter.answer = drive.mountPath();
            // Granting access first stores the permission; the panel this opens is then dropped
            // from the count so only panels shown by the move itself are counted.
            QVERIFY(QCoro::waitFor(h.services().destinations->requestAccess(drive)));
            w.prompter.panels = 0;
        }
        // What the panel returns during the move: the drive's mount path, or nothing for a
        // cancelled panel.
        w.prompter.answer = picks ? std::optional<QString>(drive.mountPath()) : std::nullopt;
        // The mover stops after copying 0 of 5 GB and releases `verifying` only on open(), letting
        // the test see the status while the copy is held.
        w.mover->before = {MoveProgress::planning(), MoveProgress::copying(0, 5 * GB)};
        w.mover->after = {MoveProgress::verifying()};
        QVERIFY(showSheet(h, w.item, 5 * GB));
        QVERIFY(openSheet(h));
        chooseDrive(h, QStringLiteral("Archive"));
        h.click(QStringLiteral("moveStart"));
        // Neither a stored permission nor a pick: the move stops before the mover is called and
        // both buttons stay usable for another try.
        if (!stored && !picks) {
            QTRY_COMPARE(h.text(QStringLiteral("moveStatusText")),
                         QStringLiteral("Couldn't copy to the external drive: No destination folder chosen on Archive."));
            QCOMPARE(w.prompter.panels, panels);
            QVERIFY(w.mover->calls.isEmpty());
            QVERIFY(enabled(h, QStringLiteral("moveStart")));
            QVERIFY(enabled(h, QStringLiteral("moveCancel")));
            return;
        }
        // The mover is started asynchronously after the click, so the test waits for its single
        // call.
        QTRY_COMPARE(w.mover->calls.size(), 1);
        QCOMPARE(w.prompter.panels, panels);
        QCOMPARE(w.mover->calls.first().source, w.item);
        // The destination folder is "Halvery Storage" under the drive's mount path, not the mount
        // path itself.
        QCOMPARE(w.mover->calls.first().destinationFolder, drive.mountPath() + QStringLiteral("/Halvery Storage"));
        // deleteOriginal follows the deleteImmediately user setting.
        QCOMPARE(w.mover->calls.first().deleteOriginal, deleteImmediately);
        // The copy line does not move on while the copy runs.
        QCOMPARE(h.text(QStringLiteral("moveStatusText")), QStringLiteral("Copying Zero KB of 5 GB"));
        // Releasing the mover lets the `after` phase through; the status line then changes to the
        // verifying text.
        w.mover->open();
        QTRY_COMPARE(h.text(QStringLiteral("moveStatusText")), QStringLiteral("Verifying the copy…"));
    }

    // The endings a move can have, by row of phases_data.
    static QList<MoveProgress> ending(int row)
    {
        // The row numbers must match phases_data; any row above 8 falls to the default, used for
        // row 9.
        switch (row) {
        case 0:
            return {MoveProgress::failed(MoveError::verificationFailed(QStringLiteral("1 of 3 files couldn't be copied: a")))};
        // Trashed original (last argument true) with a finalizing phase before the result.
        case 1:
            return {MoveProgress::finalizing(), MoveProgress::done(QStringLiteral("/h/Old"), QStringLiteral("/d/Old"), 5 * GB, true)};
        // Done with the original deleted (last argument false).
        case 2:
            return {MoveProgress::done(QStringLiteral("/h/Old"), QStringLiteral("/d/Old"), 5 * GB, false)};
        // Zero bytes freed, a pending path and deletionTried: the original could be neither
        // trashed nor deleted and stays under its pending name.
        case 3: {
            MoveProgress left = MoveProgress::done(QStringLiteral("/h/Old"), QStringLiteral("/d/Old"), 0, false,
                                                   QStringLiteral("/h/.Old.halvery-pending.1a2b3c4d"));
            left.deletionTried = true;
            return {left};
        }
        case 4:
            return {MoveProgress::done(QStringLiteral("/h/Old"), QStringLiteral("/d/Old"), 5 * GB, true, std::nullopt,
                                       {QStringLiteral("a.mov: extended attribute user.tag")})};
        case 5:
        // Rows 5 and 6 share a changed, trashed original; only row 6 asked for deletion, which
        // changes the explanation's opening.
        case 6: {
            MoveProgress changed = MoveProgress::done(QStringLiteral("/h/Old"), QStringLiteral("/d/Old"), 5 * GB, true);
            changed.originalChanged = true;
            changed.trashedAt = QStringLiteral("/h/.local/share/Trash/files/Old");
            changed.deleteRequested = row == 6;
            return {changed};
        }
        // Deletion was asked but the original went to the Trash with no change or programs given,
        // so the text says it couldn't be deleted.
        case 7: {
            MoveProgress failedDeletion = MoveProgress::done(QStringLiteral("/h/Old"), QStringLiteral("/d/Old"), 5 * GB, true);
            failedDeletion.deleteRequested = true;
            return {failedDeletion};
        }
        case 8:
            return {keptInPlace()};
        default:
            return {usedByPrograms()};
        }
    }

    // An original that programs still use, kept in the Trash.
    static MoveProgress usedByPrograms()
    {
        using Program = platform::processes::Program;
        MoveProgress used = MoveProgress::done(QStringLiteral("/h/Old"), QStringLiteral("/d/Old"), 5 * GB, true);
        // Two programs of different kinds, an open file and a working folder, so the note must
        // word each kind its own way.
        used.programsUsingOriginal = {Program{12, QStringLiteral("vim"), Program::openFile},
                                      Program{13, QStringLiteral("bash"), Program::workingFolder}};
        used.trashedAt = QStringLiteral("/h/.local/share/Trash/files/Old");
        // Deletion was asked yet the original was trashed, so the text explains why deletion did
        // not happen.
        used.deleteRequested = true;
        return used;
    }

    // An original that changed, kept where it was when the Trash refused it.
    static MoveProgress keptInPlace()
    {
        // No trash path and zero bytes freed, with a pending path: the original stays in place
        // under its pending name.
        MoveProgress kept = MoveProgress::done(QStringLiteral("/h/Old"), QStringLiteral("/d/Old"), 0, false,
                                               QStringLiteral("/h/.Old.halvery-pending.1a2b3c4d"));
        // Marked as changed, so the text asks to keep it until compared with the copy.
        kept.originalChanged = true;
        return kept;
    }

    // The sheet follows the mover phase by phase and cannot be closed until it ends;
    // the result tells apart an original in the Trash, deleted, or left in place.
    void phases_data()
    {
        // The row index passed to ending() for the phases that follow symlink creation.
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("status");   // the status line at the end ("" when the result shows)
        QTest::addColumn<QString>("explanation");
        QTest::addColumn<QString>("note"); // what metadata the drive could not hold
        QTest::addColumn<QString>("programsNote"); // an original programs still used
        // Every successful explanation starts with this sentence.
        const QString path = QStringLiteral("Apps will keep finding the data at the original path.");
        // A failed verification keeps the picker and shows the failure as the status line instead
        // of a result.
        QTest::newRow("failed")
            << 0 << "The copied data didn't match the original (1 of 3 files couldn't be copied: a). The original is untouched."
            << "" << "" << "";
        // Shared by rows 1 and 4: row 4 differs only in its metadata note.
        const QString trashed = path + " The original is in the Trash — empty the Trash to free the space on this disk.";
        QTest::newRow("original trashed") << 1 << "" << trashed << "" << "";
        QTest::newRow("original deleted")
            << 2 << "" << path + " The original was deleted — the space is free now, and your copy lives on the external drive."
            << "" << "";
        // The pending path is followed by kHiddenFolder in the text.
        QTest::newRow("original left in place")
            << 3 << ""
            << path + " The original couldn't be moved to the Trash or deleted, so no space was freed yet. It is still at "
                      "/h/.Old.halvery-pending.1a2b3c4d" + kHiddenFolder + "."
            << "" << "";
        QTest::newRow("metadata not kept")
            << 4 << "" << trashed << "Some metadata couldn't be kept: a.mov: extended attribute user.tag." << "";
        // Shared by rows 5 and 6, which end with the same warning about the changed original in
        // the Trash.
        const QString keep = " The original in the Trash holds changes, which the copy on the external drive lacks: "
                             "don't empty the Trash until you have compared the two. The original is at "
                             "/h/.local/share/Trash/files/Old and the copy at /d/Old.";
        QTest::newRow("original changed after its last copy") << 5 << "" << path + keep << "" << "";
        QTest::newRow("deletion asked, original changed after its last copy")
            << 6 << ""
            << path + " You chose to delete the original right away, but it went to the Trash instead, because it "
                      "changed after its last copy to the external drive." + keep
            << "" << "";
        QTest::newRow("deletion asked, original couldn't be deleted")
            << 7 << ""
            << path + " You chose to delete the original right away, but it couldn't be deleted, so it went to the "
                      "Trash — empty the Trash to free the space on this disk."
            << "" << "";
        QTest::newRow("original changed, left in place")
            << 8 << ""
            << path + " The original couldn't be moved to the Trash, so no space was freed yet: it is still at "
                      "/h/.Old.halvery-pending.1a2b3c4d" + kHiddenFolder + ". It holds changes, which the copy on the external drive lacks: "
                      "keep it until you have compared it with the copy at /d/Old."
            << "" << "";
        // Row 9 is the only row with a programs note, naming each program in quotes and what it
        // holds in the original.
        QTest::newRow("programs still using the original")
            << 9 << ""
            << path + " You chose to delete the original right away, but it went to the Trash instead, because programs "
                      "still use it. The original in the Trash holds what programs still write to it, which the copy on "
                      "the external drive lacks: don't empty the Trash until you have compared the two. The original is "
                      "at /h/.local/share/Trash/files/Old and the copy at /d/Old."
            << ""
            << "“vim” has files in the original open and “bash” has its working folder in it, so what they write now "
               "goes to the original in the Trash, not to the copy on the external drive. Quit them, then compare the two.";
    }

    void phases()
    {
        QFETCH(int, row);
        QFETCH(QString, status);
        QFETCH(QString, explanation);
        QFETCH(QString, note);
        QFETCH(QString, programsNote);
        World w;
        const ExternalDrive drive = w.drive(QStringLiteral("Archive"), 900 * GB);
        w.drives.drives = {drive};
        w.prompter.answer = drive.mountPath();
        // The mover stops after creating the symlink, so the test can check the sheet's locked
        // state mid-move.
        w.mover->before = {MoveProgress::planning(), MoveProgress::copying(0, 5 * GB), MoveProgress::verifying(),
                           MoveProgress::creatingSymlink()};
        // The row's ending is released by open() below.
        w.mover->after = ending(row);
        ScreenHarness h(w.options());
        QQuickItem *root = showSheet(h, w.item, 5 * GB);
        QVERIFY(root);
        QObject *sheet = openSheet(h);
        QVERIFY(sheet);
        chooseDrive(h, QStringLiteral("Archive"));
        h.click(QStringLiteral("moveStart"));
        QTRY_VERIFY(w.mover->waiting);
        // The status line shows the last phase the mover emitted before waiting.
        QCOMPARE(h.text(QStringLiteral("moveStatusText")), QStringLiteral("Creating the symlink…"));
        QVERIFY(!enabled(h, QStringLiteral("moveStart")));
        // Both buttons are disabled while the move runs, so it can be neither restarted nor
        // cancelled from the sheet.
        QVERIFY(!enabled(h, QStringLiteral("moveCancel")));
        // Escape does not close it while the move runs.
        QTest::keyClick(h.window(), Qt::Key_Escape);
        h.settle();
        // Escape is ignored while the move runs: the sheet is still open.
        QVERIFY(sheet->property("opened").toBool());

        w.mover->open();
        QTRY_VERIFY(!w.mover->waiting);
        h.settle();
        // Rows with an empty status end in a result panel; the others fall back to the picker with
        // the status line.
        const bool moved = status.isEmpty();
        QCOMPARE(h.isShown(QStringLiteral("moveResult")), moved);
        QCOMPARE(h.isShown(QStringLiteral("movePicker")), !moved);
        if (moved) {
            QCOMPARE(h.text(QStringLiteral("moveExplanation")), explanation);
            QCOMPARE(h.isShown(QStringLiteral("moveMetadataNote")), !note.isEmpty());
            // The metadata note's text is compared even when hidden, where it must be empty.
            QCOMPARE(h.text(QStringLiteral("moveMetadataNote")), note);
            QCOMPARE(h.isShown(QStringLiteral("moveProgramsNote")), !programsNote.isEmpty());
            QCOMPARE(h.text(QStringLiteral("moveProgramsNote")), programsNote);
            QCOMPARE(h.text(QStringLiteral("moveFrom")), QStringLiteral("/h/Old"));
            QCOMPARE(h.text(QStringLiteral("moveTo")), QStringLiteral("/d/Old"));
            // Success closes through the Done button; a failure closes by Escape, now allowed
            // again.
            h.click(QStringLiteral("moveDone"));
        } else {
            QCOMPARE(h.text(QStringLiteral("moveStatusText")), status);
            QVERIFY(enabled(h, QStringLiteral("moveStart")));
            QTest::keyClick(h.window(), Qt::Key_Escape);
        }
        QTRY_VERIFY(!sheet->property("visible").toBool());
        // Closing after the move reports `finished` exactly once, with `moved` true only when a
        // result was shown.
        QCOMPARE(root->property("finishedCount").toInt(), 1);
        QCOMPARE(root->property("lastMoved").toBool(), moved);
    }

    // What is said of an original kept, and of the programs that use it, is read in
    // light and dark alike: 4.5 : 1 or more against the sheet.
    void warningsOnTheResultAreReadable()
    {
        // The same check runs under a light and a dark palette; each pass builds its own World and
        // harness.
        for (const bool dark : {false, true}) {
            DarkPalette palette(dark);
            World w;
            const ExternalDrive drive = w.drive(QStringLiteral("Archive"), 900 * GB);
            w.drives.drives = {drive};
            w.prompter.answer = drive.mountPath();
            // A trashed, changed original still used by programs, with a metadata note, so all
            // three texts under test are shown at once.
            MoveProgress kept = usedByPrograms();
            kept.originalChanged = true;
            kept.metadataNotKept = {QStringLiteral("a.mov: extended attribute user.tag")};
            // The result is among the `before` phases, so it appears without releasing the mover.
            w.mover->before = {MoveProgress::planning(), kept};
            ScreenHarness h(w.options());
            QVERIFY(showSheet(h, w.item, 5 * GB));
            QObject *sheet = openSheet(h);
            QVERIFY(sheet);
            chooseDrive(h, QStringLiteral("Archive"));
            h.click(QStringLiteral("moveStart"));
            QTRY_VERIFY(h.isShown(QStringLiteral("moveResult")));
            // The sheet's background item supplies the colour the texts are drawn on.
            const QColor ground = sheet->property("background").value<QQuickItem *>()->property("color").value<QColor>();
            // Confirms the palette really switched before judging contrast.
            QCOMPARE(ground.lightness() < 128, dark);
            for (const QString &name : {QStringLiteral("moveExplanation"), QStringLiteral("moveProgramsNote"),
                                        QStringLiteral("moveMetadataNote")}) {
                QVERIFY2(h.isShown(name), qPrintable(name));
                // Text colours may be translucent, so each is composited over the ground before
                // its ratio is taken.
                const QColor ink = drawnOver(h.item(name)->property("color").value<QColor>(), ground);
                // 4.5 : 1 is the WCAG minimum contrast for normal text.
                QVERIFY2(contrastRatio(ink, ground) >= 4.5,
                         qPrintable(QStringLiteral("%1: %2 on %3, %4 : 1")
                                        .arg(name, ink.name(), ground.name())
                                        .arg(contrastRatio(ink, ground), 0, 'f', 2)));
            }
        }
    }

    // A program at work in the item is named before the move starts: what it writes
    // after the move would go to the original.
    void programsUsingTheItemAreToldBeforeTheMove()
    {
        World w;
        TestEnv::makeFile(w.item + QStringLiteral("/clip.mov"), 10);
        // exec replaces the shell with sleep, so the process seen in the item's folder is named
        // "sleep" and has the item as its working folder.
        RunningProgram program(w.item, QStringLiteral("exec sleep 60"));
        // Waits until the program is running as the command's process before the sheet looks for
        // it.
        QVERIFY(program.becomes());
        w.drives.drives = {w.drive(QStringLiteral("Archive"), 900 * GB)};
        ScreenHarness h(w.options());
        QVERIFY(showSheet(h, w.item, 5 * GB));
        QVERIFY(openSheet(h));
        // The programs notice appears once the sheet has found the program, which may take a while
        // after opening.
        QTRY_VERIFY(h.isShown(QStringLiteral("moveProgramsInUse")));
        QCOMPARE(h.text(QStringLiteral("moveProgramsInUse")),
                 QStringLiteral("“sleep” has its working folder in Old. Quit it before you move it: what it writes after "
                                "the move goes to the original, not to the external drive."));
    }

    // A failed move starts over from the permission lookup.
    void failedMoveStartsOver()
    {
        World w;
        const ExternalDrive drive = w.drive(QStringLiteral("Archive"), 900 * GB);
        w.drives.drives = {drive};
        ScreenHarness h(w.options());
        QVERIFY(showSheet(h, w.item, 5 * GB));
        QVERIFY(openSheet(h));
        // The prompter has no answer yet, so this first attempt fails at the folder panel.
        chooseDrive(h, QStringLiteral("Archive"));
        h.click(QStringLiteral("moveStart"));
        QTRY_COMPARE(h.text(QStringLiteral("moveStatusText")),
                     QStringLiteral("Couldn't copy to the external drive: No destination folder chosen on Archive."));
        QVERIFY(enabled(h, QStringLiteral("moveStart")));
        QCOMPARE(w.prompter.panels, 1);
        // The second attempt gets a folder and a mover that fails right after planning.
        w.prompter.answer = drive.mountPath();
        w.mover->before = {MoveProgress::planning(), MoveProgress::failed(MoveError::sourceMissing())};
        h.click(QStringLiteral("moveStart"));
        QTRY_COMPARE(w.mover->calls.size(), 1);
        // The panel is shown again: the failed attempt stored no permission and the second start
        // repeats the lookup from the start.
        QCOMPARE(w.prompter.panels, 2);
        // The source-missing error shows as its own message, without the "Couldn't copy" prefix.
        QTRY_COMPARE(h.text(QStringLiteral("moveStatusText")),
                     QStringLiteral("The file or folder no longer exists at its original location."));
    }

    // The move belongs to the application: a sheet that goes away leaves it running, and
    // a sheet opened again for the item shows that same move instead of starting one.
    void aMoveOutlivesItsSheet()
    {
        World w;
        const ExternalDrive drive = w.drive(QStringLiteral("Archive"), 900 * GB);
        w.drives.drives = {drive};
        w.prompter.answer = drive.mountPath();
        w.mover->before = {MoveProgress::planning(), MoveProgress::copying(0, 5 * GB)};
        w.mover->after = {MoveProgress::done(w.item, drive.mountPath() + "/Halvery Storage/Old", 5 * GB, true)};
        ScreenHarness h(w.options());
        {
            // The first sheet runs the move up to copying and leaves it held in the mover.
            QVERIFY(showSheet(h, w.item, 5 * GB));
            QVERIFY(openSheet(h));
            chooseDrive(h, QStringLiteral("Archive"));
            h.click(QStringLiteral("moveStart"));
            QTRY_VERIFY(w.mover->waiting);
        }
        MoveRuns &runs = h.services().moveRuns();
        // The registry holds the move by item path, independent of the sheet that started it.
        MoveRun *run = runs.running(w.item);
        QVERIFY(run);
        // The screen is rebuilt: a new window, a new sheet for the same item.
        QVERIFY(showSheet(h, w.item, 5 * GB));
        h.settle();
        QVERIFY(openSheet(h));
        // The new sheet attaches to the same running move rather than creating one.
        QCOMPARE(runs.running(w.item), run);
        // The new sheet at once shows the held copying phase.
        QCOMPARE(h.text(QStringLiteral("moveStatusText")), QStringLiteral("Copying Zero KB of 5 GB"));
        QVERIFY(!enabled(h, QStringLiteral("moveStart")));
        // A move already running refuses a second start, so the mover is not called again.
        QVERIFY(!run->start(QVariant::fromValue(drive)));
        w.mover->open();
        QTRY_VERIFY(h.isShown(QStringLiteral("moveResult")));
        // One mover call in all, across both sheets.
        QCOMPARE(w.mover->calls.size(), 1);
        // Done: opened again, the sheet starts afresh with a move of its own.
        h.click(QStringLiteral("moveDone"));
        // Done closes the sheet; only then may the finished move leave the registry.
        QTRY_VERIFY(!h.find(QStringLiteral("sheet"))->property("visible").toBool());
        // The finished move is no longer listed as running for the item.
        QVERIFY(!runs.running(w.item));
        QVERIFY(openSheet(h));
        // Opened again, the sheet shows neither the old result nor a status line.
        QVERIFY(!h.isShown(QStringLiteral("moveResult")));
        QVERIFY(!h.isShown(QStringLiteral("moveStatus")));
        // It holds a fresh run, not the finished one.
        QVERIFY(h.find(QStringLiteral("sheet"))->property("run").value<MoveRun *>() != run);
        // The registry settles on one entry, the sheet's new run; the test waits for that count.
        QTRY_COMPARE(runs.count(), 1);
    }

    void runsAreSharedOnlyWhileWorking()
    {
        World w;
        ScreenHarness h(w.options());
        MoveRuns &runs = h.services().moveRuns();
        // Two holders; each asks for a run, which the registry ties to that holder.
        QObject a, b;
        MoveRun *first = runs.runFor(QStringLiteral("/h/Old"), 1, &a);
        // Idle: another holder gets a move of its own.
        MoveRun *second = runs.runFor(QStringLiteral("/h/Old/"), 1, &b);
        QVERIFY(first != second);
        QCOMPARE(runs.count(), 2);
        // Asking for another item lets go of the first.
        runs.runFor(QStringLiteral("/h/Other"), 1, &a);
        QTRY_COMPARE(runs.count(), 2);
        // Nothing is running for /h/Old, since neither run was ever started.
        QVERIFY(!runs.running(QStringLiteral("/h/Old")));
    }
};

// Generates the test executable's main, which creates the application object and runs every
// private slot as a test.
QTEST_MAIN(TestMoveSheet)
#include "tst_movesheet.moc"
