#pragma once

#include "platform/PlatformWords.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

// The desktop's own words for the screens' texts: `Words.fileManager` where a text
// would name Finder, `Words.system` for macOS, `Words.machine` for the Mac.
class Words : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString fileManager READ fileManager CONSTANT)
    Q_PROPERTY(QString system READ system CONSTANT)
    Q_PROPERTY(QString machine READ machine CONSTANT)
    Q_PROPERTY(QString snapshotTool READ snapshotTool CONSTANT)
    Q_PROPERTY(QString usableDriveFormats READ usableDriveFormats CONSTANT)
    Q_PROPERTY(QString usableDriveFormatted READ usableDriveFormatted CONSTANT)
    Q_PROPERTY(QString snapshotName READ snapshotName CONSTANT)
    Q_PROPERTY(QString backupDriveBackups READ backupDriveBackups CONSTANT)
    Q_PROPERTY(QString storageSettings READ storageSettings CONSTANT)
    Q_PROPERTY(QString statusArea READ statusArea CONSTANT)
public:
    explicit Words(QObject *parent = nullptr)
        : QObject(parent)
    {
    }
    static QString fileManager() { return platform::PlatformWords::current().fileManager; }
    static QString system() { return platform::PlatformWords::current().system; }
    static QString machine() { return platform::PlatformWords::current().machine; }
    static QString snapshotTool() { return platform::PlatformWords::current().snapshotTool; }
    static QString usableDriveFormats() { return platform::PlatformWords::current().usableDriveFormats; }
    static QString usableDriveFormatted() { return platform::PlatformWords::current().usableDriveFormatted; }
    // "snapshot" as in "3 local snapshots"; "the backups on your backup drive".
    static QString snapshotName() { return platform::PlatformWords::current().snapshotName; }
    static QString backupDriveBackups() { return platform::PlatformWords::current().backupDriveBackups; }
    static QString storageSettings() { return platform::PlatformWords::current().storageSettings; }
    // Where the status item sits: "menubar", "tray".
    static QString statusArea() { return platform::PlatformWords::current().statusArea; }
    // A word that starts a sentence ("The system keeps…").
    Q_INVOKABLE static QString sentenceStart(const QString &text) { return platform::sentenceStart(text); }
};
