#include "screens/tools/FirstRowsModel.h"

FirstRowsModel::FirstRowsModel(QObject *parent)
    : QSortFilterProxyModel(parent)
{
    // The proxy's own row signals make the count change.
    for (auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
        connect(this, signal, this, &FirstRowsModel::countChanged);
    connect(this, &QAbstractItemModel::modelReset, this, &FirstRowsModel::countChanged);
    connect(this, &QAbstractItemModel::layoutChanged, this, &FirstRowsModel::countChanged);
}

void FirstRowsModel::setLimit(int limit)
{
    if (limit == m_limit)
        return;
    m_limit = limit;
    invalidateRowsFilter();
    emit limitChanged();
}

void FirstRowsModel::setSourceModel(QAbstractItemModel *source)
{
    for (const auto &c : std::as_const(m_sourceConnections))
        disconnect(c);
    m_sourceConnections.clear();
    QSortFilterProxyModel::setSourceModel(source);
    if (!source)
        return;
    // A row that comes, goes or moves shifts the rows after it across the limit; the
    // proxy only looks at the rows that changed, so every row is looked at again.
    const auto again = [this] { invalidateRowsFilter(); };
    m_sourceConnections << connect(source, &QAbstractItemModel::rowsInserted, this, again)
                        << connect(source, &QAbstractItemModel::rowsRemoved, this, again)
                        << connect(source, &QAbstractItemModel::rowsMoved, this, again);
}

bool FirstRowsModel::filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const
{
    return !sourceParent.isValid() && sourceRow < m_limit;
}
