// Writes pictures of the main window in both forms, of the sidebar and of the
// shared building blocks, for review: `make screenshots`.

#include "ScreenHarness.h"
#include "TestEnv.h"

#include "app/Appearance.h"
#include "platform/UserDefaults.h"

#include <QApplication>
#include <QDir>
#include <cstdio>

namespace {
bool shoot(ScreenHarness &h, const QString &folder, const QString &name)
{
    const QString path = QDir(folder).filePath(name);
    const bool ok = h.saveScreenshot(path);
    std::printf("%s %s\n", ok ? "wrote" : "FAILED", qPrintable(path));
    return ok;
}

// A disk of 994.66 GB with 412.3 GB free, and a user who has seen the tour.
void prepare(ScreenHarness &h, const QString &mode)
{
    platform::UserDefaults::standard().setBool(QStringLiteral("HalveryOnboardingCompletedV1"), true);
    h.setVolume(994'662'584'320, 412'300'000'000);
    h.settings().setInterfaceMode(mode);
}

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
} // namespace

int main(int argc, char **argv)
{
    TestEnv env;
    QApplication app(argc, argv);
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("screenshots");
    QDir().mkpath(folder);
    bool ok = true;
    {
        ScreenHarness h;
        prepare(h, QStringLiteral("advanced"));
        ok &= h.show(QStringLiteral("Halvery"), QStringLiteral("Main"), {1100, 720}) != nullptr;
        ok &= shoot(h, folder, QStringLiteral("main-window-full.png"));
        h.click(QStringLiteral("sidebarRow:Explore"));
        ok &= shoot(h, folder, QStringLiteral("main-window-full-explore.png"));
    }
    {
        // The File menu open, with its shortcuts; then the same window on a dark desktop.
        ScreenHarness h;
        prepare(h, QStringLiteral("advanced"));
        ok &= h.show(QStringLiteral("Halvery"), QStringLiteral("Main"), {1100, 720}) != nullptr;
        QMetaObject::invokeMethod(h.find(QStringLiteral("fileMenu")), "open");
        h.settle();
        ok &= shoot(h, folder, QStringLiteral("main-window-file-menu.png"));
        const QPalette found = QGuiApplication::palette();
        QGuiApplication::setPalette(Appearance::darkPalette());
        h.settle();
        ok &= shoot(h, folder, QStringLiteral("main-window-dark-file-menu.png"));
        QGuiApplication::setPalette(found);
    }
    {
        ScreenHarness h;
        prepare(h, QStringLiteral("simple"));
        ok &= h.show(QStringLiteral("Halvery"), QStringLiteral("Main"), {1100, 720}) != nullptr;
        ok &= shoot(h, folder, QStringLiteral("main-window-easy.png"));
        h.services().showWelcomeTour();
        h.settle();
        h.settle();
        ok &= shoot(h, folder, QStringLiteral("main-window-tour.png"));
    }
    {
        ScreenHarness h;
        prepare(h, QStringLiteral("advanced"));
        ok &= h.show(QStringLiteral("Halvery"), QStringLiteral("SidebarView"), {240, 640}) != nullptr;
        ok &= shoot(h, folder, QStringLiteral("sidebar.png"));
    }
    {
        ScreenHarness h;
        prepare(h, QStringLiteral("advanced"));
        ok &= h.showQml(kBlocks, {1100, 520}) != nullptr;
        ok &= shoot(h, folder, QStringLiteral("building-blocks.png"));
    }
    return ok ? 0 : 1;
}
