/*
 * Checks the shared visual blocks of app/ui: the HalveryMark geometry and pixels, DisplayNumber's
 * unit, digit cells, accessible text and rolling animation, and the rim and padding of Glass,
 * GlassCard and Card. It also covers the entrance and hover-lift motion and the
 * AnimatedBackground's circles, phase and drift. Each test loads inline QML through ScreenHarness
 * inside a TestEnv and reads the blocks' properties, child items or grabbed pixels. A MotionOn
 * object switches motion on for as long as it lives. Tests without one expect the at-rest
 * behaviour, and hoverLift sets the reduce-motion flag itself and leaves it on when it finishes.
 */
#include "ScreenHarness.h"
#include "TestEnv.h"

#include "app/ui/Motion.h"
#include "app/ui/UserActivity.h"
#include "core/Palette.h"

#include <QAccessible>
#include <QtTest>
#include <cmath>

// The shared building blocks of app/ui: the mark, the display number, glass cards,
// and the motion pieces with reduce-motion on and off.
class TestVisualBlocks : public QObject
{
    Q_OBJECT

    static QByteArray frame(const QByteArray &body)
    {
        // The white Rectangle root gives the pixel checks a known backdrop. Wherever the mark does
        // not draw, nearlyWhite holds.
        return "import QtQuick\nimport Halvery.Ui\nRectangle { color: \"white\"\n" + body + "\n}\n";
    }
    // A threshold of 235 on every channel accepts anti-aliased white edges but rejects any tinted
    // tile colour.
    static bool nearlyWhite(QColor c) { return c.red() > 235 && c.green() > 235 && c.blue() > 235; }

private slots:
    void markGeometry()
    {
        TestEnv env;
        ScreenHarness h;
        // In a 100 by 60 space the mark's square side is 60. All the expected numbers that follow
        // are for that side; the corner radius of 13.2, for example, is 0.22 × 60.
        QVERIFY(h.showQml(frame("HalveryMark { objectName: \"mark\"; width: 100; height: 60 }"), {100, 60}));
        QQuickItem *mark = h.item(QStringLiteral("mark"));
        QCOMPARE(mark->property("side").toDouble(), 60.0);
        QVERIFY(qFuzzyCompare(mark->property("cornerRadius").toDouble(), 13.2));
        const QVariantList arcs = mark->property("arcs").toList();
        QCOMPARE(arcs.size(), 3);
        // The tables give the three arcs, outermost first: radius, start and end angles in
        // degrees, opacity and speed. The middle arc's speed is the only negative one.
        const double radii[] = {20.4, 14.4, 8.4};
        const double starts[] = {200, 215, 235};
        const double ends[] = {60, 45, 25};
        const double opacities[] = {1.0, 0.75, 0.45};
        const double speeds[] = {1, -1.4, 1.8};
        for (int i = 0; i < 3; ++i) {
            const QVariantMap arc = arcs[i].toMap();
            QVERIFY(qFuzzyCompare(arc[QStringLiteral("radius")].toDouble(), radii[i]));
            QVERIFY(qFuzzyCompare(arc[QStringLiteral("width")].toDouble(), 4.2));
            QCOMPARE(arc[QStringLiteral("start")].toDouble(), starts[i]);
            QCOMPARE(arc[QStringLiteral("end")].toDouble(), ends[i]);
            QCOMPARE(arc[QStringLiteral("opacity")].toDouble(), opacities[i]);
            QCOMPARE(arc[QStringLiteral("speed")].toDouble(), speeds[i]);
        }
        // The dot's diameter is 0.0825 of the side: 4.95 pixels for a side of 60.
        QVERIFY(qFuzzyCompare(mark->property("dotDiameter").toDouble(), 0.0825 * 60));
        // At rest the dot sits at 235 degrees: lower left of the centre.
        const QPointF dot = mark->property("dotOffset").toPointF();
        // The dot lies on the inner arc's 8.4 radius at that arc's 235-degree start. Here x =
        // 8.4·cos 235° ≈ −4.82. The y offset is negated because screen y grows downwards, so y =
        // −8.4·sin 235° ≈ +6.88.
        QVERIFY(qAbs(dot.x() - 8.4 * std::cos(235 * M_PI / 180)) < 1e-9);
        QVERIFY(qAbs(dot.y() + 8.4 * std::sin(235 * M_PI / 180)) < 1e-9);
        QVERIFY(dot.x() < 0 && dot.y() > 0);

        // The drawing follows those numbers: the square is centred in the 100 by 60
        // space, the arcs leave their gap at the upper left, and the dot is white.
        const QImage image = h.window()->grabWindow();
        // Centre of the 100 by 60 window. The 60-pixel square spans x 20 to 80 around it.
        const QPointF c(50, 30);
        auto at = [&](QPointF p) { return image.pixelColor(qRound(p.x()), qRound(p.y())); };
        // Uses the same convention as dotOffset: angles count anticlockwise from the right, with y
        // flipped for the screen.
        const auto onCircle = [&](double radius, double degrees) {
            return c + QPointF(radius * std::cos(degrees * M_PI / 180), -radius * std::sin(degrees * M_PI / 180));
        };
        // The outer arc runs from 200 degrees round through 270 and 0 to 60, so both the bottom
        // and the right show white.
        QVERIFY2(nearlyWhite(at(onCircle(20.4, 270))), "outer arc at the bottom");
        QVERIFY2(nearlyWhite(at(onCircle(20.4, 0))), "outer arc on the right");
        // 135 degrees lies between the end at 60 and the start at 200, which is the gap, so the
        // tile shows through there. Its colour has more blue than green.
        const QColor gap = at(onCircle(20.4, 135));
        QVERIFY2(!nearlyWhite(gap) && gap.blue() > gap.green(), "tile colour in the gap");
        QVERIFY2(nearlyWhite(at(c + dot)), "dot");
        // x 15 is left of the square's edge at 20, so the white root shows there. x 22 is just
        // inside the square, so the tile shows.
        QVERIFY2(nearlyWhite(at(QPointF(15, 30))), "outside the square: the frame");
        QVERIFY2(!nearlyWhite(at(QPointF(22, 30))), "inside the square: the tile");
    }

