/*
 * Keeps the process's single activity history: the shared store loads history.json once when it is
 * built, holds the entries newest first, and republishes them to the list model after every
 * change. Each change (record, restore, removeItem, clear) publishes and then saves, so the file
 * follows memory unless a save fails, which lastSaveError reports. A file that could not be read
 * at load is remembered and set aside before the first write replaces it.
 */
#include "core/CleanupHistoryStore.h"

#include "platform/Paths.h"
#include "platform/PrivateFolder.h"
#include "platform/Trash.h"

#include <algorithm>
#include <cerrno>
#include <memory>

namespace {
std::unique_ptr<CleanupHistoryStore> &sharedSlot()
{
    // Created on first use by shared(); resetSharedForTesting() empties it, so the next shared()
    // builds and loads a new store.
    static std::unique_ptr<CleanupHistoryStore> store;
    return store;
}

const QString kHistoryFileName = QStringLiteral("history.json");
} // namespace

CleanupHistoryStore &CleanupHistoryStore::shared()
{
    auto &slot = sharedSlot();
    if (!slot)
        slot.reset(new CleanupHistoryStore());
    return *slot;
}

void CleanupHistoryStore::resetSharedForTesting() { sharedSlot().reset(); }

CleanupHistoryStore::CleanupHistoryStore() : m_entryModel(GadgetListModel::create<CleanupHistoryEntry>(this))
{
    // Loading here means the model already holds the file's entries when shared() first returns.
    load();
}

void CleanupHistoryStore::publish()
{
    // The model is updated before entriesChanged, so readers of count, totalReclaimed and
    // restorableCount see the new list.
    m_entryModel->setItems(m_entries, [](const CleanupHistoryEntry &e) { return e.id; });
    emit entriesChanged();
}

QString CleanupHistoryStore::historyFilePath()
{
    return platform::appendPath(platform::applicationDataPath(), kHistoryFileName);
}

QString CleanupHistoryStore::saveFailedMessage()
{
    return QStringLiteral("The activity history could not be saved. Changes since it was opened will be lost when Halvery quits.");
}

QString CleanupHistoryStore::setAsideFailedMessage()
{
    return QStringLiteral("The activity history could not be saved: its unreadable file could not be set aside.");
}

void CleanupHistoryStore::load()
{
    // Only the user's own regular file is read: a FIFO would block start-up, a link
    // or another user's file would show (and later replace) what is not this history.
    const auto file = platform::applicationDataFolder().read(kHistoryFileName);
    using Status = platform::PrivateFolder::ReadStatus;
    switch (file.status) {
    case Status::missing:
        return;
    case Status::refused:
    case Status::unreadable:
        m_fileUnreadable = true;
        return;
    case Status::read:
        break;
    }
    const auto decoded = decodeHistory(file.bytes);
    if (!decoded) {
        // Shown as empty, but the file is kept aside before anything overwrites it.
        m_fileUnreadable = !file.bytes.trimmed().isEmpty();
        return;
    }
    m_entries = *decoded;
    publish();
}

void CleanupHistoryStore::setEntries(QList<CleanupHistoryEntry> entries)
{
    m_entries = std::move(entries);
    publish();
}

bool CleanupHistoryStore::save()
{
    const QByteArray bytes = encodeHistory(m_entries);
    const platform::PrivateFolder folder = platform::applicationDataFolder();
    // When the folder is not open, the set-aside is skipped and m_fileUnreadable stays set.
    if (m_fileUnreadable && folder.isOpen()) {
        // Keep the unreadable file even if the new history cannot be written.
        if (!folder.setAside(kHistoryFileName)) {
            setLastSaveError(setAsideFailedMessage());
            return false;
        }
        m_fileUnreadable = false;
    }
    // Cleared so that, after a failed write, isDiskFull reads the error that write left rather
    // than an older one.
    errno = 0;
    if (!folder.write(kHistoryFileName, bytes)) {
        m_lastSaveDiskFull = platform::fs::isDiskFull(errno);
        setLastSaveError(saveFailedMessage());
        return false;
    }
    m_lastSaveDiskFull = false;
    setLastSaveError({});
    return true;
}

void CleanupHistoryStore::setLastSaveError(const QString &error)
{
    if (error == m_lastSaveError)
        return;
    m_lastSaveError = error;
    emit lastSaveErrorChanged();
}

bool CleanupHistoryStore::record(const CleanupHistoryEntry &entry)
{
    // Newest first: with 1000 entries, a new record makes 1001 and the oldest is cut. The entry
    // stays in memory even when the save fails.
    m_entries.prepend(entry);
    if (m_entries.size() > maxEntries)
        m_entries.resize(maxEntries);
    publish();
    return save();
}

CleanupHistoryStore::RestoreCounts CleanupHistoryStore::restore(const QUuid &entryId)
{
    RestoreCounts counts;
    const auto it = std::find_if(m_entries.begin(), m_entries.end(), [&](const auto &e) { return e.id == entryId; });
    if (it == m_entries.end())
        return counts;
    // Items are updated on a copy, which then replaces the stored entry whole.
    CleanupHistoryEntry copy = *it;
    int back = 0; // items that are home again, by this call or an earlier one
    for (auto &item : copy.items) {
        if (item.restored) {
            ++back;
            continue;
        }
        // The Trash move-back never replaces what now sits at the original path and
        // never follows a link at either end.
        if (!item.trashedPath || !platform::trash::restore(*item.trashedPath, item.originalPath)) {
            ++counts.failed;
            continue;
        }
        item.trashedPath.reset();
        item.restored = true;
        ++counts.restored;
        ++back;
    }
    // E.g. 3 items: 1 restored earlier, 1 now, 1 failing gives back = 2, so partiallyRestored. An
    // entry with no items has back == 0 == size and becomes fullyRestored.
    if (back == copy.items.size())
        copy.status = CleanupHistoryEntry::Status::fullyRestored;
    else if (back > 0)
        copy.status = CleanupHistoryEntry::Status::partiallyRestored;
    else
        copy.status = CleanupHistoryEntry::Status::unrestorable;
    *it = copy;
    publish();
    // The result is not returned; a failure shows through lastSaveError.
    save();
    return counts;
}

QVariantMap CleanupHistoryStore::restoreEntry(const QString &entryId)
{
    const RestoreCounts counts = restore(QUuid::fromString(entryId));
    // An id that matches no entry gives { restored: 0, failed: 0 }.
    return {{QStringLiteral("restored"), counts.restored}, {QStringLiteral("failed"), counts.failed}};
}

qint64 CleanupHistoryStore::totalReclaimed() const
{
    qint64 sum = 0;
    for (const auto &e : m_entries)
        sum += e.bytesReclaimed;
    return sum;
}

int CleanupHistoryStore::restorableCount() const
{
    return int(std::count_if(m_entries.cbegin(), m_entries.cend(), [](const auto &e) { return e.isRestorable(); }));
}

void CleanupHistoryStore::removeItem(const QUuid &itemId)
{
    // Only the first item with this id is removed. An entry left with no items goes too. When no
    // item matches, nothing is published or saved.
    for (qsizetype i = 0; i < m_entries.size(); ++i) {
        auto &items = m_entries[i].items;
        for (qsizetype j = 0; j < items.size(); ++j) {
            if (items[j].id != itemId)
                continue;
            items.removeAt(j);
            if (items.isEmpty())
                m_entries.removeAt(i);
            publish();
            save();
            return;
        }
    }
}

void CleanupHistoryStore::clear()
{
    // Saving an empty list still sets an unreadable file aside first.
    setEntries({});
    save();
}
