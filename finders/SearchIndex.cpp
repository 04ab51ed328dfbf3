#include "finders/SearchIndex.h"

#include "core/FileWalker.h"
#include "core/PackageNames.h"
#include "finders/WalkRoot.h"

#include <QFile>

#include <algorithm>
#include <cmath>
#include <limits>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

size_t qHash(const SearchIndexEntry &entry, size_t seed)
{
    seed = qHashMulti(seed, entry.id, entry.url, entry.bytes);
    if (!entry.modifiedAt.isValid())
        return qHashMulti(seed, 0);
    return qHashMulti(seed, 1, entry.modifiedAt.toMSecsSinceEpoch());
}

// What one walker thread gathers; merged into the index after each root.
struct SearchIndex::Part
{
    std::vector<Record> records;
    std::string names;
    std::string folded;
    std::vector<quint32> foldedStarts;
    std::string folders;
    std::vector<quint32> folderStarts;
    std::vector<quint32> folderParents;
    std::string lastWalked; // the walker's folder of the last file, to spot a new folder
    // The folders of this part that lastWalked lies in (itself included), with the
    // length of their walked paths: a new folder below one of them is stored as what
    // follows it.
    std::vector<std::pair<quint32, size_t>> above;

    // Stores the walker's folder `walked`, shown as `root` shows it.
    void addFolder(std::string_view walked, const WalkRoot &root)
    {
        while (!above.empty() && !isBelow(walked, above.back().second))
            above.pop_back();
        const auto index = quint32(folderStarts.size());
        folderStarts.push_back(quint32(folders.size()));
        if (above.empty()) {
            folderParents.push_back(kNoParent);
            const QByteArray shown = root.shownFolder(walked);
            folders.append(shown.constData(), size_t(shown.size()));
        } else {
            folderParents.push_back(above.back().first);
            folders.append(walked.substr(above.back().second));
        }
        folders.push_back('\0');
        lastWalked.assign(walked);
        above.emplace_back(index, walked.size());
    }

private:
    // Whether `walked` lies below the first `length` bytes of lastWalked.
    bool isBelow(std::string_view walked, size_t length) const
    {
        return walked.size() > length && std::string_view(lastWalked).substr(0, length) == walked.substr(0, length)
            && (walked[length] == '/' || lastWalked[length - 1] == '/');
    }
};

namespace {

void appendFolded(std::string &out, std::string_view name)
{
    const bool ascii = std::all_of(name.begin(), name.end(), [](char c) { return (c & 0x80) == 0; });
    if (ascii) {
        for (char c : name)
            out.push_back(c >= 'A' && c <= 'Z' ? char(c + ('a' - 'A')) : c);
        return;
    }
    out.append(SearchIndex::foldName(name).toStdString());
}

// The `limit` best of a stream of (bytes, position) offered in position order:
// largest first, then earliest.
class TopEntries
{
public:
    explicit TopEntries(size_t limit)
        : m_limit(limit)
    {
    }
    void offer(qint64 bytes, qsizetype position)
    {
        const Item item{bytes, position};
        if (m_heap.size() < m_limit) {
            m_heap.push_back(item);
            std::push_heap(m_heap.begin(), m_heap.end(), better);
        } else if (better(item, m_heap.front())) {
            std::pop_heap(m_heap.begin(), m_heap.end(), better);
            m_heap.back() = item;
            std::push_heap(m_heap.begin(), m_heap.end(), better);
        }
    }
    std::vector<qsizetype> take()
    {
        std::sort_heap(m_heap.begin(), m_heap.end(), better);
        std::vector<qsizetype> out;
        out.reserve(m_heap.size());
        for (const auto &item : m_heap)
            out.push_back(item.position);
        return out;
    }

private:
    struct Item
    {
        qint64 bytes;
        qsizetype position;
    };
    // The heap's front is the worst kept item.
    static bool better(const Item &a, const Item &b)
    {
        return a.bytes > b.bytes || (a.bytes == b.bytes && a.position < b.position);
    }
    size_t m_limit;
    std::vector<Item> m_heap;
};

// The first place at or after `from` where `needle` occurs, or `length`. With SSE2,
// sixteen places are tested at once on the needle's first and last bytes and only
// those that pass are compared in full: no set-up per call, so restarting after
// every hit costs nothing (a library memmem pays its set-up again each time).
size_t findNext(const char *text, size_t from, size_t length, const QByteArray &needle)
{
    const size_t k = size_t(needle.size());
    if (k == 0 || k > length || from > length - k)
        return length;
#if defined(__SSE2__)
    const __m128i first = _mm_set1_epi8(needle.at(0));
    const __m128i last = _mm_set1_epi8(needle.at(qsizetype(k) - 1));
    size_t i = from;
    for (; i + (k - 1) + 16 <= length; i += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(text + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(text + i + k - 1));
        unsigned mask = unsigned(_mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, first), _mm_cmpeq_epi8(b, last))));
        while (mask) {
            const size_t at = i + size_t(__builtin_ctz(mask));
            if (k <= 2 || std::memcmp(text + at + 1, needle.constData() + 1, k - 2) == 0)
                return at;
            mask &= mask - 1;
        }
    }
    from = i;
