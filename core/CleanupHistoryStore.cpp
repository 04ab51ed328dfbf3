#include "core/CleanupHistoryStore.h"

#include "platform/FileSystem.h"
#include "platform/Paths.h"
#include "platform/Trash.h"

#include <QDateTime>
#include <QFile>
#include <QSaveFile>
#include <memory>

namespace {
std::unique_ptr<CleanupHistoryStore> &sharedSlot()
{
    static std::unique_ptr<CleanupHistoryStore> store;
    return store;
}
} // namespace

CleanupHistoryStore &CleanupHistoryStore::shared()
{
    auto &slot = sharedSlot();
    if (!slot)
        slot.reset(new CleanupHistoryStore());
    return *slot;
}

void CleanupHistoryStore::resetSharedForTesting() { sharedSlot().reset(); }

CleanupHistoryStore::CleanupHistoryStore() { load(); }

QString CleanupHistoryStore::historyFilePath()
{
    return platform::applicationDataPath() + QStringLiteral("/history.json");
}

void CleanupHistoryStore::load()
{
    QFile file(historyFilePath());
    if (!file.exists())
        return;
    if (!file.open(QIODevice::ReadOnly)) {
        m_fileUnreadable = true;
        return;
    }
    const QByteArray bytes = file.readAll();
    const auto decoded = decodeHistory(bytes);
    if (!decoded) {
        // Shown as empty, but the file is kept aside before anything overwrites it.
        m_fileUnreadable = !bytes.trimmed().isEmpty();
        return;
    }
    m_entries = *decoded;
}

void CleanupHistoryStore::setEntries(QList<CleanupHistoryEntry> entries)
{
    m_entries = std::move(entries);
    emit entriesChanged();
}

void CleanupHistoryStore::save()
{
    const QByteArray bytes = encodeHistory(m_entries);
    const QString path = historyFilePath();
    if (m_fileUnreadable) {
        const QString aside = path + QStringLiteral(".unreadable-")
                            + QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss"));
        // Keep the unreadable copy even if the new history cannot be written.
        if (QFile::exists(path) && !QFile::copy(path, aside))
            return;
        m_fileUnreadable = false;
    }
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly))
        return;
    out.write(bytes);
    out.commit();
}

void CleanupHistoryStore::record(const CleanupHistoryEntry &entry)
{
    m_entries.prepend(entry);
    if (m_entries.size() > maxEntries)
        m_entries.resize(maxEntries);
    emit entriesChanged();
    save();
}

CleanupHistoryStore::RestoreCounts CleanupHistoryStore::restore(const QUuid &entryId)
{
    RestoreCounts counts;
    const auto it = std::find_if(m_entries.begin(), m_entries.end(), [&](const auto &e) { return e.id == entryId; });
    if (it == m_entries.end())
        return counts;
    CleanupHistoryEntry copy = *it;
    for (auto &item : copy.items) {
        // The Trash move-back never replaces what now sits at the original path and
        // never follows a link at either end.
        if (!item.trashedPath || !platform::trash::restore(*item.trashedPath, item.originalPath)) {
            ++counts.failed;
            continue;
        }
        item.trashedPath.reset();
        ++counts.restored;
    }
    if (counts.failed == 0)
        copy.status = CleanupHistoryEntry::Status::fullyRestored;
    else if (counts.restored > 0)
        copy.status = CleanupHistoryEntry::Status::partiallyRestored;
    else
        copy.status = CleanupHistoryEntry::Status::unrestorable;
    *it = copy;
    emit entriesChanged();
    save();
    return counts;
}

void CleanupHistoryStore::removeItem(const QUuid &itemId)
{
    for (qsizetype i = 0; i < m_entries.size(); ++i) {
        auto &items = m_entries[i].items;
        for (qsizetype j = 0; j < items.size(); ++j) {
            if (items[j].id != itemId)
                continue;
            items.removeAt(j);
            if (items.isEmpty())
                m_entries.removeAt(i);
            emit entriesChanged();
            save();
            return;
        }
    }
}

void CleanupHistoryStore::clear()
{
    setEntries({});
    save();
}
