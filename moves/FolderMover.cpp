#include "moves/FolderMover.h"

#include "core/CleanupHistoryStore.h"
#include "core/FileWalker.h"
#include "moves/FileOperations.h"
#include "platform/FileSystem.h"
#include "platform/Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QUuid>
#include <QtConcurrent>
#include <QCoro/QCoroFuture>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QByteArray enc(const QString &p) { return QFile::encodeName(p); }

std::shared_ptr<FileOperations> orStandard(std::shared_ptr<FileOperations> ops)
{
    return ops ? std::move(ops) : FileOperations::standard();
}

QString parentOf(const QString &path) { return QFileInfo(path).absolutePath(); }

std::optional<QString> linkTargetOf(const QString &path)
{
    if (!platform::fs::isSymlink(path))
        return std::nullopt;
    QByteArray buf(4096, Qt::Uninitialized);
    const ssize_t n = ::readlink(enc(path).constData(), buf.data(), size_t(buf.size()));
    if (n < 0 || n >= buf.size())
        return std::nullopt;
    return QFile::decodeName(buf.left(n));
}

QString identityText(const QString &path)
{
    const auto id = platform::fs::identityOf(path);
    if (!id)
        return {};
    return QString::number(qulonglong(id->device)) + QLatin1Char(':') + QString::number(qulonglong(id->inode));
}

// Sources being moved in this process, by path and by identity (main thread only).
QSet<QString> &movingSources()
{
    static QSet<QString> s;
    return s;
}

// Holds a source's place in movingSources() for as long as its move runs.
class MovingGuard
{
public:
    explicit MovingGuard(QStringList keys) : m_keys(std::move(keys))
    {
        for (const auto &k : m_keys)
            movingSources().insert(k);
    }
    ~MovingGuard()
    {
        for (const auto &k : m_keys)
            movingSources().remove(k);
    }
    MovingGuard(const MovingGuard &) = delete;
    MovingGuard &operator=(const MovingGuard &) = delete;

private:
    QStringList m_keys;
};

CleanupHistoryEntry historyEntry(const QString &source, const QString &destination, qint64 bytes,
                                 std::optional<QString> trashedPath, bool originalLeft)
{
    const QString name = QFileInfo(source).fileName();
    const QString folderName = QFileInfo(parentOf(destination)).fileName();
    // An original left in place freed nothing on this disk.
    return CleanupHistoryEntry::make(CleanupHistoryEntry::Kind::moveToExternal,
                                     QStringLiteral("Moved ") + name + QStringLiteral(" to ") + folderName,
                                     originalLeft ? 0 : bytes,
                                     {CleanupHistoryEntry::Item::make(source, std::move(trashedPath), destination, bytes)});
}

// Workers run on the thread pool; they take everything by value.
TreeMirror::Result copyWorker(std::shared_ptr<FileOperations> ops, QString from, QString to)
{
    return TreeMirror::copyItem(*ops, from, to);
}

TreeMirror::Result settleWorker(std::shared_ptr<FileOperations> ops, QString source, QString copy, qint64 since)
{
    TreeMirror::Result r = TreeMirror::settle(*ops, source, copy, since);
    if (r.ok) {
        // Nothing counts as safe on the drive until it has reached the device.
        const FileOpResult synced = ops->syncFileSystem(copy);
        if (!synced) {
            r.ok = false;
            r.error = synced.error;
        }
    }
    return r;
}

TreeMirror::Result checkWorker(std::shared_ptr<FileOperations> ops, QString source, QString copy, qint64 since)
{
    return TreeMirror::syncRound(*ops, source, copy, since);
}

FileOpResult removeWorker(std::shared_ptr<FileOperations> ops, QString path)
{
    return ops->removeTree(path);
}

struct Disposal
{
    bool toTrash = false;
    std::optional<QString> trashedPath;
    std::optional<QString> leftAt;
};

