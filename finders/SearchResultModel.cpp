/*
 * Keeps a list model's rows in step with a shared SearchIndex. Each setter stores its input and
 * calls refresh. refresh either answers at once, marks a running search stale, or hands a copy of
 * the inputs to a worker. The worker's positions come back on the main thread to searchFinished,
 * which either searches again for newer inputs or passes them to apply. m_index is the index to
 * search next and m_shown is the index the current rows point into. apply replaces both inside one
 * model reset, so data reads each position against the index it came from.
 */
#include "finders/SearchResultModel.h"
#include "core/WorkPool.h"

#include <QPointer>

#include <QFuture>
#include <QtConcurrent/QtConcurrentRun>

SearchResultModel::SearchResultModel(std::shared_ptr<const SearchIndex> index, QObject *parent)
    : QAbstractListModel(parent)
    , m_index(std::move(index))
    , m_shown(m_index)
{
    // With an empty index or a limit of 0 the rows are set at once. Otherwise a worker search
    // starts, and the rows stay empty until it ends.
    refresh();
}

void SearchResultModel::setIndex(std::shared_ptr<const SearchIndex> index)
{
    m_index = std::move(index);
    // If a search is running, this only marks it stale, and the rerun picks up the new index.
    refresh();
}

int SearchResultModel::rowCount(const QModelIndex &parent) const
{
    // A flat list: any valid parent has no children.
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant SearchResultModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || size_t(index.row()) >= m_rows.size())
        return {};
    // The position belongs to m_shown, not m_index, which setIndex may already have replaced.
    const qsizetype position = m_rows[size_t(index.row())];
    // Read straight from the index, without building a whole entry.
    if (role == RawPathRole)
        return m_shown->rawPath(position);
    const SearchIndexEntry e = m_shown->entry(position);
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
            {ModifiedAtRole, "modifiedAt"}, {RawPathRole, "rawPath"}};
}

void SearchResultModel::setQuery(const QString &query)
{
    // Exact comparison: an equal value emits nothing and starts no search.
    if (m_query == query)
        return;
    m_query = query;
    emit queryChanged();
    refresh();
}

void SearchResultModel::setMinMB(double minMB)
{
    // Doubles are compared exactly, so any different value, however small the difference, searches
    // again.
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
    // Only one search runs at a time. A change during a run is only remembered, and searchFinished
    // searches again with the latest inputs.
    if (m_running) {
        m_stale = true;
        return;
    }
    // Nothing to look through: answered at once.
    if (!m_index || m_index->isEmpty() || m_limit <= 0) {
        // An empty answer still goes through apply, so m_shown stops holding the previous index.
        apply(m_index, {});
        return;
    }
    startSearch();
}

void SearchResultModel::startSearch()
{
    m_running = true;
    m_stale = false;
    emit isSearchingChanged();
    // The worker gets copies of the inputs. Its shared_ptr keeps this index alive even if setIndex
    // replaces m_index meanwhile, and the same pointer comes back with the rows.
    auto index = m_index;
    const QString query = m_query;
    const double minMB = m_minMB;
    const int limit = m_limit;
    // The answer comes on the main thread, and is dropped once the model is gone.
    QtConcurrent::run(workPool(), [index, query, minMB, limit] { return index->find(query, minMB, limit); })
        .then(mainThreadContext(), [self = QPointer<SearchResultModel>(this), index](std::vector<qsizetype> rows) {
            if (self)
                self->searchFinished(index, std::move(rows));
        });
}

void SearchResultModel::searchFinished(std::shared_ptr<const SearchIndex> index, std::vector<qsizetype> rows)
{
    // Cleared first, so the refresh below can start a new run.
    m_running = false;
    if (m_stale) {
        // Answers inputs that have changed since: look again.
        refresh();
        // refresh may answer at once, without a run (empty index or limit of 0), and then
        // searching has ended here. If it did start a run, isSearching stayed true throughout and
        // nothing is emitted.
        if (!m_running)
            emit isSearchingChanged();
        return;
    }
    apply(std::move(index), std::move(rows));
    emit isSearchingChanged();
}

void SearchResultModel::apply(std::shared_ptr<const SearchIndex> index, std::vector<qsizetype> rows)
{
    const auto before = m_rows.size();
    beginResetModel();
    m_shown = std::move(index);
    m_rows = std::move(rows);
    endResetModel();
    // A reset with an unchanged row count still tells views through the reset, but emits no
    // countChanged.
    if (before != m_rows.size())
        emit countChanged();
}
