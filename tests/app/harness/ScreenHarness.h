#pragma once

#include "app/ServiceSet.h"

#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QPalette>
#include <QSize>
#include <QVariantMap>
#include <memory>
#include <vector>

// Shows one screen of the program in a window of its own, with a set of services
// that the test controls and reduce-motion forced on (so every animation finishes
// at once). Make a TestEnv first: the services read and write inside it.
//
//     TestEnv env;
//     ScreenHarness h;
//     h.setVolume(500'000'000'000, 120'000'000'000);
//     h.show("Halvery", "ContentView");
//     QCOMPARE(h.text("diskFree"), "120 GB free");
//
// Items are found by objectName, anywhere in the window (popups included).
class ScreenHarness
{
public:
    // The options a screen test starts from: the temporary home of the TestEnv, no
    // timers, notifications that go nowhere.
    static ServiceOptions defaultOptions();

    explicit ScreenHarness(ServiceOptions options = defaultOptions());
    ~ScreenHarness();
    ScreenHarness(const ScreenHarness &) = delete;
    ScreenHarness &operator=(const ScreenHarness &) = delete;

    // The services the screen sees as `App`. Change them before or after show().
    SharedServices &services() { return m_services->shared(); }
    DiskScanner &scanner() { return *services().scanner; }
    SettingsStore &settings() { return *services().settings; }
    OnboardingState &onboarding() { return *services().onboarding; }

    // Makes the volume of the home folder report these figures (or none, for a
    // volume that cannot be read), and refreshes the scanner.
    void setVolume(qint64 capacity, qint64 free);
    void setUnreadableVolume();

    // Creates `type` from the QML module `module` with `properties`, fills a window
    // of `size` with it and waits until the window is on screen. Returns the item
    // (for a type that is a window itself, its content item).
    QQuickItem *show(const QString &module, const QString &type, QSize size = {980, 640},
                     const QVariantMap &properties = {});
    // The same for a snippet of QML (imports included), e.g. a building block in a frame.
    QQuickItem *showQml(const QByteArray &qml, QSize size = {400, 300});

    QQuickItem *root() const { return m_root; }
    QQuickWindow *window() const { return m_window.get(); }
    QQmlEngine &engine() { return *m_engine; }

    // The object named `objectName` in the window, or null.
    QObject *find(const QString &objectName) const;
    QQuickItem *item(const QString &objectName) const;
    // All objects with that name.
    QList<QObject *> findAll(const QString &objectName) const;
    // The `text` of the named item ("" when there is none).
    QString text(const QString &objectName) const;
    // True when the item exists and it and all its parents are visible.
    bool isShown(const QString &objectName) const;

    // True when `item` is the named object or lies inside it (a sheet's content
    // lies inside the sheet).
    static bool isInside(const QQuickItem *item, const QString &objectName);

    // Presses Tab until the focus comes round (at most `limit` times) and returns the
    // items it stopped on, in order.
    QList<QQuickItem *> tabChain(int limit = 80);

    // Walks the Tab chain like tabChain() and says, for every stop, what is wrong with
    // the focus ring a keyboard user sees there: none, more than one, one that belongs
    // to another item, or one whose line stands at less than 3 : 1 against the page
    // around it or the face of the control it surrounds, as drawn. Empty when every
    // stop is right.
    QStringList focusRingFaults(int limit = 80);
    // The same on a light desktop and then on a dark one, switched while the screen
    // is shown. The window's controls follow the switch; a sheet keeps the palette it
    // was made in, so a test of a sheet makes it in each palette instead.
    QStringList focusRingFaultsLightAndDark(int limit = 80);

    // The first item named `objectName` inside `outer` (a row, a card), or null.
    static QQuickItem *itemInside(const QQuickItem *outer, const QString &objectName);

    // Clicks the centre of the named item.
    void click(const QString &objectName);
    // Clicks the centre of `item`.
    void click(QQuickItem *item);
    // The object named `objectName` inside `root` (a row of a list), or null.
    static QObject *findIn(QObject *root, const QString &objectName);
    // Runs pending events and lets the scene render once.
    void settle();
    // Writes the window as a PNG.
    bool saveScreenshot(const QString &path);

private:
    QQuickItem *place(QObject *created, QSize size);

    std::unique_ptr<ServiceSet> m_services;
    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<QQuickWindow> m_window;
    // The window is the harness's own, not one the QML made (the program's main window).
    bool m_windowMadeHere = false;
    QQuickItem *m_root = nullptr;
    std::unique_ptr<QQmlComponent> m_component;
};

// Fails the test, naming every fault, unless every stop of the Tab chain shows its
// focus ring on a light desktop and on a dark one (focusRingFaultsLightAndDark), or
// in the palette the screen was made in (focusRingFaults).
#define VERIFY_RING_FAULTS(faults)                                                                                     \
    do {                                                                                                               \
        const QStringList ringFaults = (faults);                                                                       \
        QVERIFY2(ringFaults.isEmpty(), qPrintable(ringFaults.join(QLatin1Char('\n'))));                               \
    } while (false)
#define VERIFY_FOCUS_RINGS(harness) VERIFY_RING_FAULTS((harness).focusRingFaultsLightAndDark())
#define VERIFY_FOCUS_RINGS_IN_THIS_PALETTE(harness) VERIFY_RING_FAULTS((harness).focusRingFaults())

// The desktop's palette dark while it lives (light again afterwards), for a test that
// looks at both.
//
//     for (const bool dark : {false, true}) { DarkPalette palette(dark); … }
struct DarkPalette
{
    explicit DarkPalette(bool dark = true);
    ~DarkPalette();
    DarkPalette(const DarkPalette &) = delete;
    DarkPalette &operator=(const DarkPalette &) = delete;

private:
    QPalette m_found;
    bool m_dark;
};

// Motion on (reduce-motion off) while it lives, for a test of what animates; every
// animation finishes at once again afterwards, whatever the test's outcome.
//
//     ScreenHarness h;
//     MotionOn motion;
struct MotionOn
{
    MotionOn();
    ~MotionOn();
    MotionOn(const MotionOn &) = delete;
    MotionOn &operator=(const MotionOn &) = delete;
};
