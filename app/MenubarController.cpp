#include "app/MenubarController.h"

#include "app/ui/SymbolTable.h"
#include "core/ByteFormatter.h"
#include "core/DiskScanner.h"
#include "core/MaintenanceService.h"
#include "core/SettingsStore.h"
#include "platform/Paths.h"
#include "smartscan/StorageAutopilot.h"

#include <QAction>
#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QMenu>
#include <QPalette>
#include <QSystemTrayIcon>

namespace {

QColor symbolColor() { return QGuiApplication::palette().color(QPalette::WindowText); }

// The item in the desktop's tray. The tray shows a picture only, so the title
// becomes its tooltip; a click opens the menu as the context click does.
class TrayStatusItem final : public StatusItem
{
public:
    explicit TrayStatusItem(QMenu &menu)
    {
        m_icon.setContextMenu(&menu);
        QObject::connect(&m_icon, &QSystemTrayIcon::activated, &menu, [menu = &menu](QSystemTrayIcon::ActivationReason why) {
            if (why == QSystemTrayIcon::Trigger && !menu->isVisible())
                menu->popup(QCursor::pos());
        });
        m_icon.setIcon(SymbolTable::icon(QString::fromLatin1(MenubarController::kDiskSymbol), symbolColor()));
        m_icon.show();
    }

    void setSymbol(const QString &symbol, const QString &) override
    {
        m_icon.setIcon(SymbolTable::icon(symbol, symbolColor()));
    }
    void setTitle(const QString &title) override { m_icon.setToolTip(title.trimmed()); }

private:
    QSystemTrayIcon m_icon;
};

std::unique_ptr<StatusItem> makeTrayItem(QMenu &menu)
{
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        return nullptr;
    return std::make_unique<TrayStatusItem>(menu);
}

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
    if (!m_options.makeItem)
        m_options.makeItem = &makeTrayItem;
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
    if (m_menu && !m_menu->isVisible())
        rebuildMenu();
}

void MenubarController::setVisible(bool visible)
{
    if (visible == hasItem())
        return;
    if (visible) {
        auto menu = std::make_unique<QMenu>();
        menu->setObjectName(QStringLiteral("statusMenu"));
        auto item = m_options.makeItem(*menu);
        if (!item)
            return; // no tray on this desktop: everything else goes on without it
        connect(menu.get(), &QMenu::aboutToShow, this, &MenubarController::menuNeedsUpdate);
        m_menu = std::move(menu);
        m_item = std::move(item);
        refreshTitle();
        rebuildMenu();
    } else {
        m_item.reset();
        m_menu.reset();
    }
    // Closing the window hides it while the item can bring it back; without the
    // item, closing the window ends the program.
    QGuiApplication::setQuitOnLastWindowClosed(!hasItem());
    emit hasItemChanged(hasItem());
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

void MenubarController::addInfo(const QString &text)
{
    QAction *info = m_menu->addAction(text);
    info->setEnabled(false);
}

void MenubarController::addAction(const QString &name, const QString &text, const QString &symbol,
                                  std::function<void()> action, int key)
{
    QAction *a = m_menu->addAction(SymbolTable::icon(symbol, symbolColor()), text);
    a->setObjectName(name);
    a->setProperty("symbol", symbol);
    if (key) {
        a->setShortcut(QKeySequence(Qt::CTRL | Qt::Key(key)));
        // Shown in the menu only; the window has its own keys.
        a->setShortcutContext(Qt::WidgetShortcut);
    }
    connect(a, &QAction::triggered, this, std::move(action));
}

void MenubarController::rebuildMenu()
{
    if (!m_menu)
        return;
    m_menu->clear();
    const bool autopilot = m_settings.autopilotEnabled();
    const qint64 purgeable = m_options.purgeableBytes(platform::homePath());
    const bool showPurgeable = purgeable >= kPurgeableShown;

    addInfo(formatBytes(m_scanner.totalFree()) + tr(" free of ") + formatBytes(m_scanner.totalCapacity()));
    if (autopilot)
        addInfo(tr("Autopilot: ") + m_autopilot.statusLine());
    if (showPurgeable)
        addInfo(formatBytes(purgeable) + tr(" purgeable"));
    m_menu->addSeparator();
    addAction(QStringLiteral("openApp"), tr("Open Halvery"), QStringLiteral("macwindow"), [this] { openApp(); },
              Qt::Key_O);
    if (autopilot)
        addAction(QStringLiteral("runAutopilot"), tr("Run Autopilot Now"), QStringLiteral("autostartstop"),
                  [this] { runAutopilot(); });
    if (showPurgeable)
        addAction(QStringLiteral("reclaimPurgeable"), tr("Reclaim Purgeable Space"), QStringLiteral("sparkles"),
                  [this] { reclaimPurgeable(); });
    m_menu->addSeparator();
    addAction(QStringLiteral("quit"), tr("Quit Halvery"), QStringLiteral("power"), [this] { quit(); }, Qt::Key_Q);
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
