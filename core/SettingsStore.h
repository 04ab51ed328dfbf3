#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include <optional>

// How often the scheduled cleanup runs. The raw value is the case name.
enum class AutoFrequency { daily, weekly, biweekly, monthly };

QString toString(AutoFrequency frequency);
// The case named exactly (case-sensitive) by `raw`, else none.
std::optional<AutoFrequency> autoFrequencyFromRawValue(const QString &raw);
// The same, with any text that names no case read as `weekly`.
AutoFrequency autoFrequencyFromString(const QString &raw);
QList<AutoFrequency> allAutoFrequencies();

// The user's fifteen settings. Each is read from the user defaults when the store is
// created and written back under "HalverySettings." + its name the moment it is
// assigned (also when the value did not change); there is no save step. A stored
// value of the wrong type reads as the default. Main thread only.
class SettingsStore : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool notificationsEnabled READ notificationsEnabled WRITE setNotificationsEnabled NOTIFY notificationsEnabledChanged)
    Q_PROPERTY(double lowDiskThresholdPercent READ lowDiskThresholdPercent WRITE setLowDiskThresholdPercent NOTIFY lowDiskThresholdPercentChanged)
    Q_PROPERTY(bool notifyOnScanComplete READ notifyOnScanComplete WRITE setNotifyOnScanComplete NOTIFY notifyOnScanCompleteChanged)
    Q_PROPERTY(QString defaultExternalDriveName READ defaultExternalDriveName WRITE setDefaultExternalDriveName NOTIFY defaultExternalDriveNameChanged)
    Q_PROPERTY(double externalDriveMinFreeGB READ externalDriveMinFreeGB WRITE setExternalDriveMinFreeGB NOTIFY externalDriveMinFreeGBChanged)
    Q_PROPERTY(bool warnOnSlowExternalDrive READ warnOnSlowExternalDrive WRITE setWarnOnSlowExternalDrive NOTIFY warnOnSlowExternalDriveChanged)
    Q_PROPERTY(bool deleteImmediately READ deleteImmediately WRITE setDeleteImmediately NOTIFY deleteImmediatelyChanged)
    Q_PROPERTY(QString interfaceMode READ interfaceMode WRITE setInterfaceMode NOTIFY interfaceModeChanged)
    Q_PROPERTY(bool autopilotEnabled READ autopilotEnabled WRITE setAutopilotEnabled NOTIFY autopilotEnabledChanged)
    Q_PROPERTY(double autopilotMinFreeGB READ autopilotMinFreeGB WRITE setAutopilotMinFreeGB NOTIFY autopilotMinFreeGBChanged)
    Q_PROPERTY(bool autoCleanupEnabled READ autoCleanupEnabled WRITE setAutoCleanupEnabled NOTIFY autoCleanupEnabledChanged)
    Q_PROPERTY(QString autoCleanupProfile READ autoCleanupProfile WRITE setAutoCleanupProfile NOTIFY autoCleanupProfileChanged)
    // The frequency's raw value, for screens; text that names no case is not taken.
    Q_PROPERTY(QString autoCleanupFrequency READ autoCleanupFrequencyRawValue WRITE setAutoCleanupFrequencyRawValue NOTIFY autoCleanupFrequencyChanged)
    Q_PROPERTY(bool animationsEnabled READ animationsEnabled WRITE setAnimationsEnabled NOTIFY animationsEnabledChanged)
    Q_PROPERTY(bool showMenubarIcon READ showMenubarIcon WRITE setShowMenubarIcon NOTIFY showMenubarIconChanged)
public:
    // The user-defaults key of a setting: "HalverySettings." + its name.
    static QString key(const QString &settingName);
    // "HalverySettings.deleteImmediately" as stored right now, absent reading as false.
    // Cleaners read it at the moment they start rather than asking a store.
    static bool storedDeleteImmediately();

    explicit SettingsStore(QObject *parent = nullptr);

    bool notificationsEnabled() const { return m_notificationsEnabled; }
    qint64 lowDiskThresholdPercent() const { return m_lowDiskThresholdPercent; }
    bool notifyOnScanComplete() const { return m_notifyOnScanComplete; }
    QString defaultExternalDriveName() const { return m_defaultExternalDriveName; }
    qint64 externalDriveMinFreeGB() const { return m_externalDriveMinFreeGB; }
    bool warnOnSlowExternalDrive() const { return m_warnOnSlowExternalDrive; }
    bool deleteImmediately() const { return m_deleteImmediately; }
    QString interfaceMode() const { return m_interfaceMode; }
    bool autopilotEnabled() const { return m_autopilotEnabled; }
    qint64 autopilotMinFreeGB() const { return m_autopilotMinFreeGB; }
    bool autoCleanupEnabled() const { return m_autoCleanupEnabled; }
    QString autoCleanupProfile() const { return m_autoCleanupProfile; }
    AutoFrequency autoCleanupFrequency() const { return m_autoCleanupFrequency; }
    QString autoCleanupFrequencyRawValue() const { return toString(m_autoCleanupFrequency); }
    bool animationsEnabled() const { return m_animationsEnabled; }
    bool showMenubarIcon() const { return m_showMenubarIcon; }

    void setNotificationsEnabled(bool value);
    void setLowDiskThresholdPercent(qint64 value);
    void setNotifyOnScanComplete(bool value);
    void setDefaultExternalDriveName(const QString &value);
    void setExternalDriveMinFreeGB(qint64 value);
    void setWarnOnSlowExternalDrive(bool value);
    void setDeleteImmediately(bool value);
    void setInterfaceMode(const QString &value);
    void setAutopilotEnabled(bool value);
    void setAutopilotMinFreeGB(qint64 value);
    void setAutoCleanupEnabled(bool value);
    void setAutoCleanupProfile(const QString &value);
    void setAutoCleanupFrequency(AutoFrequency value);
    void setAutoCleanupFrequencyRawValue(const QString &raw);
    void setAnimationsEnabled(bool value);
    void setShowMenubarIcon(bool value);

signals:
    void notificationsEnabledChanged();
    void lowDiskThresholdPercentChanged();
    void notifyOnScanCompleteChanged();
    void defaultExternalDriveNameChanged();
    void externalDriveMinFreeGBChanged();
    void warnOnSlowExternalDriveChanged();
    void deleteImmediatelyChanged();
    void interfaceModeChanged();
    void autopilotEnabledChanged();
    void autopilotMinFreeGBChanged();
    void autoCleanupEnabledChanged();
    void autoCleanupProfileChanged();
    void autoCleanupFrequencyChanged();
    void animationsEnabledChanged();
    void showMenubarIconChanged();

private:
    bool m_notificationsEnabled = true;
    qint64 m_lowDiskThresholdPercent = 90;
    bool m_notifyOnScanComplete = false;
    QString m_defaultExternalDriveName;
    qint64 m_externalDriveMinFreeGB = 10;
    bool m_warnOnSlowExternalDrive = true;
    bool m_deleteImmediately = false;
    QString m_interfaceMode;
    bool m_autopilotEnabled = false;
    qint64 m_autopilotMinFreeGB = 20;
    bool m_autoCleanupEnabled = false;
    QString m_autoCleanupProfile = QStringLiteral("generalUser");
    AutoFrequency m_autoCleanupFrequency = AutoFrequency::weekly;
    bool m_animationsEnabled = true;
    bool m_showMenubarIcon = true;
};
