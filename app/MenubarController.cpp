#include "app/MenubarController.h"

#include "app/TrayStatusItem.h"
#include "app/ui/SymbolTable.h"
#include "core/ByteFormatter.h"
#include "core/DiskScanner.h"
#include "core/MaintenanceService.h"
#include "core/SettingsStore.h"
#include "platform/Paths.h"
#include "platform/TrayWatch.h"
#include "smartscan/StorageAutopilot.h"

#include <QAction>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QPalette>
#include <QSystemTrayIcon>

namespace {

QColor symbolColor() { return QGuiApplication::palette().color(QPalette::WindowText); }

} // namespace

MenubarController::MenubarController(DiskScanner &scanner, SettingsStore &settings, StorageAutopilot &autopilot,
                                     MaintenanceService &maintenance, Options options, QObject *parent)
    : QObject(parent)
    , m_scanner(scanner)
    , m_settings(settings)
    , m_autopilot(autopilot)
    , m_maintenance(maintenance)
    , m_options(std::move(options))
{
    if (!m_options.purgeableBytes)
        m_options.purgeableBytes = [](const QString &path) { return MaintenanceService::purgeableBytes(path); };
    if (!m_options.quit)
        m_options.quit = [] { QCoreApplication::quit(); };
    m_refreshTimer.setInterval(m_options.refreshInterval);
}

MenubarController::~MenubarController()
{
    // The item first: it shows the menu.
    m_item.reset();
    m_menu.reset();
}

void MenubarController::start()
{
    if (m_started)
        return;
    m_started = true;
    // Settled at once, so the item is there as soon as the program has started.
    setVisible(m_settings.showMenubarIcon());
    connect(&m_settings, &SettingsStore::showMenubarIconChanged, this,
            [this] { showMenubarIconChanged(m_settings.showMenubarIcon()); });
    connect(&m_refreshTimer, &QTimer::timeout, this, &MenubarController::refreshTimerFired);
    m_refreshTimer.start();
}

void MenubarController::showMenubarIconChanged(bool visible)
{
    QMetaObject::invokeMethod(this, [this, visible] { setVisible(visible); }, Qt::QueuedConnection);
}

void MenubarController::refreshTimerFired()
{
    if (!m_item)
        return;
    refreshTitle();
    rebuildMenu();
}

void MenubarController::watchForTray()
{
    // Made only once the item is first asked for: with the setting off the program
    // does not look for a tray at all.
    if (m_trayWatch)
        return;
    m_trayWatch = std::make_unique<platform::TrayWatch>(m_options.trayBus ? *m_options.trayBus
                                                                          : QDBusConnection::sessionBus());
    connect(m_trayWatch.get(), &platform::TrayWatch::trayMayHaveAppeared, this, [this] {
        if (m_wanted && !m_item && tryMakeItem())
            emit hasItemChanged(true);
    });
}

void MenubarController::setVisible(bool visible)
{
    m_wanted = visible;
    if (visible)
        watchForTray();
    // Asked for while the desktop has no tray: made as soon as one appears.
    if (m_trayWatch)
        m_trayWatch->setWatching(visible && !m_item);
    if (visible == hasItem())
        return;
    if (visible) {
        if (!tryMakeItem())
            return; // no tray yet: everything else goes on without it
    } else {
        m_item.reset();
        m_menu.reset();
        m_lines = {};
        // Closing the window ends the program again.
        QGuiApplication::setQuitOnLastWindowClosed(true);
    }
    emit hasItemChanged(hasItem());
}

bool MenubarController::tryMakeItem()
{
    // No menu is made without a tray to show it: on X11 this is asked every few
    // seconds until one appears.
    const bool systemTray = !m_options.makeItem;
    if (systemTray && !(m_trayWatch->mayHaveTray() && QSystemTrayIcon::isSystemTrayAvailable()))
        return false;
    Lines lines;
    std::unique_ptr<QMenu> menu = makeMenu(lines);
    std::unique_ptr<StatusItem> item =
        systemTray ? std::make_unique<TrayStatusItem>(*menu) : m_options.makeItem(*menu);
    if (!item)
        return false;
    connect(menu.get(), &QMenu::aboutToShow, this, &MenubarController::menuNeedsUpdate);
    m_menu = std::move(menu);
    m_lines = lines;
    m_item = std::move(item);
    m_trayWatch->setWatching(false);
    // Closing the window hides it while the item can bring it back.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    refreshTitle();
    rebuildMenu();
    return true;
}

QString MenubarController::symbolFor(bool autopilotEnabled, qint64 guardrailGB, qint64 freeBytes)
{
    if (autopilotEnabled && freeBytes < StorageAutopilot::guardrailBytes(guardrailGB))
        return QString::fromLatin1(kWarningSymbol);
    return QString::fromLatin1(kDiskSymbol);
}

void MenubarController::refreshTitle()
{
    if (!m_item)
        return;
    m_scanner.refreshVolume();
    m_item->setSymbol(symbolFor(m_settings.autopilotEnabled(), m_settings.autopilotMinFreeGB(), m_scanner.totalFree()),
                      tr("Halvery disk status"));
    m_item->setTitle(QStringLiteral(" ") + formatBytes(m_scanner.totalFree()));
}