    void markMovesOnlyWhenTheFlagChanges()
    {
        TestEnv env;
        ScreenHarness h;
        MotionOn motion;
        // The mark is created already scanning. The test expects it to stay at rest, because only
        // a change of the flag starts the motion.
        QVERIFY(h.showQml(frame("HalveryMark { objectName: \"mark\"; width: 26; height: 26; isScanning: true }")));
        QQuickItem *mark = h.item(QStringLiteral("mark"));
        QCOMPARE(mark->property("moving").toBool(), false); // made scanning: stays at rest
        // Going false and then true is a change to true, so moving becomes true.
        mark->setProperty("isScanning", false);
        mark->setProperty("isScanning", true);
        QCOMPARE(mark->property("moving").toBool(), true);
        // Waits for the animation to advance the drawn phase past 0.
        QTRY_VERIFY(mark->property("drawnPhase").toDouble() > 0);
        mark->setProperty("isScanning", false);
        QCOMPARE(mark->property("moving").toBool(), false);
        // Stopping puts the drawing back at phase 0, however far the animation had run.
        QCOMPARE(mark->property("drawnPhase").toDouble(), 0.0); // at rest whatever the phase
    }

    void markRestsWithReducedMotion()
    {
        TestEnv env;
        ScreenHarness h;
        // Without MotionOn this is the reduced-motion case: even setting isScanning to true leaves
        // the mark at rest.
        QVERIFY(h.showQml(frame("HalveryMark { objectName: \"mark\"; width: 26; height: 26 }")));
        QQuickItem *mark = h.item(QStringLiteral("mark"));
        mark->setProperty("isScanning", true);
        QCOMPARE(mark->property("moving").toBool(), false);
        QCOMPARE(mark->property("drawnPhase").toDouble(), 0.0);
    }

