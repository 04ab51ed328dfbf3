#pragma once

#include "core/SettingsStore.h"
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
class NotificationManager;

// Runs the chosen persona's profile cleanup on the schedule picked in the settings:
// checks every ten minutes and once at start-up, and when the interval has passed
// since the last run, empties every folder of the persona (into the Trash, or by
// deletion as the delete-immediately setting says) and posts a notification when
// something was freed. Main thread only.
class AutoCleanupScheduler : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QDateTime lastRunAt READ lastRunAtOrInvalid NOTIFY lastRunAtChanged)
    Q_PROPERTY(double lastFreedBytes READ lastFreedBytes NOTIFY lastFreedBytesChanged)
    Q_PROPERTY(bool isRunning READ isRunning NOTIFY isRunningChanged)
public:
    using Clock = std::function<QDateTime()>;

    struct Options
    {
        Clock now;                                                // empty: the system clock
        std::chrono::milliseconds checkInterval = std::chrono::seconds(600);
        bool startOnCreation = true;                              // tests start it themselves
    };

    static const QString kLastRunKey;

    AutoCleanupScheduler(SettingsStore &settings, NotificationManager &notifications, QObject *parent = nullptr);
    AutoCleanupScheduler(SettingsStore &settings, NotificationManager &notifications, Options options,
                         QObject *parent = nullptr);

    std::optional<QDateTime> lastRunAt() const { return m_lastRunAt; }
    QDateTime lastRunAtOrInvalid() const { return m_lastRunAt.value_or(QDateTime()); }
    qint64 lastFreedBytes() const { return m_lastFreedBytes; }
    bool isRunning() const { return m_isRunning; }

    CleanupService &cleanup() const { return *m_cleanup; }

    // (Re)starts the check timer and one check as soon as the main thread is free.
    void start();
    // The due check, which runs the cleanup when it is due.
    QCoro::Task<void> checkAndRun();
    // One scheduled cleanup; nothing while one runs.
    QCoro::Task<void> runScheduledCleanup();

    // Seconds between two runs of each frequency (a month is 30 days).
    static qint64 intervalSeconds(AutoFrequency frequency);

signals:
    void lastRunAtChanged();
    void lastFreedBytesChanged();
    void isRunningChanged();

private:
    void setRunning(bool running);

    SettingsStore &m_settings;
    NotificationManager &m_notifications;
    CleanupService *m_cleanup;
    Clock m_now;
    QTimer m_timer;
    LastRunStamp m_stamp{kLastRunKey};

    std::optional<QDateTime> m_lastRunAt;
    qint64 m_lastFreedBytes = 0;
    bool m_isRunning = false;
};
