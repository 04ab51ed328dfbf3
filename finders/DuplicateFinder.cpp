#include "finders/DuplicateFinder.h"
#include "core/WorkPool.h"

#include "core/CleanupHistoryStore.h"
#include "core/FileWalker.h"
#include "core/PackageNames.h"
#include "finders/ParallelFor.h"
#include "finders/Sha256Digest.h"
#include "platform/DeepPath.h"
#include "platform/FileSystem.h"
#include "platform/Removal.h"
#include "platform/Paths.h"

#include <QFile>
#include <QHash>
#include <QPointer>
#include <QSet>
#include <QtConcurrent/QtConcurrent>

#include <QCoro/QCoroFuture>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr qint64 kPieceBytes = 1024 * 1024; // largest single read
constexpr qint64 kPrefixBytes = 64 * 1024;  // read first; only files whose prefixes collide are read on
constexpr qint64 kTailBytes = 64 * 1024;    // then the end, before the whole middle is read

// Reads up to `size` bytes; returns how many were read, or -1 on an error.
qint64 readFully(int fd, char *buffer, qint64 size)
{
    qint64 got = 0;
    while (got < size) {
        const ssize_t n = ::read(fd, buffer + got, size_t(size - got));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        if (n == 0)
            break;
        got += n;
    }
    return got;
}

