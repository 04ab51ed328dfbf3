/*
 * Maps categories to and from their display titles through one table of eight titles.
 */
#include "core/StorageCategory.h"

#include "core/RawValues.h"

#include <array>

namespace {
// One title per case, listed in the same order as the enum's cases, so a new case needs its title
// at the same place.
constexpr std::array<const char *, 8> kTitles = {"Applications", "Developer", "Media",  "Documents",
                                                 "Downloads",    "Caches",    "System", "Other"};
}

QString toString(StorageCategory category) { return rawvalues::text(kTitles, category); }

std::optional<StorageCategory> storageCategoryFromString(const QString &title)
{
    return rawvalues::parse<StorageCategory>(kTitles, title);
}

QList<StorageCategory> allStorageCategories() { return rawvalues::all<StorageCategory>(kTitles); }
