/*
 * Shows the application's status in the desktop tray through one QSystemTrayIcon. The constructor
 * ties the given menu to both the context click and a plain click, sets the disk symbol and shows
 * the icon. setSymbol later swaps the picture between the plain application icon and a copy badged
 * per size, and setTitle turns the status title into the tooltip. The current symbol is kept as a
 * property on the tray icon, so setting the same symbol again costs nothing.
 */
#include "app/TrayStatusItem.h"

#include "core/Palette.h"

#include <QCursor>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace {

QIcon applicationIcon() { return QIcon(QStringLiteral(":/icons/app.halvery.Halvery.svg")); }

// The application's icon with a rose disc and a white exclamation mark in its lower
// right corner, ringed in white so that it stands apart from the tile.
QIcon warningIcon()
{
    const QIcon base = applicationIcon();
    QIcon icon;
    for (const int side : {16, 22, 24, 32, 48, 64}) {
        QPixmap pixmap = base.pixmap(QSize(side, side));
        // A size the icon cannot supply exactly is replaced by a transparent square, so the badge
        // geometry below always fits `side`.
        if (pixmap.size() != QSize(side, side)) {
            QPixmap sized(side, side);
            sized.fill(Qt::transparent);
            pixmap = sized;
        }
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        // The badge fills the lower right 60 %: at side 32 the diameter is 19.2, the badge starts
        // at 12.8, and the ring is 2 pixels wide.
        const qreal diameter = side * 0.6;
        const QRectF badge(side - diameter, side - diameter, diameter, diameter);
        const qreal ring = std::max<qreal>(1, side / 16.0);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::white);
        painter.drawEllipse(badge);
        painter.setBrush(Palette::rose());
        painter.drawEllipse(badge.adjusted(ring, ring, -ring, -ring));
        // The exclamation mark: a bar over a dot, in white.
        painter.setBrush(Qt::white);
        // The bar is at least 1.5 pixels wide, so the mark still shows at side 16, where 0.16 of
        // the diameter would be only about 1.5.
        const qreal stroke = std::max<qreal>(1.5, diameter * 0.16);
        const QPointF centre = badge.center();
        painter.drawRoundedRect(QRectF(centre.x() - stroke / 2, badge.top() + diameter * 0.2, stroke, diameter * 0.38),
                                stroke / 2, stroke / 2);
        painter.drawEllipse(QPointF(centre.x(), badge.top() + diameter * 0.74), stroke * 0.6, stroke * 0.6);
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

} // namespace

TrayStatusItem::TrayStatusItem(QMenu &menu)
{
    m_icon.setContextMenu(&menu);
    QObject::connect(&m_icon, &QSystemTrayIcon::activated, &menu, [menu = &menu](QSystemTrayIcon::ActivationReason why) {
        // A plain click pops the menu up at the pointer unless it is already open; the context
        // click is served by the tray through setContextMenu.
        if (why == QSystemTrayIcon::Trigger && !menu->isVisible())
            menu->popup(QCursor::pos());
    });
    setSymbol(QString::fromLatin1(MenubarController::kDiskSymbol), QString());
    m_icon.setToolTip(QStringLiteral("Halvery"));
    m_icon.show();
}

void TrayStatusItem::setSymbol(const QString &symbol, const QString &)
{
    // Only a change of picture is handed to the tray.
    if (symbol == m_icon.property("symbol").toString())
        return;
    m_icon.setProperty("symbol", symbol);
    m_icon.setIcon(iconFor(symbol));
}

void TrayStatusItem::setTitle(const QString &title) { m_icon.setToolTip(toolTipFor(title)); }

QIcon TrayStatusItem::iconFor(const QString &symbol)
{
    return symbol == QLatin1String(MenubarController::kWarningSymbol) ? warningIcon() : applicationIcon();
}

QString TrayStatusItem::toolTipFor(const QString &title)
{
    // The title is trimmed, so the leading space of a title such as " 51.25 GB" does not reach the
    // tooltip.
    return QObject::tr("Halvery — %1 free").arg(title.trimmed());
}
