#include "platform/ColorScheme.h"

#include "platform/SettingsPortal.h"

namespace platform {

namespace {
const QString kNamespace = QStringLiteral("org.freedesktop.appearance");
const QString kKey = QStringLiteral("color-scheme");
} // namespace

ColorScheme::ColorScheme(const QDBusConnection &bus, QObject *parent)
    : QObject(parent)
{
    if (!bus.isConnected())
        return;
    // Subscribed before reading, so a change between the two is not missed.
    portal::subscribe(bus, this, SLOT(settingChanged(QString, QString, QDBusVariant)));
    // A portal started on demand may take its time: its answer counts whenever it
    // comes. The answer and the changes reach us in the order the portal sent them.
    portal::readSetting(
        bus, this, kNamespace, kKey,
        [this](std::optional<QVariant> value) {
            if (value)
                set(fromPortalValue(*value));
        },
        portal::kNoTimeout);
}

ColorScheme::Preference ColorScheme::fromPortalValue(const QVariant &value)
{
    const QVariant v = portal::unwrap(value);
    const bool numeric = v.typeId() == QMetaType::UInt || v.typeId() == QMetaType::Int;
    const uint number = numeric ? v.toUInt() : 0;
    if (numeric && (number == uint(Preference::dark) || number == uint(Preference::light)))
        return Preference(number);
    return Preference::noPreference;
}

void ColorScheme::settingChanged(const QString &ns, const QString &key, const QDBusVariant &value)
{
    if (ns == kNamespace && key == kKey)
        set(fromPortalValue(value.variant()));
}

void ColorScheme::set(Preference preference)
{
    if (preference == m_preference)
        return;
    m_preference = preference;
    emit preferenceChanged();
}

} // namespace platform
