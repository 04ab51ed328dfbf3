/*
 * Holds the application settings as fields that are loaded once from the standard user defaults
 * under a fixed key prefix. A field keeps its initial value when the store gives none for its key.
 * Each setter writes to the defaults even when the value is unchanged, and emits its change signal
 * only when the field differed. The auto-cleanup frequency is stored as a fixed lower-case text,
 * and an unknown text reads back as weekly.
 */
#include "core/SettingsStore.h"

#include "platform/UserDefaults.h"

#include <utility>

namespace {

platform::UserDefaults &defaults() { return platform::UserDefaults::standard(); }

template<typename T>
bool update(T &field, const T &value)
{
    if (field == value)
        return false;
    field = value;
    return true;
}

} // namespace

QString toString(AutoFrequency frequency)
{
    switch (frequency) {
    case AutoFrequency::daily:
        return QStringLiteral("daily");
    case AutoFrequency::weekly:
        return QStringLiteral("weekly");
    case AutoFrequency::biweekly:
        return QStringLiteral("biweekly");
    case AutoFrequency::monthly:
        return QStringLiteral("monthly");
    }
    // Reached only for a value outside the declared cases, such as one cast from an integer, which
    // reads as weekly.
    return QStringLiteral("weekly");
}

QList<AutoFrequency> allAutoFrequencies()
{
    return {AutoFrequency::daily, AutoFrequency::weekly, AutoFrequency::biweekly, AutoFrequency::monthly};
}

std::optional<AutoFrequency> autoFrequencyFromRawValue(const QString &raw)
{
    for (AutoFrequency frequency : allAutoFrequencies()) {
        // The comparison is exact, so "Weekly" or " weekly" give nullopt.
        if (toString(frequency) == raw)
            return frequency;
    }
    return std::nullopt;
}

AutoFrequency autoFrequencyFromString(const QString &raw)
{
    // Unknown or empty text becomes weekly.
    return autoFrequencyFromRawValue(raw).value_or(AutoFrequency::weekly);
}

QString SettingsStore::key(const QString &settingName)
{
    // Every setting name is namespaced under the same prefix in the shared store.
    return QStringLiteral("HalverySettings.") + settingName;
}

bool SettingsStore::storedDeleteImmediately()
{
    // Reads the stored flag without a SettingsStore instance; an absent value gives false.
    return defaults().boolValue(key(QStringLiteral("deleteImmediately"))).value_or(false);
}

SettingsStore::SettingsStore(QObject *parent)
    : QObject(parent)
{
    const platform::UserDefaults &store = defaults();
    // Each field keeps its initial value when the store returns none for its key.
    m_notificationsEnabled = store.boolValue(key(QStringLiteral("notificationsEnabled"))).value_or(m_notificationsEnabled);
    m_lowDiskThresholdPercent = store.int64Value(key(QStringLiteral("lowDiskThresholdPercent"))).value_or(m_lowDiskThresholdPercent);
    m_notifyOnScanComplete = store.boolValue(key(QStringLiteral("notifyOnScanComplete"))).value_or(m_notifyOnScanComplete);
    m_defaultExternalDriveName = store.stringValue(key(QStringLiteral("defaultExternalDriveName"))).value_or(m_defaultExternalDriveName);
    m_externalDriveMinFreeGB = store.int64Value(key(QStringLiteral("externalDriveMinFreeGB"))).value_or(m_externalDriveMinFreeGB);
    m_warnOnSlowExternalDrive = store.boolValue(key(QStringLiteral("warnOnSlowExternalDrive"))).value_or(m_warnOnSlowExternalDrive);
    m_deleteImmediately = store.boolValue(key(QStringLiteral("deleteImmediately"))).value_or(m_deleteImmediately);
    m_autopilotEnabled = store.boolValue(key(QStringLiteral("autopilotEnabled"))).value_or(m_autopilotEnabled);
    m_autopilotMinFreeGB = store.int64Value(key(QStringLiteral("autopilotMinFreeGB"))).value_or(m_autopilotMinFreeGB);
    m_autoCleanupEnabled = store.boolValue(key(QStringLiteral("autoCleanupEnabled"))).value_or(m_autoCleanupEnabled);
    m_autoCleanupProfile = store.stringValue(key(QStringLiteral("autoCleanupProfile"))).value_or(m_autoCleanupProfile);
    m_animationsEnabled = store.boolValue(key(QStringLiteral("animationsEnabled"))).value_or(m_animationsEnabled);
    m_showMenubarIcon = store.boolValue(key(QStringLiteral("showMenubarIcon"))).value_or(m_showMenubarIcon);
    // Unknown text reads as weekly; nothing is written back.
    m_autoCleanupFrequency = autoFrequencyFromString(
        store.stringValue(key(QStringLiteral("autoCleanupFrequency"))).value_or(QStringLiteral("weekly")));
    // With no mode chosen yet, someone who has touched the settings before (any stored
    // notifications value) gets the full window and a newcomer the easy screen. Not
    // written back, so the rule applies again at each start until a mode is chosen.
    m_interfaceMode = store.stringValue(key(QStringLiteral("interfaceMode")))
                          .value_or(store.contains(key(QStringLiteral("notificationsEnabled"))) ? QStringLiteral("advanced")
                                                                                               : QStringLiteral("simple"));
}

