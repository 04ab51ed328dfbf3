/*
 * Tests the sidebar section helpers directly, and the sidebar QML through ScreenHarness. A section
 * is looked up by its exact, case-sensitive title, and stepping through Sections stops at the
 * first and the last entries. Rows appear top to bottom in allSidebarSections order, each with one
 * symbol and its title. The disk gauge at the foot shows the harness's volume figures, with and
 * without motion. show() must run before any item lookup, because it stores the settings the
 * sidebar needs and only then loads ContentView.
 */
#include "ScreenHarness.h"
#include "TestEnv.h"

#include "app/SidebarSection.h"
#include "core/ByteFormatter.h"
#include "platform/UserDefaults.h"
#include "platform/VolumeStats.h"

#include <QtTest>

// The sidebar: its rows, and the disk gauge at its foot.
class TestSidebar : public QObject
{
    Q_OBJECT

    // The sidebar as the window shows it, fed by the harness's services.
    static QQuickItem *show(ScreenHarness &h)
    {
        // Both settings are stored before h.show, so ContentView loads with them already in place.
        platform::UserDefaults::standard().setBool(QStringLiteral("HalveryOnboardingCompletedV1"), true);
        h.settings().setInterfaceMode(QStringLiteral("advanced"));
        // Returns nullptr both when the view fails to load and when no "sidebar" item exists, so
        // QVERIFY(show(h)) catches either.
        return h.show(QStringLiteral("Halvery"), QStringLiteral("ContentView")) ? h.item(QStringLiteral("sidebar")) : nullptr;
    }

private slots:
    void sectionFromTitle_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<int>("section"); // -1: none
        QTest::newRow("Overview") << "Overview" << int(SidebarSection::overview);
        QTest::newRow("X-Ray") << "X-Ray" << int(SidebarSection::xray);
        QTest::newRow("Dev Clean") << "Dev Clean" << int(SidebarSection::devclean);
        QTest::newRow("Settings") << "Settings" << int(SidebarSection::settings);
        // Matching is case-sensitive: "x-ray" finds nothing even though "X-Ray" does.
        QTest::newRow("other case") << "x-ray" << -1;
        // "devclean" is not accepted either; only the title form "Dev Clean" matches.
        QTest::newRow("case name") << "devclean" << -1;
        QTest::newRow("empty") << "" << -1;
    }
    void sectionFromTitle()
    {
        QFETCH(QString, title);
        QFETCH(int, section);
        const auto found = sidebarSectionFromString(title);
        // An empty optional is mapped to -1, the "none" value of the data column.
        QCOMPARE(found ? int(*found) : -1, section);
        if (found) {
            // The round trip holds both ways. toString gives back the same title, and
            // Sections::title, indexed by the enum's integer value, agrees with it.
            QCOMPARE(toString(*found), title);
            QCOMPARE(Sections::title(section), title);
        }
    }

    void stepsStopAtTheEnds()
    {
        QCOMPARE(Sections::next(Sections::Overview), int(Sections::XRay));
        // next stops at the last section: Settings stays Settings.
        QCOMPARE(Sections::next(Sections::Settings), int(Sections::Settings));
        QCOMPARE(Sections::previous(Sections::Overview), int(Sections::Overview));
        // previous(Settings) is Activity, so Activity is the section just before Settings.
        QCOMPARE(Sections::previous(Sections::Settings), int(Sections::Activity));
        // Indices outside the range, above or below, give an empty title rather than failing.
        QVERIFY(Sections::title(7).isEmpty());
        QVERIFY(Sections::title(-1).isEmpty());
    }

    void rowsFollowTheSectionsInOrder()
    {
        TestEnv env;
        ScreenHarness h;
        QVERIFY(show(h));
        // Starting from -1 lets a first row at y 0 pass. Each later row must sit strictly lower,
        // which ties the on-screen order to allSidebarSections.
        qreal lastY = -1;
        for (const SidebarSection section : allSidebarSections()) {
            QQuickItem *row = h.item(QStringLiteral("sidebarRow:") + toString(section));
            QVERIFY2(row, qPrintable(toString(section)));
            QVERIFY(row->y() > lastY);
            lastY = row->y();
            // The label: the symbol before the title.
            const auto icons = row->findChildren<QQuickItem *>();
            QStringList symbols, texts;
            for (QQuickItem *child : icons) {
                // A child with a symbol property counts only as a symbol, even if it also has
                // text. Every other child with text counts as text.
                if (child->property("symbol").isValid())
                    symbols << child->property("symbol").toString();
                else if (child->property("text").isValid())
                    texts << child->property("text").toString();
            }
            // There must be exactly one symbol per row, and it must be that section's own.
            QCOMPARE(symbols, QStringList{symbolOf(section)});
            QVERIFY(texts.contains(toString(section)));
        }
    }

    void choosingARowReportsItsSection()
    {
        TestEnv env;
        ScreenHarness h;
        QQuickItem *sidebar = show(h);
        QSignalSpy chosen(sidebar, SIGNAL(chosen(int)));
        h.click(QStringLiteral("sidebarRow:Dev Clean"));
        QCOMPARE(chosen.count(), 1);
        // The signal's argument is the Sections value, here DevClean.
        QCOMPARE(chosen.first().first().toInt(), int(Sections::DevClean));
    }

    void gaugeBeforeTheFirstReading()
    {
        TestEnv env;
        // The volume query reports no figures at all, which stands for a gauge shown before any
        // reading.
        platform::volume::setQueryForTesting([](const QString &) { return std::optional<platform::VolumeFigures>(); });
        ScreenHarness h;
        QCOMPARE(h.scanner().totalCapacity(), 0);
        QVERIFY(show(h));
        QQuickItem *gauge = h.item(QStringLiteral("diskUsageMini"));
        QCOMPARE(gauge->property("usedFraction").toDouble(), 0.0);
        QCOMPARE(gauge->property("animatedFrac").toDouble(), 0.0);
        QCOMPARE(h.item(QStringLiteral("diskBarFill"))->width(), 0.0);
        QCOMPARE(h.text(QStringLiteral("diskFree")), formatBytes(0) + QStringLiteral(" free"));
        QCOMPARE(h.text(QStringLiteral("diskUsed")), formatBytes(0));
        // The capacity shows formatBytes(1), so the label never reads as zero capacity.
        QCOMPARE(h.text(QStringLiteral("diskCapacity")), formatBytes(1)); // never "of" zero
    }

    void gaugeShowsTheFigures()
    {
        TestEnv env;
        ScreenHarness h;
        // With 1,000,000,000,000 bytes in total and 250,000,000,000 free, 750,000,000,000 are
        // used, a fraction of 0.75.
        h.setVolume(1'000'000'000'000, 250'000'000'000);
        QVERIFY(show(h));
        QCOMPARE(h.text(QStringLiteral("diskFree")), QStringLiteral("250 GB free"));
        QCOMPARE(h.text(QStringLiteral("diskUsed")), QStringLiteral("750 GB"));
        QCOMPARE(h.text(QStringLiteral("diskCapacity")), QStringLiteral("1,000 GB"));
        // Reduce-motion: the bar stands at its value on the first frame.
        QQuickItem *bar = h.item(QStringLiteral("diskBar"));
        // The fill is compared exactly at bar width × 0.75, right after show, with no waiting.
        QCOMPARE(h.item(QStringLiteral("diskBarFill"))->width(), bar->width() * 0.75);
    }

    void laterChangesSpringEvenWithReducedMotion()
    {
        TestEnv env;
        ScreenHarness h;
        h.setVolume(1'000'000'000'000, 500'000'000'000);
        QVERIFY(show(h));
        QQuickItem *gauge = h.item(QStringLiteral("diskUsageMini"));
        QCOMPARE(gauge->property("animatedFrac").toDouble(), 0.5);
        h.setVolume(1'000'000'000'000, 10'000'000'000);
        // 10 GB free of 1,000 GB means 990 GB used, so the gauge must spring from 0.5 toward 0.99.
        QCOMPARE(h.text(QStringLiteral("diskFree")), QStringLiteral("10 GB free"));
        // The spring starts from the old value rather than jumping...
        QVERIFY(gauge->property("animatedFrac").toDouble() < 0.99);
        // ...and settles on the new one.
        QTRY_VERIFY(qAbs(gauge->property("animatedFrac").toDouble() - 0.99) < 0.001);
    }

    void barGrowsFromEmptyWithMotion()
    {
        TestEnv env;
        ScreenHarness h;
        // Motion stays on until the test ends, so the gauge animates from its first frame.
        MotionOn motion;
        h.setVolume(1'000'000'000'000, 500'000'000'000);
        QVERIFY(show(h));
        QQuickItem *gauge = h.item(QStringLiteral("diskUsageMini"));
        // Right after show, the bar has not yet reached 0.5, because it grows from empty before
        // settling there.
        QVERIFY(gauge->property("animatedFrac").toDouble() < 0.5);
        QTRY_VERIFY(qAbs(gauge->property("animatedFrac").toDouble() - 0.5) < 0.001);
    }

    void headerMarkRestsWhileNothingScans()
    {
        TestEnv env;
        ScreenHarness h;
        QVERIFY(show(h));
        QQuickItem *mark = h.item(QStringLiteral("sidebarMark"));
        // While nothing scans, the header mark rests at 26 by 26 with isScanning false.
        QCOMPARE(mark->width(), 26.0);
        QCOMPARE(mark->height(), 26.0);
        QCOMPARE(mark->property("isScanning").toBool(), false);
    }
};

QTEST_MAIN(TestSidebar)
#include "tst_sidebar.moc"
