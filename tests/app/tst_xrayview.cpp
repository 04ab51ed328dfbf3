#include "ScreenHarness.h"
#include "TestEnv.h"
#include "WorkGate.h"

#include "core/CleanupHistoryStore.h"
#include "core/CleanupService.h"
#include "platform/Workspace.h"

#include <QAccessible>
#include <QFile>
#include <QGlyphRun>
#include <QTextLayout>
#include <QtTest>

namespace {
// Records what would have been shown in the file browser.
class RecordingWorkspace final : public platform::Workspace
{
public:
    void reveal(const QString &path) override { revealed << path; }
    void revealRaw(const QByteArray &rawPath) override { revealed << QFile::decodeName(rawPath); }
    void openTrash() override {}
    QStringList revealed;
};

using Sizes = QHash<QString, qint64>; // location, relative to the test's root folder -> bytes
} // namespace

// The X-Ray screen over the shared X-Ray service, with a stand-in for the system
// folders, the fake Time Machine utility and a recording file browser. Where a test
// gives sizes, the locations measure as given; otherwise their real contents count.
class TestXRayView : public QObject
{
    Q_OBJECT

    struct Rig
    {
        // `gate`, when given, holds back every measurement until it is released.
        explicit Rig(std::optional<Sizes> sizes = std::nullopt, int snapshots = 0, WorkGate *gate = nullptr)
        {
            qputenv("FAKE_TMUTIL_OUTPUT", QFile::encodeName(env.root() + QStringLiteral("/tmutil.out")));
            QFile out(env.root() + QStringLiteral("/tmutil.out"));
            if (out.open(QIODevice::WriteOnly))
                for (int i = 0; i < snapshots; ++i)
                    out.write(QStringLiteral("com.apple.TimeMachine.2024-01-%1-120000.local\n").arg(10 + i).toUtf8());
            ServiceOptions options = ScreenHarness::defaultOptions();
            options.tmutilPath = TestEnv::fixture(QStringLiteral("bin/tmutil"));
            options.xray.systemRoot = env.root() + QStringLiteral("/system");
            options.xray.workspace = &workspace;
            if (sizes) {
                const QString root = env.root() + QLatin1Char('/');
                options.xray.measurer = [root, sizes = *sizes, gate](const QString &path) {
                    if (gate)
                        gate->pass();
                    return sizes.value(path.startsWith(root) ? path.mid(root.size()) : path, 0);
                };
            }
            h.emplace(options);
        }
        ~Rig()
        {
            h.reset();
            qunsetenv("FAKE_TMUTIL_OUTPUT");
        }
        QQuickItem *show(QSize size = {900, 900})
        {
            return h->show(QStringLiteral("Halvery.Overview"), QStringLiteral("XRayView"), size);
        }
        SystemDataXRay &xray() { return *h->services().xray.get(); }
        // Presses the scan button and waits for the slices.
        bool scan()
        {
            h->click(QStringLiteral("scanButton"));
            return QTest::qWaitFor([this] { return xray().hasScanned() && !xray().isScanning(); });
        }

        TestEnv env;
        RecordingWorkspace workspace;
        std::optional<ScreenHarness> h;
    };

    static QString accessibleName(QObject *o)
    {
        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(o);
        return iface ? iface->text(QAccessible::Name) : QString();
    }
    static QStringList explanationsOpen(ScreenHarness &h, const QStringList &keys)
    {
        QStringList open;
        for (const QString &key : keys)
            if (h.isShown(QStringLiteral("sliceExplanation:") + key))
                open << key;
        return open;
    }

private slots:
    void initTestCase() { WorkGate::makeRoom(16); }
    void init() { CleanupHistoryStore::resetSharedForTesting(); }
    void cleanup() { CleanupHistoryStore::resetSharedForTesting(); }