    void displayNumberUnit()
    {
        TestEnv env;
        ScreenHarness h;
        // Two numbers are loaded: "big" has a unit and "bare" has none. The test takes the first
        // unit and value items found for big and the second ones for bare.
        QVERIFY(h.showQml(frame("DisplayNumber { objectName: \"big\"; value: \"12.4\"; unit: \"GB\"; size: 56 }\n"
                                "DisplayNumber { objectName: \"bare\"; y: 100; value: \"7\"; size: 56 }")));
        const auto units = h.findAll(QStringLiteral("displayNumberUnit"));
        QCOMPARE(units.size(), 2);
        QQuickItem *unit = qobject_cast<QQuickItem *>(units[0]);
        // With size 56 the unit is drawn at 17.92, which is 0.32 × 56.
        QVERIFY(qFuzzyCompare(h.item(QStringLiteral("big"))->property("unitSize").toDouble(), 17.92));
        QVERIFY(unit->isVisible());
        // Figure and unit share a baseline.
        const auto values = h.findAll(QStringLiteral("displayNumberValue"));
        QQuickItem *figure = qobject_cast<QQuickItem *>(values[0]);
        // The unit's baseline, y plus baselineOffset, equals the figure's baseline, so the two
        // texts sit on one line.
        QCOMPARE(unit->y() + unit->baselineOffset(), figure->y() + figure->baselineOffset());
        // Without a unit only the figure shows.
        QQuickItem *bare = h.item(QStringLiteral("bare"));
        // With no unit, the unit item is hidden and the number's implicitWidth is the value text's
        // alone, so the hidden unit takes no width.
        QVERIFY(!qobject_cast<QQuickItem *>(units[1])->isVisible());
        QCOMPARE(bare->implicitWidth(), qobject_cast<QQuickItem *>(values[1])->implicitWidth());
    }

    // The figure's cells: every digit in a cell as wide as the font's widest digit,
    // so a figure keeps its width whichever digits it shows.
    static void collectCells(QQuickItem *item, QList<QQuickItem *> &cells)
    {
        // Searches depth first through every descendant, and keeps searching inside matching cells
        // too.
        for (QQuickItem *child : item->childItems()) {
            if (child->objectName() == QLatin1String("displayNumberCell"))
                cells << child;
            collectCells(child, cells);
        }
    }
    static QList<QQuickItem *> cellsOf(ScreenHarness &h, const QString &name)
    {
        QList<QQuickItem *> cells;
        collectCells(h.item(name), cells);
        // Sorts the cells by x to give left-to-right reading order for shownText and for indexing.
        std::sort(cells.begin(), cells.end(), [](QQuickItem *a, QQuickItem *b) { return a->x() < b->x(); });
        return cells;
    }
    // What the cells show once settled, left to right.
    static QString shownText(const QList<QQuickItem *> &cells)
    {
        QString text;
        for (QQuickItem *cell : cells)
            text += cell->property("character").toString();
        return text;
    }
    void displayNumberDigitCells_data()
    {
        // Each row gives a value and a font weight. Bold and regular are both covered because
        // digit advances differ by weight. "12.81 GB" adds a point, a space and letters, each of
        // which keeps its own width.
        QTest::addColumn<QString>("value");
        QTest::addColumn<int>("weight");
        QTest::newRow("every digit") << "0123456789" << int(QFont::Bold);
        QTest::newRow("figure with a point") << "412.3" << int(QFont::Bold);
        QTest::newRow("ones, regular") << "111.1" << int(QFont::Normal);
        QTest::newRow("figure with its unit") << "12.81 GB" << int(QFont::Bold);
    }
    void displayNumberDigitCells()
    {
        QFETCH(QString, value);
        QFETCH(int, weight);
        TestEnv env;
        ScreenHarness h;
        QVERIFY(h.showQml(frame("DisplayNumber { objectName: \"n\"; size: 56; weight: " + QByteArray::number(weight)
                                + "; value: \"" + value.toUtf8() + "\" }"),
                          {600, 120}));
        // The font is read from a displayNumberIncoming item, the text the cells draw with. Its
        // size and weight must be the ones passed to DisplayNumber.
        QFont font = qobject_cast<QQuickItem *>(h.find(QStringLiteral("displayNumberIncoming")))->property("font").value<QFont>();
        QCOMPARE(font.pixelSize(), 56);
        QCOMPARE(font.weight(), QFont::Weight(weight));
        const QFontMetricsF metrics(font);
        // The widest advance among '0' to '9' in that font is the width every digit cell must
        // have.
        qreal widest = 0;
        for (char d = '0'; d <= '9'; ++d)
            widest = qMax(widest, metrics.horizontalAdvance(QLatin1Char(d)));
        const QList<QQuickItem *> cells = cellsOf(h, QStringLiteral("n"));
        QCOMPARE(shownText(cells), value);
        for (QQuickItem *cell : cells) {
            const QString c = cell->property("character").toString();
            // A digit's cell is as wide as the widest digit. Any other character (point, space or
            // letter) gets its own advance.
            if (c.at(0).isDigit())
                QVERIFY2(qAbs(cell->width() - widest) < 0.01, qPrintable(c));
            else
                QVERIFY2(qAbs(cell->width() - metrics.horizontalAdvance(c)) < 0.01, qPrintable(c));
        }
        // The same figure with other digits is exactly as wide: nothing shifts.
        QQuickItem *n = h.item(QStringLiteral("n"));
        const qreal width = n->implicitWidth();
        QString others = value;
        // Swaps every digit: '1' becomes '8' and all others become '1'. For example "412.3"
        // becomes "181.1" and "111.1" becomes "888.8". Narrow and wide digits trade places, yet
        // the width must not change.
        for (QChar &c : others)
            if (c.isDigit())
                c = c == QLatin1Char('1') ? QLatin1Char('8') : QLatin1Char('1');
        n->setProperty("value", others);
        QCOMPARE(shownText(cellsOf(h, QStringLiteral("n"))), others);
        QCOMPARE(n->implicitWidth(), width);
    }

