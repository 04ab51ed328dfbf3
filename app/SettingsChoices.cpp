/*
 * Builds the profile picker's entries from the catalogue's profile list: one map per profile,
 * pairing its display name as text with its string form as value.
 */
#include "app/SettingsChoices.h"

#include "core/CleanupCatalogue.h"

#include <QVariantMap>

SettingsChoices::SettingsChoices(QObject *parent)
    : QObject(parent)
{
}

QVariantList SettingsChoices::profiles()
{
    QVariantList entries;
    for (const CleanupProfile profile : allCleanupProfiles())
        entries << QVariantMap{{QStringLiteral("text"), displayName(profile)}, {QStringLiteral("value"), toString(profile)}};
    return entries;
}
