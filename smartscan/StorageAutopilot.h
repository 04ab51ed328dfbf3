#pragma once

#include "core/CleanupCatalogue.h"
#include "smartscan/LastRunStamp.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <functional>
#include <optional>

class CleanupService;
class MaintenanceService;
class NotificationManager;
class SettingsStore;

// A guardrail that keeps free space on the home folder's volume above the user's
// threshold: every few minutes it reads the free space and, when the autopilot is on,
// space is short and no run happened in the last six hours, it deletes the contents
// of the safe catalogue folders, asks for snapshot space when that was not enough,
// and posts a notification. Main thread only.
class StorageAutopilot : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isRunning READ isRunning NOTIFY isRunningChanged)
    Q_PROPERTY(QDateTime lastRunAt READ lastRunAtOrInvalid NOTIFY lastRunAtChanged)
    Q_PROPERTY(double lastFreedBytes READ lastFreedBytes NOTIFY lastFreedBytesChanged)
    Q_PROPERTY(double currentFreeBytes READ currentFreeBytes NOTIFY currentFreeBytesChanged)
    Q_PROPERTY(QString statusLine READ statusLine NOTIFY statusLineChanged)
public:
    using Clock = std::function<QDateTime()>;

    struct Options
    {
        QString tmutilPath;                                       // empty: the utility's usual path
        Clock now;                                                // empty: the system clock
        std::chrono::milliseconds checkInterval = std::chrono::seconds(300);
        bool monitorOnCreation = true;                            // tests start monitoring themselves
    };

    static constexpr qint64 kRunCooldownSeconds = 21600;
    static constexpr qint64 kMinimumThinRequest = qint64(5) << 30;
    static const QString kLastRunKey;
    static const QString kCleanupLabel;

    StorageAutopilot(SettingsStore &settings, NotificationManager &notifications, QObject *parent = nullptr);
    StorageAutopilot(SettingsStore &settings, NotificationManager &notifications, Options options,
                     QObject *parent = nullptr);

    bool isRunning() const { return m_isRunning; }
    std::optional<QDateTime> lastRunAt() const { return m_lastRunAt; }
    QDateTime lastRunAtOrInvalid() const { return m_lastRunAt.value_or(QDateTime()); }
    qint64 lastFreedBytes() const { return m_lastFreedBytes; }
    qint64 currentFreeBytes() const { return m_currentFreeBytes; }
    QString statusLine() const;

    CleanupService &cleanup() const { return *m_cleanup; }
    MaintenanceService &maintenance() const { return *m_maintenance; }

    // (Re)starts the check timer and one check as soon as the main thread is free.
    void startMonitoring();
    // One guardrail check, which may run the cleanup.
    QCoro::Task<void> checkNow();
    // One run, whatever the free space and the settings; nothing while one runs.
    QCoro::Task<void> runNow();
    // For the menu and the settings screen: a run, not awaited.
    Q_INVOKABLE void startRunNow();

    // The catalogue's safe rows, personas in order, each folder once.
    static QList<CleanupTarget> safeTargets();
    // The guardrail in bytes; a setting too large for 64 bits saturates.
    static qint64 guardrailBytes(qint64 gigabytes);
    // The snapshot space to ask for when free space is short of the guardrail
    // (nothing when it is not short).
    static std::optional<qint64> thinRequest(qint64 guardrail, qint64 freeBytes);

signals:
    void isRunningChanged();
    void lastRunAtChanged();
    void lastFreedBytesChanged();
    void currentFreeBytesChanged();
    void statusLineChanged();

private:
    // Free bytes of the home folder's volume; absent when they cannot be read.
    static std::optional<qint64> readFreeSpace();
    void setRunning(bool running);
    void setCurrentFreeBytes(qint64 bytes);
    // `itemsLeft`: items the cleanup could not delete, told beside what was freed.
    void postOutcome(qint64 cleaned, bool thinned, std::optional<qint64> freeAfter, int itemsLeft);

    SettingsStore &m_settings;
    NotificationManager &m_notifications;
    CleanupService *m_cleanup;
    MaintenanceService *m_maintenance;
    Clock m_now;
    QTimer m_timer;
    LastRunStamp m_stamp{kLastRunKey};

    bool m_isRunning = false;
    std::optional<QDateTime> m_lastRunAt;
    qint64 m_lastFreedBytes = 0;
    qint64 m_currentFreeBytes = 0;
};
