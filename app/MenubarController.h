#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <QDBusConnection>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class DiskScanner;
class MaintenanceService;
class QAction;
class QMenu;
class SettingsStore;
class StorageAutopilot;
namespace platform {
class TrayWatch;
}

// What the status item shows: the system tray's icon, or a test's recorder.
class StatusItem
{
public:
    virtual ~StatusItem() = default;
    // The item's picture: a symbol name, and what it says to screen readers.
    virtual void setSymbol(const QString &symbol, const QString &accessibleDescription) = 0;
    // The short text after the picture (a tray that shows no text gets it as the tooltip).
    virtual void setTitle(const QString &title) = 0;
};

// The optional status item in the desktop's tray: the free space of the disk as a
// symbol and a short title, a warning symbol while the autopilot's guardrail is
// breached, and a menu of figures and actions brought up to date each time it is
// about to open. The menu keeps its actions for as long as the item lives and
// changes their texts and visibility in place, so a tray that fetched the menu
// earlier still reaches the right action. The item exists while the "show menu-bar
// icon" setting is on and the desktop has a tray (made as soon as a tray appears,
// when there was none at first); while it exists, closing the window keeps the
// program running, so the autopilot and the schedule go on. Main thread only.
class MenubarController : public QObject
{
    Q_OBJECT
public:
    // Makes the item that shows `menu` (which it does not own); null: no item can be shown.
    using ItemMaker = std::function<std::unique_ptr<StatusItem>(QMenu &menu)>;

    struct Options
    {
        ItemMaker makeItem;                                        // empty: the system tray's, where there is one
        std::function<qint64(const QString &path)> purgeableBytes; // empty: the maintenance service's measure
        std::function<void()> openApp;                             // shows and raises the main window
        std::function<void()> quit;                                // empty: ends the event loop
        std::chrono::milliseconds refreshInterval = std::chrono::seconds(60);
        std::optional<QDBusConnection> trayBus;                    // where tray hosts register; none: the session bus
    };

    static constexpr qint64 kPurgeableShown = qint64(1) << 30; // both purgeable items from 1 GiB
    static constexpr qint64 kSnapshotRelease = qint64(50) << 30;
    static constexpr const char *kDiskSymbol = "internaldrive";
    static constexpr const char *kWarningSymbol = "externaldrive.fill.trianglebadge.exclamationmark";

    MenubarController(DiskScanner &scanner, SettingsStore &settings, StorageAutopilot &autopilot,
                      MaintenanceService &maintenance, Options options, QObject *parent = nullptr);
    ~MenubarController() override;

    // Shows or hides the item as the setting stands, follows every later change of
    // it, and starts the refresh timer.
    void start();

    bool hasItem() const { return bool(m_item); }
    // Whether the item is asked for (it may be waiting for a tray).
    bool wantsItem() const { return m_wanted; }
    StatusItem *statusItem() const { return m_item.get(); }
    // The item's menu; null while there is no item.
    QMenu *menu() const { return m_menu.get(); }

    // The setting changed: shows or hides the item once the main thread is free.
    void showMenubarIconChanged(bool visible);
    // The refresh timer: the title and the menu's lines (some trays never announce
    // that they are about to show the menu).
    void refreshTimerFired();
    // Shows or hides the item; shown without a tray, it is made once one appears.
    void setVisible(bool visible);
    // Reads the volume figures again and redraws the symbol and title; nothing
    // while there is no item.
    void refreshTitle();
    // The menu is about to open: fresh title, then fresh menu.
    void menuNeedsUpdate();
    // Brings the menu's lines and actions up to date, in place.
    void rebuildMenu();

    // The menu's actions.
    void openApp();
    QCoro::Task<void> runAutopilot();
    QCoro::Task<void> reclaimPurgeable();
    void quit();

    // The symbol the item shows for these figures.
    static QString symbolFor(bool autopilotEnabled, qint64 guardrailGB, qint64 freeBytes);

signals:
    void hasItemChanged(bool hasItem);

protected:
    // The menu's key equivalents work while it is open.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The menu's lines and actions, made with it and kept for its life.
    struct Lines
    {
        QAction *free = nullptr;
        QAction *autopilot = nullptr;
        QAction *purgeable = nullptr;
        QAction *openApp = nullptr;
        QAction *runAutopilot = nullptr;
        QAction *reclaimPurgeable = nullptr;
        QAction *quit = nullptr;
    };

    // Makes the menu with every line and action it can show.
    std::unique_ptr<QMenu> makeMenu(Lines &lines);
    QAction *addInfo(QMenu &menu);
    QAction *addAction(QMenu &menu, const QString &name, const QString &text, const QString &symbol,
                       std::function<void()> action, int key = 0);
    // Starts looking for the desktop's tray, the first time the item is asked for.
    void watchForTray();
    // Makes the item if a tray is there now; true when the item exists.
    bool tryMakeItem();

    DiskScanner &m_scanner;
    SettingsStore &m_settings;
    StorageAutopilot &m_autopilot;
    MaintenanceService &m_maintenance;
    Options m_options;
    QTimer m_refreshTimer;
    std::unique_ptr<platform::TrayWatch> m_trayWatch;
    // The menu outlives the item that shows it.
    std::unique_ptr<QMenu> m_menu;
    std::unique_ptr<StatusItem> m_item;
    Lines m_lines;
    bool m_wanted = false;
    bool m_started = false;
};
