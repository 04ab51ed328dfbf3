#pragma once

#include <QStringList>

// How a copy compared with its source after repair.
struct VerificationReport
{
    bool ok = true;
    QStringList mismatches; // paths relative to the item's root that still differ, in the order found
    qint64 checkedFiles = 0;
    qint64 repairedFiles = 0;

    bool operator==(const VerificationReport &) const = default;
};