    // Screen readers meet one static text: the figure and its unit.
    void displayNumberIsOneStaticText()
    {
        TestEnv env;
        ScreenHarness h;
        QVERIFY(h.showQml(frame("DisplayNumber { objectName: \"n\"; value: \"12.4\"; unit: \"GB\"; size: 56 }")));
        QAccessibleInterface *figure = QAccessible::queryAccessibleInterface(h.item(QStringLiteral("n")));
        QVERIFY(figure);
        QCOMPARE(figure->role(), QAccessible::StaticText);
        QCOMPARE(figure->text(QAccessible::Name), QStringLiteral("12.4 GB"));
        QCOMPARE(figure->childCount(), 0);
    }

    // Not animated, or with reduce motion: the new figure shows at once.
    void displayNumberReplacesAtOnce_data()
    {
        // One row has animation off with motion on. The other has animation on but reduce motion
        // on. Either way the change must show at once.
        QTest::addColumn<bool>("animated");
        QTest::addColumn<bool>("reduceMotion");
        QTest::newRow("not animated") << false << false;
        QTest::newRow("animated, reduce motion") << true << true;
    }
    void displayNumberReplacesAtOnce()
    {
        QFETCH(bool, animated);
        QFETCH(bool, reduceMotion);
        TestEnv env;
        ScreenHarness h;
        MotionOn motion;
        // MotionOn is set first, and then the row's reduce-motion flag overrides it. This is how
        // the second row gets MotionOn together with reduced motion.
        Motion::instance()->setReduceMotion(reduceMotion);
        QVERIFY(h.showQml(frame(QByteArray("DisplayNumber { objectName: \"n\"; value: \"129\"; size: 40; animated: ")
                                + (animated ? "true" : "false") + " }")));
        QQuickItem *n = h.item(QStringLiteral("n"));
        n->setProperty("value", QStringLiteral("130"));
        // Right after the value changes nothing is rolling and every cell's progress is already 1.
        QCOMPARE(n->property("rolling").toBool(), false);
        const QList<QQuickItem *> cells = cellsOf(h, QStringLiteral("n"));
        QCOMPARE(shownText(cells), QStringLiteral("130"));
        for (QQuickItem *cell : cells)
            QCOMPARE(cell->property("progress").toDouble(), 1.0);
        // The value text item also holds the new value at once.
        QCOMPARE(h.find(QStringLiteral("displayNumberValue"))->property("text").toString(), QStringLiteral("130"));
    }

