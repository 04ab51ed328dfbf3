#pragma once

#include <QObject>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

// The fixed entries of the settings screen's pickers that come from the catalogue
// and the settings themselves: each `{ text, value }`, in order.
class SettingsChoices : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    // The six personas: display name and raw value.
    Q_PROPERTY(QVariantList profiles READ profiles CONSTANT)
public:
    explicit SettingsChoices(QObject *parent = nullptr);
    static QVariantList profiles();
};