    // Never scanned, the first scan, scanned: the intro card until the first scan has
    // ended, and the button's words and state throughout.
    void introUntilTheFirstScanEnds()
    {
        WorkGate mayMeasure;
        Rig rig(Sizes{{"home/Library/Caches", 2'000'000'000}}, 0, &mayMeasure);
        ScreenHarness &h = *rig.h;
        QVERIFY(rig.show());
        QVERIFY(h.isShown(QStringLiteral("xrayIntro")));
        QVERIFY(!h.isShown(QStringLiteral("xraySummary")));
        QCOMPARE(h.text(QStringLiteral("scanButton")), QStringLiteral("Run X-Ray"));
        QVERIFY(h.item(QStringLiteral("scanButton"))->isEnabled());

        h.click(QStringLiteral("scanButton"));
        QCOMPARE(h.text(QStringLiteral("scanButton")), QStringLiteral("Scanning…"));
        QVERIFY(!h.item(QStringLiteral("scanButton"))->isEnabled());
        QVERIFY(h.isShown(QStringLiteral("xrayIntro")));

        mayMeasure.open();
        QTRY_VERIFY(h.isShown(QStringLiteral("xraySummary")));
        QVERIFY(!h.isShown(QStringLiteral("xrayIntro")));
        QTRY_COMPARE(h.text(QStringLiteral("scanButton")), QStringLiteral("Re-scan"));
        QVERIFY(h.item(QStringLiteral("scanButton"))->isEnabled());
        QCOMPARE(h.text(QStringLiteral("xrayScannedAt")), QStringLiteral("scanned now"));
    }

    // Whether `text`, laid out `width` wide in `font` as the screen lays it out, has
    // the characters at `first` and `last` on one line.
    static bool onOneLine(const QString &text, const QFont &font, qreal width, qsizetype first, qsizetype last)
    {
        QTextLayout layout(text, font);
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        bool together = false;
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(width);
            if (line.textStart() <= first && first < line.textStart() + line.textLength())
                together = last < line.textStart() + line.textLength();
        }
        layout.endLayout();
        return together;
    }

    // The intro never breaks "X-Ray" at its hyphen, at the window's width or any
    // other; the form it draws has a glyph in the font; screen readers get the
    // plain words.
    void introKeepsXRayWhole_data()
    {
        QTest::addColumn<int>("windowWidth");
        QTest::newRow("1440 wide") << 1440;
        QTest::newRow("700 wide") << 700;
    }
    void introKeepsXRayWhole()
    {
        QFETCH(int, windowWidth);
        Rig rig(Sizes{});
        ScreenHarness &h = *rig.h;
        QVERIFY(rig.show({windowWidth, 900}));
        QQuickItem *intro = h.item(QStringLiteral("xrayIntroText"));
        QVERIFY(intro);
        const QString words = accessibleName(intro);
        QVERIFY2(words.contains(QStringLiteral(" Run the X-Ray to see every contributor")), qPrintable(words));
        const QString shown = intro->property("text").toString();
        QVERIFY(!shown.contains(QStringLiteral("X-Ray")));
        const QFont font = intro->property("font").value<QFont>();
        const qsizetype x = shown.indexOf(QStringLiteral("Run the X")) + 8;
        const qsizetype r = shown.indexOf(QStringLiteral("Ray"), x);
        QVERIFY(r > x && r - x <= 3);
        // Drawn with real glyphs, none missing.
        QTextLayout drawn(shown.mid(x, r + 3 - x), font);
        drawn.beginLayout();
        drawn.createLine();
        drawn.endLayout();
        for (const QGlyphRun &run : drawn.glyphRuns())
            for (quint32 glyph : run.glyphIndexes())
                QVERIFY2(glyph != 0, "a glyph the font cannot draw");

        QVERIFY(onOneLine(shown, font, intro->width(), x, r + 2));
        const qsizetype plainX = words.indexOf(QStringLiteral("Run the X")) + 8;
        int plainBreaks = 0;
        for (int width = 120; width <= 520; width += 3) {
            QVERIFY2(onOneLine(shown, font, width, x, r + 2), qPrintable(QString::number(width)));
            plainBreaks += onOneLine(words, font, width, plainX, plainX + 4) ? 0 : 1;
        }
        QVERIFY2(plainBreaks > 0, "the plain words never break there: the check proves nothing");
    }

    // Each segment is its share of the bar, at least 3 points wide; the gaps are not
    // taken off, so many small slices run past the card and are cut at its edge.
    void barWidths_data()
    {
        QTest::addColumn<Sizes>("sizes");
        QTest::addColumn<int>("snapshots");
        QTest::addColumn<QList<qreal>>("shares"); // of the bar's width, largest first; 0: the 3-point minimum
        QTest::addColumn<QString>("total");
        QTest::addColumn<int>("firstCut"); // the first segment that starts past the bar's end; -1 for none
        QTest::newRow("no slices") << Sizes{} << 0 << QList<qreal>{} << "Zero KB" << -1;
        QTest::newRow("one slice") << Sizes{{"home/Library/Caches", 2'000'000'000}} << 0 << QList<qreal>{1.0} << "2 GB" << -1;
        QTest::newRow("two slices") << Sizes{{"home/Library/Caches", 3'000'000'000}, {"home/Library/Logs", 1'000'000'000}}
                                    << 0 << QList<qreal>{0.75, 0.25} << "4 GB" << -1;
        // Listed snapshots with no purgeable space: a slice of 0 bytes.
        QTest::newRow("a 0-byte slice") << Sizes{{"home/Library/Caches", 2'000'000'000}} << 2 << QList<qreal>{1.0, 0}
                                        << "2 GB" << 1;
        const Sizes overflow{{"home/Library/Caches", 100'000'000'000},   {"system/Library/Caches", 1'000},
                             {"home/Library/Logs", 1'000},               {"system/private/var/vm", 1'000},
                             {"home/.local/share/Trash", 1'000},         {"home/Library/Developer", 1'000},
                             {"home/Library/Mail", 1'000},               {"home/Library/Containers", 1'000}};
        QTest::newRow("overflow") << overflow << 0 << QList<qreal>{1.0, 0, 0, 0, 0, 0, 0, 0} << "100 GB" << 1;
    }
    void barWidths()
    {
        QFETCH(Sizes, sizes);
        QFETCH(int, snapshots);
        QFETCH(QList<qreal>, shares);
        QFETCH(QString, total);
        QFETCH(int, firstCut);
        Rig rig(sizes, snapshots);
        ScreenHarness &h = *rig.h;
        QVERIFY(rig.show());
        QVERIFY(rig.scan());
        h.settle();

        QCOMPARE(h.text(QStringLiteral("xrayTotal")), total);
        QCOMPARE(h.text(QStringLiteral("contributorCount")), QStringLiteral("%1 contributors").arg(shares.size()));
        QQuickItem *bar = h.item(QStringLiteral("xrayBar"));
        const qreal width = bar->width();
        QVERIFY(width > 300);
        QVERIFY(bar->clip());
        const QList<XRaySlice> slices = rig.xray().slices();
        QCOMPARE(slices.size(), shares.size());
        int cut = -1;
        for (qsizetype i = 0; i < slices.size(); ++i) {
            QQuickItem *segment = h.item(QStringLiteral("segment:") + slices.at(i).id);
            QVERIFY(segment);
            const qreal expected = shares.at(i) > 0 ? std::max(shares.at(i) * width, 3.0) : 3.0;
            QVERIFY2(qAbs(segment->width() - expected) < 0.5,
                     qPrintable(QStringLiteral("%1: %2 for %3").arg(slices.at(i).id).arg(segment->width()).arg(expected)));
            QVERIFY(h.isShown(QStringLiteral("sliceRow:") + slices.at(i).id));
            // The legend names the four largest.
            QCOMPARE(h.isShown(QStringLiteral("legend:") + slices.at(i).id), i < 4);
            // Side by side, 2 points apart, from the bar's start.
            if (i > 0) {
                QQuickItem *before = h.item(QStringLiteral("segment:") + slices.at(i - 1).id);
                QCOMPARE(segment->x(), before->x() + before->width() + 2);
            }
            if (cut < 0 && segment->mapToItem(bar, QPointF(0, 0)).x() >= width)
                cut = int(i);
        }
        QCOMPARE(cut, firstCut);
    }

    // The action button follows the slice's action; an information slice has none.
    void actionButtons_data()
    {
        QTest::addColumn<QString>("slice");
        QTest::addColumn<QString>("label"); // "" for no button
        QTest::newRow("clean") << "xray.usercaches" << "Clean";
        QTest::newRow("reveal") << "xray.iosbackups" << "Show in the file manager";
        QTest::newRow("snapshots") << "xray.purgeable" << "Reclaim";
        QTest::newRow("information") << "xray.vm" << "";
    }
    void actionButtons()
    {
        QFETCH(QString, slice);
        QFETCH(QString, label);
        Rig rig(Sizes{{"home/Library/Caches", 4'000'000'000},
                      {"home/Library/Application Support/MobileSync/Backup", 3'000'000'000},
                      {"system/private/var/vm", 1'000'000'000}},
                1);
        ScreenHarness &h = *rig.h;
        QVERIFY(rig.show());
        QVERIFY(rig.scan());
        QCOMPARE(h.isShown(QStringLiteral("actionButton:") + slice), !label.isEmpty());
        if (!label.isEmpty()) {
            QCOMPARE(h.text(QStringLiteral("actionButton:") + slice), label);
            QVERIFY(h.item(QStringLiteral("actionButton:") + slice)->isEnabled());
        }
        QVERIFY(h.isShown(QStringLiteral("whyButton:") + slice));
    }

    // One explanation at a time: "Why?" on another row closes the open one, "Why?"
    // on the open row closes it; the keyboard does the same. An information slice's
    // "Why?" works too.
    void oneWhyOpenAtATime()
    {
        Rig rig(Sizes{{"home/Library/Caches", 4'000'000'000}, {"system/private/var/vm", 1'000'000'000}});
        ScreenHarness &h = *rig.h;
        QVERIFY(rig.show());
        QVERIFY(rig.scan());
        const QStringList keys{QStringLiteral("xray.usercaches"), QStringLiteral("xray.vm")};
        QCOMPARE(explanationsOpen(h, keys), QStringList());

        h.click(QStringLiteral("whyButton:xray.usercaches"));
        QCOMPARE(explanationsOpen(h, keys), QStringList{"xray.usercaches"});
        QVERIFY(h.text(QStringLiteral("sliceExplanation:xray.usercaches")).startsWith(QLatin1String("Every app keeps a cache")));
        h.click(QStringLiteral("whyButton:xray.vm"));
        QCOMPARE(explanationsOpen(h, keys), QStringList{"xray.vm"});
        h.click(QStringLiteral("whyButton:xray.vm"));
        QCOMPARE(explanationsOpen(h, keys), QStringList());

        // From the keyboard: Space on "Why?", Down to the next row's "Why?".
        QQuickItem *first = h.item(QStringLiteral("whyButton:xray.usercaches"));
        first->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(h.window(), Qt::Key_Space);
        QCOMPARE(explanationsOpen(h, keys), QStringList{"xray.usercaches"});
        QTest::keyClick(h.window(), Qt::Key_Down);
        QVERIFY(h.item(QStringLiteral("whyButton:xray.vm"))->hasActiveFocus());
        QCOMPARE(accessibleName(h.window()->activeFocusItem()), QStringLiteral("Why? VM & swap files"));
        QTest::keyClick(h.window(), Qt::Key_Return);
        QCOMPARE(explanationsOpen(h, keys), QStringList{"xray.vm"});

        // The open row stays open across a re-scan.
        QVERIFY(rig.scan());
        QCOMPARE(explanationsOpen(h, keys), QStringList{"xray.vm"});
    }

    // Every place Tab stops at has a name and shows its focus ring, before and after a scan.
    void everyTabStopIsNamed()
    {
        Rig rig(Sizes{{"home/Library/Caches", 4'000'000'000}, {"system/private/var/vm", 1'000'000'000}});
        ScreenHarness &h = *rig.h;
        QVERIFY(rig.show());
        for (const bool scanned : {false, true}) {
            if (scanned)
                QVERIFY(rig.scan());
            const QList<QQuickItem *> stops = h.tabChain();
            QVERIFY(stops.size() >= (scanned ? 4 : 1)); // the scan button, then each row's buttons
            for (QQuickItem *stop : stops)
                QVERIFY2(!accessibleName(stop).isEmpty(), qPrintable(stop->objectName()));
            VERIFY_FOCUS_RINGS(h);
        }
    }

    // A clean of a slice, through the real cleanup over the real folders: the row
    // shows its work and then the service's outcome; with delete-immediately on it
    // asks first, naming the slice, its size and its folder. A re-scan clears the
    // outcome lines.
    void cleanShowsWorkAndOutcome_data()
    {
        QTest::addColumn<bool>("deleteImmediately");
        QTest::addColumn<bool>("accept");
        QTest::addColumn<QString>("outcome"); // "" when nothing ran
        QTest::newRow("to the Trash") << false << true << "Moved 8 KB to the Trash — empty the Trash to finish.";
        QTest::newRow("deleted, confirmed") << true << true << "Reclaimed 8 KB.";
        QTest::newRow("deleted, cancelled") << true << false << "";
    }
    void cleanShowsWorkAndOutcome()
    {
        QFETCH(bool, deleteImmediately);
        QFETCH(bool, accept);
        QFETCH(QString, outcome);
        Rig rig;
        TestEnv::makeFile(rig.env.inHome(QStringLiteral("Library/Caches/app/a.bin")), 4096);
        TestEnv::makeFile(rig.env.inHome(QStringLiteral("Library/Caches/b.bin")), 4096);
        ScreenHarness &h = *rig.h;
        h.settings().setDeleteImmediately(deleteImmediately);
        QVERIFY(rig.show());
        QVERIFY(rig.scan());
        const QString row = QStringLiteral("xray.usercaches");
        QCOMPARE(h.text(QStringLiteral("sliceSize:") + row), QStringLiteral("8 KB"));

        WorkGate gate; // the clean waits here until opened
        rig.xray().cleanup().setMeasurerForTesting([&gate](const CleanupTarget &t) {
            gate.pass();
            return CleanupService::measure(t);
        });
        h.click(QStringLiteral("actionButton:") + row);
        if (deleteImmediately) {
            QObject *sheet = h.find(QStringLiteral("confirmDelete"));
            QTRY_VERIFY(sheet->property("opened").toBool());
            QCOMPARE(h.text(QStringLiteral("confirmTitle")), QStringLiteral("Delete the contents of “App caches” now?"));
            QCOMPARE(h.text(QStringLiteral("confirmMessage")),
                     QStringLiteral("8 KB in ~/Library/Caches will be deleted immediately, not moved to the Trash. This cannot be undone."));
            QVERIFY(!rig.xray().actionStatus()->isWorking(row));
            h.click(accept ? QStringLiteral("confirmAccept") : QStringLiteral("confirmCancel"));
        }
        if (!outcome.isEmpty()) {
            QVERIFY(h.isShown(QStringLiteral("sliceWorking:") + row));
            QVERIFY(!h.item(QStringLiteral("actionButton:") + row)->isEnabled());
        }
        gate.open();
        if (outcome.isEmpty()) {
            h.settle();
            QVERIFY(!h.isShown(QStringLiteral("sliceResult:") + row));
            QVERIFY(QFile::exists(rig.env.inHome(QStringLiteral("Library/Caches/b.bin"))));
            return;
        }
        QTRY_VERIFY(h.isShown(QStringLiteral("sliceResult:") + row));
        QTRY_VERIFY(h.item(QStringLiteral("actionButton:") + row)->isEnabled());
        QVERIFY(!h.isShown(QStringLiteral("sliceWorking:") + row));
        QCOMPARE(h.find(QStringLiteral("sliceResult:") + row)->property("message").toString(), outcome);
        QVERIFY(!QFile::exists(rig.env.inHome(QStringLiteral("Library/Caches/b.bin"))));
        QCOMPARE(QFile::exists(rig.env.trashFiles() + QStringLiteral("/b.bin")), !deleteImmediately);
        QCOMPARE(CleanupHistoryStore::shared().entries().size(), 1);

        QVERIFY(rig.scan());
        QVERIFY(!h.isShown(QStringLiteral("sliceResult:") + row));
    }

    // Showing a slice in the file browser marks nothing as working and leaves no line.
    void revealLeavesNoTrace()
    {
        Rig rig(Sizes{{"home/Library/Developer", 5'000'000'000}});
        ScreenHarness &h = *rig.h;
        QVERIFY(rig.show());
        QVERIFY(rig.scan());
        h.click(QStringLiteral("actionButton:xray.developer"));
        QCOMPARE(rig.workspace.revealed, QStringList{rig.env.inHome(QStringLiteral("Library/Developer"))});
        QVERIFY(!h.isShown(QStringLiteral("sliceWorking:xray.developer")));
        QVERIFY(!h.isShown(QStringLiteral("sliceResult:xray.developer")));
        QVERIFY(h.find(QStringLiteral("confirmDelete"))->property("visible").toBool() == false);
    }
};

QTEST_MAIN(TestXRayView)
#include "tst_xrayview.moc"
