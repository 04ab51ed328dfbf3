#include "Contrast.h"
#include "FakeDesktopServices.h"
#include "PrivateBus.h"
#include "ScreenHarness.h"
#include "TestEnv.h"

#include "app/Appearance.h"
#include "core/Palette.h"
#include "platform/ColorScheme.h"
#include "platform/UserDefaults.h"

#include <QtTest>

#include <memory>

namespace {
const QString kNamespace = QStringLiteral("org.freedesktop.appearance");
const QString kKey = QStringLiteral("color-scheme");

// A desktop whose settings portal holds `preference` as its colour scheme (0 none,
// 1 dark, 2 light), and the program's appearance following it, made as the program
// makes it. A slow portal leaves the first answer until answerHeldReads().
struct FollowedDesktop
{
    explicit FollowedDesktop(uint preference, bool slowPortal = false)
    {
        portal.set(kNamespace, kKey, preference);
        portal.holdReads = slowPortal;
        scheme = std::make_unique<platform::ColorScheme>(bus.connect(QStringLiteral("client")));
        appearance = std::make_unique<Appearance>(*scheme);
    }
    // The user switches the desktop.
    void announce(uint preference) { portal.set(kNamespace, kKey, preference, true); }

    PrivateBus bus;
    FakeSettingsPortal portal{bus.connect(QStringLiteral("portal"))};
    std::unique_ptr<platform::ColorScheme> scheme;
    std::unique_ptr<Appearance> appearance;
};
} // namespace

// A dark desktop makes the whole program dark: the palette that menus, controls
// and the interface's own colours (Theme) are drawn from.
class TestAppearance : public QObject
{
    Q_OBJECT

    static QPalette light() { return QPalette(QColor(0xef, 0xef, 0xef), QColor(0xf6, 0xf6, 0xf6)); }
    static QPalette kdeDark() { return QPalette(QColor(0x31, 0x36, 0x3b), QColor(0x2a, 0x2e, 0x32)); }

    // The Quick Controls (buttons, pickers, switches…) at and below `item`.
    static QList<QQuickItem *> standardControls(QQuickItem *item)
    {
        QList<QQuickItem *> found;
        if (!item)
            return found;
        if (item->inherits("QQuickControl") && item->isVisible())
            found << item;
        for (QQuickItem *child : item->childItems())
            found << standardControls(child);
        return found;
    }

private slots:
    void initTestCase() { qputenv("DBUS_SESSION_BUS_ADDRESS", PrivateBus::nowhere()); }
    void cleanup() { QGuiApplication::setPalette(light()); }

    // What the toolkit found × what the desktop prefers.
    void palette_data()
    {
        QTest::addColumn<bool>("foundDark");
        QTest::addColumn<uint>("preference");
        QTest::addColumn<QString>("expected"); // found, dark (ours)
        QTest::newRow("light found, dark wanted") << false << 1u << "dark";
        QTest::newRow("light found, light wanted") << false << 2u << "found";
        QTest::newRow("light found, no preference") << false << 0u << "found";
        QTest::newRow("dark found, dark wanted: the desktop's own dark") << true << 1u << "found";
        QTest::newRow("dark found, light wanted: left as the desktop made it") << true << 2u << "found";
    }
    void palette()
    {
        QFETCH(bool, foundDark);
        QFETCH(uint, preference);
        QFETCH(QString, expected);
        QGuiApplication::setPalette(foundDark ? kdeDark() : light());
        const QPalette found = QGuiApplication::palette(); // as the toolkit completed it
        FollowedDesktop desktop(preference);
        QVERIFY(desktop.bus.isRunning());
        QTRY_COMPARE(desktop.portal.reads, 1);
        const QPalette wanted = expected == QLatin1String("dark") ? Appearance::darkPalette() : found;
        QTRY_VERIFY(QGuiApplication::palette() == wanted);
    }

