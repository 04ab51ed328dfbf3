#include "ScreenHarness.h"
#include "TestEnv.h"

#include "app/AvailableScreen.h"
#include "platform/UserDefaults.h"

#include <QKeySequence>
#include <QScreen>
#include <QtTest>

// The main window on the desktop: it fits the screen it is on, and its menus show
// their shortcuts. Runs on two fixed offscreen screens, a desktop monitor and a
// laptop screen at 150 %, so it has its own main.
class TestMainWindow : public QObject
{
    Q_OBJECT

    static QScreen *screenNamed(const QString &name)
    {
        for (QScreen *screen : QGuiApplication::screens())
            if (screen->name() == name)
                return screen;
        return nullptr;
    }

    static QQuickItem *menuEntry(QObject *menu, int index)
    {
        QQuickItem *entry = nullptr;
        QMetaObject::invokeMethod(menu, "itemAt", Q_RETURN_ARG(QQuickItem *, entry), Q_ARG(int, index));
        return entry;
    }

private slots:
    void minimumSizeFitsTheScreen_data()
    {
        QTest::addColumn<QString>("screen");
        QTest::addColumn<bool>("capped");
        QTest::newRow("desktop") << "desktop" << false;
        QTest::newRow("laptop at 150 %") << "laptop at 150 %" << true;
        QTest::newRow("800 × 600") << "small" << true;
    }
    void minimumSizeFitsTheScreen()
    {
        QFETCH(QString, screen);
        QFETCH(bool, capped);
        TestEnv env;
        platform::UserDefaults::standard().setBool(QStringLiteral("HalveryOnboardingCompletedV1"), true);
        ScreenHarness h;
        QVERIFY(h.show(QStringLiteral("Halvery"), QStringLiteral("Main"), {900, 500}));
        QScreen *target = screenNamed(screen);
        QVERIFY(target);
        h.window()->setScreen(target);
        h.window()->setPosition(target->availableGeometry().topLeft());
        QTRY_COMPARE(h.window()->screen(), target);

        // The frame (title bar, borders) needs its room too.
        const QSize room = target->availableGeometry().size().shrunkBy(h.window()->frameMargins());
        const QSize wanted(980, 640 + h.find(QStringLiteral("menuBar"))->property("implicitHeight").toInt());
        QTRY_COMPARE(h.window()->minimumSize(), wanted.boundedTo(room));
        QCOMPARE(h.window()->minimumWidth() < 980 || h.window()->minimumHeight() < wanted.height(), capped);
        // 1366 × 768 pixels at 150 % leave at most 911 × 512 points.
        if (screen == QLatin1String("laptop at 150 %"))
            QVERIFY(h.window()->minimumHeight() <= 512 && h.window()->minimumWidth() <= 911);
        else if (!capped)
            QCOMPARE(h.window()->minimumSize(), wanted);
    }

    // On a screen smaller than the window's minimum, the window with its frame fits the
    // screen's room, also when the window manager tells the frame's size only after the
    // window is shown (it moves the window as it frames it): nothing is cut off.
    void smallScreenClipsNothing()
    {
        TestEnv env;
        platform::UserDefaults::standard().setBool(QStringLiteral("HalveryOnboardingCompletedV1"), true);
        ScreenHarness h;
        QVERIFY(h.show(QStringLiteral("Halvery"), QStringLiteral("Main"), {900, 500}));
        auto *room = qobject_cast<AvailableScreen *>(h.find(QStringLiteral("availableScreen")));
        QVERIFY(room);
        auto frame = std::make_shared<QMargins>(); // unknown at first
        room->setFrameMarginsForTesting([frame] { return *frame; });
        QScreen *small = screenNamed(QStringLiteral("small"));
        QVERIFY(small);
        h.window()->setScreen(small);
        h.window()->setPosition(small->availableGeometry().topLeft());
        QTRY_COMPARE(h.window()->screen(), small);
        const QSize available = small->availableGeometry().size();
        QTRY_COMPARE(h.window()->size(), available);

        // Framed: a title bar and borders, and the window moved inside them.
        *frame = QMargins(1, 20, 1, 5);
        h.window()->setPosition(small->availableGeometry().topLeft() + QPoint(frame->left(), frame->top()));
        QTRY_COMPARE(h.window()->size(), available.shrunkBy(*frame));
        QCOMPARE(h.window()->minimumSize(), available.shrunkBy(*frame));
        const QRect framed = QRect(h.window()->position(), h.window()->size()).marginsAdded(*frame);
        QVERIFY(small->availableGeometry().contains(framed));
    }