    // Animated: each changed digit rolls up from below (counting up), clipped to its
    // cell, and the figure settles exactly as a figure made with the new value.
    void displayNumberRollsChangedDigits()
    {
        TestEnv env;
        ScreenHarness h;
        MotionOn motion;
        // "still" is a non-animated number made with "130" 60 pixels lower. It is the reference
        // for the settled drawing.
        QVERIFY(h.showQml(frame("DisplayNumber { objectName: \"n\"; value: \"129\"; size: 40; animated: true }\n"
                                "DisplayNumber { objectName: \"still\"; y: 60; value: \"130\"; size: 40 }"),
                          {200, 120}));
        QQuickItem *n = h.item(QStringLiteral("n"));
        n->setProperty("value", QStringLiteral("130"));
        // Setting an animated number's value starts the roll straight away.
        QVERIFY(n->property("rolling").toBool());
        const QList<QQuickItem *> cells = cellsOf(h, QStringLiteral("n"));
        // The cells carry the new characters as soon as the roll starts; only their drawn position
        // moves.
        QCOMPARE(shownText(cells), QStringLiteral("130"));
        // The unchanged "1" stays; "2" → "3" and "9" → "0" roll.
        QCOMPARE(cells[0]->property("progress").toDouble(), 1.0);
        // The two changed cells are clipped so their moving digits stay inside them. The incoming
        // digit starts below the top, and the outgoing one sits at or above it and stays visible.
        for (QQuickItem *cell : {cells[1], cells[2]}) {
            QVERIFY(cell->property("progress").toDouble() < 1.0);
            QVERIFY(cell->clip());
            QQuickItem *incoming = ScreenHarness::itemInside(cell, QStringLiteral("displayNumberIncoming"));
            QQuickItem *outgoing = ScreenHarness::itemInside(cell, QStringLiteral("displayNumberOutgoing"));
            QVERIFY(incoming->y() > 0);  // the new digit comes from below
            QVERIFY(outgoing->y() <= 0); // the old one leaves at the top
            QVERIFY(outgoing->isVisible());
        }
        // The second cell's outgoing digit still shows the old "2".
        QCOMPARE(ScreenHarness::itemInside(cells[1], QStringLiteral("displayNumberOutgoing"))->property("text").toString(),
                 QStringLiteral("2"));
        // Moving up while it rolls.
        QQuickItem *rolling = ScreenHarness::itemInside(cells[2], QStringLiteral("displayNumberIncoming"));
        // Records the incoming digit's starting y, then waits for it to rise.
        const qreal start = rolling->y();
        QTRY_VERIFY(rolling->y() < start);
        // Once the roll ends, every cell is at progress 1 and clipping is off again.
        QTRY_VERIFY(!n->property("rolling").toBool());
        for (QQuickItem *cell : cells) {
            QCOMPARE(cell->property("progress").toDouble(), 1.0);
            QVERIFY(!cell->clip());
        }
        // Settled: drawn exactly like the figure that was made with "130".
        h.settle();
        const QImage image = h.window()->grabWindow();
        // The rolled number's rectangle in the scene. Shifted down 60 pixels, it covers "still",
        // so the two pixel copies must be identical.
        const QRect rolled = n->mapRectToScene(QRectF(0, 0, n->implicitWidth(), n->implicitHeight())).toAlignedRect();
        QQuickItem *still = h.item(QStringLiteral("still"));
        QCOMPARE(still->implicitWidth(), n->implicitWidth());
        QCOMPARE(image.copy(rolled), image.copy(rolled.translated(0, 60)));
    }

    void glassRimAndPadding()
    {
        TestEnv env;
        ScreenHarness h;
        // bare is a Glass with its default padding. tinted is a GlassCard with padding 16, a
        // square corner and the rose tint. card is a Card with all defaults.
        QVERIFY(h.showQml(frame(
            "Glass { objectName: \"bare\"; Rectangle { objectName: \"bareContent\"; implicitWidth: 50; implicitHeight: 20 } }\n"
            "GlassCard { objectName: \"tinted\"; y: 50; cornerRadius: 0; padding: 16; tint: Colors.rose\n"
            "  Rectangle { objectName: \"cardContent\"; implicitWidth: 50; implicitHeight: 20 } }\n"
            "Card { objectName: \"card\"; y: 150; Item { implicitWidth: 10; implicitHeight: 10 } }")));
        QQuickItem *bare = h.item(QStringLiteral("bare"));
        // Padding 0: the content is edge to edge with the surface.
        QCOMPARE(bare->width(), 50.0);
        QCOMPARE(h.item(QStringLiteral("bareContent"))->x(), 0.0);
        QCOMPARE(h.item(QStringLiteral("bareContent"))->width(), 50.0);
        const QColor label = bare->property("rimColor").value<QColor>();
        // No tint: the label colour of the appearance.
        QCOMPARE(label, QGuiApplication::palette().color(QPalette::Active, QPalette::WindowText));
        // The rim fades from 0.18 opacity at the top to 0.04 at the bottom.
        QCOMPARE(bare->property("rimTopOpacity").toDouble(), 0.18);
        QCOMPARE(bare->property("rimBottomOpacity").toDouble(), 0.04);
        // A tint colours the rim; padding insets the content on all sides.
        QQuickItem *tinted = h.item(QStringLiteral("tinted"));
        // The tint's rim colour equals Palette::rose(), so Colors.rose in QML and Palette::rose in
        // C++ agree.
        QCOMPARE(tinted->property("rimColor").value<QColor>(), Palette::rose());
        // Padding 16 on every side makes the card 50 + 2 × 16 = 82 wide and 20 + 32 = 52 high.
        QCOMPARE(tinted->width(), 50.0 + 32);
        QCOMPARE(tinted->height(), 20.0 + 32);
        QQuickItem *content = h.item(QStringLiteral("cardContent"));
        // Inside the card, the content's top-left corner sits at (16, 16).
        QCOMPARE(content->mapToItem(tinted, QPointF(0, 0)), QPointF(16, 16));
        // Card: radius 14, padding 20, never a tint.
        QQuickItem *card = h.item(QStringLiteral("card"));
        // A Card gets radius 14 and padding 20, and its rim colour matches the untinted Glass.
        QCOMPARE(card->property("cornerRadius").toDouble(), 14.0);
        QCOMPARE(card->property("padding").toDouble(), 20.0);
        QCOMPARE(card->property("rimColor").value<QColor>(), label);
    }

