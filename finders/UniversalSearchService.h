#pragma once

#include "finders/ProgressRelay.h"
#include "finders/SearchIndex.h"
#include "finders/SearchResultModel.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QStringList>
#include <memory>

// An in-memory index of every regular file under /Applications and the home
// folder, searched by file name and minimum size. Nothing is stored on disk.
class UniversalSearchService : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int indexCount READ indexCount NOTIFY indexChanged)
    Q_PROPERTY(bool isIndexing READ isIndexing NOTIFY isIndexingChanged)
    Q_PROPERTY(QDateTime lastIndexedAt READ lastIndexedAt NOTIFY lastIndexedAtChanged)
    Q_PROPERTY(QString progress READ progress NOTIFY progressChanged)
    Q_PROPERTY(SearchResultModel *results READ results CONSTANT)
public:
    using IndexEntry = SearchIndexEntry;

    explicit UniversalSearchService(QObject *parent = nullptr);
    // Indexes `roots` instead of the standard ones (tests, benchmarks).
    explicit UniversalSearchService(QStringList roots, QObject *parent = nullptr);
    ~UniversalSearchService() override;

    // "/Applications" and the home folder.
    static QStringList defaultRoots();

    // The entries of the last completed rebuild, in walk order.
    const SearchIndex &index() const { return *m_index; }
    int indexCount() const { return int(m_index->size()); }
    bool isIndexing() const { return m_isIndexing; }
    // Invalid until the first rebuild completes.
    QDateTime lastIndexedAt() const { return m_lastIndexedAt; }
    QString progress() const { return m_progress; }
    // The results of a search for screens; they follow the index.
    SearchResultModel *results() const { return m_results.get(); }

    // Builds a new index and publishes it; a call while one is built returns at once.
    QCoro::Task<> rebuildIndex();
    // The same for callers that do not wait (screens).
    Q_INVOKABLE void startRebuild();

    // At most `limit` entries of at least `minMB` mebibytes whose file name contains
    // `query` (any case, surrounding spaces and tabs ignored), largest first, equal
    // sizes in index order.
    QList<IndexEntry> search(const QString &query, double minMB, int limit) const;

    // The walk of a rebuild; touches no published property.
    static std::shared_ptr<const SearchIndex> buildIndex(const QStringList &roots,
                                                         const std::function<void(const QString &)> &progress);

signals:
    void indexChanged();
    void isIndexingChanged();
    void lastIndexedAtChanged();
    void progressChanged();

private:
    void setIndexing(bool indexing);
    void setProgress(const QString &text);

    QStringList m_roots;
    std::shared_ptr<const SearchIndex> m_index;
    bool m_isIndexing = false;
    QDateTime m_lastIndexedAt;
    QString m_progress;
    ProgressRelay m_relay;
    std::unique_ptr<SearchResultModel> m_results;
};
