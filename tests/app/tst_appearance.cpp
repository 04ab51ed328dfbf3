#include "FakeDesktopServices.h"
#include "PrivateBus.h"
#include "ScreenHarness.h"
#include "TestEnv.h"

#include "app/Appearance.h"
#include "platform/ColorScheme.h"

#include <QtTest>
#include <cmath>

// A dark desktop makes the whole program dark: the palette that menus, controls
// and the interface's own colours (Theme) are drawn from.
class TestAppearance : public QObject
{
    Q_OBJECT

    static QPalette light() { return QPalette(QColor(0xef, 0xef, 0xef), QColor(0xf6, 0xf6, 0xf6)); }
    static QPalette kdeDark() { return QPalette(QColor(0x31, 0x36, 0x3b), QColor(0x2a, 0x2e, 0x32)); }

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
        PrivateBus bus;
        QVERIFY(bus.isRunning());
        FakeSettingsPortal portal(bus.connect(QStringLiteral("portal")));
        portal.set(QStringLiteral("org.freedesktop.appearance"), QStringLiteral("color-scheme"), preference);
        platform::ColorScheme scheme(bus.connect(QStringLiteral("client")));
        Appearance appearance(scheme);
        QTRY_COMPARE(portal.reads, 1);
        const QPalette wanted = expected == QLatin1String("dark") ? Appearance::darkPalette() : found;
        QTRY_VERIFY(QGuiApplication::palette() == wanted);
    }

    void followsTheDesktopWhileRunningAndTheScreensFollow()
    {
        TestEnv env;
        QGuiApplication::setPalette(light());
        const QPalette found = QGuiApplication::palette();
        PrivateBus bus;
        QVERIFY(bus.isRunning());
        FakeSettingsPortal portal(bus.connect(QStringLiteral("portal")));
        const QString ns = QStringLiteral("org.freedesktop.appearance");
        const QString key = QStringLiteral("color-scheme");
        portal.set(ns, key, 0u);
        platform::ColorScheme scheme(bus.connect(QStringLiteral("client")));
        Appearance appearance(scheme);

        ScreenHarness h;
        QVERIFY(h.showQml("import QtQuick\nimport Halvery.Ui\n"
                          "Rectangle { objectName: \"probe\"; color: Theme.windowBackground\n"
                          "  property bool dark: Theme.dark; property color label: Theme.primary }"));
        QObject *probe = h.find(QStringLiteral("probe"));
        QVERIFY(!probe->property("dark").toBool());

        portal.set(ns, key, 1u, true);
        QTRY_VERIFY(probe->property("dark").toBool());
        QCOMPARE(probe->property("color").value<QColor>(), Appearance::darkPalette().color(QPalette::Window));
        QVERIFY(probe->property("label").value<QColor>().lightness() > 200); // light labels on dark

        portal.set(ns, key, 2u, true);
        QTRY_VERIFY(!probe->property("dark").toBool());
        QCOMPARE(probe->property("color").value<QColor>(), found.color(QPalette::Window));
    }

    // Text on its ground at a contrast of 4.5 : 1 or more (WCAG AA).
    void darkPaletteReadsWell()
    {
        auto luminance = [](QColor c) {
            auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
            return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
        };
        const QPalette p = Appearance::darkPalette();
        QVERIFY(Appearance::isDark(p));
        for (const auto &[text, ground] : {std::pair{QPalette::WindowText, QPalette::Window},
                                           std::pair{QPalette::Text, QPalette::Base},
                                           std::pair{QPalette::ButtonText, QPalette::Button},
                                           std::pair{QPalette::ToolTipText, QPalette::ToolTipBase},
                                           std::pair{QPalette::HighlightedText, QPalette::Highlight}}) {
            const double a = luminance(p.color(text)), b = luminance(p.color(ground));
            const double ratio = (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
            QVERIFY2(ratio >= 4.5, qPrintable(QStringLiteral("role %1: %2").arg(int(text)).arg(ratio)));
        }
    }
};

QTEST_MAIN(TestAppearance)
#include "tst_appearance.moc"
