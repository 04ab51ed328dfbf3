/*
 * Test harness for QML screens. It builds the program's services and a QML engine, loads either a
 * module's type or raw QML into a window, finds items by object name, clicks them, and lets the
 * event loop settle between steps. It also checks each Tab stop's focus ring for contrast in the
 * light and dark palettes. The destructor tears the scene down before the services it watched.
 * DarkPalette and MotionOn are scoped guards that change an application-wide setting and put it
 * back when they go out of scope.
 */
#include "ScreenHarness.h"

#include "Contrast.h"
#include "SilentNotifications.h"
#include "app/Appearance.h"
#include "app/QmlModules.h"
#include "app/ui/Motion.h"
#include "platform/VolumeStats.h"

#include <QAccessible>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <array>
#include <QQmlComponent>
#include <QtTest>

namespace {
// Walks depth-first over both the QObject children and the visual children, because an item's
// visual children need not be its QObject children. `seen` stops an object that both routes reach
// from being visited or listed twice, and matches come out in visiting order.
void collect(QObject *object, const QString &name, QList<QObject *> &found, QSet<QObject *> &seen)
{
    if (!object || seen.contains(object))
        return;
    seen.insert(object);
    if (object->objectName() == name)
        found << object;
    for (QObject *child : object->children())
        collect(child, name, found, seen);
    if (auto *item = qobject_cast<QQuickItem *>(object))
        for (QQuickItem *child : item->childItems())
            collect(child, name, found, seen);
}
// Matches on the class-name prefix, so a QML type's class name, which Qt gives a generated suffix,
// still counts.
bool isFocusRing(const QQuickItem *item) { return QByteArray(item->metaObject()->className()).startsWith("FocusRing"); }

void collectRings(QQuickItem *item, QList<QQuickItem *> &rings)
{
    // Skips a hidden item's whole subtree, since none of it is drawn.
    if (!item->isVisible())
        return;
    if (isFocusRing(item))
        rings << item;
    for (QQuickItem *child : item->childItems())
        collectRings(child, rings);
}

// True when `outer` is `item` itself or any of its ancestors.
bool isWithin(const QQuickItem *item, const QQuickItem *outer)
{
    for (; item; item = item->parentItem())
        if (item == outer)
            return true;
    return false;
}

// The colour most pixels of `image` have inside `area` (scene pixels), invalid when
// none of it lies in the image.
QColor commonest(const QImage &image, const QRect &area)
{
    QHash<QRgb, int> counts;
    const QRect inside = area & image.rect();
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            ++counts[image.pixel(x, y)];
    // Ties go to the colour met first in the hash's iteration order, because only a strictly
    // larger count replaces `best`.
    QRgb best = 0;
    int most = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > most) {
            best = it.key();
            most = it.value();
        }
    // An area wholly outside the image counts nothing, so `most` stays 0 and the colour is
    // invalid.
    return most ? QColor::fromRgb(best) : QColor();
}

// The colour inside `area` that stands out most from `ground`, invalid when none of
// it lies in the image.
QColor mostDistinct(const QImage &image, const QRect &area, const QColor &ground)
{
    QColor best;
    const QRect inside = area & image.rect();
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x) {
            const QColor c = QColor::fromRgb(image.pixel(x, y));
            // On equal contrast the earlier pixel in row order is kept.
            if (!best.isValid() || contrastRatio(c, ground) > contrastRatio(best, ground))
                best = c;
        }
    return best;
}

QString describe(const QQuickItem *item)
{
    QString name = item->objectName();
    if (QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(const_cast<QQuickItem *>(item)))
        name += QLatin1Char(' ') + iface->text(QAccessible::Name);
    // Gives the class name, then the object name and the accessible name, if Qt has an accessible
    // interface for the item. Trimming leaves no stray space when either name is empty.
    return QString::fromLatin1(item->metaObject()->className()) + QLatin1Char(' ') + name.trimmed();
}
} // namespace

ServiceOptions ScreenHarness::defaultOptions()
{
    ServiceOptions options;
    // The timed work stays still: a screen test never cleans anything by itself.
    options.startTimers = false;
    options.notificationCenter = std::make_shared<SilentNotifications>();
    return options;
}

// Motion is reduced before any screen is made. Services come first, so every screen shown later
// finds them in place.
ScreenHarness::ScreenHarness(ServiceOptions options)
{
    Motion::instance()->setReduceMotion(true);
    m_services = std::make_unique<ServiceSet>(std::move(options));
    m_engine = std::make_unique<QQmlEngine>();
    setUpQmlEngine(*m_engine);
}

