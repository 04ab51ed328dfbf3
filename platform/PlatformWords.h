#pragma once

#include <QString>
#include <QStringList>

namespace platform {

// The words and instructions that name things only one desktop has. Every
// user-visible text that names the file manager, the system, the machine, the
// snapshot tool, the drive formats that can take moved folders, or how to take
// ownership of a folder is built from here; a macOS build gets its own words.
struct PlatformWords
{
    QString fileManager;          // "Finder"
    QString system;               // "macOS", in running text
    QString machine;              // "Mac", as in "this Mac"
    QString snapshotTool;         // "Time Machine", as in "even when Time Machine isn't backing up"
    QString snapshotUtility;      // "the Time Machine utility"
    QString snapshotName;         // "Time Machine snapshot", counted: "3 local Time Machine snapshots"
    QString backupDriveBackups;   // "your Time Machine drive backups"
    QString storageSettings;      // "Apple's storage settings", starting a sentence
    QString usableDriveFormats;   // "APFS", as in "Format as APFS to use this drive."
    QString usableDriveFormatted; // "APFS-formatted", as in "an APFS-formatted drive"
    QString statusArea;           // "menubar", where the status item sits: "Show menubar icon"

    // Help for a drive that refuses our writes because of who owns it.
    QString ownershipTitle;       // %1: the drive's name
    QString ownershipExplanation;
    QStringList ownershipSteps;   // numbered lines; %1: the drive's name, %2: its folder quoted for the shell

    // The steps for one drive, its name and folder put in (each placeholder once,
    // whatever the name itself holds).
    QStringList ownershipStepsFor(const QString &driveName, const QString &folder) const;

    static const PlatformWords &current();
};

// `text` with its first letter in upper case, for a word that starts a sentence.
QString sentenceStart(const QString &text);

} // namespace platform
