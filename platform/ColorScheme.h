#pragma once

#include <QDBusConnection>
#include <QDBusVariant>
#include <QObject>

namespace platform {

// The desktop's light-or-dark preference, read from the settings portal
// (org.freedesktop.appearance color-scheme) and followed while the program runs.
// Without a portal the preference stays `noPreference`.
class ColorScheme : public QObject
{
    Q_OBJECT
public:
    // The portal's own values.
    enum class Preference { noPreference = 0, dark = 1, light = 2 };
    Q_ENUM(Preference)

    explicit ColorScheme(const QDBusConnection &bus = QDBusConnection::sessionBus(), QObject *parent = nullptr);

    Preference preference() const { return m_preference; }

    // The portal's number as a preference; an unknown value has no preference.
    static Preference fromPortalValue(const QVariant &value);

signals:
    void preferenceChanged();

private slots:
    void settingChanged(const QString &ns, const QString &key, const QDBusVariant &value);

private:
    void set(Preference preference);

    Preference m_preference = Preference::noPreference;
};

} // namespace platform