    void entranceWithAndWithoutMotion()
    {
        TestEnv env;
        {
            // Each case has its own scoped harness, so the first window is gone before the second
            // is made.
            ScreenHarness h;
            // Without MotionOn the delay of 1 has no effect. Progress is already 1 and appeared is
            // true.
            QVERIFY(h.showQml(frame("EntranceModifier { objectName: \"e\"; delay: 1; Rectangle { implicitWidth: 40; implicitHeight: 40 } }")));
            QQuickItem *e = h.item(QStringLiteral("e"));
            QCOMPARE(e->property("progress").toDouble(), 1.0); // in place on the first frame
            QCOMPARE(e->property("appeared").toBool(), true);
        }
        {
            ScreenHarness h;
            MotionOn motion;
            // With motion on, nothing appears until the 0.24 delay has passed. QTRY then waits for
            // appeared and for progress to come within 0.01 of 1.
            QVERIFY(h.showQml(frame("EntranceModifier { objectName: \"e\"; delay: 0.24; Rectangle { implicitWidth: 40; implicitHeight: 40 } }")));
            QQuickItem *e = h.item(QStringLiteral("e"));
            QCOMPARE(e->property("appeared").toBool(), false); // invisible and low until the delay ends
            QCOMPARE(e->property("progress").toDouble(), 0.0);
            QTRY_VERIFY(e->property("appeared").toBool());
            QTRY_VERIFY(qAbs(e->property("progress").toDouble() - 1.0) < 0.01);
        }
    }

    void hoverLift_data()
    {
        // The columns are reduce motion, liftBy, and then the expected offsetY, shadow opacity,
        // shadow radius and shadow y offset while hovering. With motion the offset is −liftBy. A
        // lift of 0 still deepens the shadow to 0.10, 12 and 6. Reduced motion keeps the offset at
        // 0 and the shadow at 0.04, 4 and 2.
        QTest::addColumn<bool>("reduceMotion");
        QTest::addColumn<double>("liftBy");
        QTest::addColumn<double>("offset");
        QTest::addColumn<double>("opacity");
        QTest::addColumn<double>("radius");
        QTest::addColumn<double>("shadowY");
        QTest::newRow("motion") << false << 3.0 << -3.0 << 0.10 << 12.0 << 6.0;
        QTest::newRow("lift of 0 still deepens the shadow") << false << 0.0 << 0.0 << 0.10 << 12.0 << 6.0;
        QTest::newRow("reduced motion") << true << 3.0 << 0.0 << 0.04 << 4.0 << 2.0;
    }
    void hoverLift()
    {
        QFETCH(bool, reduceMotion);
        QFETCH(double, liftBy);
        TestEnv env;
        ScreenHarness h;
        // Sets the shared reduce-motion flag directly for this row, without MotionOn.
        Motion::instance()->setReduceMotion(reduceMotion);
        // At (50, 50) with a 100 by 60 child, the lift covers x 50 to 150 and y 50 to 110. The
        // mouse moves to (100, 80) inside it and later to (5, 5) outside it.
        QVERIFY(h.showQml(frame("HoverLift { objectName: \"lift\"; x: 50; y: 50; liftBy: " + QByteArray::number(liftBy)
                                + "; Rectangle { implicitWidth: 100; implicitHeight: 60 } }")));
        QQuickItem *lift = h.item(QStringLiteral("lift"));
        // At rest the shadow opacity is 0.04, and it returns there after the hover ends.
        QCOMPARE(lift->property("shadowOpacity").toDouble(), 0.04);
        QTest::mouseMove(h.window(), QPoint(100, 80));
        QTRY_VERIFY(lift->property("hovering").toBool());
        // QTEST compares each value with the row's column of the same name.
        QTEST(lift->property("offsetY").toDouble(), "offset");
        QTEST(lift->property("shadowOpacity").toDouble(), "opacity");
        QTEST(lift->property("shadowRadius").toDouble(), "radius");
        QTEST(lift->property("shadowOffsetY").toDouble(), "shadowY");
        QTest::mouseMove(h.window(), QPoint(5, 5));
        QTRY_VERIFY(!lift->property("hovering").toBool());
        QCOMPARE(lift->property("shadowOpacity").toDouble(), 0.04);
        // Leaves the shared Motion singleton with reduce motion on after this test, whatever the
        // row set.
        Motion::instance()->setReduceMotion(true);
    }

