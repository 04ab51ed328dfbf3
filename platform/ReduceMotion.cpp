/*
 * Reads the desktop's reduced-motion wish through the settings portal, asynchronously: GNOME's
 * enable-animations is asked first, and only when that gives no boolean is KDE's animation
 * duration factor asked from inside the first reply.
 */
#include "platform/ReduceMotion.h"

#include "platform/SettingsPortal.h"

#include <QPointer>

namespace platform::accessibility {

void readReduceMotion(QObject *context, std::function<void(bool)> answer, const QDBusConnection &bus)
{
    // GNOME-style desktops publish whether animations are on; KDE a duration factor
    // that is 0 when they are off.
    QPointer<QObject> guard(context);
    // The KDE query runs later, from a reply callback, so the guard stops it once `context` is
    // gone.
    auto askKde = [guard, answer, bus] {
        if (!guard)
            return;
        portal::readSetting(bus, guard, QStringLiteral("org.kde.kdeglobals.KDE"),
                            QStringLiteral("AnimationDurationFactor"), [answer](std::optional<QVariant> v) {
                                bool ok = false;
                                // With no value, or one that is not a number, `ok` stays false and
                                // `answer` never runs.
                                const double factor = v ? v->toDouble(&ok) : 0.0;
                                if (ok)
                                    answer(factor == 0.0);
                            });
    };
    portal::readSetting(bus, context, QStringLiteral("org.gnome.desktop.interface"),
                        QStringLiteral("enable-animations"), [answer, askKde](std::optional<QVariant> v) {
                            // A missing setting, or one that is not a bool, falls through to KDE.
                            if (v && v->typeId() == QMetaType::Bool)
                                answer(!v->toBool());
                            else
                                askKde();
                        });
}

} // namespace platform::accessibility
