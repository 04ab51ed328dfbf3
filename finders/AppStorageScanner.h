#pragma once

#include "core/GadgetListModel.h"
#include "finders/AppStorage.h"
#include "finders/ProgressRelay.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QStringList>
#include <functional>

// Maps disk usage back to the installed applications: each bundle in the
// application folders, plus the entries of seven folders of the user's Library
// that belong to it. Reads only; moves and deletes nothing.
class AppStorageScanner : public QObject
{
    Q_OBJECT
    // Largest total first; rows keyed by the app's id.
    Q_PROPERTY(GadgetListModel *appModel READ appModel CONSTANT)
    Q_PROPERTY(bool isScanning READ isScanning NOTIFY isScanningChanged)
    Q_PROPERTY(QString scanProgress READ scanProgress NOTIFY scanProgressChanged)
public:
    // One application bundle as read from disk.
    struct InstalledApp
    {
        QString bundleURL; // absolute path of the bundle, as text to show
        QByteArray rawBundlePath; // the same as the file system's bytes
        std::optional<QString> bundleIdentifier;
        QString displayName;
        QStringList nameVariants; // distinct, letter case kept

        // Bundle identifier, else display name: the key of the app's record.
        QString key() const { return bundleIdentifier.value_or(displayName); }
        // Whether a Library entry (its name without extension, lower-cased) belongs to the app.
        bool matches(const QString &entryName, bool matchByID) const;
    };

    // One Library folder to map.
    struct Source
    {
        QString url;
        AppStorage::Kind kind;
        bool matchByID;
    };

    explicit AppStorageScanner(QObject *parent = nullptr);
    // Scans `applicationFolders` instead of the standard ones (tests, benchmarks).
    explicit AppStorageScanner(QStringList applicationFolders, QObject *parent = nullptr);

    const QList<AppStorage> &apps() const { return m_apps; }
    GadgetListModel *appModel() const { return m_appModel; }
    bool isScanning() const { return m_isScanning; }
    QString scanProgress() const { return m_scanProgress; }

    // "/Applications", "/Applications/Utilities" and the user's Applications folder.
    static QStringList defaultApplicationFolders();
    // The seven Library folders under `home`, in the order they are scanned.
    static QList<Source> sources(const QString &home);

    // Reads the installed apps and maps their storage; a call while a scan runs
    // returns at once.
    QCoro::Task<> scan();
    // The same for callers that do not wait (screens).
    Q_INVOKABLE void startScan();

    // The steps of a scan; they touch no published property and run off the main thread.
    static QList<InstalledApp> installedApps(const QStringList &folders);
    static InstalledApp readInstalledApp(const QString &bundlePath);
    static InstalledApp readInstalledApp(const QByteArray &rawBundlePath);
    static QList<AppStorage> mapLocations(const QList<InstalledApp> &apps,
                                          const std::function<void(const QString &)> &progress);
    // Allocated size of a file, or of everything below a folder without entering
    // packages nested inside it; links and unreadable items count 0.
    static qint64 allocatedSize(const QString &path);
    static qint64 allocatedSize(const QByteArray &rawPath);
    // Folders an item may hold before it is measured with several threads.
    static constexpr int kQuickFolders = 1000;
    // A Library entry's name as matched: last component, extension removed, lower-cased.
    static QString entryName(const QString &fileName);

signals:
    void appsChanged();
    void isScanningChanged();
    void scanProgressChanged();

private:
    void setScanning(bool scanning);
    void setScanProgress(const QString &text);

    QStringList m_folders;
    QList<AppStorage> m_apps;
    GadgetListModel *m_appModel;
    bool m_isScanning = false;
    QString m_scanProgress;
    ProgressRelay m_progress;
};
