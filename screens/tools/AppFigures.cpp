/*
 * Sums three figures over whatever model setApps is given: the app count, the total footprint and
 * the reclaimable bytes. It recounts on every row insert, row removal, data change or reset of
 * that model.
 */
#include "screens/tools/AppFigures.h"

#include "core/GadgetListModel.h"
#include "finders/AppStorage.h"

AppFigures::AppFigures(QObject *parent)
    : QObject(parent)
{
}

void AppFigures::setApps(QAbstractItemModel *apps)
{
    if (apps == m_apps)
        return;
    // Only the connections made here are dropped, so other listeners on the old model are
    // untouched.
    for (const auto &c : std::as_const(m_connections))
        disconnect(c);
    m_connections.clear();
    m_apps = apps;
    if (apps) {
        const auto again = [this] { recount(); };
        m_connections << connect(apps, &QAbstractItemModel::rowsInserted, this, again)
                      << connect(apps, &QAbstractItemModel::rowsRemoved, this, again)
                      << connect(apps, &QAbstractItemModel::dataChanged, this, again)
                      << connect(apps, &QAbstractItemModel::modelReset, this, again);
    }
    emit appsChanged();
    recount();
}

void AppFigures::recount()
{
    int count = 0;
    qint64 total = 0;
    qint64 reclaimable = 0;
    // A model that is not a GadgetListModel counts as empty, which gives zero for all three
    // figures.
    if (const auto *list = qobject_cast<const GadgetListModel *>(m_apps.data())) {
        const QList<AppStorage> apps = list->items<AppStorage>();
        count = int(apps.size());
        for (const AppStorage &app : apps) {
            total += app.totalBytes;
            reclaimable += app.reclaimableBytes();
        }
    }
    // figuresChanged fires only when at least one figure actually moved.
    if (count == m_count && total == m_total && reclaimable == m_reclaimable)
        return;
    m_count = count;
    m_total = total;
    m_reclaimable = reclaimable;
    emit figuresChanged();
}
