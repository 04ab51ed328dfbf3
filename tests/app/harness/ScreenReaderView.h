#pragma once

#include <QAccessible>
#include <QHash>
#include <QObject>
#include <QtGui/private/qguiapplication_p.h>
#include <qpa/qplatformaccessibility.h>
#include <qpa/qplatformintegration.h>

#include <cstring>

// What a screen reader holds of the controls it has met: each one's states as read
// when it first met it, changed afterwards only by the state-change events the
// program sends, the way an assistive technology keeps them. While it lives it
// receives the program's accessibility events.
//
//     ScreenReaderView reader;
//     QVERIFY(!reader.state(button).disabled); // met while enabled
//     … the button is disabled …
//     QVERIFY(reader.state(button).disabled);  // and told so
class ScreenReaderView
{
public:
    ScreenReaderView()
    {
        s_current = this;
        m_previous = QAccessible::installUpdateHandler(&ScreenReaderView::update);
        // Events are sent only while an assistive technology listens.
        if (QPlatformAccessibility *platform = QGuiApplicationPrivate::platformIntegration()->accessibility()) {
            m_wasActive = platform->isActive();
            platform->setActive(true);
        }
    }
    ~ScreenReaderView()
    {
        if (QPlatformAccessibility *platform = QGuiApplicationPrivate::platformIntegration()->accessibility())
            platform->setActive(m_wasActive);
        QAccessible::installUpdateHandler(m_previous);
        s_current = nullptr;
    }
    ScreenReaderView(const ScreenReaderView &) = delete;
    ScreenReaderView &operator=(const ScreenReaderView &) = delete;

    QAccessible::State state(QObject *object)
    {
        if (!m_known.contains(object)) {
            QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(object);
            m_known.insert(object, iface ? iface->state() : QAccessible::State());
        }
        return m_known.value(object);
    }

private:
    static_assert(sizeof(QAccessible::State) == sizeof(quint64));
    static quint64 bits(const QAccessible::State &state)
    {
        quint64 b = 0;
        std::memcpy(&b, &state, sizeof b);
        return b;
    }

    // A state change tells the new value of each state it names.
    static void update(QAccessibleEvent *event)
    {
        ScreenReaderView *view = s_current;
        if (!view || event->type() != QAccessible::StateChanged || !view->m_known.contains(event->object()))
            return;
        QAccessibleInterface *iface = event->accessibleInterface();
        if (!iface)
            return;
        const quint64 changed = bits(static_cast<QAccessibleStateChangeEvent *>(event)->changedStates());
        const quint64 merged = (bits(view->m_known.value(event->object())) & ~changed) | (bits(iface->state()) & changed);
        QAccessible::State state;
        std::memcpy(&state, &merged, sizeof merged);
        view->m_known.insert(event->object(), state);
    }

    static inline ScreenReaderView *s_current = nullptr;
    QAccessible::UpdateHandler m_previous = nullptr;
    bool m_wasActive = false;
    QHash<QObject *, QAccessible::State> m_known;
};