    void followsTheDesktopWhileRunningAndTheScreensFollow()
    {
        TestEnv env;
        QGuiApplication::setPalette(light());
        const QPalette found = QGuiApplication::palette();
        FollowedDesktop desktop(0u);
        QVERIFY(desktop.bus.isRunning());

        ScreenHarness h;
        QVERIFY(h.showQml("import QtQuick\nimport Halvery.Ui\n"
                          "Rectangle { objectName: \"probe\"; color: Theme.windowBackground\n"
                          "  property bool dark: Theme.dark; property color label: Theme.primary }"));
        QObject *probe = h.find(QStringLiteral("probe"));
        QVERIFY(!probe->property("dark").toBool());

        desktop.announce(1u);
        QTRY_VERIFY(probe->property("dark").toBool());
        QCOMPARE(probe->property("color").value<QColor>(), Appearance::darkPalette().color(QPalette::Window));
        QVERIFY(probe->property("label").value<QColor>().lightness() > 200); // light labels on dark

        desktop.announce(2u);
        QTRY_VERIFY(!probe->property("dark").toBool());
        QCOMPARE(probe->property("color").value<QColor>(), found.color(QPalette::Window));
    }

    // The main window takes a new palette the moment it changes, before it can draw
    // again: its own colour (which shows beside the sidebar, through its divider)
    // and its menu bar change with everything else. Once as the desktop's answer
    // comes after the window is up (a dark start), then at each switch, both ways.
    void theWindowAndItsMenuBarTakeANewPaletteAtOnce()
    {
        TestEnv env;
        QGuiApplication::setPalette(light());
        const QPalette found = QGuiApplication::palette();
        FollowedDesktop desktop(1u, true);
        QVERIFY(desktop.bus.isRunning());

        ScreenHarness h;
        platform::UserDefaults::standard().setBool(QStringLiteral("HalveryOnboardingCompletedV1"), true);
        h.settings().setInterfaceMode(QStringLiteral("advanced"));
        QVERIFY(h.show(QStringLiteral("Halvery"), QStringLiteral("Main"), {1100, 720}));
        QQuickItem *menuBar = h.item(QStringLiteral("menuBar"));
        QVERIFY(menuBar);
        QQuickItem *menuBarFace = menuBar->property("background").value<QQuickItem *>();
        QVERIFY(menuBarFace);
        QCOMPARE(h.window()->color(), found.color(QPalette::Window));

        // Seen just after the palette changed (this runs after Appearance's own
        // handler), before any other event.
        QList<QColor> windowSeen, menuBarSeen;
        connect(desktop.scheme.get(), &platform::ColorScheme::preferenceChanged, this, [&] {
            windowSeen << h.window()->color();
            menuBarSeen << menuBarFace->property("color").value<QColor>();
        });
        const QColor dark = Appearance::darkPalette().color(QPalette::Window);
        const QColor lightWindow = found.color(QPalette::Window);
        desktop.portal.answerHeldReads();
        QTRY_COMPARE(windowSeen.size(), 1);
        desktop.announce(2u);
        QTRY_COMPARE(windowSeen.size(), 2);
        desktop.announce(1u);
        QTRY_COMPARE(windowSeen.size(), 3);
        const QList<QColor> expected{dark, lightWindow, dark};
        QCOMPARE(windowSeen, expected);
        QCOMPARE(menuBarSeen, expected);
    }

    // Started with the desktop already dark, whether the portal's answer comes
    // before the window is made or while it is being built: every standard control
    // in it (buttons, pickers, "Run Now") is dark, like the screens' own colours,
    // and so is every control built afterwards (the Settings screen, opened then).
    void startedDarkEveryControlIsDark_data()
    {
        QTest::addColumn<bool>("answerFirst");
        QTest::newRow("answer before the window") << true;
        QTest::newRow("answer while the window is built") << false;
    }
    void startedDarkEveryControlIsDark()
    {
        QFETCH(bool, answerFirst);
        TestEnv env;
        QGuiApplication::setPalette(light());
        // As the program starts: the preference is asked for, then the window is built.
        FollowedDesktop desktop(1u);
        QVERIFY(desktop.bus.isRunning());
        if (answerFirst)
            QTRY_VERIFY(Appearance::isDark(QGuiApplication::palette()));
        ScreenHarness h;
        platform::UserDefaults::standard().setBool(QStringLiteral("HalveryOnboardingCompletedV1"), true);
        h.settings().setInterfaceMode(QStringLiteral("advanced"));
        h.settings().setAutopilotEnabled(true);
        QVERIFY(h.show(QStringLiteral("Halvery"), QStringLiteral("Main"), {1100, 720}));
        QTRY_COMPARE(desktop.portal.reads, 1);
        QTRY_VERIFY(Appearance::isDark(QGuiApplication::palette()));
        h.click(QStringLiteral("sidebarRow:Settings"));
        QVERIFY(h.item(QStringLiteral("runNowButton")));
        QVERIFY(h.item(QStringLiteral("guardrailPickerBox")));

        const QList<QQuickItem *> controls = standardControls(h.window()->contentItem());
        QVERIFY(controls.size() > 5);
        for (QQuickItem *control : controls) {
            const QObject *palette = control->property("palette").value<QObject *>();
            QVERIFY(palette);
            const QString what = control->objectName() + QLatin1Char(' ') + QLatin1String(control->metaObject()->className());
            for (const char *ground : {"window", "button", "base"})
                QVERIFY2(palette->property(ground).value<QColor>().lightness() < 128,
                         qPrintable(what + QLatin1Char(' ') + QLatin1String(ground) + QLatin1Char(' ')
                                    + palette->property(ground).value<QColor>().name()));
            QVERIFY2(palette->property("buttonText").value<QColor>().lightness() >= 128, qPrintable(what));
        }
        // The face the style draws for "Run Now" and its label on it.
        QQuickItem *runNow = h.item(QStringLiteral("runNowButton"));
        const QColor face = runNow->property("background").value<QQuickItem *>()->property("color").value<QColor>();
        const QColor label = runNow->property("contentItem").value<QQuickItem *>()->property("color").value<QColor>();
        QVERIFY2(face.lightness() < 128, qPrintable(face.name()));
        QVERIFY2(contrastRatio(label, face) >= 4.5, qPrintable(label.name() + QStringLiteral(" on ") + face.name()));
    }