ScreenHarness::~ScreenHarness()
{
    // The scene first, then the services it watched, newest first.
    m_root = nullptr;
    m_window.reset();
    m_component.reset();
    m_engine.reset();
    m_services.reset();
    // Drops the volume query that setVolume or setUnreadableVolume installed, so it does not
    // outlive this harness.
    platform::volume::setQueryForTesting({});
}

void ScreenHarness::setVolume(qint64 capacity, qint64 free)
{
    // Every path reports the same capacity and free space. refreshVolume makes the scanner read
    // them at once instead of waiting.
    platform::volume::setQueryForTesting([capacity, free](const QString &) {
        return std::optional<platform::VolumeFigures>(platform::VolumeFigures{capacity, free});
    });
    services().scanner->refreshVolume();
}

void ScreenHarness::setUnreadableVolume()
{
    // An empty optional stands for a volume whose figures cannot be read.
    platform::volume::setQueryForTesting([](const QString &) { return std::optional<platform::VolumeFigures>(); });
    services().scanner->refreshVolume();
}

QQuickItem *ScreenHarness::show(const QString &module, const QString &type, QSize size, const QVariantMap &properties)
{
    // For module "Halvery.Overview" and type "OverviewView" this is "import QtQuick\nimport
    // Halvery.Overview\nOverviewView {}\n".
    const QByteArray qml = "import QtQuick\nimport " + module.toUtf8() + "\n" + type.toUtf8() + " {}\n";
    m_component = std::make_unique<QQmlComponent>(m_engine.get());
    m_component->setData(qml, QUrl(QStringLiteral("qrc:/Halvery/harness.qml")));
    // A component that did not load cannot be made (Qt 6.4 crashes trying): say why.
    if (m_component->isError()) {
        qWarning().noquote() << m_component->errorString();
        return nullptr;
    }
    // Initial properties are set before the object completes, so bindings see them from the start.
    QObject *created = m_component->createWithInitialProperties(properties);
    if (!created)
        qWarning().noquote() << m_component->errorString();
    return place(created, size);
}

QQuickItem *ScreenHarness::showQml(const QByteArray &qml, QSize size)
{
    m_component = std::make_unique<QQmlComponent>(m_engine.get());
    m_component->setData(qml, QUrl(QStringLiteral("qrc:/Halvery/harness.qml")));
    QObject *created = m_component->create();
    if (!created)
        qWarning().noquote() << m_component->errorString();
    return place(created, size);
}

// Takes the created object, or null, and returns the root item the tests search. A null or
// non-item object yields null after a fresh window has still been made.
QQuickItem *ScreenHarness::place(QObject *created, QSize size)
{
    // A window of its own (the program's main window) is shown as it is.
    if (auto *window = qobject_cast<QQuickWindow *>(created)) {
        // C++ ownership keeps the engine's garbage collector off the window that m_window now
        // owns.
        QQmlEngine::setObjectOwnership(window, QQmlEngine::CppOwnership);
        m_window.reset(window);
        // Marks a window the program made itself, so focusRingFaults leaves its colour alone.
        m_windowMadeHere = false;
        m_window->resize(size);
        m_window->show();
        if (!QTest::qWaitForWindowExposed(m_window.get()))
            qWarning("the window did not come on screen");
        m_root = m_window->contentItem();
        settle();
        return m_root;
    }
    // Assigning a new window deletes the previous one, along with any root it held.
    m_window = std::make_unique<QQuickWindow>();
    m_windowMadeHere = true;
    m_window->resize(size);
    m_root = qobject_cast<QQuickItem *>(created);
    if (!m_root) {
        // The harness owns what the component made, so an object that is not an item is deleted
        // here.
        delete created;
        return nullptr;
    }
    QQmlEngine::setObjectOwnership(m_root, QQmlEngine::CppOwnership);
    // The QObject parent ties the root's lifetime to the window, and the parent item makes it draw
    // in the window.
    m_root->setParent(m_window.get());
    m_root->setParentItem(m_window->contentItem());
    m_root->setSize(size);
    m_window->show();
    if (!QTest::qWaitForWindowExposed(m_window.get()))
        qWarning("the window did not come on screen");
    settle();
    return m_root;
}

QList<QObject *> ScreenHarness::findAll(const QString &objectName) const
{
    QList<QObject *> found;
    QSet<QObject *> seen;
    // The content item is searched first, then m_root. `seen` makes the second walk add only
    // objects the first one missed.
    if (m_window)
        collect(m_window->contentItem(), objectName, found, seen);
    collect(m_root, objectName, found, seen);
    return found;
}

QObject *ScreenHarness::find(const QString &objectName) const
{
    const auto all = findAll(objectName);
    return all.isEmpty() ? nullptr : all.first();
}

QQuickItem *ScreenHarness::item(const QString &objectName) const { return qobject_cast<QQuickItem *>(find(objectName)); }