// An open regular file that is still the one the walk saw (same device, inode and
// size), reached without following a link in any component of its path.
class OpenFile
{
public:
    explicit OpenFile(const DuplicateFinder::Candidate &c)
        : m_fd(platform::deep::openNoFollow(c.rawPath, O_RDONLY | O_NONBLOCK))
    {
        struct stat st;
        if (!m_fd.valid() || ::fstat(m_fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
            m_fd = {};
        else if (const auto stamp = platform::fs::stampOf(m_fd.get()); stamp && stamp->device == c.device
                 && stamp->inode == c.inode && stamp->size == c.size)
            m_stamp = *stamp;
        else
            m_fd = {};
    }

    bool ok() const { return m_fd.valid(); }
    int fd() const { return m_fd.get(); }
    const platform::fs::FileStamp &stamp() const { return m_stamp; }
    // Still as it was when opened: not written, truncated or replaced meanwhile.
    bool unchanged() const { return platform::fs::stampOf(m_fd.get()) == m_stamp; }

private:
    platform::fs::UniqueFd m_fd;
    platform::fs::FileStamp m_stamp;
};

// Runs fn(index, buffer) for every index below `count` on a few threads; each
// thread has its own read buffer.
template<typename Fn>
void parallelFor(size_t count, Fn fn)
{
    std::unique_ptr<char[]> buffers[parallel::kMaxThreads];
    parallel::forEach(count, [&](size_t i, int worker) {
        auto &buffer = buffers[worker];
        if (!buffer)
            buffer.reset(new char[kPieceBytes]);
        fn(i, buffer.get());
    });
}

// One candidate on its way to a digest. The file is read once into one running
// digest: the prefix first, and the rest only when another file of the same size
// has the same prefix and the same last piece (a quick look at the end spares
// reading the middle of files that differ only there).
struct HashJob
{
    enum class State { Pending, Failed, Complete, Unique, NeedsRest };
    const DuplicateFinder::Candidate *candidate = nullptr;
    State state = State::Pending;
    Sha256Digest digest;
    size_t sampleKey = 0; // of the prefix, then of the prefix and the last piece
    platform::fs::FileStamp seen; // the file as its first piece was read
    // Changed long enough before the hash ended that no later change can keep its stamp.
    bool settled = false;
    QByteArray result;
};

void hashPrefix(HashJob &job, char *buffer)
{
    const auto &c = *job.candidate;
    OpenFile file(c);
    if (!file.ok()) {
        job.state = HashJob::State::Failed;
        return;
    }
    job.seen = file.stamp();
    const qint64 want = std::min(c.size, kPrefixBytes);
    if (readFully(file.fd(), buffer, want) != want || !job.digest.update(buffer, size_t(want))) {
        job.state = HashJob::State::Failed;
        return;
    }
    job.sampleKey = qHashBits(buffer, size_t(want));
    if (c.size > want) {
        job.state = HashJob::State::NeedsRest;
        return;
    }
    if (!file.unchanged()) {
        job.state = HashJob::State::Failed;
        return;
    }
    job.settled = platform::fs::stampSettled(job.seen);
    job.result = job.digest.finish();
    job.state = job.result.isEmpty() ? HashJob::State::Failed : HashJob::State::Complete;
}

void sampleTail(HashJob &job, char *buffer)
{
    const auto &c = *job.candidate;
    if (c.size - kPrefixBytes <= kTailBytes)
        return; // the rest is short: hashing it is as quick as looking at it
    OpenFile file(c);
    if (!file.ok() || file.stamp() != job.seen
        || ::lseek(file.fd(), c.size - kTailBytes, SEEK_SET) != c.size - kTailBytes
        || readFully(file.fd(), buffer, kTailBytes) != kTailBytes) {
        job.state = HashJob::State::Failed;
        job.digest = Sha256Digest();
        return;
    }
    job.sampleKey = qHashMulti(job.sampleKey, qHashBits(buffer, size_t(kTailBytes)));
}

// Of `jobs`, those still needing their rest whose size and sample key no other
// job shares cannot have a duplicate: they are done. Returns the jobs left.
std::vector<HashJob *> dropUnmatched(const std::vector<HashJob *> &jobs)
{
    QHash<QPair<qint64, size_t>, int> samples;
    for (const HashJob *job : jobs)
        if (job->state == HashJob::State::NeedsRest)
            ++samples[{job->candidate->size, job->sampleKey}];
    std::vector<HashJob *> left;
    for (HashJob *job : jobs) {
        if (job->state != HashJob::State::NeedsRest)
            continue;
        if (samples.value({job->candidate->size, job->sampleKey}) < 2) {
            job->state = HashJob::State::Unique;
            job->digest = Sha256Digest();
            continue;
        }
        left.push_back(job);
    }
    return left;
}

void hashRest(HashJob &job, char *buffer)
{
    const auto &c = *job.candidate;
    OpenFile file(c);
    // The file must not have changed since its prefix was read.
    if (!file.ok() || file.stamp() != job.seen || ::lseek(file.fd(), kPrefixBytes, SEEK_SET) != kPrefixBytes) {
        job.state = HashJob::State::Failed;
        return;
    }
    qint64 left = c.size - kPrefixBytes;
    while (left > 0) {
        const qint64 want = std::min(left, kPieceBytes);
        if (readFully(file.fd(), buffer, want) != want || !job.digest.update(buffer, size_t(want))) {
            job.state = HashJob::State::Failed;
            return;
        }
        left -= want;
    }
    // Written to while it was read: the digest covers no one state of the file.
    if (!file.unchanged()) {
        job.state = HashJob::State::Failed;
        return;
    }
    job.settled = platform::fs::stampSettled(job.seen);
    job.result = job.digest.finish();
    job.state = job.result.isEmpty() ? HashJob::State::Failed : HashJob::State::Complete;
}

// Counts finished candidates and reports every 50th, in order.
class HashProgress
{
public:
    HashProgress(qsizetype total, const std::function<void(const QString &)> &report)
        : m_total(total)
        , m_report(report)
    {
    }
    void done(qsizetype n = 1)
    {
        std::lock_guard lock(m_mutex);
        for (qsizetype i = 0; i < n; ++i) {
            if (++m_count % 50 == 0 && m_report)
                m_report(QStringLiteral("Hashing… %1 / %2").arg(m_count).arg(m_total));
        }
    }

private:
    std::mutex m_mutex;
    qsizetype m_count = 0;
    qsizetype m_total;
    const std::function<void(const QString &)> &m_report;
};

} // namespace

QString DuplicateTrashOutcome::message() const
{
    switch (refusal) {
    case Refusal::keptNotInGroup:
        return QStringLiteral("The file to keep is not one of this group's files. Nothing was moved.");
    case Refusal::keptMissing:
        return QStringLiteral("The file to keep is no longer there. Nothing was moved.");
    case Refusal::keptChanged:
        return QStringLiteral("The file to keep has changed since the scan. Nothing was moved.");
    case Refusal::none:
        break;
    }
    if (!failedFiles.isEmpty())
        return QStringLiteral("Some files could not be moved to the Trash and stay in the group.");
    if (!skippedFiles.isEmpty())
        return QStringLiteral("Some files have changed or moved since the scan and were left where they are.");
    return {};
}

DuplicateFinder::DuplicateFinder(QObject *parent)
    : QObject(parent)
    , m_trash([](const QByteArray &rawPath, platform::fs::Identity checked) {
        return platform::trash::moveToTrash(rawPath, checked);
    })
{
}

QStringList DuplicateFinder::defaultRoots()
{
    const QString home = platform::homePath();
    QStringList roots;
    for (const char *name : {"Downloads", "Documents", "Desktop", "Movies", "Music", "Pictures"}) {
        // Each spelling of the name that is there ("Movies", "movies"); the name as
        // written here when none is.
        const QStringList found = platform::fs::childrenNamedIgnoringCase(home, QLatin1String(name));
        roots << (found.isEmpty() ? QStringList{platform::appendPath(home, QLatin1String(name))} : found);
    }
    return roots;
}

DuplicateFinder::CandidateIndex DuplicateFinder::buildIndex(const QStringList &roots, qint64 minBytes)
{
    struct Found
    {
        Candidate candidate;
        int root;
    };
    std::vector<std::vector<Found>> perWorker(walker::kMaxThreads);
    QSet<QString> walked;
    for (int r = 0; r < roots.size(); ++r) {
        // A root is walked at its real location and its files are named by their real
        // paths, with no link in them: that is how they are opened and trashed later.
        const QString root = platform::fs::realFolderPath(roots[r]);
        if (root.isEmpty() || walked.contains(root))
            continue;
        walked.insert(root);
        walker::Options options;
        options.skipHidden = true;
        walker::walk(root, options, [&](const walker::Entry &e) {
            if (e.kind == walker::Kind::Directory)
                return packages::isPackageName(e.name) ? walker::Visit::SkipChildren : walker::Visit::Continue;
            if (e.kind == walker::Kind::File && e.size >= minBytes)
                perWorker[size_t(e.worker)].push_back({{QByteArray::fromStdString(e.rawPath()), e.size, e.device, e.inode}, r});
            return walker::Visit::Continue;
        });
    }

    std::vector<Found> all;
    for (auto &w : perWorker)
        all.insert(all.end(), std::make_move_iterator(w.begin()), std::make_move_iterator(w.end()));
    // One file, one candidate: of several paths to it (hard links, overlapping or
    // linked roots, bind mounts) the first root's, then the smallest, is kept.
    std::sort(all.begin(), all.end(), [](const Found &a, const Found &b) {
        return std::tie(a.candidate.device, a.candidate.inode, a.root, a.candidate.rawPath)
             < std::tie(b.candidate.device, b.candidate.inode, b.root, b.candidate.rawPath);
    });
    all.erase(std::unique(all.begin(), all.end(),
                          [](const Found &a, const Found &b) {
                              return a.candidate.device == b.candidate.device && a.candidate.inode == b.candidate.inode;
                          }),
              all.end());

    QHash<qint64, int> sizes;
    for (const auto &f : all)
        ++sizes[f.candidate.size];
    CandidateIndex index;
    for (auto &f : all)
        if (sizes.value(f.candidate.size) >= 2)
            index.append(std::move(f.candidate));
    std::sort(index.begin(), index.end(),
              [](const Candidate &a, const Candidate &b) { return std::tie(a.size, a.rawPath) < std::tie(b.size, b.rawPath); });
    return index;
}

QList<DuplicateGroup> DuplicateFinder::hashAndGroup(const CandidateIndex &candidates,
                                                    const std::function<void(const QString &)> &progress)
{
    std::vector<HashJob> jobs(size_t(candidates.size()));
    for (size_t i = 0; i < jobs.size(); ++i)
        jobs[i].candidate = &candidates[qsizetype(i)];
    HashProgress counter(candidates.size(), progress);

    // First pass: every file's prefix.
    std::vector<HashJob *> pending;
    for (auto &job : jobs)
        pending.push_back(&job);
    parallelFor(pending.size(), [&pending](size_t i, char *buffer) { hashPrefix(*pending[i], buffer); });
    std::vector<HashJob *> rest = dropUnmatched(pending);
    counter.done(qsizetype(pending.size() - rest.size()));

    // Second pass: the last piece of those whose prefixes collide.
    pending = std::move(rest);
    parallelFor(pending.size(), [&pending](size_t i, char *buffer) { sampleTail(*pending[i], buffer); });
    rest = dropUnmatched(pending);
    counter.done(qsizetype(pending.size() - rest.size()));

    // Last pass: the rest of the files that could still match, largest first.
    std::stable_sort(rest.begin(), rest.end(),
                     [](const HashJob *a, const HashJob *b) { return a->candidate->size > b->candidate->size; });
    parallelFor(rest.size(), [&rest, &counter](size_t i, char *buffer) {
        hashRest(*rest[i], buffer);
        counter.done();
    });

    // Same size and same digest: one group, which remembers each file as it was hashed.
    struct Found
    {
        QList<QByteArray> rawFiles;
        DuplicateGroup::Stamps stamps;
    };
    QHash<QPair<qint64, QByteArray>, Found> byDigest;
    QList<QPair<qint64, QByteArray>> order;
    for (const auto &job : jobs) {
        if (job.state != HashJob::State::Complete)
            continue;
        const QPair<qint64, QByteArray> key{job.candidate->size, job.result};
        auto it = byDigest.find(key);
        if (it == byDigest.end()) {
            it = byDigest.insert(key, Found{});
            order.append(key);
        }
        it->rawFiles.append(job.candidate->rawPath);
        // A file changed just before it was hashed could change again unseen: without
        // a stamp it is hashed again before it is trashed.
        if (job.settled)
            it->stamps.insert(job.candidate->rawPath, job.seen);
    }
    QList<DuplicateGroup> groups;
    for (const auto &key : order) {
        Found found = byDigest.take(key);
        if (found.rawFiles.size() < 2)
            continue;
        // In the order they are shown: by text, then by bytes where texts are alike.
        std::vector<std::pair<QString, QByteArray>> shown;
        for (const QByteArray &raw : std::as_const(found.rawFiles))
            shown.emplace_back(QFile::decodeName(raw), raw);
        std::sort(shown.begin(), shown.end());
        QList<QByteArray> sorted;
        for (const auto &file : shown)
            sorted << file.second;
        groups.append(DuplicateGroup::make(QUuid::createUuid(), key.first, std::move(sorted), key.second,
                                           std::move(found.stamps)));
    }
    return groups;
}

std::optional<QString> DuplicateFinder::sha256(const QString &path) { return sha256(QFile::encodeName(path)); }

std::optional<QString> DuplicateFinder::sha256(const QByteArray &rawPath)
{
    const platform::fs::UniqueFd fd = platform::deep::openNoFollow(rawPath, O_RDONLY | O_NONBLOCK);
    if (!fd.valid())
        return std::nullopt;
    const auto digest = digestOf(fd.get());
    if (!digest)
        return std::nullopt;
    return hexString(*digest);
}

std::optional<QByteArray> DuplicateFinder::digestOf(int fd)
{
    if (::lseek(fd, 0, SEEK_SET) != 0)
        return std::nullopt;
    Sha256Digest digest;
    std::unique_ptr<char[]> buffer(new char[kPieceBytes]);
    for (;;) {
        const qint64 n = readFully(fd, buffer.get(), kPieceBytes);
        if (n < 0)
            return std::nullopt;
        if (n == 0)
            break;
        if (!digest.update(buffer.get(), size_t(n)))
            return std::nullopt;
    }
    const QByteArray result = digest.finish();
    if (result.isEmpty())
        return std::nullopt;
    return result;
}

QString DuplicateFinder::hexString(const QByteArray &digest) { return QString::fromLatin1(digest.toHex()); }

void DuplicateFinder::startScan(const QStringList &roots) { scan(roots.isEmpty() ? defaultRoots() : roots); }

QCoro::Task<> DuplicateFinder::scan(QStringList roots)
{
    if (m_isScanning)
        co_return;
    setScanning(true);
    setScanProgress(QStringLiteral("Building file index…"));
    QPointer<DuplicateFinder> self(this);
    const auto progress = m_progress.start(this, [this](const QString &text) { setScanProgress(text); });

    const CandidateIndex index = co_await QtConcurrent::run(workPool(), &DuplicateFinder::buildIndex, roots, kMinBytes);
    if (!self)
        co_return;
    setScanProgress(QStringLiteral("Found %1 candidate files. Hashing…").arg(index.size()));

    QList<DuplicateGroup> found = co_await QtConcurrent::run(workPool(), &DuplicateFinder::hashAndGroup, index, progress);
    if (!self)
        co_return;
    m_progress.finish();
    std::stable_sort(found.begin(), found.end(), [](const DuplicateGroup &a, const DuplicateGroup &b) {
        return a.reclaimableBytes() > b.reclaimableBytes();
    });
    m_model.reset(std::move(found));
    emit groupsChanged();
    updateTotal();
    setScanProgress(QStringLiteral("Done"));
    setScanning(false);
}

namespace {

enum class Check { matches, missing, changed };

// Whether the file at `rawPath` still holds the group's content, reached without
// following a link in any component. A file whose stamp is the one it had when hashed
// matches; any other file of the group's size is hashed again and matches only with
// the group's digest. `identity` is filled for a file that could be opened.
Check checkMember(const QByteArray &rawPath, const DuplicateGroup &group, platform::fs::Identity *identity)
{
    const platform::fs::UniqueFd fd = platform::deep::openNoFollow(rawPath, O_RDONLY | O_NONBLOCK);
    struct stat st;
    if (!fd.valid() || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return Check::missing;
    const auto stamp = platform::fs::stampOf(fd.get());
    if (!stamp)
        return Check::missing;
    if (identity)
        *identity = {stamp->device, stamp->inode};
    if (stamp->size != group.bytes)
        return Check::changed;
    const auto seen = group.stamps.constFind(rawPath);
    if (seen != group.stamps.cend() && *seen == *stamp)
        return Check::matches;
    const auto digest = DuplicateFinder::digestOf(fd.get());
    if (!digest || group.digest.isEmpty() || *digest != group.digest || platform::fs::stampOf(fd.get()) != stamp)
        return Check::changed;
    return Check::matches;
}

} // namespace

DuplicateFinder::TrashMoves DuplicateFinder::moveOthers(const QByteArray &keepRaw, const DuplicateGroup &group,
                                                       const TrashFunction &trash)
{
    TrashMoves moves;
    DuplicateTrashOutcome &outcome = moves.outcome;
    if (keepRaw.isEmpty() || !group.rawFiles.contains(keepRaw) || group.rawFiles.size() != group.files.size()) {
        outcome.refusal = DuplicateTrashOutcome::Refusal::keptNotInGroup;
        return moves;
    }
    // The kept file must still hold the content, or its copies would be the last ones.
    platform::fs::Identity kept;
    switch (checkMember(keepRaw, group, &kept)) {
    case Check::missing:
        outcome.refusal = DuplicateTrashOutcome::Refusal::keptMissing;
        return moves;
    case Check::changed:
        outcome.refusal = DuplicateTrashOutcome::Refusal::keptChanged;
        return moves;
    case Check::matches:
        break;
    }

    for (qsizetype i = 0; i < group.rawFiles.size(); ++i) {
        const QByteArray &raw = group.rawFiles[i];
        const QString &file = group.files[i];
        if (raw == keepRaw) {
            moves.remaining << i;
            continue;
        }
        // Checked right before the move: still the group's content, and not the kept
        // file itself reached by another path.
        platform::fs::Identity identity;
        if (checkMember(raw, group, &identity) != Check::matches || identity == kept) {
            outcome.skippedFiles << file;
            continue;
        }
        // What an earlier removal cut short left staged beside it goes to the Trash
        // too, and is logged with this removal.
        const StagedLeftovers leftovers = StagedLeftovers::takeBeside(raw, false);
        moves.leftovers.items << leftovers.items;
        moves.leftovers.bytes += leftovers.bytes;
        // The very file that was checked goes, from its folder opened with no link on
        // the way: another file put at its path since is left alone.
        const auto moved = trash(raw, identity);
        if (!moved.ok) {
            outcome.failedFiles << file;
            moves.remaining << i;
            continue;
        }
        outcome.freedBytes += group.bytes;
        // The history keeps paths as text; a restore takes the bytes from the Trash.
        moves.items.append(CleanupHistoryEntry::Item::make(
            file, moved.trashedPath.isEmpty() ? std::nullopt : std::optional<QString>(moved.trashedPath), std::nullopt,
            group.bytes));
    }
    outcome.trashedCount = int(moves.items.size());
    return moves;
}

void DuplicateFinder::settleTrash(const DuplicateGroup &group, const TrashMoves &moves)
{
    if (moves.outcome.refused())
        return;
    if (!moves.items.isEmpty() || !moves.leftovers.items.isEmpty()) {
        const QString name = group.files.first().section(QLatin1Char('/'), -1);
        const QString summary = moves.items.isEmpty() ? moves.leftovers.summaryBeside(name)
                                                      : QStringLiteral("Trashed %1 duplicate%2 of %3")
                                                            .arg(moves.items.size())
                                                            .arg(moves.items.size() == 1 ? QString() : QStringLiteral("s"))
                                                            .arg(name);
        CleanupHistoryStore::shared().record(
            CleanupHistoryEntry::make(CleanupHistoryEntry::Kind::bigFileTrash, summary,
                                      moves.outcome.freedBytes + moves.leftovers.bytes,
                                      moves.items + moves.leftovers.items));
    }

    const auto &current = m_model.groups();
    const auto it = std::find(current.begin(), current.end(), group);
    if (it == current.end())
        return;
    const int row = int(it - current.begin());
    if (moves.remaining.size() >= 2) {
        QList<QByteArray> left;
        for (const qsizetype i : moves.remaining)
            left << group.rawFiles[i];
        DuplicateGroup::Stamps stamps = group.stamps;
        stamps.removeIf([&left](const auto &entry) { return !left.contains(entry.key()); });
        m_model.replaceAt(row, DuplicateGroup::make(group.id, group.bytes, std::move(left), group.digest, std::move(stamps)));
    } else {
        m_model.removeAt(row);
    }
    emit groupsChanged();
    updateTotal();
}

DuplicateTrashOutcome DuplicateFinder::trashOthers(const QByteArray &keepRaw, const DuplicateGroup &group)
{
    const TrashMoves moves = moveOthers(keepRaw, group, m_trash);
    settleTrash(group, moves);
    return moves.outcome;
}

DuplicateTrashOutcome DuplicateFinder::trashOthers(const QString &keep, const DuplicateGroup &group)
{
    const qsizetype at = group.files.indexOf(keep);
    return trashOthers(at >= 0 && at < group.rawFiles.size() ? group.rawFiles[at] : QByteArray(), group);
}

QCoro::Task<DuplicateTrashOutcome> DuplicateFinder::trashOthersInBackground(QByteArray keepRaw, DuplicateGroup group)
{
    const QString key = keyOf(group);
    const bool wasWorking = isWorking();
    if (!m_status.beginAfresh(key))
        co_return DuplicateTrashOutcome{};
    if (!wasWorking)
        emit isWorkingChanged();
    QPointer<DuplicateFinder> self(this);
    // Named: GCC 12 mishandles temporaries that live across co_await.
    QFuture<TrashMoves> working = QtConcurrent::run(workPool(), &DuplicateFinder::moveOthers, keepRaw, group, m_trash);
    const TrashMoves moves = co_await working;
    if (!self)
        co_return moves.outcome;
    settleTrash(group, moves);
    m_status.finish(key, {moves.outcome.message(), moves.outcome.message().isEmpty()});
    if (!isWorking())
        emit isWorkingChanged();
    co_return moves.outcome;
}

void DuplicateFinder::startTrashOthers(const QByteArray &keepRaw, const QString &groupKey)
{
    for (const DuplicateGroup &group : m_model.groups())
        if (keyOf(group) == groupKey) {
            trashOthersInBackground(keepRaw, group);
            return;
        }
}

void DuplicateFinder::updateTotal()
{
    qint64 total = 0;
    for (const auto &g : m_model.groups())
        total += g.reclaimableBytes();
    if (total == m_totalReclaimable)
        return;
    m_totalReclaimable = total;
    emit totalReclaimableChanged();
}

void DuplicateFinder::setScanning(bool scanning)
{
    if (m_isScanning == scanning)
        return;
    m_isScanning = scanning;
    emit isScanningChanged();
}

void DuplicateFinder::setScanProgress(const QString &text)
{
    if (m_scanProgress == text)
        return;
    m_scanProgress = text;
    emit scanProgressChanged();
}
