#pragma once

#include <QObject>
#include <QPointer>

// Keeps a service that a screen made for itself until the screen is gone AND the
// service has finished its work, so leaving a screen mid-task never deletes an
// object that a task will resume into (a cleanup still records its history, a
// scan still finishes). A service is busy while any of its work flags is set:
// "isScanning", "isMeasuring", "isIndexing", "isRefreshing", "isCleaning" or
// "isWorking" — a screen-owned service publishes its work under one of them.
class ServiceKeeper : public QObject
{
    Q_OBJECT
public:
    explicit ServiceKeeper(QObject *parent = nullptr);

    // Takes `service` (parentless) into the keeper's care; it is deleted once
    // `owner` has been destroyed and the service is idle. Returns the service.
    template <class T>
    T *adopt(T *service, QObject *owner)
    {
        adoptObject(service, owner);
        return service;
    }

    // True while any of the object's work flags is set.
    static bool isBusy(const QObject *service);
    // The services in care (for tests).
    int count() const { return int(children().size()); }

private slots:
    void workFlagChanged();

private:
    void adoptObject(QObject *service, QObject *owner);
    void releaseWhenIdle(QObject *service);
};
