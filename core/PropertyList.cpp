/*
 * Reads property lists through libplist after bounding their cost. Files are read with a byte cap.
 * Binary lists are walked with an explicit stack before parsing, and cycles, deep nesting and
 * over-large expanded trees are refused. readDictionary maps the top dictionary to QVariants,
 * dictionaryTextsFromData keeps only its text values, and the path overloads feed capped file
 * bytes into that chain. writeDataDictionary goes the other way and produces XML.
 */
#include "core/PropertyList.h"

#include <QFile>

#include <plist/plist.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Reads at most `cap` + 1 bytes of a regular file. Opening never blocks (a FIFO
// put in place of the file) and a device or folder is refused.
std::optional<QByteArray> readCapped(const QByteArray &path, qint64 cap)
{
    // O_NONBLOCK keeps open() from waiting on a FIFO, and O_CLOEXEC keeps the descriptor out of
    // child processes.
    const int fd = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > cap) {
        ::close(fd);
        return std::nullopt;
    }
    QByteArray data;
    // One byte past the stated size is requested so that a file that grew after fstat shows up.
    // With st_size equal to cap, the read gets cap + 1 bytes and fails the check below.
    data.resize(qsizetype(st.st_size) + 1);
    qsizetype got = 0;
    while (got < data.size()) {
        const ssize_t n = ::read(fd, data.data() + got, size_t(data.size() - got));
        if (n < 0) {
            // A read interrupted by a signal is retried; any other error gives nullopt.
            if (errno == EINTR)
                continue;
            ::close(fd);
            return std::nullopt;
        }
        // End of file comes early when the file shrank, and the buffer is trimmed to what arrived.
        if (n == 0)
            break;
        got += n;
    }
    ::close(fd);
    if (got > cap) // grew since fstat
        return std::nullopt;
    data.resize(got);
    return data;
}

// Unsigned big-endian integer of `width` bytes, at most 8. For example, bytes 01 02 with width 2
// give 258.
quint64 readBigEndian(const uchar *p, int width)
{
    quint64 v = 0;
    for (int i = 0; i < width; ++i)
        v = (v << 8) | p[i];
    return v;
}

// Deleter that lets unique_ptr free a parsed root with plist_free on every return path.
struct PlistFree
{
    void operator()(plist_t p) const { plist_free(p); }
};

} // namespace

bool PropertyList::binaryListIsBounded(const QByteArray &data)
{
    const auto *bytes = reinterpret_cast<const uchar *>(data.constData());
    const quint64 size = quint64(data.size());
    // A binary list needs the 8-byte "bplist00" header and a 32-byte trailer.
    if (size < 8 + 32 || std::memcmp(bytes, "bplist00", 8) != 0)
        return false;
    // Trailer bytes 6 and 7 give the widths of offset-table entries and object references. Three
    // 8-byte counts follow: the object count, the top object's index and the offset table's
    // position.
    const uchar *trailer = bytes + size - 32;
    const int offsetWidth = trailer[6];
    const int refWidth = trailer[7];
    const quint64 count = readBigEndian(trailer + 8, 8);
    const quint64 top = readBigEndian(trailer + 16, 8);
    const quint64 tableAt = readBigEndian(trailer + 24, 8);
    // The offset table must lie before the trailer and hold count entries. For example, size 100,
    // tableAt 50 and width 2 allow at most (100 - 32 - 50) / 2 = 9 objects.
    if (offsetWidth < 1 || offsetWidth > 8 || refWidth < 1 || refWidth > 8 || count == 0 || count > size
        || top >= count || tableAt >= size - 32 || count > (size - 32 - tableAt) / quint64(offsetWidth))
        return false;

    // The references held by one object: children of arrays, sets and dictionaries
    // (keys and values); everything else is a leaf. False when anything points
    // outside the data.
    auto children = [&](quint64 object, quint64 &first, quint64 &refs) -> bool {
        // Each object's offset must fall after the header and before the trailer.
        const quint64 at = readBigEndian(bytes + tableAt + object * quint64(offsetWidth), offsetWidth);
        if (at < 8 || at >= size - 32)
            return false;
        const uchar marker = bytes[at];
        // The high nibble is the type: 0xA, 0xB and 0xC are collections of references, 0xD is a
        // dictionary, and every other type is a leaf. The low nibble is the element count.
        const int type = marker >> 4;
        refs = 0;
        first = at + 1;
        if (type != 0xA && type != 0xB && type != 0xC && type != 0xD)
            return true;
        quint64 n = marker & 0x0F;
        // Count nibble 0xF means the count follows as an integer object 0x1n of 2^n bytes. For
        // example, marker 0x12 gives a 4-byte count.
        if (n == 0x0F) {
            if (at + 2 > size - 32 || (bytes[at + 1] >> 4) != 0x1)
                return false;
            const int width = 1 << (bytes[at + 1] & 0x0F);
            if (width > 8 || at + 2 + quint64(width) > size - 32)
                return false;
            n = readBigEndian(bytes + at + 2, width);
            first = at + 2 + quint64(width);
        }
        // A dictionary of n entries holds n key references and then n value references. n is
        // bounded first so that doubling it cannot wrap.
        if (type == 0xD) {
            if (n > size)
                return false;
            n *= 2;
        }
        // n <= size keeps n * refWidth from overflowing, and every reference must end before the
        // trailer.
        if (n > size || first + n * quint64(refWidth) > size - 32)
            return false;
        refs = n;
        return true;
    };

    // Depth-first walk. Open marks objects on the current path, so reaching one again is a cycle.
    // A Closed object adds its counted size without being walked again.
    enum : uchar { Unseen, Open, Closed };
    std::vector<uchar> state(count, Unseen);
    std::vector<qint64> nodes(count, 0); // size of the object's expanded tree
    struct Frame
    {
        quint64 object;
        quint64 first;
        quint64 refs;
        quint64 next;
        // total starts at 1 for the object itself.
        qint64 total;
    };
    std::vector<Frame> stack;
    auto open = [&](quint64 object) -> bool {
        // The stack height is the nesting depth, so more than maxDepth levels refuses the list.
        if (int(stack.size()) >= maxDepth)
            return false;
        Frame f{object, 0, 0, 0, 1};
        if (!children(object, f.first, f.refs))
            return false;
        state[object] = Open;
        stack.push_back(f);
        return true;
    };
    if (!open(top))
        return false;
    while (!stack.empty()) {
        Frame &f = stack.back();
        // All children are done, so the subtree's size is stored and added to its parent. For
        // example, a dictionary with one key and one string value closes with total 3.
        if (f.next == f.refs) {
            nodes[f.object] = f.total;
            state[f.object] = Closed;
            const qint64 total = f.total;
            stack.pop_back();
            if (!stack.empty()) {
                stack.back().total += total;
                if (stack.back().total > maxNodes)
                    return false;
            }
            continue;
        }
        const quint64 child = readBigEndian(bytes + f.first + f.next * quint64(refWidth), refWidth);
        ++f.next;
        if (child >= count || state[child] == Open)
            return false; // out of range, or a cycle
        // A shared subtree counts once per reference, as libplist expands it each time. An array
        // that refers twice to the same 10-node dictionary totals 1 + 10 + 10 = 21.
        if (state[child] == Closed) {
            f.total += nodes[child];
            if (f.total > maxNodes)
                return false;
            continue;
        }
        if (!open(child))
            return false;
    }
    return nodes[top] <= maxNodes;
}

