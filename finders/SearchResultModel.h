#pragma once

#include "finders/SearchIndex.h"

#include <QAbstractListModel>
#include <memory>
#include <vector>

// The results of a file search as a list for screens: set `query`, `minMB` and
// `limit` and the rows follow, re-filtered whenever one of them or the index
// (handed in by its owner) changes. Roles: "entryId", "url", "name", "bytes", "modifiedAt" (invalid when
// the file has no date).
class SearchResultModel : public QAbstractListModel
{
    Q_OBJECT
    Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY queryChanged)
    Q_PROPERTY(double minMB READ minMB WRITE setMinMB NOTIFY minMBChanged)
    Q_PROPERTY(int limit READ limit WRITE setLimit NOTIFY limitChanged)
    Q_PROPERTY(int count READ rowCount NOTIFY countChanged)
public:
    enum Role { EntryIdRole = Qt::UserRole + 1, UrlRole, NameRole, BytesRole, ModifiedAtRole };

    explicit SearchResultModel(std::shared_ptr<const SearchIndex> index, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    QString query() const { return m_query; }
    double minMB() const { return m_minMB; }
    int limit() const { return m_limit; }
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

private:
    std::shared_ptr<const SearchIndex> m_index;
    QString m_query;
    double m_minMB = 50;
    int m_limit = 500;
    std::vector<qsizetype> m_rows; // positions in m_index
};
