/*
 * Derives an item's display name from its path, and hashes items in step with the equality in
 * DiskItem.h.
 */
#include "core/DiskItem.h"

#include <QFileInfo>

QString DiskItem::name() const { return QFileInfo(url).fileName(); }

size_t qHash(const DiskItem &item, size_t seed)
{
    QtPrivate::QHashCombine combine;
    seed = combine(seed, item.id);
    seed = combine(seed, item.url);
    seed = combine(seed, item.bytes);
    // Items without a date hash alike, whatever their date holds, matching operator==.
    if (item.modifiedAt.isValid()) {
        seed = combine(seed, 1);
        seed = combine(seed, item.modifiedAt.toMSecsSinceEpoch());
    } else {
        seed = combine(seed, 0);
    }
    return combine(seed, item.isDirectory);
}