QString ScreenHarness::text(const QString &objectName) const
{
    const QObject *o = find(objectName);
    return o ? o->property("text").toString() : QString();
}

bool ScreenHarness::isShown(const QString &objectName) const
{
    const QQuickItem *i = item(objectName);
    // isVisible already accounts for hidden parents. The window check rejects an item that is
    // detached from any scene.
    return i && i->isVisible() && i->window();
}

bool ScreenHarness::isInside(const QQuickItem *item, const QString &objectName)
{
    for (; item; item = item->parentItem()) {
        if (item->objectName() == objectName)
            return true;
        // A popup's item belongs to the popup object, which carries the name.
        if (item->parent() && item->parent()->objectName() == objectName)
            return true;
    }
    return false;
}

// Presses Tab up to `limit` times. It stops when focus lands on nothing or comes back to an item
// already listed. For example, three stops end on the fourth Tab, which returns to the first stop.
QList<QQuickItem *> ScreenHarness::tabChain(int limit)
{
    QList<QQuickItem *> stops;
    for (int i = 0; i < limit && m_window; ++i) {
        QTest::keyClick(m_window.get(), Qt::Key_Tab);
        QQuickItem *focused = m_window->activeFocusItem();
        if (!focused || stops.contains(focused))
            break;
        stops << focused;
    }
    return stops;
}

QStringList ScreenHarness::focusRingFaultsLightAndDark(int limit)
{
    QStringList faults;
    for (const bool dark : {false, true}) {
        // With `dark` false the guard changes nothing, so the light pass uses the palette in
        // force; settle then redraws with the new palette.
        DarkPalette palette(dark);
        settle();
        for (const QString &fault : focusRingFaults(limit))
            faults << (dark ? QStringLiteral("dark: ") : QStringLiteral("light: ")) + fault;
    }
    return faults;
}

QStringList ScreenHarness::focusRingFaults(int limit)
{
    QStringList faults;
    // The page behind a screen shown on its own is the window's, coloured as the
    // program's window is: from the palette.
    const QColor windowColour = m_window ? m_window->color() : QColor();
    // A window made here would otherwise show its default colour behind the screen. Its previous
    // colour is restored at the end.
    if (m_windowMadeHere) {
        m_window->setColor(QGuiApplication::palette().color(QPalette::Window));
        settle();
    }
    QList<QQuickItem *> stops;
    for (int i = 0; i < limit && m_window; ++i) {
        QTest::keyClick(m_window.get(), Qt::Key_Tab);
        settle();
        QQuickItem *focused = m_window->activeFocusItem();
        if (!focused || stops.contains(focused))
            break;
        stops << focused;
        const QString stop = describe(focused);
        QList<QQuickItem *> rings;
        collectRings(m_window->contentItem(), rings);
        // Each stop must show exactly one visible ring; any other count is reported with that
        // count.
        if (rings.size() != 1) {
            faults << QStringLiteral("%1: %2 rings shown").arg(stop).arg(rings.size());
            continue;
        }
        QQuickItem *ring = rings.first();
        QQuickItem *around = ring->parentItem();
        // The ring of the control, of a part of it (its face), or of the row that holds it.
        if (!isWithin(ring, focused) && !isWithin(focused, around)) {
            faults << QStringLiteral("%1: the ring shown is around %2").arg(stop, describe(around));
            continue;
        }
        // On each side: the ring's line against what lies just outside it, and against
        // the face of what it surrounds, drawn without the ring, just inside that one's edge.
        // The pixels an item covers, each edge rounded as it is drawn.
        const auto sceneRect = [](QQuickItem *item) {
            // Edges are rounded and the right and bottom edges step back one, since QRect's are
            // inclusive. For example, x from 10.4 to 30.6 covers pixels 10 to 30.
            const QRectF f = item->mapRectToScene(item->boundingRect());
            return QRect(QPoint(qRound(f.left()), qRound(f.top())), QPoint(qRound(f.right()) - 1, qRound(f.bottom()) - 1));
        };
        const QImage drawn = m_window->grabWindow();
        const QRect r = sceneRect(ring);
        // Hiding the ring for one grab shows the face beneath it. Opacity then goes back to 1,
        // whatever it was before.
        ring->setOpacity(0);
        const QImage bare = m_window->grabWindow();
        ring->setOpacity(1);
        const QRect a = sceneRect(around);
        // A short stretch at the middle of each side, where even a round ring runs
        // straight: its line is the colour there that stands out most from the page (a
        // pixel either way, as an edge that falls between pixels is drawn).
        const int span = 6;
        const QPoint rc = r.center(), ac = a.center();
        // Per side, in order: the ring's line, a 4-pixel band straddling the ring's edge from one
        // pixel outside it; the page, 2 pixels starting 4 outside; and the face, 2 pixels just
        // inside the surrounded item's edge. Each band is 6 pixels long, from centre minus 3 to
        // centre plus 2.
        const QList<std::array<QRect, 3>> sides{
            {QRect(rc.x() - span / 2, r.top() - 1, span, 4), QRect(rc.x() - span / 2, r.top() - 4, span, 2),
             QRect(ac.x() - span / 2, a.top() + 1, span, 2)},
            {QRect(rc.x() - span / 2, r.bottom() - 2, span, 4), QRect(rc.x() - span / 2, r.bottom() + 3, span, 2),
             QRect(ac.x() - span / 2, a.bottom() - 2, span, 2)},
            {QRect(r.left() - 1, rc.y() - span / 2, 4, span), QRect(r.left() - 4, rc.y() - span / 2, 2, span),
             QRect(a.left() + 1, ac.y() - span / 2, 2, span)},
            {QRect(r.right() - 2, rc.y() - span / 2, 4, span), QRect(r.right() + 3, rc.y() - span / 2, 2, span),
             QRect(a.right() - 2, ac.y() - span / 2, 2, span)}};
        for (const auto &[lineArea, pageArea, faceArea] : sides) {
            const QColor page = commonest(drawn, pageArea), face = commonest(bare, faceArea);
            const QColor line = page.isValid() ? mostDistinct(drawn, lineArea, page) : QColor();
            if (!line.isValid() || !page.isValid() || !face.isValid())
                continue; // a side beyond the window's edge
            const double onPage = contrastRatio(line, page), onFace = contrastRatio(line, face);
            // Both contrasts must reach 3 : 1. The first failing side ends the check, so each stop
            // adds at most one contrast fault.
            if (onPage < 3 || onFace < 3) {
                faults << QStringLiteral("%1: line %2 on page %3 (%4 : 1), on face %5 (%6 : 1)")
                              .arg(stop, line.name(), page.name()).arg(onPage, 0, 'f', 1).arg(face.name()).arg(onFace, 0, 'f', 1);
                break;
            }
        }
    }
    if (m_windowMadeHere)
        m_window->setColor(windowColour);
    return faults;
}