    void backgroundCircles()
    {
        TestEnv env;
        ScreenHarness h;
        // The two backgrounds share a height of 300; one is twice as wide as the other.
        QVERIFY(h.showQml(frame("AnimatedBackground { objectName: \"bg\"; width: 400; height: 300 }\n"
                                "AnimatedBackground { objectName: \"wide\"; width: 800; height: 300 }"),
                          {800, 300}));
        QQuickItem *bg = h.item(QStringLiteral("bg"));
        // Without MotionOn the background does not drift. The phase written next is ignored, so
        // the offsets are the resting ones.
        QCOMPARE(bg->property("drifting").toBool(), false); // nothing started
        bg->setProperty("phase", 1.3);                      // still: the phase is left out
        // At width 400, circle A rests at x −80 and circle B at x 120, which are −0.2 and 0.3 of
        // the width.
        QCOMPARE(bg->property("circleAOffset").toPointF(), QPointF(-80, -30));
        QCOMPARE(bg->property("circleBOffset").toPointF(), QPointF(120, 60));
        QCOMPARE(bg->property("circleADiameter").toDouble(), 280.0);
        QCOMPARE(bg->property("circleBDiameter").toDouble(), 240.0);
        // Twice as wide: resting points twice as far across.
        QQuickItem *wide = h.item(QStringLiteral("wide"));
        QCOMPARE(wide->property("circleAOffset").toPointF(), QPointF(-160, -30));
        QCOMPARE(wide->property("circleBOffset").toPointF(), QPointF(240, 60));
        QCOMPARE(wide->property("circleADiameter").toDouble(), 300.0); // capped by the height
    }

    void backgroundDriftsWithMotion()
    {
        TestEnv env;
        ScreenHarness h;
        MotionOn motion;
        QVERIFY(h.showQml(frame("AnimatedBackground { objectName: \"bg\"; width: 400; height: 300 }")));
        QQuickItem *bg = h.item(QStringLiteral("bg"));
        // With motion on, the drift starts as soon as the background is shown.
        QVERIFY(bg->property("drifting").toBool());
        // At phase π/2, circle A's x moves 30 to the right of its resting −80, to −50. Its y stays
        // at the resting −30.
        bg->setProperty("phase", M_PI / 2);
        const QPointF a = bg->property("circleAOffset").toPointF();
        QVERIFY(qAbs(a.x() - (30 - 80)) < 1e-6);
        QVERIFY(qAbs(a.y() - (-30)) < 1e-6);
    }

    // The drift sweeps 0 → 2π in 24 seconds and back in 24.
    void backgroundPhaseSweepsThereAndBack_data()
    {
        // Each row gives seconds on the clock and the expected phase. The phase rises by 2π/24
        // each second for 24 seconds and then falls back, a 48-second cycle. For example, 30 s
        // gives 2π − 6·(2π/24) = 1.5π, and 54 s gives the same π/2 as 6 s.
        QTest::addColumn<double>("seconds");
        QTest::addColumn<double>("phase");
        QTest::newRow("start") << 0.0 << 0.0;
        QTest::newRow("quarter") << 6.0 << M_PI / 2;
        QTest::newRow("turn") << 24.0 << 2 * M_PI;
        QTest::newRow("on the way back") << 30.0 << 1.5 * M_PI;
        QTest::newRow("home again") << 48.0 << 0.0;
        QTest::newRow("next sweep") << 54.0 << M_PI / 2;
    }
    void backgroundPhaseSweepsThereAndBack()
    {
        QFETCH(double, seconds);
        QFETCH(double, phase);
        TestEnv env;
        ScreenHarness h;
        QVERIFY(h.showQml(frame("AnimatedBackground { objectName: \"bg\"; anchors.fill: parent }")));
        // The driftClock child is found by objectName. Writing its seconds sets the phase
        // directly, so no real time has to pass and no MotionOn is needed.
        QObject *clock = h.item(QStringLiteral("bg"))->findChild<QObject *>(QStringLiteral("driftClock"));
        QVERIFY(clock);
        clock->setProperty("seconds", seconds);
        // The phase must match the row's expected value to within 1e-9.
        QVERIFY(qAbs(h.item(QStringLiteral("bg"))->property("phase").toDouble() - phase) < 1e-9);
    }

