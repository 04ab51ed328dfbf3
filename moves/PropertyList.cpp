/*
 * Converts between property-list bytes and Qt maps through libplist. Reading parses the bytes into
 * a tree, keeps only a top-level dictionary, and copies its string and data values into a QMap.
 * Writing builds a dictionary of data nodes and serializes it as XML. Both functions free the tree
 * and the strings libplist hands back before returning.
 */
#include "moves/PropertyList.h"

#include <cstdlib>
#include <limits>
#include <plist/plist.h>

namespace PropertyList {

std::optional<QMap<QString, QVariant>> readDictionary(const QByteArray &bytes)
{
    // Empty input gives none, and the upper bound keeps the uint32_t cast below from truncating
    // the length.
    if (bytes.isEmpty() || bytes.size() > std::numeric_limits<uint32_t>::max())
        return std::nullopt;
    plist_t root = nullptr;
    plist_from_memory(bytes.constData(), uint32_t(bytes.size()), &root);
    if (!root)
        return std::nullopt;
    if (plist_get_node_type(root) != PLIST_DICT) {
        plist_free(root);
        return std::nullopt;
    }
    QMap<QString, QVariant> out;
    plist_dict_iter it = nullptr;
    plist_dict_new_iter(root, &it);
    for (;;) {
        char *key = nullptr;
        plist_t value = nullptr;
        plist_dict_next_item(root, it, &key, &value);
        // A null key marks the end of the dictionary.
        if (!key)
            break;
        QVariant v;
        if (plist_get_node_type(value) == PLIST_STRING) {
            char *s = nullptr;
            plist_get_string_val(value, &s);
            v = QString::fromUtf8(s ? s : "");
            std::free(s);
        } else if (plist_get_node_type(value) == PLIST_DATA) {
            char *d = nullptr;
            uint64_t n = 0;
            plist_get_data_val(value, &d, &n);
            // Data may contain zero bytes, so the length n is passed explicitly; a null buffer
            // gives an empty array.
            v = QByteArray(d ? d : "", qsizetype(d ? n : 0));
            std::free(d);
        }
        out.insert(QString::fromUtf8(key), v);
        std::free(key);
    }
    std::free(it);
    plist_free(root);
    return out;
}

QByteArray writeDataDictionary(const QMap<QString, QByteArray> &dictionary)
{
    plist_t root = plist_new_dict();
    for (auto it = dictionary.cbegin(); it != dictionary.cend(); ++it)
        plist_dict_set_item(root, it.key().toUtf8().constData(), plist_new_data(it.value().constData(), uint64_t(it.value().size())));
    char *xml = nullptr;
    uint32_t length = 0;
    plist_to_xml(root, &xml, &length);
    // The XML is copied into the QByteArray so that libplist's buffer can be freed right after.
    QByteArray out(xml, qsizetype(length));
    plist_to_xml_free(xml);
    plist_free(root);
    return out;
}

} // namespace PropertyList
