#include "ScreenHarness.h"

#include "SilentNotifications.h"
#include "app/QmlModules.h"
#include "app/ui/Motion.h"
#include "platform/VolumeStats.h"

#include <QDir>
#include <QQmlComponent>
#include <QtTest>

namespace {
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
} // namespace

ServiceOptions ScreenHarness::defaultOptions()
{
    ServiceOptions options;
    // The timed work stays still: a screen test never cleans anything by itself.
    options.startTimers = false;
    options.notificationCenter = std::make_shared<SilentNotifications>();
    return options;
}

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
    platform::volume::setQueryForTesting({});
}

void ScreenHarness::setVolume(qint64 capacity, qint64 free)
{
    platform::volume::setQueryForTesting([capacity, free](const QString &) {
        return std::optional<platform::VolumeFigures>(platform::VolumeFigures{capacity, free});
    });
    services().scanner->refreshVolume();
}

void ScreenHarness::setUnreadableVolume()
{
    platform::volume::setQueryForTesting([](const QString &) { return std::optional<platform::VolumeFigures>(); });
    services().scanner->refreshVolume();
}

QQuickItem *ScreenHarness::show(const QString &module, const QString &type, QSize size, const QVariantMap &properties)
{
    const QByteArray qml = "import QtQuick\nimport " + module.toUtf8() + "\n" + type.toUtf8() + " {}\n";
    m_component = std::make_unique<QQmlComponent>(m_engine.get());
    m_component->setData(qml, QUrl(QStringLiteral("qrc:/Halvery/harness.qml")));
    // A component that did not load cannot be made (Qt 6.4 crashes trying): say why.
    if (m_component->isError()) {
        qWarning().noquote() << m_component->errorString();
        return nullptr;
    }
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

QQuickItem *ScreenHarness::place(QObject *created, QSize size)
{
    // A window of its own (the program's main window) is shown as it is.
    if (auto *window = qobject_cast<QQuickWindow *>(created)) {
        QQmlEngine::setObjectOwnership(window, QQmlEngine::CppOwnership);
        m_window.reset(window);
        m_window->resize(size);
        m_window->show();
        if (!QTest::qWaitForWindowExposed(m_window.get()))
            qWarning("the window did not come on screen");
        m_root = m_window->contentItem();
        settle();
        return m_root;
    }
    m_window = std::make_unique<QQuickWindow>();
    m_window->resize(size);
    m_root = qobject_cast<QQuickItem *>(created);
    if (!m_root) {
        delete created;
        return nullptr;
    }
    QQmlEngine::setObjectOwnership(m_root, QQmlEngine::CppOwnership);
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
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QTest::mouseClick(m_window.get(), Qt::LeftButton, Qt::NoModifier, centre.toPoint());
    settle();
}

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
    QCoreApplication::processEvents();
}

bool ScreenHarness::saveScreenshot(const QString &path)
{
    if (!m_window)
        return false;
    settle();
    QDir().mkpath(QFileInfo(path).absolutePath());
    return m_window->grabWindow().save(path);
}

MotionOn::MotionOn() { Motion::instance()->setReduceMotion(false); }
MotionOn::~MotionOn() { Motion::instance()->setReduceMotion(true); }
