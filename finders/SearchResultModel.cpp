#include "finders/SearchResultModel.h"

SearchResultModel::SearchResultModel(std::shared_ptr<const SearchIndex> index, QObject *parent)
    : QAbstractListModel(parent)
    , m_index(std::move(index))
{
    refresh();
}

void SearchResultModel::setIndex(std::shared_ptr<const SearchIndex> index)
{
    m_index = std::move(index);
    refresh();
}

int SearchResultModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant SearchResultModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || size_t(index.row()) >= m_rows.size())
        return {};
    const SearchIndexEntry e = m_index->entry(m_rows[size_t(index.row())]);
    switch (role) {
    case EntryIdRole:
        return e.id;
    case UrlRole:
        return e.url;
    case NameRole:
        return e.name();
    case BytesRole:
        return e.bytes;
    case ModifiedAtRole:
        return e.modifiedAt;
    default:
        return {};
    }
}

QHash<int, QByteArray> SearchResultModel::roleNames() const
{
    return {{EntryIdRole, "entryId"}, {UrlRole, "url"}, {NameRole, "name"}, {BytesRole, "bytes"},
            {ModifiedAtRole, "modifiedAt"}};
}

void SearchResultModel::setQuery(const QString &query)
{
    if (m_query == query)
        return;
    m_query = query;
    emit queryChanged();
    refresh();
}

void SearchResultModel::setMinMB(double minMB)
{
    if (m_minMB == minMB)
        return;
    m_minMB = minMB;
    emit minMBChanged();
    refresh();
}

void SearchResultModel::setLimit(int limit)
{
    if (m_limit == limit)
        return;
    m_limit = limit;
    emit limitChanged();
    refresh();
}

void SearchResultModel::refresh()
{
    const auto before = m_rows.size();
    beginResetModel();
    m_rows = m_index->find(m_query, m_minMB, m_limit);
    endResetModel();
    if (before != m_rows.size())
        emit countChanged();
}
