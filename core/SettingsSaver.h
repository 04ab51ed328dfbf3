#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>

// Sees that no change to the user defaults is lost to a write the disk refused (a
// full disk, a settings file the user made read-only, another writer holding it):
// while a change waits in memory it tries again every few seconds, so the change
// reaches the disk soon after space comes back without another one, and once more
// when the program quits. It tells the screens whether everything is saved and, if
// not, why. Main thread only.
class SettingsSaver : public QObject
{
    Q_OBJECT
    // Every change is on disk.
    Q_PROPERTY(bool saved READ isSaved NOTIFY savedChanged)
    // Why some are not, as a clause that ends a sentence ("the disk that holds your
    // home folder is full"); empty while everything is saved.
    Q_PROPERTY(QString reason READ reason NOTIFY savedChanged)
public:
    static constexpr std::chrono::milliseconds kRetryInterval{5000};

    explicit SettingsSaver(std::chrono::milliseconds retryInterval = kRetryInterval, QObject *parent = nullptr);
    // Writes what still waits: the last chance before those changes are gone.
    ~SettingsSaver() override;

    // The reason a write fails on a full disk, for other stores' notes.
    static QString diskFullReason();

    bool isSaved() const { return m_saved; }
    QString reason() const { return m_reason; }

    // Writes what waits now, waiting for another writer as a change does; true when
    // everything is on disk. Runs when the application is about to quit.
    Q_INVOKABLE bool saveNow();

signals:
    void savedChanged();

private:
    // Takes the store's state after a write, and starts or stops the retries.
    void follow();
    // A retry never waits for another writer: the window stays responsive.
    void retry();

    int m_observer = 0;
    QTimer m_retry;
    bool m_saved = true;
    QString m_reason;
};