    // What does not fit a short window scrolls: the sidebar's foot can be brought
    // into view.
    void shortWindowScrollsTheSidebar()
    {
        TestEnv env;
        platform::UserDefaults::standard().setBool(QStringLiteral("HalveryOnboardingCompletedV1"), true);
        ScreenHarness h;
        h.settings().setInterfaceMode(QStringLiteral("advanced"));
        QVERIFY(h.show(QStringLiteral("Halvery"), QStringLiteral("ContentView"), {800, 300}));
        QQuickItem *scroller = h.item(QStringLiteral("sidebarScroller"));
        QQuickItem *gauge = h.item(QStringLiteral("diskUsageMini"));
        QVERIFY(scroller && gauge);
        QVERIFY(scroller->property("interactive").toBool());
        const auto shown = [&] { return gauge->mapRectToScene(QRectF(0, 0, gauge->width(), gauge->height())); };
        QVERIFY(shown().bottom() > h.window()->height()); // below the window's edge at first
        scroller->setProperty("contentY", scroller->property("contentHeight").toReal() - scroller->height());
        h.settle();
        QVERIFY2(shown().bottom() <= h.window()->height() && shown().top() >= 0,
                 qPrintable(QStringLiteral("the gauge lies at %1–%2").arg(shown().top()).arg(shown().bottom())));
    }

    void menusShowTheirShortcuts()
    {
        TestEnv env;
        platform::UserDefaults::standard().setBool(QStringLiteral("HalveryOnboardingCompletedV1"), true);
        ScreenHarness h;
        QVERIFY(h.show(QStringLiteral("Halvery"), QStringLiteral("Main"), {1000, 700}));
        QObject *fileMenu = h.find(QStringLiteral("fileMenu"));
        QObject *helpMenu = h.find(QStringLiteral("helpMenu"));
        QVERIFY(fileMenu && helpMenu);

        QHash<QString, QString> shown; // entry text → shortcut shown beside it
        for (QObject *menu : {fileMenu, helpMenu}) {
            for (int i = 0; i < menu->property("count").toInt(); ++i) {
                QQuickItem *entry = menuEntry(menu, i);
                QVERIFY(entry);
                if (entry->property("text").toString().isEmpty())
                    continue; // a separator
                shown.insert(entry->property("text").toString(), entry->property("shortcutText").toString());
                // The menu is wide enough for the entry and its shortcut side by side.
                QVERIFY2(entry->width() >= entry->implicitWidth(), qPrintable(entry->property("text").toString()));
            }
        }
        QCOMPARE(shown.value(QStringLiteral("Export Storage Report…")),
                 QKeySequence(QStringLiteral("Ctrl+Shift+E")).toString(QKeySequence::NativeText));
        // Quit has its shortcut on every desktop, whether or not the platform names one.
        QCOMPARE(shown.value(QStringLiteral("Quit")), QKeySequence(QStringLiteral("Ctrl+Q")).toString(QKeySequence::NativeText));
        QVERIFY(shown.contains(QStringLiteral("Show Welcome Tour")));
        QCOMPARE(shown.value(QStringLiteral("Show Welcome Tour")), QString());

        // The text is drawn in the entry, not only known to it.
        QMetaObject::invokeMethod(fileMenu, "open");
        QTRY_VERIFY(fileMenu->property("opened").toBool());
        bool drawn = false;
        for (QObject *text : h.findAll(QStringLiteral("shortcutText")))
            drawn = drawn || (text->property("text").toString() == shown.value(QStringLiteral("Export Storage Report…"))
                              && qobject_cast<QQuickItem *>(text)->isVisible());
        QVERIFY(drawn);
    }
};

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM",
            QByteArray("offscreen:configfile=" HALVERY_FIXTURES_DIR "/screens/desktop-and-laptop.json"));
    QApplication app(argc, argv);
    TestMainWindow test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_mainwindow.moc"
