// Pictures of the window's shell: both forms, the tour sheet, the sheets, and the
// shared building blocks.

#include "Shots.h"

namespace {
// QML loaded by showQml: six cells in a three-column grid, so two rows of three, each filling its
// column's width, over the animated background. The mark is drawn at 26, 64 and 120 pixels side by
// side, and the Flow, 300 wide, wraps its sixteen symbols into rows of 22-pixel icons.
const QByteArray kBlocks = R"(
import QtQuick
import QtQuick.Layouts
import Halvery.Ui

Item {
    AnimatedBackground { anchors.fill: parent }
    GridLayout {
        anchors.fill: parent
        anchors.margins: 28
        columns: 3
        columnSpacing: 20
        rowSpacing: 20
        Card {
            Layout.fillWidth: true
            ColumnLayout {
                spacing: 6
                Text { text: "Card"; font: Theme.headline; color: Theme.primary }
                Text { text: "Radius 14, padding 20, no tint"; font: Theme.callout; color: Theme.secondary }
            }
        }
        GlassCard {
            Layout.fillWidth: true
            cornerRadius: 18
            padding: 16
            tint: Colors.indigo
            RowLayout {
                spacing: 10
                SymbolIcon { symbol: "sparkles"; size: 22; color: Colors.indigo }
                Text { text: "GlassCard, indigo rim"; font: Theme.headline; color: Theme.primary }
            }
        }
        HoverLift {
            Layout.fillWidth: true
            liftBy: 3
            Card {
                Text { text: "HoverLift around a Card"; font: Theme.headline; color: Theme.primary }
            }
        }
        Card {
            Layout.fillWidth: true
            DisplayNumber { value: "412.3"; unit: "GB free"; size: 56; weight: Font.Bold; tint: Colors.indigo }
        }
        Card {
            Layout.fillWidth: true
            RowLayout {
                spacing: 18
                HalveryMark { Layout.preferredWidth: 26; Layout.preferredHeight: 26 }
                HalveryMark { Layout.preferredWidth: 64; Layout.preferredHeight: 64 }
                HalveryMark { Layout.preferredWidth: 120; Layout.preferredHeight: 120 }
            }
        }
        Card {
            Layout.fillWidth: true
            Flow {
                width: 300
                spacing: 8
                Repeater {
                    model: ["sparkles.rectangle.stack", "rays", "magnifyingglass",
                            "person.crop.square.filled.and.at.rectangle", "wrench.and.screwdriver",
                            "clock.arrow.circlepath", "gearshape.fill", "checkmark.circle.fill",
                            "exclamationmark.triangle.fill", "externaldrive.fill", "internaldrive",
                            "trash", "doc.text", "shippingbox.fill", "hammer.fill", "film.stack"]
                    SymbolIcon { required property string modelData; symbol: modelData; size: 22; color: Theme.secondary }
                }
            }
        }
    }
}
)";

// QML for the screen-level pieces: a header, a two-tab pill bar, a list card of three figures
// split by dividers, one successful and one failed outcome line, then an Item that takes the
// remaining height so everything above sits at the top. The ConfirmSheet's objectName "confirm" is
// what buildingBlocks looks up to open it.
const QByteArray kSheets = R"(
import QtQuick
import QtQuick.Layouts
import Halvery.Ui

Item {
    AnimatedBackground { anchors.fill: parent }
    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 28
        spacing: 18
        ScreenHeader {
            Layout.fillWidth: true
            title: "Screen header"
            subtitle: "A subtitle in the subheadline style, and the main button at the end."
        }
        PillBar {
            tabs: [{ title: "Moves", symbol: "externaldrive.connected.to.line.below" }, { title: "History", symbol: "clock.arrow.circlepath" }]
        }
        ListCard {
            Layout.fillWidth: true
            RowLayout {
                spacing: 20
                Figure { value: "3"; label: "Moved folders"; color: Colors.indigo }
                FigureDivider {}
                Figure { value: "48.2 GB"; label: "On external drives"; color: Colors.violet }
                FigureDivider {}
                Figure { value: "2"; label: "Need attention"; color: Colors.rose }
            }
        }
        OutcomeLine { success: true; message: "Moved 2.1 GB to the Trash." }
        OutcomeLine { success: false; message: "Docker is not running." }
        Item { Layout.fillHeight: true }
    }
    ConfirmSheet {
        objectName: "confirm"
        title: "Delete “node_modules” now?"
        message: "1.2 GB will be deleted immediately, not moved to the Trash. This cannot be undone."
        confirmText: "Delete"
    }
}
)";
} // namespace

// Each block uses a harness of its own, so no screen or menu state carries over from one picture
// to the next.
SHOTS(shellWindow)
{
    bool ok = true;
    {
        ScreenHarness h;
        prepareWindow(h, QStringLiteral("advanced"));
        ok &= h.show(QStringLiteral("Halvery"), QStringLiteral("Main"), {1100, 720}) != nullptr;
        ok &= shoot(h, folder, QStringLiteral("main-window-full.png"));
        // The same window after a click on the sidebar, so the second picture shows the Explore
        // section in place of the first.
        h.click(QStringLiteral("sidebarRow:Explore"));
        ok &= shoot(h, folder, QStringLiteral("main-window-full-explore.png"));
    }
    {
        // The File menu open, with its shortcuts; then the same window on a dark desktop.
        ScreenHarness h;
        prepareWindow(h, QStringLiteral("advanced"));
        ok &= h.show(QStringLiteral("Halvery"), QStringLiteral("Main"), {1100, 720}) != nullptr;
        // The menu is opened by invoking its "open" method on the object found by name rather than
        // by a click; settle lets it appear before the picture.
        QMetaObject::invokeMethod(h.find(QStringLiteral("fileMenu")), "open");
        h.settle();
        ok &= shoot(h, folder, QStringLiteral("main-window-file-menu.png"));
        // The dark picture is taken with the menu still open, and shootDark puts the light palette
        // back afterwards.
        ok &= shootDark(h, folder, QStringLiteral("main-window-dark-file-menu.png"));
    }
    {
        ScreenHarness h;
        // The "simple" form of the window, for the easy layout and the tour drawn over it.
        prepareWindow(h, QStringLiteral("simple"));
        ok &= h.show(QStringLiteral("Halvery"), QStringLiteral("Main"), {1100, 720}) != nullptr;
        ok &= shoot(h, folder, QStringLiteral("main-window-easy.png"));
        // The tour is started through the services, not through the screen, and the window settles
        // before the picture is taken.
        h.services().showWelcomeTour();
        h.settle();
        h.settle();
        ok &= shoot(h, folder, QStringLiteral("main-window-tour.png"));
    }
    return ok;
}

SHOTS(buildingBlocks)
{
    bool ok = true;
    {
        ScreenHarness h;
        prepareWindow(h, QStringLiteral("advanced"));
        // showQml returns null when kBlocks fails to load, which marks the shot as failed.
        ok &= h.showQml(kBlocks, {1100, 520}) != nullptr;
        ok &= shoot(h, folder, QStringLiteral("building-blocks.png"));
    }
    {
        ScreenHarness h;
        prepareWindow(h, QStringLiteral("advanced"));
        ok &= h.showQml(kSheets, {900, 560}) != nullptr;
        // The sheet is closed until opened; it is opened through its "open" method and settled
        // before the picture.
        QMetaObject::invokeMethod(h.find(QStringLiteral("confirm")), "open");
        h.settle();
        ok &= shoot(h, folder, QStringLiteral("screen-blocks-and-confirm-sheet.png"));
    }
    return ok;
}