    // The keyboard's focus ring is seen on an indigo or violet control (the easy
    // screen's button, a switched-on toggle) as well as on the page, light or dark:
    // its line stands at 3 : 1 or more against each, and the band of page colour
    // between line and control keeps the two apart.
    void focusRingStandsOutOnTheControlAndThePage_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void focusRingStandsOutOnTheControlAndThePage()
    {
        QFETCH(bool, dark);
        TestEnv env;
        QGuiApplication::setPalette(dark ? Appearance::darkPalette() : light());
        ScreenHarness h;
        QVERIFY(h.showQml("import QtQuick\nimport Halvery.Ui\n"
                          "Rectangle { objectName: \"page\"; color: Theme.windowBackground\n"
                          "  Rectangle { x: 40; y: 40; width: 160; height: 40; radius: 20\n"
                          "    gradient: Gradient { orientation: Gradient.Horizontal\n"
                          "      GradientStop { position: 0; color: Colors.indigo } GradientStop { position: 1; color: Colors.violet } }\n"
                          "    FocusRing { objectName: \"ring\"; shown: true; radius: 22 } } }"));
        QTest::keyClick(h.window(), Qt::Key_Tab); // the keyboard is in use
        QQuickItem *ring = h.item(QStringLiteral("ring"));
        QVERIFY(ring->isVisible());
        const QColor line = ring->property("lineColor").value<QColor>();
        const QColor band = ring->property("bandColor").value<QColor>();
        const QColor page = h.item(QStringLiteral("page"))->property("color").value<QColor>();
        QCOMPARE(Appearance::isDark(QGuiApplication::palette()), dark);
        QCOMPARE(band, page);
        for (const QColor &ground : {page, Palette::indigo(), Palette::violet()})
            QVERIFY2(contrastRatio(line, ground) >= 3.0,
                     qPrintable(QStringLiteral("%1 on %2: %3").arg(line.name(), ground.name()).arg(contrastRatio(line, ground))));
    }

    // Text on its ground at a contrast of 4.5 : 1 or more (WCAG AA).
    void darkPaletteReadsWell()
    {
        const QPalette p = Appearance::darkPalette();
        QVERIFY(Appearance::isDark(p));
        for (const auto &[text, ground] : {std::pair{QPalette::WindowText, QPalette::Window},
                                           std::pair{QPalette::Text, QPalette::Base},
                                           std::pair{QPalette::ButtonText, QPalette::Button},
                                           std::pair{QPalette::ToolTipText, QPalette::ToolTipBase},
                                           std::pair{QPalette::HighlightedText, QPalette::Highlight}}) {
            const double ratio = contrastRatio(p.color(text), p.color(ground));
            QVERIFY2(ratio >= 4.5, qPrintable(QStringLiteral("role %1: %2").arg(int(text)).arg(ratio)));
        }
    }
};

QTEST_MAIN(TestAppearance)
#include "tst_appearance.moc"