// Deletes or trashes the set-aside original, each falling back to the other. An
// outright deletion only follows one more check that the drive's copy is complete.
QCoro::Task<Disposal> dispose(std::shared_ptr<FileOperations> ops, QString setAside, QString destination,
                              qint64 settledAt, bool deleteOriginal)
{
    Disposal out;
    auto tryTrash = [&out, &ops, &setAside]() {
        const auto t = ops->moveToTrash(setAside);
        if (t.ok) {
            out.toTrash = true;
            out.trashedPath = t.trashedPath.isEmpty() ? std::nullopt : std::optional<QString>(t.trashedPath);
        }
        return t.ok;
    };
    if (!deleteOriginal && tryTrash())
        co_return out;

    const TreeMirror::Result check =
        co_await QtConcurrent::run(&checkWorker, ops, setAside, destination, settledAt);
    if (check.ok && check.changed == 0) {
        const FileOpResult removed = co_await QtConcurrent::run(&removeWorker, ops, setAside);
        if (removed.ok)
            co_return out;
    }
    if (deleteOriginal && tryTrash())
        co_return out;
    if (platform::fs::existsNoFollow(setAside))
        out.leftAt = setAside;
    co_return out;
}

// After the original was set aside: put it back and remove this move's copy. When it
// cannot be put back, the copy stays and the error says where both are.
QCoro::Task<MoveError> rollBack(std::shared_ptr<FileOperations> ops, QString source, QString setAside,
                                QString destination, QUuid journalId, MoveError ifPutBack, QString cause)
{
    const FileOpResult back = ops->rename(setAside, source);
    if (!back) // the journal record stays: the next start-up tries again
        co_return MoveError::originalNotPutBack(cause, setAside, destination);
    co_await QtConcurrent::run(&removeWorker, ops, destination);
    MoveJournal::remove(journalId);
    co_return ifPutBack;
}

