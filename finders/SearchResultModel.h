#pragma once

#include "finders/SearchIndex.h"

#include <QAbstractListModel>
#include <memory>
#include <vector>

// The results of a file search as a list for screens: set `query`, `minMB` and
// `limit` and the rows follow, re-filtered whenever one of them or the index
// (handed in by its owner) changes. Roles: "entryId", "url", "name", "bytes", "modifiedAt" (invalid when
// the file has no date) and "rawPath" (the path as the file system's bytes).
//
// The filtering runs on a worker thread, so typing never waits on a pass over a
// million names: one search runs at a time, a change made meanwhile starts one more
// search with the latest inputs when it ends, and only the results for the current
// inputs reach the rows.
class SearchResultModel : public QAbstractListModel
{
    Q_OBJECT
    Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY queryChanged)
    Q_PROPERTY(double minMB READ minMB WRITE setMinMB NOTIFY minMBChanged)
    Q_PROPERTY(int limit READ limit WRITE setLimit NOTIFY limitChanged)
    Q_PROPERTY(int count READ rowCount NOTIFY countChanged)
    // True while the rows do not yet answer the current inputs.
    Q_PROPERTY(bool isSearching READ isSearching NOTIFY isSearchingChanged)
public:
    enum Role { EntryIdRole = Qt::UserRole + 1, UrlRole, NameRole, BytesRole, ModifiedAtRole, RawPathRole };

    explicit SearchResultModel(std::shared_ptr<const SearchIndex> index, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    QString query() const { return m_query; }
    double minMB() const { return m_minMB; }
    int limit() const { return m_limit; }
    bool isSearching() const { return m_running; }
    void setQuery(const QString &query);
    void setMinMB(double minMB);
    void setLimit(int limit);

    // Searches the new index.
    void setIndex(std::shared_ptr<const SearchIndex> index);
    // Runs the search again over the current index.
    void refresh();

signals:
    void queryChanged();
    void minMBChanged();
    void limitChanged();
    void countChanged();
    void isSearchingChanged();

private:
    void startSearch();
    void searchFinished(std::shared_ptr<const SearchIndex> index, std::vector<qsizetype> rows);
    void apply(std::shared_ptr<const SearchIndex> index, std::vector<qsizetype> rows);

    std::shared_ptr<const SearchIndex> m_index;
    // The index the rows point into: it stays alive until the rows are replaced.
    std::shared_ptr<const SearchIndex> m_shown;
    QString m_query;
    double m_minMB = 50;
    int m_limit = 500;
    std::vector<qsizetype> m_rows; // positions in m_shown
    bool m_running = false;
    bool m_stale = false; // the inputs changed while a search ran
};
