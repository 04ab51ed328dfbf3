#pragma once

#include "app/MenubarController.h"

#include <QIcon>
#include <QSystemTrayIcon>

class QMenu;

// The status item as an icon in the desktop's tray. The tray shows a picture only:
// the application's own icon, with a warning badge while the guardrail is breached,
// so it reads on light and dark panels alike; the title becomes the tooltip. A click
// opens the menu as the context click does.
class TrayStatusItem final : public StatusItem
{
public:
    explicit TrayStatusItem(QMenu &menu);

    void setSymbol(const QString &symbol, const QString &accessibleDescription) override;
    void setTitle(const QString &title) override;

    const QSystemTrayIcon &trayIcon() const { return m_icon; }

    // The picture for the item's symbol: the application's icon, badged for the
    // warning symbol.
    static QIcon iconFor(const QString &symbol);
    // "Halvery — 51.25 GB free" for the title " 51.25 GB".
    static QString toolTipFor(const QString &title);

private:
    QSystemTrayIcon m_icon;
};