// Depth-first over visual children only. `outer` itself is never matched.
QQuickItem *ScreenHarness::itemInside(const QQuickItem *outer, const QString &objectName)
{
    if (!outer)
        return nullptr;
    for (QQuickItem *child : outer->childItems()) {
        if (child->objectName() == objectName)
            return child;
        if (QQuickItem *found = itemInside(child, objectName))
            return found;
    }
    return nullptr;
}

// An unknown name warns and clicks nothing.
void ScreenHarness::click(const QString &objectName)
{
    QQuickItem *i = item(objectName);
    if (!i) {
        qWarning().noquote() << "nothing named" << objectName;
        return;
    }
    click(i);
}

void ScreenHarness::click(QQuickItem *item)
{
    if (!item)
        return;
    // The click lands on the scene point at the item's centre, so whatever item is topmost there
    // receives it.
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QTest::mouseClick(m_window.get(), Qt::LeftButton, Qt::NoModifier, centre.toPoint());
    settle();
}

// The same walk as findAll, from any root, giving the first match in visiting order.
QObject *ScreenHarness::findIn(QObject *root, const QString &objectName)
{
    QList<QObject *> found;
    QSet<QObject *> seen;
    collect(root, objectName, found, seen);
    return found.isEmpty() ? nullptr : found.first();
}

void ScreenHarness::settle()
{
    QCoreApplication::processEvents();
    // Screens that a Loader let go are deleted later; finish that now.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    if (m_window && m_window->isExposed()) {
        // One frame, so Canvas items paint and layouts settle.
        m_window->grabWindow();
    }
    // A second pass handles events that the deletions and the frame queued.
    QCoreApplication::processEvents();
}

bool ScreenHarness::saveScreenshot(const QString &path)
{
    if (!m_window)
        return false;
    // Settles first, so the picture shows the finished state. The folder is made if missing, and
    // the result is false without a window or when saving fails.
    settle();
    QDir().mkpath(QFileInfo(path).absolutePath());
    return m_window->grabWindow().save(path);
}

// Remembers the palette in force and puts it back on destruction, but only when it replaced it.
DarkPalette::DarkPalette(bool dark) : m_found(QGuiApplication::palette()), m_dark(dark)
{
    if (m_dark)
        QGuiApplication::setPalette(Appearance::darkPalette());
}
DarkPalette::~DarkPalette()
{
    if (m_dark)
        QGuiApplication::setPalette(m_found);
}

MotionOn::MotionOn() { Motion::instance()->setReduceMotion(false); }
// Goes back to reduced motion, the harness's setting, whatever it was before the guard.
MotionOn::~MotionOn() { Motion::instance()->setReduceMotion(true); }
