#include "moves/SymlinkInventory.h"

#include "core/CleanupHistoryStore.h"
#include "core/FileWalker.h"
#include "moves/FileOperations.h"
#include "moves/TreeMirror.h"
#include "platform/FileSystem.h"
#include "platform/UserDefaults.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QtConcurrent>
#include <QCoro/QCoroFuture>

#include <algorithm>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QByteArray enc(const QString &p) { return QFile::encodeName(p); }

// True when the link at `linkPath` leads to `target` (by path, or to the very same item).
bool linkLeadsTo(const QString &linkPath, const QString &target)
{
    if (!platform::fs::isSymlink(linkPath))
        return false;
    QByteArray buf(4096, Qt::Uninitialized);
    const ssize_t n = ::readlink(enc(linkPath).constData(), buf.data(), size_t(buf.size()));
    if (n < 0 || n >= buf.size())
        return false;
    QString text = QFile::decodeName(buf.left(n));
    if (!QDir::isAbsolutePath(text))
        text = QFileInfo(linkPath).absolutePath() + QLatin1Char('/') + text;
    if (QDir::cleanPath(text) == QDir::cleanPath(target))
        return true;
    struct stat a, b;
    return ::stat(enc(linkPath).constData(), &a) == 0 && ::lstat(enc(target).constData(), &b) == 0
        && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

TreeMirror::Result copyWorker(std::shared_ptr<FileOperations> ops, QString from, QString to)
{
    return TreeMirror::copyItem(*ops, from, to);
}

QStringList differencesWorker(QString source, QString copy)
{
    return TreeMirror::differences(source, copy);
}

TreeMirror::Result settleWorker(std::shared_ptr<FileOperations> ops, QString source, QString copy, qint64 since)
{
    return TreeMirror::settle(*ops, source, copy, since);
}

FileOpResult removeWorker(std::shared_ptr<FileOperations> ops, QString path)
{
    return ops->removeTree(path);
}

// The file work of a bring-back; touches no inventory state, so the inventory may go
// away meanwhile.
QCoro::Task<std::optional<BringBackError>> bringBackWork(std::shared_ptr<FileOperations> ops, QString original,
                                                         QString external)
{
    if (!platform::fs::existsFollow(external))
        co_return BringBackError::externalMissing();
    if (!platform::fs::isSymlink(original))
        co_return BringBackError::notASymlink();
    if (!linkLeadsTo(original, external))
        co_return BringBackError::linkChanged();

    const QString parent = QFileInfo(original).absolutePath();
    const qint64 needed = co_await QtConcurrent::run(&SymlinkInventory::allocatedSize, external);
    // The folder comes back beside its link: that volume must have the room.
    if (const auto free = ops->freeSpace(parent); free && *free < needed)
        co_return BringBackError::notEnoughSpace(needed, *free);

    const QString temp = QFileInfo(original).absoluteFilePath() + SymlinkInventory::restoreSuffix;
    if (platform::fs::existsNoFollow(temp)) {
        const FileOpResult removed = co_await QtConcurrent::run(&removeWorker, ops, temp);
        if (!removed) {
            co_await QtConcurrent::run(&removeWorker, ops, temp);
            co_return BringBackError::copyFailed(removed.error);
        }
    }

    const qint64 copyStart = TreeMirror::changeClockNow();
    const TreeMirror::Result copied = co_await QtConcurrent::run(&copyWorker, ops, external, temp);
    if (!copied.ok) {
        if (copied.createdRoot)
            co_await QtConcurrent::run(&removeWorker, ops, temp);
        co_return BringBackError::copyFailed(copied.error);
    }
    // Whatever was written through the link while the copy ran comes along; then every
    // file is compared by its length (the space files take differs between two file
    // systems for no fault).
    const TreeMirror::Result caughtUp = co_await QtConcurrent::run(&settleWorker, ops, external, temp, copyStart);
    const QStringList differ = caughtUp.ok ? co_await QtConcurrent::run(&differencesWorker, external, temp) : QStringList();
    if (!caughtUp.ok || !differ.isEmpty()) {
        co_await QtConcurrent::run(&removeWorker, ops, temp);
        if (!caughtUp.ok && !caughtUp.unsettled)
            co_return BringBackError::copyFailed(caughtUp.error);
        co_return BringBackError::verificationFailed();
    }

    // The copy may have taken long: only the record's own link is taken away, and only
    // as a link (never a folder, never recursively).
    if (!linkLeadsTo(original, external)) {
        co_await QtConcurrent::run(&removeWorker, ops, temp);
        co_return platform::fs::isSymlink(original) ? BringBackError::linkChanged() : BringBackError::notASymlink();
    }
    const FileOpResult unlinked = ops->removeFile(original);
    if (!unlinked) {
        co_await QtConcurrent::run(&removeWorker, ops, temp);
        co_return BringBackError::copyFailed(unlinked.error);
    }

    // Nothing reaches the drive's copy by the old path now: a last pass, then the folder
    // takes the link's place. Either failing puts the link back.
    const TreeMirror::Result settled =
        co_await QtConcurrent::run(&settleWorker, ops, external, temp, caughtUp.settledAt);
    FileOpResult placed = settled.ok ? FileOpResult::success() : FileOpResult::failure(settled.error);
    if (placed.ok) {
        const QStringList still = co_await QtConcurrent::run(&differencesWorker, external, temp);
        if (!still.isEmpty())
            placed = FileOpResult::failure(QStringLiteral("the copy differs from the drive's at ") + still.first());
    }
    if (placed.ok)
        placed = ops->rename(temp, original);
    if (!placed) {
        const FileOpResult relinked = ops->makeSymlink(external, original);
        if (!relinked) // keep the copy: the folder must stay reachable somewhere besides the drive
            co_return BringBackError::copyFailed(placed.error + QStringLiteral("; the folder's copy was kept at ") + temp);
        co_await QtConcurrent::run(&removeWorker, ops, temp);
        co_return BringBackError::copyFailed(placed.error);
    }

    ops->moveToTrash(external); // a failure leaves the drive's copy where it is
    co_return std::nullopt;
}

} // namespace

