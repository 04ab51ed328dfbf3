#pragma once

#include <QStringList>

// How a copy compared with its source after repair.
struct VerificationReport
{
    bool ok = true;
    QStringList mismatches; // paths relative to the item's root that still differ, in the order found
    qint64 checkedFiles = 0;  // files of the source compared with the copy, those it lacked included
    qint64 repairedFiles = 0; // of those, copied again and now alike

    bool operator==(const VerificationReport &) const = default;
};