#endif
    const void *hit = ::memmem(text + from, length - from, needle.constData(), k);
    return hit ? size_t(static_cast<const char *>(hit) - text) : length;
}

} // namespace

QByteArray SearchIndex::foldName(std::string_view name)
{
    return QFile::decodeName(QByteArray::fromRawData(name.data(), qsizetype(name.size())))
        .normalized(QString::NormalizationForm_C)
        .toLower()
        .toUtf8();
}

SearchIndex SearchIndex::build(const QStringList &roots, const std::function<void(const QString &)> &progress)
{
    std::vector<Part> gathered; // in walk order: the roots in turn, each thread's share in turn
    for (const QString &rootPath : roots) {
        if (progress)
            progress(QStringLiteral("Scanning ") + rootPath.section(QLatin1Char('/'), -1, -1, QString::SectionSkipEmpty)
                     + QStringLiteral("…"));
        const auto root = WalkRoot::resolve(rootPath);
        if (!root)
            continue;
        std::vector<Part> parts(8);
        walker::Options options;
        options.skipHidden = true;
        walker::walk(root->walkPath(), options, [&parts, &root](const walker::Entry &e) {
            if (e.kind == walker::Kind::Directory)
                return packages::isPackageName(e.name) ? walker::Visit::SkipChildren : walker::Visit::Continue;
            if (e.kind != walker::Kind::File)
                return walker::Visit::Continue;
            Part &p = parts[size_t(e.worker)];
            if (p.folderStarts.empty() || p.lastWalked != e.dir)
                p.addFolder(e.dir, *root);
            p.records.push_back({quint32(p.folderStarts.size() - 1), quint32(p.names.size()), e.size, e.mtime});
            p.names.append(e.name);
            p.names.push_back('\0');
            p.foldedStarts.push_back(quint32(p.folded.size()));
            appendFolded(p.folded, e.name);
            p.folded.push_back('\0');
            return walker::Visit::Continue;
        });
        for (auto &part : parts)
            if (!part.records.empty())
                gathered.push_back(std::move(part));
    }
    // The tables are sized exactly once, so the index holds no spare room.
    SearchIndex index;
    size_t records = 0, names = 0, folded = 0, folders = 0, folderCount = 0;
    for (const Part &part : gathered) {
        records += part.records.size();
        names += part.names.size();
        folded += part.folded.size();
        folders += part.folders.size();
        folderCount += part.folderStarts.size();
    }
    index.m_records.reserve(records);
    index.m_foldedStarts.reserve(records);
    index.m_names.reserve(names);
    index.m_folded.reserve(folded);
    index.m_folders.reserve(folders);
    index.m_folderStarts.reserve(folderCount);
    index.m_folderParents.reserve(folderCount);
    for (Part &part : gathered)
        index.append(std::move(part));
    return index;
}

void SearchIndex::append(Part &&part)
{
    const auto folderBase = quint32(m_folderStarts.size());
    const auto folderOffset = quint32(m_folders.size());
    const auto nameOffset = quint32(m_names.size());
    const auto foldedOffset = quint32(m_folded.size());
    for (Record r : part.records) {
        r.folder += folderBase;
        r.name += nameOffset;
        m_records.push_back(r);
    }
    for (quint32 start : part.folderStarts)
        m_folderStarts.push_back(start + folderOffset);
    for (quint32 parent : part.folderParents)
        m_folderParents.push_back(parent == kNoParent ? kNoParent : parent + folderBase);
    for (quint32 start : part.foldedStarts)
        m_foldedStarts.push_back(start + foldedOffset);
    m_names += part.names;
    m_folded += part.folded;
    m_folders += part.folders;
    part = Part();
}