QCoro::Task<> runMove(std::shared_ptr<FileOperations> ops, QString source, QString destinationFolder,
                      bool deleteOriginal, FolderMover::ProgressHandler progress)
{
    auto send = [&progress](const MoveProgress &p) {
        if (progress)
            progress(p);
    };
    send(MoveProgress::planning());

    source = QDir::cleanPath(QFileInfo(source).absoluteFilePath());
    destinationFolder = QDir::cleanPath(QFileInfo(destinationFolder).absoluteFilePath());
    const QString name = QFileInfo(source).fileName();
    const QString destination = platform::appendPath(destinationFolder, name);

    const auto kind = platform::fs::kindOf(source);
    if (kind == platform::fs::Kind::Missing) {
        send(MoveProgress::failed(MoveError::sourceMissing()));
        co_return;
    }
    if (kind == platform::fs::Kind::Symlink) {
        send(MoveProgress::failed(MoveError::sourceIsSymlink()));
        co_return;
    }
    {
        const QString sourceReal = QFileInfo(source).canonicalFilePath();
        QString folderReal = QFileInfo(destinationFolder).canonicalFilePath();
        if (folderReal.isEmpty())
            folderReal = destinationFolder;
        for (const QString &s : {source, sourceReal}) {
            if (!s.isEmpty() && (folderReal == s || folderReal.startsWith(s + QLatin1Char('/'))
                                 || destinationFolder == s || destinationFolder.startsWith(s + QLatin1Char('/')))) {
                send(MoveProgress::failed(MoveError::destinationInsideSource()));
                co_return;
            }
        }
    }
    const QString identity = identityText(source);
    if (movingSources().contains(source) || (!identity.isEmpty() && movingSources().contains(identity))) {
        send(MoveProgress::failed(MoveError::alreadyMoving()));
        co_return;
    }
    MovingGuard guard(identity.isEmpty() ? QStringList{source} : QStringList{source, identity});

    if (platform::fs::existsNoFollow(destination)) {
        send(MoveProgress::failed(MoveError::destinationExists()));
        co_return;
    }

    const qint64 needed = co_await QtConcurrent::run(&FolderMover::allocatedSize, source);
    const qint64 free = ops->freeSpace(destinationFolder).value_or(0);
    if (free < needed) {
        send(MoveProgress::failed(MoveError::insufficientSpace(needed, free)));
        co_return;
    }

    send(MoveProgress::copying(0, needed));
    const qint64 copyStart = TreeMirror::changeClockNow();
    const TreeMirror::Result copied = co_await QtConcurrent::run(&copyWorker, ops, source, destination);
    if (!copied.ok) {
        // Only what this move made goes: an item someone else put there stays.
        if (copied.createdRoot)
            co_await QtConcurrent::run(&removeWorker, ops, destination);
        send(MoveProgress::failed(MoveError::copyFailed(copied.error)));
        co_return;
    }

    send(MoveProgress::verifying());
    const VerificationReport report =
        co_await QtConcurrent::run(&FolderMover::verifyBlocking, ops, source, destination, copyStart);
    if (!report.ok) {
        co_await QtConcurrent::run(&removeWorker, ops, destination);
        send(MoveProgress::failed(MoveError::verificationFailed(FolderMover::verificationDetail(report))));
        co_return;
    }

    // Note the move before the original leaves its place, so that a crash from here
    // on is repaired at the next start-up.
    const QString setAside = platform::appendPath(parentOf(source), FolderMover::setAsideName(name));
    MoveJournal::Record record;
    record.id = QUuid::createUuid();
    record.source = source;
    record.setAside = setAside;
    record.destination = destination;
    record.bytes = needed;
    record.deleteOriginal = deleteOriginal;
    record.startedAt = QDateTime::currentDateTimeUtc();
    record.sourceIdentity = identity;
    if (!MoveJournal::put(record)) {
        co_await QtConcurrent::run(&removeWorker, ops, destination);
        send(MoveProgress::failed(MoveError::renameFailed(QStringLiteral("the list of moves in progress couldn't be written"))));
        co_return;
    }
    const FileOpResult aside = ops->rename(source, setAside);
    if (!aside) {
        MoveJournal::remove(record.id);
        co_await QtConcurrent::run(&removeWorker, ops, destination);
        send(MoveProgress::failed(MoveError::renameFailed(aside.error)));
        co_return;
    }

    // Whatever was written into the original since the copy began is copied now that
    // nothing can reach it by its name; if it keeps changing, the move is undone.
    const TreeMirror::Result settled =
        co_await QtConcurrent::run(&settleWorker, ops, setAside, destination, copyStart);
    if (!settled.ok) {
        const QString detail = QStringLiteral("changes made during the copy couldn't be copied: ") + settled.error;
        const MoveError error = co_await rollBack(ops, source, setAside, destination, record.id,
                                                  MoveError::verificationFailed(detail),
                                                  QStringLiteral("The copied data didn't match the original (") + detail
                                                      + QStringLiteral(")"));
        send(MoveProgress::failed(error));
        co_return;
    }

    send(MoveProgress::creatingSymlink());
    const FileOpResult link = ops->makeSymlink(destination, source);
    if (!link) {
        const MoveError error =
            co_await rollBack(ops, source, setAside, destination, record.id, MoveError::symlinkFailed(link.error),
                              QStringLiteral("Couldn't create the symlink at the original location: ") + link.error);
        send(MoveProgress::failed(error));
        co_return;
    }
    record.phase = MoveJournal::Record::Phase::linked;
    const bool journalUpdated = MoveJournal::put(record);

    send(MoveProgress::finalizing());
    // Without a journal that knows the link stands, the original is not deleted
    // outright: the Trash keeps it.
    const Disposal disposal =
        co_await dispose(ops, setAside, destination, settled.settledAt, deleteOriginal && journalUpdated);

    CleanupHistoryStore::shared().record(
        historyEntry(source, destination, needed, disposal.trashedPath, disposal.leftAt.has_value()));
    MoveJournal::remove(record.id);
    send(MoveProgress::done(source, destination, disposal.leftAt ? 0 : needed, disposal.toTrash, disposal.leftAt));
}

bool alreadyRecorded(const MoveJournal::Record &r)
{
    for (const auto &entry : CleanupHistoryStore::shared().entries()) {
        if (entry.kind != CleanupHistoryEntry::Kind::moveToExternal || entry.timestamp < r.startedAt.addSecs(-2))
            continue;
        for (const auto &item : entry.items) {
            if (item.originalPath == r.source && item.externalPath == r.destination)
                return true;
        }
    }
    return false;
}

} // namespace

