/*
 * Holds the user-visible words that differ by desktop, and puts a drive's name and folder into the
 * ownership steps. make picks one set at compile time, by whether Q_OS_MACOS is defined. current
 * builds that set once and returns the same object on every later call. ownershipStepsFor fills
 * the placeholders by scanning each step by hand.
 */
#include "platform/PlatformWords.h"

namespace platform {

namespace {

PlatformWords make()
{
    PlatformWords w;
#ifdef Q_OS_MACOS
    w.fileManager = QStringLiteral("Finder");
    w.system = QStringLiteral("macOS");
    w.machine = QStringLiteral("Mac");
    w.snapshotTool = QStringLiteral("Time Machine");
    w.snapshotUtility = QStringLiteral("the Time Machine utility");
    w.snapshotName = QStringLiteral("Time Machine snapshot");
    w.backupDriveBackups = QStringLiteral("your Time Machine drive backups");
    w.storageSettings = QStringLiteral("Apple's storage settings");
    w.usableDriveFormats = QStringLiteral("APFS");
    w.usableDriveFormatted = QStringLiteral("APFS-formatted");
    w.statusArea = QStringLiteral("menubar");
    w.ownershipTitle = QStringLiteral("%1 needs one Finder setting changed");
    w.ownershipExplanation = QStringLiteral(
        "Your external drive has \"ownership protection\" on, which prevents any app — Halvery, Finder uploads, video "
        "editors, anything — from writing to it. There's a single Finder checkbox that turns it off.");
    w.ownershipSteps = {
        QStringLiteral("1.  Right-click %1 → Get Info"),
        QStringLiteral("2.  Scroll to the bottom — \"Sharing & Permissions\""),
        QStringLiteral("3.  Click the 🔒 icon (bottom right) and enter your password"),
        QStringLiteral("4.  Check \"Ignore ownership on this volume\""),
        QStringLiteral("5.  Close Get Info and come back to Halvery → try the move again"),
    };
#else
    // Most of these sit inside running text, so they start in lower case and sentenceStart raises
    // them where they start a sentence. storageSettings is written to start one.
    w.fileManager = QStringLiteral("the file manager");
    w.system = QStringLiteral("the system");
    w.machine = QStringLiteral("computer");
    w.snapshotTool = QStringLiteral("the snapshot tool");
    w.snapshotUtility = QStringLiteral("the snapshot tool");
    w.snapshotName = QStringLiteral("snapshot");
    w.backupDriveBackups = QStringLiteral("the backups on your backup drive");
    w.storageSettings = QStringLiteral("The system's storage settings");
    w.usableDriveFormats = QStringLiteral("ext4, Btrfs or XFS");
    w.usableDriveFormatted = QStringLiteral("ext4-, Btrfs- or XFS-formatted");
    w.statusArea = QStringLiteral("tray");
    // ownershipTitle's %1 is filled by its callers: ownershipStepsFor reads only ownershipSteps.
    w.ownershipTitle = QStringLiteral("%1 needs its owner changed");
    w.ownershipExplanation = QStringLiteral(
        "Your external drive belongs to another user, which prevents any app — Halvery, the file manager, video "
        "editors, anything — from writing to it as you. A single command makes it yours.");
    // In the second step, %2 lands inside the chown command as it stands, so the folder must
    // arrive already quoted for the shell.
    w.ownershipSteps = {
        QStringLiteral("1.  Open a terminal"),
        QStringLiteral("2.  Run: sudo chown \"$USER\" %2"),
        QStringLiteral("3.  Enter your password when asked"),
        QStringLiteral("4.  Come back to Halvery → try the move again"),
    };
#endif
    return w;
}

} // namespace

const PlatformWords &PlatformWords::current()
{
    // A function-local static is built on the first call, thread-safely as C++ guarantees, and is
    // never rebuilt.
    static const PlatformWords words = make();
    return words;
}

QStringList PlatformWords::ownershipStepsFor(const QString &driveName, const QString &folder) const
{
    QStringList steps;
    for (const QString &step : ownershipSteps) {
        QString line;
        // One pass from left to right, and the placeholder's digit is skipped with ++i, so text
        // that has been put in is never scanned again. A drive named "%2" stays "%2" in the line
        // and does not become the folder.
        for (qsizetype i = 0; i < step.size(); ++i) {
            // A '%' that is followed by anything other than '1' or '2', or that ends the step, is
            // copied as it is: "%3" stays literal.
            if (step.at(i) == QLatin1Char('%') && i + 1 < step.size()
                && (step.at(i + 1) == QLatin1Char('1') || step.at(i + 1) == QLatin1Char('2'))) {
                line += step.at(i + 1) == QLatin1Char('1') ? driveName : folder;
                ++i;
            } else {
                line += step.at(i);
            }
        }
        steps << line;
    }
    return steps;
}

QString sentenceStart(const QString &text)
{
    // An empty text comes back unchanged, so at(0) is never called on it.
    if (text.isEmpty())
        return text;
    // Only the first UTF-16 unit changes: "the file manager" becomes "The file manager".
    return text.at(0).toUpper() + text.mid(1);
}

} // namespace platform
