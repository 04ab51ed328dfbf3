#include "finders/UniversalSearchService.h"

#include "finders/SearchResultModel.h"
#include "platform/Paths.h"

#include <QPointer>
#include <QtConcurrent/QtConcurrent>

#include <QCoro/QCoroFuture>

#include <cmath>

namespace {

// Lower-cased, then spaces and tabs (not line breaks) trimmed from both ends.
QString needleOf(const QString &query)
{
    const QString lower = query.toLower();
    qsizetype begin = 0;
    qsizetype end = lower.size();
    const auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    while (begin < end && blank(lower.at(begin)))
        ++begin;
    while (end > begin && blank(lower.at(end - 1)))
        --end;
    return lower.mid(begin, end - begin).normalized(QString::NormalizationForm_C);
}

// minMB mebibytes as a byte count, truncated towards zero; kept within range.
qint64 minimumBytes(double minMB)
{
    const double bytes = minMB * 1024.0 * 1024.0;
    if (std::isnan(bytes) || bytes <= 0)
        return 0;
    if (bytes >= 9.2e18)
        return std::numeric_limits<qint64>::max();
    return qint64(bytes);
}

} // namespace

UniversalSearchService::UniversalSearchService(QObject *parent)
    : UniversalSearchService(defaultRoots(), parent)
{
}

UniversalSearchService::UniversalSearchService(QStringList roots, QObject *parent)
    : QObject(parent)
    , m_roots(std::move(roots))
    , m_index(std::make_shared<const SearchIndex>())
{
    m_results = std::make_unique<SearchResultModel>(this);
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
    if (m_isIndexing)
        co_return;
    setIndexing(true);
    setProgress(QStringLiteral("Indexing…"));
    QPointer<UniversalSearchService> self(this);
    const auto progress = m_relay.start(this, [this](const QString &text) { setProgress(text); });

    std::shared_ptr<const SearchIndex> built = co_await QtConcurrent::run(&UniversalSearchService::buildIndex, m_roots, progress);
    if (!self)
        co_return;
    m_relay.finish();
    m_index = std::move(built);
    emit indexChanged();
    m_lastIndexedAt = QDateTime::currentDateTime();
    emit lastIndexedAtChanged();
    setProgress(QStringLiteral("Indexed %1 files").arg(m_index->size()));
    setIndexing(false);
}

std::vector<qsizetype> UniversalSearchService::searchPositions(const QString &query, double minMB, int limit) const
{
    return m_index->search(needleOf(query), minimumBytes(minMB), limit);
}

QList<UniversalSearchService::IndexEntry> UniversalSearchService::search(const QString &query, double minMB, int limit) const
{
    QList<IndexEntry> entries;
    for (qsizetype position : searchPositions(query, minMB, limit))
        entries.append(m_index->entry(position));
    return entries;
}

void UniversalSearchService::setIndexing(bool indexing)
{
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
