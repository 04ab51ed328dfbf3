#include "app/ui/AccessibleItem.h"

#include <QtQuick/private/qaccessiblequickitem_p.h>
#include <QtQuick/private/qquickitem_p.h>

namespace {

bool isStaticText(QAccessible::Role role)
{
    return role == QAccessible::StaticText || role == QAccessible::Heading || role == QAccessible::Paragraph;
}

class AccessibleItem : public QAccessibleQuickItem
{
public:
    explicit AccessibleItem(QQuickItem *item) : QAccessibleQuickItem(item)
    {
        // Qt 6.4 tells nobody when an item is enabled or disabled, so a screen reader
        // that has met the item keeps the state it read then (a button disabled while
        // its work runs would still read as enabled): say that the state changed.
        QObject::connect(item, &QQuickItem::enabledChanged, item, [item] {
            QAccessible::State changed;
            changed.disabled = true;
            changed.focusable = true;
            QAccessibleStateChangeEvent event(item, changed);
            QAccessible::updateAccessibility(&event);
        });
    }

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleQuickItem::state();
        // A text is focusable only where it is a stop of the keyboard's Tab.
        if (isStaticText(role()))
            state.focusable = item()->activeFocusOnTab();
        // Enabled is inherited: whatever lies inside a disabled control or row is
        // disabled too, and nothing disabled takes the focus.
        if (!item()->isEnabled()) {
            state.disabled = true;
            state.focusable = false;
        }
        return state;
    }
};

// Asked before Qt's own factory (the last one installed is asked first), for the
// same items Qt's would take.
QAccessibleInterface *accessibleItemFactory(const QString &classname, QObject *object)
{
    if (classname != QLatin1String("QQuickItem"))
        return nullptr;
    auto *item = qobject_cast<QQuickItem *>(object);
    if (!item || !QQuickItemPrivate::get(item)->isAccessible)
        return nullptr;
    return new AccessibleItem(item);
}

} // namespace

void installAccessibleItems()
{
    QAccessible::installFactory(&accessibleItemFactory);
}
