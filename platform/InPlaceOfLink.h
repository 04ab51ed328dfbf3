#pragma once

#include "platform/FileSystem.h"

#include <QByteArray>

namespace platform::fs {

// What putInPlaceOfLink did.
enum class InPlace {
    done,     // the item has the name now; the link that stood there is gone
    taken,    // the name holds something other than that link: nothing moved
    notThere, // the entry to move is not the item checked (or is gone): nothing moved
    failed,   // errno says why; nothing moved
};

// In the folder at `folder` (opened once, as openBelowHome opens it), gives the entry
// `from`, only while it is the item `expected` and this user's own, the name `name`:
// in place of this user's own link there that leads to exactly `linkTarget`, which
// then goes, or where nothing is.
// Anything else at `name` stays where it is, and so does `from` then. The two trade
// places in one step (RENAME_EXCHANGE), and trade back when either is found to be
// another entry by then; the link goes only as the very entry checked (removeChecked).
InPlace putInPlaceOfLink(const QByteArray &folder, const QByteArray &from, const QByteArray &name,
                         const QByteArray &linkTarget, Identity expected);

} // namespace platform::fs