QByteArray SearchIndex::rawPath(qsizetype i) const
{
    const Record &r = m_records[size_t(i)];
    std::vector<quint32> chain;
    for (quint32 f = r.folder; f != kNoParent; f = m_folderParents[f])
        chain.push_back(f);
    const char *name = m_names.data() + r.name;
    QByteArray p;
    for (auto f = chain.rbegin(); f != chain.rend(); ++f)
        p.append(m_folders.data() + m_folderStarts[*f]);
    if (!p.endsWith('/'))
        p.append('/');
    p.append(name);
    return p;
}

QString SearchIndex::path(qsizetype i) const { return QFile::decodeName(rawPath(i)); }

SearchIndexEntry SearchIndex::entry(qsizetype i) const
{
    // Ids are the rebuild's random id with the position mixed into its last 48 bits:
    // distinct within a rebuild, new with every rebuild, and nothing stored per entry.
    QUuid id = m_idBase;
    quint64 position = quint64(i);
    for (int b = 7; b >= 2; --b) {
        id.data4[b] ^= uchar(position & 0xFF);
        position >>= 8;
    }
    const Record &r = m_records[size_t(i)];
    return {id, path(i), r.bytes, QDateTime::fromSecsSinceEpoch(r.mtime)};
}

std::vector<qsizetype> SearchIndex::search(const QString &needle, qint64 minBytes, qsizetype limit) const
{
    if (limit <= 0 || m_records.empty())
        return {};
    TopEntries top(size_t(std::min<qsizetype>(limit, size())));
    if (needle.isEmpty()) {
        for (size_t i = 0; i < m_records.size(); ++i)
            if (m_records[i].bytes >= minBytes)
                top.offer(m_records[i].bytes, qsizetype(i));
        return top.take();
    }
    const QByteArray n = needle.toUtf8();
    if (n.contains('\0'))
        return {};
    // One pass over all folded names; each hit is mapped to its record by a
    // forward (galloping) search over the records' start offsets.
    std::vector<quint32> hits;
    const char *base = m_folded.data();
    const size_t length = m_folded.size();
    size_t from = 0;
    size_t record = 0;
    while (from < length) {
        const size_t found = findNext(base, from, length, n);
        if (found >= length)
            break;
        const auto at = quint32(found);
        size_t step = 1;
        size_t lo = record;
        while (lo + step < m_foldedStarts.size() && m_foldedStarts[lo + step] <= at) {
            lo += step;
            step *= 2;
        }
        const auto end = m_foldedStarts.begin() + qsizetype(std::min(lo + step, m_foldedStarts.size()));
        record = size_t(std::upper_bound(m_foldedStarts.begin() + qsizetype(lo), end, at) - m_foldedStarts.begin()) - 1;
        hits.push_back(quint32(record));
        ++record;
        from = record < m_foldedStarts.size() ? m_foldedStarts[record] : length;
    }
    // The sizes are read in a second pass, fetched ahead: sparse hits would
    // otherwise wait on memory one at a time.
    constexpr size_t ahead = 16;
    for (size_t h = 0; h < hits.size(); ++h) {
        if (h + ahead < hits.size())
            __builtin_prefetch(&m_records[hits[h + ahead]].bytes);
        const Record &r = m_records[hits[h]];
        if (r.bytes >= minBytes)
            top.offer(r.bytes, qsizetype(hits[h]));
    }
    return top.take();
}

size_t SearchIndex::memoryBytes() const
{
    return sizeof(*this) + m_records.capacity() * sizeof(Record) + m_names.capacity() + m_folded.capacity()
         + m_foldedStarts.capacity() * sizeof(quint32) + m_folders.capacity() + m_folderStarts.capacity() * sizeof(quint32)
         + m_folderParents.capacity() * sizeof(quint32);
}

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

std::vector<qsizetype> SearchIndex::find(const QString &query, double minMB, qsizetype limit) const
{
    return search(needleOf(query), minimumBytes(minMB), limit);
}
