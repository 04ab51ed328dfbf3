/*
 * Keeps screen-made services alive past their screen until their work stops. adoptObject reparents
 * a service to the keeper and, once its owner is destroyed, passes it to releaseWhenIdle. That
 * deletes it at once if it is idle; otherwise it connects each work flag's notify signal to
 * workFlagChanged, which deletes the service on the first notification that finds every flag
 * clear.
 */
#include "app/ServiceKeeper.h"

#include <QMetaProperty>

namespace {
constexpr const char *kWorkFlags[] = {"isScanning", "isMeasuring", "isIndexing", "isRefreshing", "isCleaning", "isWorking"};
}

ServiceKeeper::ServiceKeeper(QObject *parent)
    : QObject(parent)
{
}

bool ServiceKeeper::isBusy(const QObject *service)
{
    if (!service)
        return false;
    for (const char *flag : kWorkFlags) {
        // A flag the service does not declare reads as an invalid QVariant and is skipped, so a
        // service needs to declare only the flags it uses.
        const QVariant value = service->property(flag);
        if (value.isValid() && value.toBool())
            return true;
    }
    return false;
}

void ServiceKeeper::adoptObject(QObject *service, QObject *owner)
{
    if (!service)
        return;
    // Parented here, the engine never collects it; the keeper decides when it goes.
    service->setParent(this);
    if (!owner) {
        releaseWhenIdle(service);
        return;
    }
    QPointer<QObject> guarded(service);
    // The QPointer becomes null if the service was deleted before its owner, so an already-deleted
    // service is never released.
    connect(owner, &QObject::destroyed, this, [this, guarded] {
        if (guarded)
            releaseWhenIdle(guarded);
    });
}

void ServiceKeeper::releaseWhenIdle(QObject *service)
{
    if (!isBusy(service)) {
        service->deleteLater();
        return;
    }
    // Look again whenever one of its work flags changes.
    const QMetaObject *meta = service->metaObject();
    const QMetaMethod slot = metaObject()->method(metaObject()->indexOfSlot("workFlagChanged()"));
    for (const char *flag : kWorkFlags) {
        const int index = meta->indexOfProperty(flag);
        if (index >= 0 && meta->property(index).hasNotifySignal())
            connect(service, meta->property(index).notifySignal(), this, slot, Qt::UniqueConnection);
    }
}

void ServiceKeeper::workFlagChanged()
{
    QObject *service = sender();
    if (service && service->parent() == this && !isBusy(service)) {
        // Disconnecting first stops further flag changes from reaching the slot before the
        // deferred delete runs.
        disconnect(service, nullptr, this, nullptr);
        service->deleteLater();
    }
}
