/*
 * Owns the current SearchIndex and the result model that follows it, and rebuilds the index off
 * the main thread. rebuildIndex runs buildIndex on the work pool, with progress text relayed back
 * through m_relay. On return it replaces m_index, hands it to the result model and updates the
 * published properties in turn. Readers keep the previous index until that swap, since each index
 * is held through a shared_ptr.
 */
#include "finders/UniversalSearchService.h"
#include "core/WorkPool.h"

#include "platform/Paths.h"

#include <QPointer>
#include <QtConcurrent/QtConcurrent>

#include <QCoro/QCoroFuture>


UniversalSearchService::UniversalSearchService(QObject *parent)
    : UniversalSearchService(defaultRoots(), parent)
{
}

UniversalSearchService::UniversalSearchService(QStringList roots, QObject *parent)
    : QObject(parent)
    , m_roots(std::move(roots))
    , m_index(std::make_shared<const SearchIndex>())
{
    // Created after m_index, because it takes that index in its constructor.
    m_results = std::make_unique<SearchResultModel>(m_index);
}

UniversalSearchService::~UniversalSearchService() = default;

QStringList UniversalSearchService::defaultRoots()
{
    return {QStringLiteral("/Applications"), platform::homePath()};
}

std::shared_ptr<const SearchIndex> UniversalSearchService::buildIndex(const QStringList &roots,
                                                                      const std::function<void(const QString &)> &progress)
{
    return std::make_shared<const SearchIndex>(SearchIndex::build(roots, progress));
}

void UniversalSearchService::startRebuild() { rebuildIndex(); }

QCoro::Task<> UniversalSearchService::rebuildIndex()
{
    // Overlapping calls are refused: the second returns at once, without waiting for the first to
    // finish.
    if (m_isIndexing)
        co_return;
    setIndexing(true);
    setProgress(QStringLiteral("Indexing…"));
    // The object may be destroyed while the walk runs, so self is checked after resuming, before
    // any member is touched.
    QPointer<UniversalSearchService> self(this);
    const auto progress = m_relay.start(this, [this](const QString &text) { setProgress(text); });

    // QtConcurrent::run copies m_roots and the progress callback as arguments, so the worker never
    // reads members.
    std::shared_ptr<const SearchIndex> built = co_await QtConcurrent::run(workPool(), &UniversalSearchService::buildIndex, m_roots, progress);
    if (!self)
        co_return;
    m_relay.finish();
    m_index = std::move(built);
    // The result model searches the new index again. Its current rows keep the previous index
    // alive until they are replaced.
    m_results->setIndex(m_index);
    emit indexChanged();
    // Set only when a rebuild completes, so it stays invalid after a rebuild abandoned because the
    // object went away.
    m_lastIndexedAt = QDateTime::currentDateTime();
    emit lastIndexedAtChanged();
    setProgress(QStringLiteral("Indexed %1 files").arg(m_index->size()));
    setIndexing(false);
}

QList<UniversalSearchService::IndexEntry> UniversalSearchService::search(const QString &query, double minMB, int limit) const
{
    QList<IndexEntry> entries;
    for (qsizetype position : m_index->find(query, minMB, limit))
        entries.append(m_index->entry(position));
    return entries;
}

void UniversalSearchService::setIndexing(bool indexing)
{
    // Both setters skip equal values, so no signal fires for an unchanged state or text.
    if (m_isIndexing == indexing)
        return;
    m_isIndexing = indexing;
    emit isIndexingChanged();
}

void UniversalSearchService::setProgress(const QString &text)
{
    if (m_progress == text)
        return;
    m_progress = text;
    emit progressChanged();
}
