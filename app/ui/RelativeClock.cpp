#include "app/ui/RelativeClock.h"

#include <QJSEngine>
#include <QQuickItem>
#include <QQuickWindow>

RelativeClock::RelativeClock()
{
    m_timer.setInterval(kInterval);
    // Relative times move in seconds at the finest: a coarse timer may wake later
    // and with other work.
    m_timer.setTimerType(Qt::VeryCoarseTimer);
    connect(&m_timer, &QTimer::timeout, this, &RelativeClock::tick);
}

RelativeClock *RelativeClock::instance()
{
    static RelativeClock *clock = new RelativeClock; // lives for the process; shared by every engine
    return clock;
}

RelativeClock *RelativeClock::create(QQmlEngine *, QJSEngine *)
{
    QJSEngine::setObjectOwnership(instance(), QJSEngine::CppOwnership);
    return instance();
}

QDateTime RelativeClock::now() const { return m_source ? m_source() : QDateTime::currentDateTime(); }

void RelativeClock::watch(QQuickItem *item)
{
    if (!item)
        return;
    for (const auto &watched : std::as_const(m_watched))
        if (watched == item)
            return;
    m_watched << item;
    connect(item, &QQuickItem::visibleChanged, this, &RelativeClock::reconsider);
    connect(item, &QObject::destroyed, this, &RelativeClock::reconsider, Qt::QueuedConnection);
    // The window it sits in, and that window's own showing and hiding.
    const auto followWindow = [this, guard = QPointer<QQuickItem>(item)](QQuickWindow *window) {
        if (window && guard)
            connect(window, &QWindow::visibilityChanged, guard.get(), [this] { reconsider(); });
        reconsider();
    };
    connect(item, &QQuickItem::windowChanged, this, followWindow);
    followWindow(item->window());
}

bool RelativeClock::isShown(const QQuickItem *item)
{
    if (!item || !item->isVisible())
        return false;
    const QQuickWindow *window = item->window();
    return window && window->isVisible() && window->visibility() != QWindow::Minimized
           && window->visibility() != QWindow::Hidden;
}

void RelativeClock::reconsider()
{
    m_watched.removeIf([](const QPointer<QQuickItem> &item) { return item.isNull(); });
    const bool wanted = std::any_of(m_watched.cbegin(), m_watched.cend(),
                                    [](const QPointer<QQuickItem> &item) { return isShown(item.get()); });
    if (wanted == ticking())
        return;
    if (wanted) {
        m_timer.start();
        // What was said while nobody looked is told afresh at once.
        emit nowChanged();
    } else {
        m_timer.stop();
    }
    emit tickingChanged();
}

void RelativeClock::setSourceForTesting(Source source)
{
    m_source = std::move(source);
    emit nowChanged();
}

void RelativeClock::tick() { emit nowChanged(); }
