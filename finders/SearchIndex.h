#pragma once

#include <QDateTime>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <functional>
#include <string>
#include <vector>

// One indexed file.
struct SearchIndexEntry
{
    Q_GADGET
    Q_PROPERTY(QUuid id MEMBER id)
    Q_PROPERTY(QString url MEMBER url)
    Q_PROPERTY(QString name READ name)
    Q_PROPERTY(qint64 bytes MEMBER bytes)
    Q_PROPERTY(QDateTime modifiedAt MEMBER modifiedAt)
public:
    QUuid id; // new for every entry of every rebuild
    QString url; // absolute path
    qint64 bytes = 0; // logical size
    QDateTime modifiedAt; // invalid when the file has no date

    QString name() const { return url.section(QLatin1Char('/'), -1); }
    bool operator==(const SearchIndexEntry &o) const
    {
        return id == o.id && url == o.url && bytes == o.bytes && modifiedAt.isValid() == o.modifiedAt.isValid()
            && (!modifiedAt.isValid() || modifiedAt == o.modifiedAt);
    }
};

size_t qHash(const SearchIndexEntry &entry, size_t seed = 0);

// The in-memory index of regular files, kept compact: a flat table of 24-byte
// records, each folder's path stored once (as what follows the folder above it), and the file names (as found and
// lower-cased) in two text blocks. A name search scans the lower-cased block in
// one pass instead of testing each entry.
class SearchIndex
{
public:
    // Walks `roots` in order (hidden items and package contents left out) and
    // indexes every regular file. `progress` gets "Scanning <root name>…" per root.
    static SearchIndex build(const QStringList &roots, const std::function<void(const QString &)> &progress = {});

    qsizetype size() const { return qsizetype(m_records.size()); }
    bool isEmpty() const { return m_records.empty(); }
    SearchIndexEntry entry(qsizetype i) const;
    // The entry's path as text to show; a name that is not UTF-8 shows with
    // replacement characters.
    QString path(qsizetype i) const;
    // The same path as the file system's bytes: what is revealed.
    QByteArray rawPath(qsizetype i) const;
    qint64 bytes(qsizetype i) const { return m_records[size_t(i)].bytes; }

    // Positions of the entries of at least `minBytes` whose file name, lower-cased,
    // contains `needle` (already lower-cased and trimmed; empty matches all),
    // largest first, equal sizes in index order, at most `limit`.
    std::vector<qsizetype> search(const QString &needle, qint64 minBytes, qsizetype limit) const;
    // The same for a query as typed: `query` lower-cased with surrounding spaces and
    // tabs ignored, `minMB` mebibytes truncated to whole bytes.
    std::vector<qsizetype> find(const QString &query, double minMB, qsizetype limit) const;

    // Bytes held by the index's tables.
    size_t memoryBytes() const;

    // A name as the search compares it: lower-cased, canonically composed.
    static QByteArray foldName(std::string_view name);

private:
    struct Record
    {
        quint32 folder; // index into m_folderStarts
        quint32 name;   // offset into m_names
        qint64 bytes;
        qint64 mtime;   // seconds since 1970
    };
    struct Part;
    void append(Part &&part);

    std::vector<Record> m_records;
    std::string m_names;  // each name followed by '\0'
    std::string m_folded; // each folded name followed by '\0', in record order
    std::vector<quint32> m_foldedStarts; // where each record's folded name begins
    // Each folder's path followed by '\0': whole, or (with a parent) only what follows
    // the parent's path, so that a deep tree costs its names rather than every path.
    std::string m_folders;
    std::vector<quint32> m_folderStarts;
    std::vector<quint32> m_folderParents; // a folder's parent folder, or kNoParent
    static constexpr quint32 kNoParent = ~quint32(0);
    QUuid m_idBase = QUuid::createUuid();
};

Q_DECLARE_METATYPE(SearchIndexEntry)