void MenubarController::menuNeedsUpdate()
{
    refreshTitle();
    rebuildMenu();
}

QAction *MenubarController::addInfo(QMenu &menu)
{
    QAction *info = menu.addAction(QString());
    info->setEnabled(false); // grey text, no action
    return info;
}

QAction *MenubarController::addAction(QMenu &menu, const QString &name, const QString &text, const QString &symbol,
                                      std::function<void()> action, int key)
{
    QAction *a = menu.addAction(text);
    a->setObjectName(name);
    a->setProperty("symbol", symbol);
    if (key) {
        a->setShortcut(QKeySequence(Qt::CTRL | Qt::Key(key)));
        // Shown in the menu, and taken by it while it is open (eventFilter); the
        // window has its own keys.
        a->setShortcutContext(Qt::WidgetShortcut);
    }
    connect(a, &QAction::triggered, this, std::move(action));
    return a;
}

std::unique_ptr<QMenu> MenubarController::makeMenu(Lines &lines)
{
    auto menu = std::make_unique<QMenu>();
    menu->setObjectName(QStringLiteral("statusMenu"));
    menu->installEventFilter(this);
    lines.free = addInfo(*menu);
    lines.autopilot = addInfo(*menu);
    lines.purgeable = addInfo(*menu);
    menu->addSeparator();
    // "&": the letter also works alone while the menu is open.
    lines.openApp = addAction(*menu, QStringLiteral("openApp"), tr("&Open Halvery"), QStringLiteral("macwindow"),
                              [this] { openApp(); }, Qt::Key_O);
    lines.runAutopilot = addAction(*menu, QStringLiteral("runAutopilot"), tr("Run Autopilot Now"),
                                   QStringLiteral("autostartstop"), [this] { runAutopilot(); });
    lines.reclaimPurgeable = addAction(*menu, QStringLiteral("reclaimPurgeable"), tr("Reclaim Purgeable Space"),
                                       QStringLiteral("sparkles"), [this] { reclaimPurgeable(); });
    menu->addSeparator();
    lines.quit = addAction(*menu, QStringLiteral("quit"), tr("&Quit Halvery"), QStringLiteral("power"),
                           [this] { quit(); }, Qt::Key_Q);
    return menu;
}

void MenubarController::rebuildMenu()
{
    if (!m_menu)
        return;
    const bool autopilot = m_settings.autopilotEnabled();
    const qint64 purgeable = m_options.purgeableBytes(platform::homePath());
    const bool showPurgeable = purgeable >= kPurgeableShown;

    // Texts, visibility and icons change in place; an unchanged value is not set
    // again, so a tray is told only of what changed.
    m_lines.free->setText(formatBytes(m_scanner.totalFree()) + tr(" free of ") + formatBytes(m_scanner.totalCapacity()));
    m_lines.autopilot->setVisible(autopilot);
    if (autopilot)
        m_lines.autopilot->setText(tr("Autopilot: ") + m_autopilot.statusLine());
    m_lines.purgeable->setVisible(showPurgeable);
    if (showPurgeable)
        m_lines.purgeable->setText(formatBytes(purgeable) + tr(" purgeable"));
    m_lines.runAutopilot->setVisible(autopilot);
    m_lines.reclaimPurgeable->setVisible(showPurgeable);

    // The actions' symbols are drawn in the text colour of the moment (light or dark).
    const QColor color = symbolColor();
    if (m_menu->property("symbolColor").value<QColor>() != color) {
        m_menu->setProperty("symbolColor", color);
        for (QAction *a : {m_lines.openApp, m_lines.runAutopilot, m_lines.reclaimPurgeable, m_lines.quit})
            a->setIcon(SymbolTable::icon(a->property("symbol").toString(), color));
    }
}

bool MenubarController::eventFilter(QObject *watched, QEvent *event)
{
    // Inside an open menu the application's shortcuts do not reach the menu's
    // actions: the menu takes their keys itself.
    if (m_menu && watched == m_menu.get() && event->type() == QEvent::KeyPress) {
        const QKeySequence pressed(static_cast<QKeyEvent *>(event)->keyCombination());
        for (QAction *a : m_menu->actions()) {
            if (a->isVisible() && a->isEnabled() && !a->shortcut().isEmpty() && a->shortcut() == pressed) {
                m_menu->hide();
                a->trigger();
                return true;
            }
        }
    }
    return QObject::eventFilter(watched, event);
}

void MenubarController::openApp()
{
    if (m_options.openApp)
        m_options.openApp();
}

QCoro::Task<void> MenubarController::runAutopilot()
{
    QPointer<MenubarController> self(this);
    if (!m_autopilot.isRunning()) {
        auto running = m_autopilot.runNow();
        co_await running;
        if (!self)
            co_return;
    }
    refreshTitle();
}

QCoro::Task<void> MenubarController::reclaimPurgeable()
{
    QPointer<MenubarController> self(this);
    // One release at a time: the easy screen may be releasing already.
    if (!m_maintenance.isReclaiming()) {
        auto releasing = m_maintenance.reclaimPurgeable(kSnapshotRelease);
        co_await releasing;
        if (!self)
            co_return;
    }
    refreshTitle();
}

void MenubarController::quit() { m_options.quit(); }
