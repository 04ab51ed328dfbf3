#include "core/StorageCategory.h"

#include <array>

namespace {
constexpr std::array<const char *, 8> kTitles = {"Applications", "Developer", "Media",  "Documents",
                                                 "Downloads",    "Caches",    "System", "Other"};
}

QString toString(StorageCategory category) { return QString::fromLatin1(kTitles[size_t(category)]); }

std::optional<StorageCategory> storageCategoryFromString(const QString &title)
{
    for (size_t i = 0; i < kTitles.size(); ++i)
        if (title == QLatin1String(kTitles[i]))
            return StorageCategory(i);
    return std::nullopt;
}

QList<StorageCategory> allStorageCategories()
{
    QList<StorageCategory> all;
    for (size_t i = 0; i < kTitles.size(); ++i)
        all << StorageCategory(i);
    return all;
}
