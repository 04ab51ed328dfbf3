#pragma once

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QVariantMap>

// Every key and value QSettings reads from the settings file at `path` as it is now
// on disk. Read from a copy: QSettings caches files by name and trusts a cached one
// whose size and time of change (to the millisecond) are unchanged.
inline QVariantMap readSettingsFile(const QString &path)
{
    QTemporaryDir dir;
    const QString copy = dir.filePath(QStringLiteral("copy.conf"));
    if (!QFile::copy(path, copy))
        return {};
    const QSettings settings(copy, QSettings::IniFormat);
    QVariantMap values;
    for (const QString &key : settings.allKeys())
        values.insert(key, settings.value(key));
    return values;
}
