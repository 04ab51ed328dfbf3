#pragma once

#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <QString>

// Keeps one running copy of the program per data folder, so that two copies never
// write the same history file. The first copy claims the folder (a lock file
// inside it) and listens on a local socket; a later copy finds the claim taken,
// asks the first one to come forward, and quits without making any service.
class SingleInstance : public QObject
{
    Q_OBJECT
public:
    explicit SingleInstance(const QString &dataFolder, QObject *parent = nullptr);
    ~SingleInstance() override;

    // True when this process now holds the folder; a lock left by a process that
    // no longer runs is taken over.
    bool claim();
    // Asks the holder to raise its window. False when no holder answered in time.
    bool activateRunning(int timeoutMs = 2000);

    QString serverName() const { return m_serverName; }

signals:
    // Another launch asked this process to show itself.
    void activationRequested();

private:
    void readRequest(class QLocalSocket *socket);

    QLockFile m_lock;
    QLocalServer m_server;
    QString m_serverName;
};