FolderMover::FolderMover(std::shared_ptr<FileOperations> ops)
    : m_ops(orStandard(std::move(ops)))
{
}

QCoro::Task<> FolderMover::move(QString source, QString destinationFolder, bool deleteOriginal,
                                ProgressHandler progress) const
{
    // The work lives in a free coroutine holding its own copies, so this object may
    // be gone before the move ends.
    return runMove(m_ops, std::move(source), std::move(destinationFolder), deleteOriginal, std::move(progress));
}

qint64 FolderMover::freeSpace(const QString &path) const
{
    return m_ops->freeSpace(path).value_or(0);
}

qint64 FolderMover::allocatedSize(const QString &path)
{
    return walker::allocatedSize(path);
}

TreeMirror::Result FolderMover::copyItem(const QString &from, const QString &to, FileOperations &ops)
{
    return TreeMirror::copyItem(ops, from, to);
}

QCoro::Task<VerificationReport> FolderMover::verify(QString source, QString copy, qint64 copyStartedAtNs) const
{
    co_return co_await QtConcurrent::run(&FolderMover::verifyBlocking, m_ops, source, copy, copyStartedAtNs);
}

namespace {

struct Times
{
    std::optional<qint64> created;
    qint64 modified = 0;
};

std::optional<Times> timesOf(const QString &path)
{
    struct statx sx;
    if (::statx(AT_FDCWD, enc(path).constData(), AT_SYMLINK_NOFOLLOW, STATX_BTIME | STATX_MTIME, &sx) != 0)
        return std::nullopt;
    Times t;
    t.modified = qint64(sx.stx_mtime.tv_sec) * 1000000000 + sx.stx_mtime.tv_nsec;
    if (sx.stx_mask & STATX_BTIME)
        t.created = qint64(sx.stx_btime.tv_sec) * 1000000000 + sx.stx_btime.tv_nsec;
    return t;
}

std::optional<qint64> regularFileSize(const QString &path)
{
    struct stat st;
    if (::lstat(enc(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    return qint64(st.st_size);
}

QString join(const QString &root, const QString &rel) { return rel.isEmpty() ? root : root + QLatin1Char('/') + rel; }

} // namespace

VerificationReport FolderMover::verifyBlocking(std::shared_ptr<FileOperations> ops, QString source, QString copy,
                                               qint64 copyStartedAtNs)
{
    VerificationReport report;
    QStringList differences;

    if (regularFileSize(source)) {
        // A single file is compared too: nothing unverified may be deleted later.
        report.checkedFiles = 1;
        if (regularFileSize(source) != regularFileSize(copy))
            differences << QString();
    } else {
        walker::Options one;
        one.threads = 1; // differences are reported in the order found
        const QString copyPrefix = copy + QLatin1Char('/');
        walker::walk(copy, one, [&](const walker::Entry &e) {
            if (e.kind != walker::Kind::File)
                return walker::Visit::Continue;
            const QString rel = e.path().mid(copyPrefix.size());
            const auto sourceSize = regularFileSize(join(source, rel));
            if (!sourceSize)
                return walker::Visit::Continue;
            ++report.checkedFiles;
            if (*sourceSize != e.size)
                differences << rel;
            return walker::Visit::Continue;
        });
        const QString sourcePrefix = source + QLatin1Char('/');
        walker::walk(source, one, [&](const walker::Entry &e) {
            if (e.kind != walker::Kind::File)
                return walker::Visit::Continue;
            const QString rel = e.path().mid(sourcePrefix.size());
            if (platform::fs::existsNoFollow(join(copy, rel)))
                return walker::Visit::Continue;
            const auto times = timesOf(e.path());
            if (!times)
                return walker::Visit::Continue;
            // Made or changed since the copy began: the last pass takes care of it.
            const bool old = (!times->created || *times->created < copyStartedAtNs) && times->modified < copyStartedAtNs;
            if (old)
                differences << rel;
            return walker::Visit::Continue;
        });
    }

    for (const QString &rel : differences) {
        const QString from = join(source, rel);
        const QString to = join(copy, rel);
        if (!regularFileSize(from))
            continue; // no longer a file in the source: nothing to repair
        if (platform::fs::existsNoFollow(to))
            ops->removeTree(to);
        const bool ok = ops->makePath(parentOf(to)).ok && ops->copyFile(from, to).ok
                     && regularFileSize(from) == regularFileSize(to);
        if (ok)
            ++report.repairedFiles;
        else
            report.mismatches << (rel.isEmpty() ? QFileInfo(source).fileName() : rel);
    }
    report.ok = report.mismatches.isEmpty();
    return report;
}

QString FolderMover::verificationDetail(const VerificationReport &report)
{
    QStringList names;
    for (int i = 0; i < report.mismatches.size() && i < 3; ++i)
        names << QFileInfo(report.mismatches.at(i)).fileName();
    QString detail = QString::number(report.mismatches.size()) + QStringLiteral(" of ")
                   + QString::number(report.checkedFiles) + QStringLiteral(" files couldn't be copied: ")
                   + names.join(QStringLiteral(", "));
    if (report.mismatches.size() > 3)
        detail += QStringLiteral(", ") + QChar(0x2026);
    return detail;
}

QString FolderMover::setAsideName(const QString &name)
{
    const QString uuid = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    return QLatin1Char('.') + name + QStringLiteral(".halvery-pending.") + uuid.left(8);
}

bool FolderMover::isMoving(const QString &source)
{
    return movingSources().contains(QDir::cleanPath(QFileInfo(source).absoluteFilePath()));
}

QList<FolderMover::Recovery> FolderMover::recoverInterruptedMoves(std::shared_ptr<FileOperations> ops)
{
    ops = orStandard(std::move(ops));
    QList<Recovery> out;
    for (const MoveJournal::Record &r : MoveJournal::load()) {
        Recovery rec{r, Recovery::Action::dropped};
        const bool linked = linkTargetOf(r.source) == r.destination;
        const bool copyThere = platform::fs::existsNoFollow(r.destination);
        if (platform::fs::existsNoFollow(r.setAside)) {
            if (linked && copyThere) {
                // The link stands and the copy is on the drive: finish the move. The
                // original goes to the Trash, never deleted without a check.
                const auto t = ops->moveToTrash(r.setAside);
                if (!alreadyRecorded(r)) {
                    CleanupHistoryStore::shared().record(historyEntry(
                        r.source, r.destination, r.bytes, t.ok ? std::optional<QString>(t.trashedPath) : std::nullopt,
                        !t.ok));
                }
                rec.action = Recovery::Action::finished;
            } else if (linked) {
                // The link stands but its copy is out of reach (the drive is not
                // plugged in): the copy may hold what was written through the link and
                // the original may be half disposed of. Wait for the drive.
                out << Recovery{r, Recovery::Action::keptForLater};
                continue;
            } else {
                // No link: put the original back. The copy goes only if no link was
                // ever recorded; after that it may be the only whole copy.
                if (!platform::fs::existsNoFollow(r.source) && ops->rename(r.setAside, r.source)) {
                    if (copyThere && r.phase == MoveJournal::Record::Phase::settingAside)
                        ops->removeTree(r.destination);
                    rec.action = Recovery::Action::putBack;
                } else {
                    out << Recovery{r, Recovery::Action::keptForLater};
                    continue; // something else stands at the original path: keep the record
                }
            }
        } else if (linked) {
            // Disposed of already; only the history entry may be missing.
            if (!alreadyRecorded(r))
                CleanupHistoryStore::shared().record(historyEntry(r.source, r.destination, r.bytes, std::nullopt, false));
            rec.action = Recovery::Action::finished;
        } else if (r.phase == MoveJournal::Record::Phase::settingAside && copyThere && !r.sourceIdentity.isEmpty()
                   && identityText(r.source) == r.sourceIdentity) {
            // The original never left (or was already put back): the copy is surplus.
            ops->removeTree(r.destination);
        }
        MoveJournal::remove(r.id);
        out << rec;
    }
    return out;
}