SymlinkInventory::SymlinkInventory(std::shared_ptr<FileOperations> ops, QObject *parent)
    : QObject(parent)
    , m_recordModel(GadgetListModel::create<SymlinkRecord>(this))
    , m_ops(ops ? std::move(ops) : FileOperations::standard())
{
}

SymlinkInventory::~SymlinkInventory() = default;

CleanupHistoryStore &SymlinkInventory::history() const { return CleanupHistoryStore::shared(); }


qint64 SymlinkInventory::allocatedSize(const QString &path) { return walker::allocatedSize(path); }

QSet<QUuid> SymlinkInventory::broughtBack()
{
    QSet<QUuid> ids;
    const auto stored = platform::UserDefaults::standard().stringValue(broughtBackKey);
    if (!stored)
        return ids;
    const QJsonArray array = QJsonDocument::fromJson(stored->toUtf8()).array();
    for (const auto &v : array) {
        const QUuid id = QUuid::fromString(v.toString());
        if (!id.isNull())
            ids.insert(id);
    }
    return ids;
}

void SymlinkInventory::markBroughtBack(const QUuid &id)
{
    QSet<QUuid> ids = broughtBack();
    ids.insert(id);
    // Forget ids whose history item is gone.
    QSet<QUuid> known;
    for (const auto &entry : CleanupHistoryStore::shared().entries()) {
        for (const auto &item : entry.items)
            known.insert(item.id);
    }
    QJsonArray array;
    for (const QUuid &i : std::as_const(ids)) {
        if (known.contains(i))
            array.append(i.toString(QUuid::WithoutBraces));
    }
    platform::UserDefaults::standard().setString(broughtBackKey,
                                                 QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact)));
}

QCoro::Task<> SymlinkInventory::refresh()
{
    refreshNow();
    co_return;
}

void SymlinkInventory::refreshNow()
{
    m_refreshing = true;
    emit isRefreshingChanged();
    const QSet<QUuid> returned = broughtBack();
    QList<SymlinkRecord> list;
    for (const auto &entry : history().entries()) {
        if (entry.kind != CleanupHistoryEntry::Kind::moveToExternal)
            continue;
        for (const auto &item : entry.items) {
            if (!item.externalPath)
                continue;
            SymlinkRecord r;
            r.id = item.id;
            r.originalPath = item.originalPath;
            r.externalPath = *item.externalPath;
            r.bytes = item.bytes;
            r.movedAt = entry.timestamp;
            r.status = returned.contains(item.id)
                         ? SymlinkRecord::Status::broughtBack
                         : SymlinkRecord::statusFor(platform::fs::isSymlink(item.originalPath),
                                                    platform::fs::existsFollow(*item.externalPath));
            list << r;
        }
    }
    std::stable_sort(list.begin(), list.end(),
                     [](const SymlinkRecord &a, const SymlinkRecord &b) { return a.movedAt > b.movedAt; });
    if (list != m_records) {
        m_records = list;
        m_recordModel->setItems(m_records, [](const SymlinkRecord &r) { return r.id; });
        emit recordsChanged();
    }
    m_refreshing = false;
    emit isRefreshingChanged();
}

QCoro::Task<std::optional<BringBackError>> SymlinkInventory::bringBack(SymlinkRecord record)
{
    QPointer<SymlinkInventory> self(this);
    const std::optional<BringBackError> error = co_await bringBackWork(m_ops, record.originalPath, record.externalPath);
    if (!error) {
        markBroughtBack(record.id);
        if (self)
            refreshNow();
    }
    co_return error;
}