std::optional<QMap<QString, QVariant>> PropertyList::readDictionary(const QByteArray &data)
{
    // Data held in memory gets the same size cap as a file.
    if (data.isEmpty() || data.size() > maxFileBytes)
        return std::nullopt;
    // Only data that starts with "bplist" is checked here; anything else goes to libplist
    // unchecked.
    if (data.startsWith("bplist") && !binaryListIsBounded(data))
        return std::nullopt;
    plist_t raw = nullptr;
    // The result code is not read; the root left behind decides, and a root that is null or not a
    // dictionary gives nullopt.
    plist_from_memory(data.constData(), uint32_t(data.size()), &raw);
    // From here, every return frees the parsed tree.
    std::unique_ptr<void, PlistFree> root(raw);
    if (!raw || plist_get_node_type(raw) != PLIST_DICT)
        return std::nullopt;
    QMap<QString, QVariant> out;
    plist_dict_iter it = nullptr;
    plist_dict_new_iter(raw, &it);
    // An iterator that could not be made yields an empty map.
    if (!it)
        return out;
    for (;;) {
        char *key = nullptr;
        plist_t value = nullptr;
        // A null key marks the end of the dictionary.
        plist_dict_next_item(raw, it, &key, &value);
        if (!key)
            break;
        QVariant v;
        if (value && plist_get_node_type(value) == PLIST_STRING) {
            char *text = nullptr;
            plist_get_string_val(value, &text);
            // The string is a malloc'd copy that the caller frees; a null text gives an empty
            // QString.
            v = QString::fromUtf8(text ? text : "");
            free(text);
        } else if (value && plist_get_node_type(value) == PLIST_DATA) {
            char *bytes = nullptr;
            uint64_t n = 0;
            plist_get_data_val(value, &bytes, &n);
            // A null data pointer gives an empty QByteArray.
            v = QByteArray(bytes ? bytes : "", qsizetype(bytes ? n : 0));
            free(bytes);
        }
        // Values of any other type go in as an invalid QVariant.
        out.insert(QString::fromUtf8(key), v);
        free(key);
    }
    free(it);
    return out;
}

std::optional<QHash<QString, QString>> PropertyList::dictionaryTextsFromData(const QByteArray &data)
{
    const auto dictionary = readDictionary(data);
    if (!dictionary)
        return std::nullopt;
    QHash<QString, QString> texts;
    // Data values are dropped here along with every other non-text type.
    for (auto it = dictionary->cbegin(); it != dictionary->cend(); ++it)
        if (it.value().typeId() == QMetaType::QString)
            texts.insert(it.key(), it.value().toString());
    return texts;
}

QByteArray PropertyList::writeDataDictionary(const QMap<QString, QByteArray> &dictionary)
{
    plist_t root = plist_new_dict();
    // Keys go in as UTF-8, and the dictionary owns each new data node, so freeing root frees them
    // all.
    for (auto it = dictionary.cbegin(); it != dictionary.cend(); ++it)
        plist_dict_set_item(root, it.key().toUtf8().constData(),
                            plist_new_data(it.value().constData(), uint64_t(it.value().size())));
    char *xml = nullptr;
    uint32_t length = 0;
    plist_to_xml(root, &xml, &length);
    // QByteArray copies the buffer before libplist frees it.
    QByteArray out(xml, qsizetype(length));
    plist_to_xml_free(xml);
    plist_free(root);
    return out;
}

std::optional<QHash<QString, QString>> PropertyList::readDictionaryTexts(const QString &path)
{
    // The path becomes the file system's byte form so that open() receives it unchanged.
    return readDictionaryTexts(QFile::encodeName(path));
}

std::optional<QHash<QString, QString>> PropertyList::readDictionaryTexts(const QByteArray &rawPath)
{
    const auto data = readCapped(rawPath, maxFileBytes);
    if (!data)
        return std::nullopt;
    return dictionaryTextsFromData(*data);
}