void SettingsStore::setNotificationsEnabled(bool value)
{
    const bool changed = update(m_notificationsEnabled, value);
    // The value is written even when unchanged, so an explicit choice is stored as well. A stored
    // notificationsEnabled value also makes a later start without a chosen mode open the advanced
    // window.
    defaults().setBool(key(QStringLiteral("notificationsEnabled")), value);
    if (changed)
        emit notificationsEnabledChanged();
}

void SettingsStore::setLowDiskThresholdPercent(qint64 value)
{
    const bool changed = update(m_lowDiskThresholdPercent, value);
    // The percent is stored as given, with no range check.
    defaults().setInt64(key(QStringLiteral("lowDiskThresholdPercent")), value);
    if (changed)
        emit lowDiskThresholdPercentChanged();
}

void SettingsStore::setNotifyOnScanComplete(bool value)
{
    const bool changed = update(m_notifyOnScanComplete, value);
    // The store is written on every call, even when the field already held this value.
    defaults().setBool(key(QStringLiteral("notifyOnScanComplete")), value);
    if (changed)
        emit notifyOnScanCompleteChanged();
}

void SettingsStore::setDefaultExternalDriveName(const QString &value)
{
    const bool changed = update(m_defaultExternalDriveName, value);
    // The name text is stored exactly as given.
    defaults().setString(key(QStringLiteral("defaultExternalDriveName")), value);
    if (changed)
        emit defaultExternalDriveNameChanged();
}

void SettingsStore::setExternalDriveMinFreeGB(qint64 value)
{
    const bool changed = update(m_externalDriveMinFreeGB, value);
    // The gigabyte figure is stored unchecked, so negative values reach the store too.
    defaults().setInt64(key(QStringLiteral("externalDriveMinFreeGB")), value);
    if (changed)
        emit externalDriveMinFreeGBChanged();
}

void SettingsStore::setWarnOnSlowExternalDrive(bool value)
{
    const bool changed = update(m_warnOnSlowExternalDrive, value);
    // The store is written on every call, even when the field already held this value.
    defaults().setBool(key(QStringLiteral("warnOnSlowExternalDrive")), value);
    if (changed)
        emit warnOnSlowExternalDriveChanged();
}

void SettingsStore::setDeleteImmediately(bool value)
{
    const bool changed = update(m_deleteImmediately, value);
    // storedDeleteImmediately reads this key straight from the store, so it sees the new value
    // without this instance.
    defaults().setBool(key(QStringLiteral("deleteImmediately")), value);
    if (changed)
        emit deleteImmediatelyChanged();
}

void SettingsStore::setInterfaceMode(const QString &value)
{
    const bool changed = update(m_interfaceMode, value);
    // Storing any mode ends the start-up guess, and later starts read this text.
    defaults().setString(key(QStringLiteral("interfaceMode")), value);
    if (changed)
        emit interfaceModeChanged();
}

void SettingsStore::setAutopilotEnabled(bool value)
{
    const bool changed = update(m_autopilotEnabled, value);
    // The store is written on every call, even when the field already held this value.
    defaults().setBool(key(QStringLiteral("autopilotEnabled")), value);
    if (changed)
        emit autopilotEnabledChanged();
}

void SettingsStore::setAutopilotMinFreeGB(qint64 value)
{
    const bool changed = update(m_autopilotMinFreeGB, value);
    // The gigabyte figure is stored unchecked, as with the external drive minimum.
    defaults().setInt64(key(QStringLiteral("autopilotMinFreeGB")), value);
    if (changed)
        emit autopilotMinFreeGBChanged();
}

void SettingsStore::setAutoCleanupEnabled(bool value)
{
    const bool changed = update(m_autoCleanupEnabled, value);
    // The store is written on every call, even when the field already held this value.
    defaults().setBool(key(QStringLiteral("autoCleanupEnabled")), value);
    if (changed)
        emit autoCleanupEnabledChanged();
}

void SettingsStore::setAutoCleanupProfile(const QString &value)
{
    const bool changed = update(m_autoCleanupProfile, value);
    // The profile text is stored unchecked; no list of known profiles is consulted here.
    defaults().setString(key(QStringLiteral("autoCleanupProfile")), value);
    if (changed)
        emit autoCleanupProfileChanged();
}

void SettingsStore::setAnimationsEnabled(bool value)
{
    const bool changed = update(m_animationsEnabled, value);
    // The store is written on every call, even when the field already held this value.
    defaults().setBool(key(QStringLiteral("animationsEnabled")), value);
    if (changed)
        emit animationsEnabledChanged();
}

void SettingsStore::setShowMenubarIcon(bool value)
{
    const bool changed = update(m_showMenubarIcon, value);
    // The store is written on every call, even when the field already held this value.
    defaults().setBool(key(QStringLiteral("showMenubarIcon")), value);
    if (changed)
        emit showMenubarIconChanged();
}

void SettingsStore::setAutoCleanupFrequency(AutoFrequency value)
{
    const bool changed = update(m_autoCleanupFrequency, value);
    // The frequency is stored as its text, which the constructor reads back through
    // autoFrequencyFromString.
    defaults().setString(key(QStringLiteral("autoCleanupFrequency")), toString(value));
    if (changed)
        emit autoCleanupFrequencyChanged();
}

void SettingsStore::setAutoCleanupFrequencyRawValue(const QString &raw)
{
    // Unknown text is ignored: nothing is stored and no signal fires.
    if (const auto frequency = autoFrequencyFromRawValue(raw))
        setAutoCleanupFrequency(*frequency);
}