    // Nothing is drawn for a drift nobody watches: not while the window is hidden,
    // minimised or behind another, nor once the user has been away a while.
    void backgroundDriftsOnlyWhileWatched()
    {
        TestEnv env;
        ScreenHarness h;
        MotionOn motion;
        QVERIFY(h.showQml(frame("AnimatedBackground { objectName: \"bg\"; anchors.fill: parent }"), {480, 320}));
        QQuickWindow *window = h.window();
        QQuickItem *bg = h.item(QStringLiteral("bg"));
        auto drifting = [bg] { return bg->property("drifting").toBool(); };
        // Shown, in front and focused: the drift runs.
        auto bringForward = [window, &drifting] {
            window->showNormal();
            window->requestActivate();
            return QTest::qWaitForWindowActive(window) && QTest::qWaitFor(drifting);
        };
        QVERIFY(bringForward());
        int frames = 0;
        // Counts swapped frames. At least two frames prove the drift is redrawing.
        connect(window, &QQuickWindow::frameSwapped, this, [&frames] { ++frames; });
        QTRY_VERIFY(frames >= 2); // it moves

        // Another window in front.
        QWindow other;
        other.resize(100, 100);
        other.show();
        // Activating another window puts it in front. The drift must stop, and no frame may be
        // swapped for over a second.
        other.requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(&other));
        QTRY_VERIFY(!drifting());
        frames = 0;
        QTest::qWait(1100); // more than five ticks of the drift
        QCOMPARE(frames, 0);
        // Hides the other window so bringForward can activate the tested one again.
        other.hide();

        // Hidden, then minimised.
        QVERIFY(bringForward());
        // Hiding and minimising each stop the drift, and each time bringForward must start it
        // again.
        window->hide();
        QTRY_VERIFY(!drifting());
        QVERIFY(bringForward());
        window->showMinimized();
        QTRY_VERIFY(!drifting());
        QVERIFY(bringForward());

        // The user is away: the drift rests, and the next input wakes it.
        UserActivity *activity = UserActivity::instance();
        // The scope guard puts back the default rest time even if a check below returns early.
        const auto restore = qScopeGuard([activity] { activity->setRestAfterMs(UserActivity::kDefaultRestAfterMs); });
        // With a rest time of 100 ms the user soon counts as away and the drift stops.
        activity->setRestAfterMs(100);
        QTRY_VERIFY(!drifting());
        // A single mouse move restarts the drift at once; it is checked with QVERIFY, not QTRY.
        QTest::mouseMove(window, QPoint(30, 30));
        QVERIFY(drifting());
    }

    // While it drifts, the backdrop draws a few frames a second, not sixty.
    void backgroundDriftDrawsFewFrames()
    {
        TestEnv env;
        ScreenHarness h;
        MotionOn motion;
        QVERIFY(h.showQml(frame("AnimatedBackground { objectName: \"bg\"; anchors.fill: parent }"), {480, 320}));
        // The window must be active, and the background drifting, before frames are counted.
        h.window()->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(h.window()));
        QTRY_VERIFY(h.item(QStringLiteral("bg"))->property("drifting").toBool());
        int frames = 0;
        connect(h.window(), &QQuickWindow::frameSwapped, this, [&frames] { ++frames; });
        QElapsedTimer elapsed;
        elapsed.start();
        QTRY_VERIFY(frames >= 1);
        QTest::qWait(2000);
        // The frame rate counts from the timer's start, which also covers the wait for the first
        // frame. For example, 10 frames in 2100 ms gives about 4.8 a second, within the limit of
        // 6.
        const double perSecond = frames * 1000.0 / elapsed.elapsed();
        QVERIFY2(perSecond <= 6, qPrintable(QString::number(perSecond)));
    }
};

QTEST_MAIN(TestVisualBlocks)
#include "tst_visualblocks.moc"
