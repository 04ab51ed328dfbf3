#include "platform/Removal.h"

#include "platform/DeepPath.h"
#include "platform/FileSystemDetail.h"
#include "platform/Trash.h"
#include "platform/TreeWalk.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace platform::fs {

using namespace detail;

namespace {

QByteArray enc(const QString &p) { return QFile::encodeName(p); }

// Adds the removed non-folder entry whose status was `st` to `r`.
void countRemoved(const struct stat &st, Removal &r)
{
    r.anyRemoved = true;
    // A file with other names elsewhere keeps its blocks until its last link goes.
    if (S_ISREG(st.st_mode) && st.st_nlink == 1)
        r.freedBytes += qint64(st.st_blocks) * 512;
}

// What a file whose status is `st` gives back when its last name goes.
qint64 bytesOf(const struct stat &st) { return S_ISREG(st.st_mode) ? qint64(st.st_blocks) * 512 : 0; }

bool isDots(const char *n) { return n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0)); }

// ---- our staging names ----

// The random part of a staging name.
constexpr int kStageLetters = 8;
// The hidden name a rename of ours gives an item's old name for a moment where the
// file system refuses RENAME_NOREPLACE (see renameNoReplace), in the same form.
constexpr char kRenamingPrefix[] = ".halvery-renaming-";

QByteArray stageHead(const char *prefix, ino_t folderInode)
{
    return prefix + QByteArray::number(quint64(folderInode), 16) + '-' + randomLetters(kStageLetters);
}

// One of our staging names, as told apart from anything else in the folder with inode
// `folderInode`: its form, and for a hidden name the entry's own name.
struct StageName
{
    enum class Form { folder, inPlace, renaming };
    Form form;
    QByteArray original; // inPlace, renaming
};

std::optional<StageName> parseStageName(const QByteArray &entry, ino_t folderInode)
{
    const bool renaming = entry.startsWith(kRenamingPrefix);
    if (!renaming && !entry.startsWith(removalStagePrefix))
        return std::nullopt;
    qsizetype at = qsizetype(std::strlen(renaming ? kRenamingPrefix : removalStagePrefix));
    const QByteArray inode = QByteArray::number(quint64(folderInode), 16);
    if (entry.mid(at, inode.size()) != inode)
        return std::nullopt;
    at += inode.size();
    if (entry.size() < at + 1 + kStageLetters || entry.at(at) != '-')
        return std::nullopt;
    ++at;
    if (!areRandomLetters(entry.mid(at, kStageLetters)))
        return std::nullopt;
    at += kStageLetters;
    if (entry.size() == at)
        return renaming ? std::nullopt : std::optional(StageName{StageName::Form::folder, {}});
    if (entry.at(at) != '.' || entry.size() == at + 1)
        return std::nullopt;
    return StageName{renaming ? StageName::Form::renaming : StageName::Form::inPlace, entry.mid(at + 1)};
}

// The staging folder of the open folder `dir` (see removalStagePrefix): made on first
// use, removed once empty when the object goes. One per folder being emptied, so a
// removal pays for it once per folder, not once per file. On a disk too full for a
// new folder, an entry is staged in `dir` itself, under a hidden name that carries
// its own.
class RemovalStage
{
public:
    explicit RemovalStage(int dir) : m_dir(dir) {}
    ~RemovalStage() { close(); }
    RemovalStage(const RemovalStage &) = delete;
    RemovalStage &operator=(const RemovalStage &) = delete;

    // Where the entry `name` of `dir` is staged: the folder (`dir` itself when there is
    // no room for a folder), with the name it takes there in `to`. -1 (errno set) when
    // neither will do: ENAMETOOLONG for a name too long to be staged in place.
    int target(const QByteArray &name, QByteArray &to)
    {
        if (!m_fd.valid() && !m_inPlace && !make())
            return -1;
        if (m_fd.valid()) {
            to = name;
            return m_fd.get();
        }
        to = inPlaceStageName(m_inode, name);
        if (!to.isEmpty())
            return m_dir;
        // The files removed before it may have freed the room a folder needs.
        if (make() && m_fd.valid()) {
            to = name;
            return m_fd.get();
        }
        errno = ENAMETOOLONG;
        return -1;
    }
    // Removes the folder unless something is left in it (false then). Call before
    // `dir` closes.
    bool close()
    {
        if (!m_fd.valid())
            return true;
        m_fd.close();
        return ::unlinkat(m_dir, m_name.constData(), AT_REMOVEDIR) == 0;
    }
    // Its name in `dir`; empty while there is none.
    const QByteArray &name() const { return m_name; }
    int dir() const { return m_dir; }

private:
    // Makes the folder; false (errno set) when it cannot, `m_inPlace` when for want of room.
    bool make()
    {
        struct stat st;
        if (m_inode == 0) {
            if (::fstat(m_dir, &st) != 0)
                return false;
            m_inode = st.st_ino;
        }
        for (int i = 0; i < kMaxUniqueNames; ++i) {
            const QByteArray name = stageFolderName(m_inode);
            if (::mkdirat(m_dir, name.constData(), 0700) != 0) {
                if (errno == EEXIST)
                    continue;
                // A rename within the folder needs no new block; a folder does.
                if (isDiskFull(errno) || errno == EMLINK)
                    m_inPlace = true;
                return m_inPlace;
            }
            m_fd = UniqueFd(::openat(m_dir, name.constData(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (!m_fd.valid()) {
                const int error = errno;
                ::unlinkat(m_dir, name.constData(), AT_REMOVEDIR);
                errno = error;
                return false;
            }
            m_name = name;
            return true;
        }
        return false; // every name tried was taken: errno is EEXIST
    }

    int m_dir;
    ino_t m_inode = 0;
    QByteArray m_name;
    UniqueFd m_fd;
    bool m_inPlace = false;
};

// removeChecked with `stage`, the staging of the entry's folder, made once per folder.
int removeStaged(RemovalStage &stage, const QByteArray &name, Identity checked, struct stat *removed,
                 const struct stat *unchanged, qint64 checkedAtNs)
{
    const int dir = stage.dir();
    for (int i = 0; i < kMaxUniqueNames; ++i) {
        QByteArray to;
        const int staged = stage.target(name, to);
        if (staged < 0)
            return errno;
        // Looked at once out of view, as the file system has it now (right before it
        // goes): the name may have held another item by the time it was moved, and a
        // program that had it open may have written to it meanwhile.
        struct stat st;
        switch (moveChecked(dir, name, staged, to, checked, &st, [&name] { stagedHook(name); })) {
        case CheckedMove::failed:
            if (errno == EEXIST && staged == dir)
                continue; // another hidden name, with other random letters
            return errno;
        case CheckedMove::putBack:
            return ESTALE;
        case CheckedMove::leftAtTo: // another item, whose name was taken again meanwhile
            keepInView(staged, to, dir, name);
            return ESTALE;
        case CheckedMove::moved:
            break;
        }
        // The move changed its status time, not its length or contents' time. A write
        // between the check and this look leaves the stamp it had when that stamp is as
        // late as the check (whole seconds, or the same tick of the clock) and no later
        // than the look: one further ahead tells any write.
        if (unchanged && S_ISREG(st.st_mode)
            && (st.st_size != unchanged->st_size || nanosOf(st.st_mtim) != nanosOf(unchanged->st_mtim)
                || mayHideWriteBetween(unchanged->st_mtim, checkedAtNs, latestStampNow()))) {
            keepInView(staged, to, dir, name);
            return ESTALE;
        }
        if (::unlinkat(staged, to.constData(), 0) != 0) {
            const int error = errno;
            keepInView(staged, to, dir, name);
            return error;
        }
        if (removed)
            *removed = st;
        return 0;
    }
    return EEXIST;
}

// The one wait a removal may spend on stamps that may hide a write (see
// lookPastItsStamp), whatever the number of files: a program writing to many of them
// would otherwise cost a wait each.
struct StampWait
{
    qint64 startedAt = latestStampNow(); // no stamp given before the removal is later
    bool spent = false;
};

enum class StampLook {
    clear,   // a write from now on changes what `st` shows
    inDoubt, // written so lately that a write may leave its stamp as it is: kept as changed
    lost,    // the name no longer holds that entry (ENOENT or ESTALE in errno)
};

// Makes `st`, the status of the entry `name` of `dir` looked at no earlier than
// `checkedAt`, one that a later write cannot leave as it is: a stamp as late as the look
// (whole seconds, or the same tick of the clock) would stay the same through a write
// right after it, so such a regular file is looked at again once the clock is past what
// that stamp may hide, and `st` and `checkedAt` become that look. The removal's one wait
// goes past every stamp given before it began too, so that no other file written before
// it is in doubt after it; a file in doubt once it is spent is written to still. A stamp
// ahead of the clock is never waited for: it hides no write.
StampLook lookPastItsStamp(int dir, const char *name, struct stat &st, qint64 &checkedAt, StampWait &wait)
{
    if (!S_ISREG(st.st_mode) || !mayHideWriteBetween(st.st_mtim, checkedAt, latestStampNow()))
        return StampLook::clear;
    if (wait.spent)
        return StampLook::inDoubt;
    wait.spent = true;
    const qint64 hidden = st.st_mtim.tv_nsec == 0 ? kCoarsestStampNs : 0;
    waitPastChangeClock(std::max(nanosOf(st.st_mtim), wait.startedAt) + hidden);
    checkedAt = changeClockNow();
    struct stat again;
    if (!statNow(dir, name, again))
        return StampLook::lost;
    if (again.st_dev != st.st_dev || again.st_ino != st.st_ino) {
        errno = ESTALE;
        return StampLook::lost;
    }
    st = again;
    return mayHideWriteBetween(st.st_mtim, checkedAt, latestStampNow()) ? StampLook::inDoubt : StampLook::clear;
}

// Unlinks the non-folder `name` in `dirfd`, whose status is `st`, looked at no earlier
// than `checkedAtNs`, and adds it to `r`: 0 when it went (or was gone already), else
// the errno. With `stage`, only while the name still holds that very entry, unwritten
// since `st` (ESTALE when it holds another, or that one written to, which stays).
int unlinkEntry(int dirfd, const char *name, const struct stat &st, qint64 checkedAtNs, Removal &r,
                RemovalStage *stage)
{
    struct stat removed = st;
    int error = 0;
    if (stage)
        error = removeStaged(*stage, name, Identity{st.st_dev, st.st_ino}, &removed, &st, checkedAtNs);
    else if (::unlinkat(dirfd, name, 0) != 0)
        error = errno;
    if (error == 0)
        countRemoved(removed, r);
    return error == ENOENT ? 0 : error;
}

// The counterpart of an entry in a copy of its tree: reached by names from the folder
// holding the copy's top, which is opened once, never through a link (a folder of the
// copy swapped for one leads nowhere) and never above that folder. Empty: none.
class Twin
{
public:
    Twin() = default;
    // The item at `path`; empty when `path` is, or when the folder holding it cannot be opened.
    static Twin of(const QByteArray &path)
    {
        Twin t;
        const auto parts = path.isEmpty() ? std::nullopt : splitLast(path);
        if (!parts)
            return t;
        auto holder = std::make_shared<UniqueFd>(deep::open(parts->first, O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (!holder->valid())
            return t;
        t.m_holder = std::move(holder);
        t.m_relative = parts->second;
        return t;
    }
    bool empty() const { return !m_holder; }
    // The counterpart of the entry `name` of this one.
    Twin child(const QByteArray &name) const
    {
        Twin t = *this;
        t.append(name);
        return t;
    }
    // Goes down to, and back up from, the counterpart of an entry, in place.
    qsizetype size() const { return m_relative.size(); }
    void append(const QByteArray &name)
    {
        if (m_holder)
            m_relative += '/' + name;
    }
    void truncate(qsizetype size) { m_relative.truncate(size); }

    bool lstat(struct stat &st) const
    {
        QByteArray name;
        const UniqueFd folder = holder(name);
        return folder.valid() && ::fstatat(folder.get(), name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    }
    std::optional<QByteArray> readLink() const
    {
        QByteArray name;
        const UniqueFd folder = holder(name);
        return folder.valid() ? readLinkAt(folder.get(), name.constData()) : std::nullopt;
    }

private:
    UniqueFd holder(QByteArray &name) const
    {
        if (!m_holder) {
            errno = ENOENT;
            return {};
        }
        return deep::openHolderBelow(m_holder->get(), m_relative, name);
    }

    std::shared_ptr<const UniqueFd> m_holder;
    QByteArray m_relative; // from the holder, the copy's top first
};

// Two regular files whose length, modification time and permission bits are the same:
// the one a copy of the other, and neither written since.
bool sameFile(const struct stat &a, const struct stat &b)
{
    return S_ISREG(a.st_mode) && S_ISREG(b.st_mode) && a.st_size == b.st_size
        && nanosOf(a.st_mtim) == nanosOf(b.st_mtim) && (a.st_mode & 07777) == (b.st_mode & 07777);
}

// changedSince, with the twin as the copy's own counterpart.
bool changedSinceAgainst(const struct stat &st, qint64 sinceNs, const Twin &twin)
{
    if (!mayBeAtOrAfter(st.st_ctim, sinceNs))
        return false;
    // A twin that cannot be reached shows nothing of it.
    struct stat c;
    return changedSince(st, sinceNs, !twin.empty() && twin.lstat(c) ? &c : nullptr);
}

// An instant of the change clock: an entry whose status changed at or after it stops a
// removal, unless it is as its twin (the entry at the same place in a copy, where
// `twin` names the copy of the folder being emptied) shows it. None: no entry does.
struct Limit
{
    qint64 before = 0;
    QByteArray twin;
    // A file held open for writing stops the removal too.
    bool keepHeld = false;
    // Stamps are compared as they are, never taken as maybe later (see mayBeAtOrAfter):
    // the caller knows the very stamp it left each entry with.
    bool exact = false;
};
using ChangeLimit = std::optional<Limit>;

// Whether an entry's status stamped `stamp` may have changed at or after the limit.
bool stampedSince(const struct timespec &stamp, const Limit &limit)
{
    return limit.exact ? nanosOf(stamp) >= limit.before : mayBeAtOrAfter(stamp, limit.before);
}

// Whether a program may still write to the regular file `name` of `dirfd` (status
// `st`), noted in `r`: deleting it would lose what that program writes.
bool heldForWriting(int dirfd, const char *name, const struct stat &st, Removal &r)
{
    if (!S_ISREG(st.st_mode))
        return false;
    switch (writersOf(dirfd, name, st)) {
    case Writers::none:
        return false;
    case Writers::some:
        r.keptHeld = true;
        return true;
    case Writers::unknown:
        r.keptUnchecked = true;
        return true;
    }
    return true;
}

// Empties a folder tree, adding what went to a Removal: each entry that is not a
// folder goes as it is met, each folder once it has been emptied. An entry that changed
// too late for the limit, or one made in a folder while it was being emptied, stops it
// all (`keptChanged`).
class TreeRemoval : public TreeVisitor
{
public:
    TreeRemoval(Removal &r, const ChangeLimit &limit, Twin twin, StampWait &wait)
        : m_r(r), m_limit(limit), m_twin(std::move(twin)), m_wait(wait)
    {
    }
    ~TreeRemoval() override { m_stage.reset(); }

    // Whether the root ended up empty, once walked.
    bool emptied() const { return m_emptied; }

    void entered(int fd, const std::string &name, std::vector<std::string> &names) override
    {
        m_levels.push_back(Level{});
        Level &level = m_levels.back();
        level.twinSize = m_twin.size();
        if (!name.empty())
            m_twin.append(QByteArray(name.c_str()));
        if (!listAll(fd, names))
            level.allGone = false;
        if (m_limit)
            level.listed.insert(names.begin(), names.end());
    }

    Step visit(int fd, const std::string &entryName)
    {
        Level &level = m_levels.back();
        const char *name = entryName.c_str();
        struct stat st;
        if (::fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT)
                level.allGone = false;
            return Step::next;
        }
        if (S_ISDIR(st.st_mode))
            return Step::enter;
        beforeAct(QByteArray(name));
        // Looked at right before it goes: a change since the limit keeps it, and the rest.
        // (Without a limit nothing is compared: the time of the look is not needed.)
        qint64 checkedAt = m_limit ? changeClockNow() : 0;
        if (m_limit && !statNow(fd, name, st)) {
            if (errno != ENOENT)
                level.allGone = false;
            return Step::next;
        }
        switch (m_limit ? lookPastItsStamp(fd, name, st, checkedAt, m_wait) : StampLook::clear) {
        case StampLook::clear:
            break;
        case StampLook::lost:
            if (errno == ENOENT)
                return Step::next;
            [[fallthrough]]; // another entry at its name: made while the folder is emptied
        case StampLook::inDoubt:
            level.allGone = false;
            m_r.keptChanged = true;
            return Step::stop;
        }
        // (Its twin is looked at only for an entry changed late: it lies as deep as the entry.)
        if (m_limit && stampedSince(st.st_ctim, *m_limit)
            && changedSinceAgainst(st, m_limit->before, m_twin.child(QByteArray(name)))) {
            m_r.keptChanged = true;
            return Step::stop;
        }
        // What that program writes would be lost with it: the rest of its folder stays too.
        if (m_limit && m_limit->keepHeld && heldForWriting(fd, name, st, m_r))
            return Step::leave;
        // What was checked is what goes: a program's save may have put another at the name.
        if (m_limit && !m_stage)
            m_stage = std::make_unique<RemovalStage>(fd);
        const int error = unlinkEntry(fd, name, st, checkedAt, m_r, m_limit ? m_stage.get() : nullptr);
        if (error == 0) {
            if (m_limit)
                level.removed.insert(entryName);
            return Step::next;
        }
        level.allGone = false;
        if (error == ESTALE) {
            m_r.keptChanged = true;
            return Step::stop;
        }
        return Step::next;
    }

    Step entry(int fd, const std::string &name) override
    {
        const Step step = visit(fd, name);
        // The staging folder is the folder's own: one is made again for its files
        // after a folder in it was walked.
        if (step != Step::next)
            closeStage();
        if (step == Step::stop || step == Step::leave)
            m_levels.back().allGone = false;
        return step;
    }

    Step refused(int, const std::string &, int) override
    {
        m_levels.back().allGone = false; // a mount point, or what is no folder now
        return Step::next;
    }

    Step finished(int fd) override
    {
        closeStage();
        Level level = std::move(m_levels.back());
        m_levels.pop_back();
        m_twin.truncate(level.twinSize);
        if (m_limit && gotNewEntries(fd, level)) {
            m_r.keptChanged = true;
            level.allGone = false;
        }
        m_emptied = level.allGone;
        return m_r.keptChanged ? Step::stop : Step::next;
    }

    Step walked(int parent, const std::string &name) override
    {
        Level &level = m_levels.back();
        beforeAct(QByteArray(name.c_str()));
        if (::unlinkat(parent, name.c_str(), AT_REMOVEDIR) == 0) {
            m_r.anyRemoved = true;
            if (m_limit)
                level.removed.insert(name);
            return Step::next;
        }
        level.allGone = false;
        // Emptied, yet not empty: something was made in it meanwhile.
        if (m_limit && m_emptied && errno == ENOTEMPTY) {
            m_r.keptChanged = true;
            return Step::stop;
        }
        return Step::next;
    }

private:
    struct Level
    {
        bool allGone = true;
        qsizetype twinSize = 0; // of the twin of the folder above
        // With a limit: what it held when listed, what of that went, and staging
        // folders of ours that stayed in it.
        std::set<std::string> listed, removed, stages;
    };

    void closeStage()
    {
        if (!m_stage)
            return;
        if (!m_stage->close() && !m_levels.empty())
            m_levels.back().stages.insert(m_stage->name().toStdString());
        m_stage.reset();
    }

    // Whether the folder `fd`, emptied of what `level` listed, holds an entry made since
    // it was listed: a new name, or one of the removed names made again. A program still
    // at work in it has written something only it holds. The removal's own staging
    // folders are no such entries.
    static bool gotNewEntries(int fd, const Level &level)
    {
        std::vector<std::string> now;
        listAll(fd, now);
        for (const std::string &n : now) {
            if (level.stages.count(n))
                continue;
            if (!level.listed.count(n) || level.removed.count(n))
                return true;
        }
        return false;
    }

    Removal &m_r;
    const ChangeLimit &m_limit;
    Twin m_twin; // of the folder being emptied, with a limit that has one
    StampWait &m_wait;
    std::vector<Level> m_levels;
    // Where each file checked goes right before it is unlinked (only with a limit).
    std::unique_ptr<RemovalStage> m_stage;
    bool m_emptied = false;
};

// Removes the entry `name` of the open folder `folder` (only the very item `expected`,
// when given), staging a file through `stage`, the staging of `folder`; `wait` is the
// removal's one wait on stamps.
Removal removeEntry(RemovalStage &stage, int folder, const QByteArray &name, std::optional<Identity> expected,
                    const ChangeLimit &limit, StampWait &wait)
{
    Removal r;
    struct stat folderSt, st;
    qint64 checkedAt = changeClockNow();
    if (name.isEmpty() || name.contains('/') || name == "." || name == ".."
        || ::fstatat(folder, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return r;
    const Identity found{st.st_dev, st.st_ino};
    if (expected && found != *expected)
        return r;
    if (!S_ISDIR(st.st_mode)) {
        switch (lookPastItsStamp(folder, name.constData(), st, checkedAt, wait)) {
        case StampLook::clear:
            break;
        case StampLook::inDoubt:
            r.keptChanged = true;
            return r;
        case StampLook::lost:
            return r;
        }
        beforeAct(name);
        struct stat now;
        if (limit && statNow(folder, name.constData(), now)) {
            if (stampedSince(now.st_ctim, *limit) && changedSinceAgainst(now, limit->before, Twin::of(limit->twin))) {
                r.keptChanged = true;
                return r;
            }
            if (limit->keepHeld && heldForWriting(folder, name.constData(), now, r))
                return r;
        }
        // Only the entry that was checked goes, from the folder that was opened: the
        // name may hold another by now, which stays. One put at the name once the
        // checked one went is no concern of this removal.
        const int error = unlinkEntry(folder, name.constData(), st, checkedAt, r, &stage);
        r.gone = error == 0;
        r.keptChanged = error == ESTALE; // written to, or another entry at its name
        return r;
    }
    if (::fstat(folder, &folderSt) != 0 || st.st_dev != folderSt.st_dev) // a mount point given to us as the item itself
        return r;
    beforeAct(name);
    UniqueFd dir(::openat(folder, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat dirSt;
    if (!dir.valid() || ::fstat(dir.get(), &dirSt) != 0 || Identity{dirSt.st_dev, dirSt.st_ino} != found)
        return r;
    if (crossesMount(markOf(folder, folderSt), dir.get(), dirSt))
        return r;
    TreeRemoval removal(r, limit, limit ? Twin::of(limit->twin) : Twin(), wait);
    // A folder moved meanwhile from where it was emptied leaves the rest in place.
    if (walkTree(dir.get(), removal) == WalkEnd::lost || r.keptChanged)
        return r;
    const bool emptied = removal.emptied();
    // The name must still lead to the folder that was emptied before it is removed.
    struct stat now;
    if (::fstatat(folder, name.constData(), &now, AT_SYMLINK_NOFOLLOW) != 0 || Identity{now.st_dev, now.st_ino} != found)
        return r;
    if (::unlinkat(folder, name.constData(), AT_REMOVEDIR) == 0) {
        r.anyRemoved = true;
        r.gone = true;
    } else if (limit && emptied && errno == ENOTEMPTY) {
        r.keptChanged = true; // something was made in it meanwhile
    }
    return r;
}

Removal removeTree(const QByteArray &path, std::optional<Identity> expected, const ChangeLimit &limit)
{
    const auto parts = splitLast(path);
    if (!parts)
        return {};
    const UniqueFd folder = openBelowHome(parts->first, O_PATH | O_DIRECTORY);
    if (!folder.valid())
        return {};
    RemovalStage stage(folder.get());
    StampWait wait;
    return removeEntry(stage, folder.get(), parts->second, expected, limit, wait);
}


} // namespace

Removal removeTree(const QString &path, std::optional<Identity> expected) { return removeTree(enc(path), expected); }
Removal removeTree(const QByteArray &path, std::optional<Identity> expected) { return removeTree(path, expected, {}); }

Removal removeTreeAt(int folder, const QByteArray &name, std::optional<Identity> expected)
{
    RemovalStage stage(folder);
    StampWait wait;
    return removeEntry(stage, folder, name, expected, {}, wait);
}

bool changedSince(const struct stat &st, qint64 sinceNs, const QByteArray &twin)
{
    return changedSinceAgainst(st, sinceNs, Twin::of(twin));
}

bool changedSince(const struct stat &st, qint64 sinceNs, const struct stat *twin)
{
    if (!mayBeAtOrAfter(st.st_ctim, sinceNs))
        return false;
    // Its twin tells whether it was written since, unless its stamp may hide such a write.
    return !twin || !S_ISREG(st.st_mode) || mayHideWriteBetween(st.st_mtim, sinceNs, latestStampNow())
        || !sameFile(st, *twin);
}

Removal removeTreeUnchanged(const QByteArray &path, std::optional<Identity> expected, qint64 changedBeforeNs,
                            const QByteArray &twin, HeldFiles held)
{
    return removeTree(path, expected, Limit{changedBeforeNs, twin, held == HeldFiles::kept});
}

Removal removeTreeUnchangedAt(int folder, const QByteArray &name, std::optional<Identity> expected,
                              qint64 changedBeforeNs, HeldFiles held)
{
    RemovalStage stage(folder);
    StampWait wait;
    return removeEntry(stage, folder, name, expected, Limit{changedBeforeNs, {}, held == HeldFiles::kept, true}, wait);
}

bool removeRecursively(const QString &path) { return removeTree(path).gone; }
bool removeRecursively(const QByteArray &path) { return removeTree(path).gone; }

int removeFile(const QByteArray &path, std::optional<Identity> expected)
{
    const auto parts = splitLast(path);
    if (!parts)
        return EINVAL;
    const UniqueFd folder = openBelowHome(parts->first, (expected ? O_RDONLY : O_PATH) | O_DIRECTORY);
    if (!folder.valid())
        return errno != 0 ? errno : ENOENT;
    struct stat st;
    if (::fstatat(folder.get(), parts->second.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno;
    if (S_ISDIR(st.st_mode))
        return EISDIR;
    if (expected)
        return removeChecked(folder.get(), parts->second, *expected);
    beforeAct(parts->second);
    return ::unlinkat(folder.get(), parts->second.constData(), 0) == 0 ? 0 : errno;
}

int removeChecked(int dir, const QByteArray &name, Identity checked, struct stat *removed, const struct stat *unchanged,
                  qint64 checkedAtNs)
{
    RemovalStage stage(dir);
    return removeStaged(stage, name, checked, removed, unchanged, checkedAtNs);
}

QByteArray stageFolderName(ino_t folderInode) { return stageHead(removalStagePrefix, folderInode); }

QByteArray inPlaceStageName(ino_t folderInode, const QByteArray &name)
{
    const QByteArray hidden = stageHead(removalStagePrefix, folderInode) + '.' + name;
    return hidden.size() <= NAME_MAX ? hidden : QByteArray();
}

QByteArray detail::renamingName(ino_t folderInode, const QByteArray &name)
{
    // Hidden only for a moment: a name too long is cut here (a crash in that moment
    // brings the item back in view under the name cut so).
    const QByteArray head = stageHead(kRenamingPrefix, folderInode) + '.';
    return head + fittedBytes(name, NAME_MAX - head.size());
}

// ---- settling what a removal cut short left staged ----

namespace {

// Moves the entry `from` of `stage` back into `dir` as `name`, or beside it as
// "name (n)" when that is taken. The name it got; empty when it could not be moved.
QByteArray putBackBeside(int stage, const QByteArray &from, int dir, const QByteArray &name)
{
    if (renameNoReplaceAt(stage, from.constData(), dir, name.constData()))
        return name;
    return errno == EEXIST ? moveBesideName(stage, from, dir, name) : QByteArray();
}

// Whether the staged entry `name` of `stage` (status `st`) is whole in `twin`: a regular
// file with its length, modification time and permission bits, or a link with its target.
bool wholeInTwin(int stage, const char *name, const struct stat &st, const Twin &twin)
{
    struct stat t;
    if (twin.empty() || !twin.lstat(t))
        return false;
    if (S_ISREG(st.st_mode))
        return sameFile(st, t);
    if (!S_ISLNK(st.st_mode) || !S_ISLNK(t.st_mode))
        return false;
    const auto mine = readLinkAt(stage, name);
    return mine && mine == twin.readLink();
}

// Whether the staged entry `staged` of `stage` (status `st`) is as the removal that
// staged it checked it, for a removal `fate` describes: not written to since and held
// open for writing by no program. `twin` is its counterpart in the copy.
bool asItWasChecked(int stage, const QByteArray &staged, const struct stat &st, const Twin &twin,
                    const StagedFate &fate)
{
    if (!S_ISREG(st.st_mode))
        return S_ISLNK(st.st_mode) && (fate.checkedBeforeNs > 0 || wholeInTwin(stage, staged.constData(), st, twin));
    const bool unwritten = fate.checkedBeforeNs > 0 ? !mayBeAtOrAfter(st.st_mtim, fate.checkedBeforeNs)
                                                    : wholeInTwin(stage, staged.constData(), st, twin);
    // A program that still holds it open for writing may write to it yet.
    return unwritten && writersOf(stage, staged.constData(), st) == Writers::none;
}

// Settles the entry `staged` of `stage` (a staging folder of `dir`, or `dir` itself),
// which was the entry `name` of `dir` (at `dirPath`), as `fate` says; `twin` is its
// counterpart in the copy (asChecked).
void settleEntry(int stage, const QByteArray &staged, int dir, const QByteArray &dirPath, const QByteArray &name,
                 const Twin &twin, const StagedFate &fate, StagedSettlement &out)
{
    struct stat st;
    if (!statNow(stage, staged.constData(), st))
        return;
    const QByteArray shown = dirPath + '/' + name;
    // A rename without RENAME_NOREPLACE cut short left the item under its own name too:
    // this hidden one is only surplus.
    struct stat inView;
    if (st.st_nlink > 1 && ::fstatat(dir, name.constData(), &inView, AT_SYMLINK_NOFOLLOW) == 0
        && inView.st_dev == st.st_dev && inView.st_ino == st.st_ino) {
        beforeAct(staged);
        if (::unlinkat(stage, staged.constData(), 0) == 0)
            return;
    }
    const StagedSettlement::Gone gone{shown, bytesOf(st), std::nullopt};
    const auto trash = [&](QList<StagedSettlement::Gone> &into) {
        beforeAct(staged);
        const auto t = trash::moveToTrashAt(stage, {}, staged, Identity{st.st_dev, st.st_ino}, name, dir);
        if (t.ok)
            into << StagedSettlement::Gone{shown, gone.bytes, t.trashedPath.isEmpty() ? std::nullopt
                                                                                    : std::optional(t.trashedPath)};
        return t.ok;
    };
    const auto remove = [&] {
        beforeAct(staged);
        if (::unlinkat(stage, staged.constData(), 0) != 0)
            return false;
        out.removed << gone;
        return true;
    };
    if (!S_ISDIR(st.st_mode)) {
        switch (fate.kind) {
        case StagedFate::Kind::putBack:
            break;
        case StagedFate::Kind::remove:
            if (remove())
                return;
            break;
        case StagedFate::Kind::trash:
            if (trash(out.trashed))
                return;
            break;
        case StagedFate::Kind::asChecked: {
            // Without its copy at hand nothing tells whether it was to go.
            if (fate.twin.isEmpty() || !asItWasChecked(stage, staged, st, twin, fate))
                break;
            struct stat t;
            // Its copy is the live data now, edited or not: the removal meant this to go.
            if (twin.lstat(t)) {
                if (remove())
                    return;
                break;
            }
            // Deleted or renamed through the link since: this may be its only copy.
            if ((!fate.beforeKeeping || fate.beforeKeeping(shown, Identity{st.st_dev, st.st_ino}))
                && trash(out.keptWithoutCopy))
                return;
            break;
        }
        }
    }
    const QByteArray shownAs = putBackBeside(stage, staged, dir, name);
    if (shownAs.isEmpty())
        out.left = true;
    else
        (shownAs == name ? out.putBack : out.besideOwn) << dirPath + '/' + shownAs;
}

// Settles the staging folder `stageName` of the open folder `dir` (at `dirPath`). With
// `only`, just the entry of that name, whose counterpart is `twin`; else every entry,
// each with its counterpart in the folder `twin`.
void settleStage(int dir, const QByteArray &dirPath, const QByteArray &stageName, const QByteArray &only,
                 const Twin &twin, const StagedFate &fate, StagedSettlement &out)
{
    UniqueFd stage(::openat(dir, stageName.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat stageSt, dirSt;
    // A mount at one of our names (a bind mount shares the device) holds nothing of ours.
    if (!stage.valid() || ::fstat(stage.get(), &stageSt) != 0 || ::fstat(dir, &dirSt) != 0
        || crossesMount(markOf(dir, dirSt), stage.get(), stageSt))
        return;
    for (const QByteArray &name : namesIn(stage.get())) {
        if (only.isEmpty() || name == only)
            settleEntry(stage.get(), name, dir, dirPath, name, only.isEmpty() ? twin.child(name) : twin, fate, out);
    }
    stage.close();
    ::unlinkat(dir, stageName.constData(), AT_REMOVEDIR); // only once it is empty
}

// Settles the entries of the open folder `dir` (at `dirPath`) that removals staged in
// it: every staging folder of ours, every entry staged in place, every second name a
// rename of ours left; with `only`, just what was the entry of that name, whose
// counterpart is `twin`. `each` hears of every other entry.
void settleStagesIn(int dir, const QByteArray &dirPath, const QByteArray &only, const Twin &twin,
                    const StagedFate &fate, StagedSettlement &out,
                    const std::function<void(const QByteArray &, const struct stat &)> &each = {})
{
    struct stat dirSt;
    if (::fstat(dir, &dirSt) != 0)
        return;
    struct Ours
    {
        QByteArray entry;
        StageName name;
    };
    std::vector<Ours> renamed, inPlace, folders;
    for (const QByteArray &entry : namesIn(dir)) {
        const auto ours = parseStageName(entry, dirSt.st_ino);
        struct stat st;
        // Only our own names are looked at, unless every entry is to be heard of.
        if ((!ours && !each) || ::fstatat(dir, entry.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (ours && st.st_dev == dirSt.st_dev && (ours->form == StageName::Form::folder) == S_ISDIR(st.st_mode)) {
            if (!only.isEmpty() && ours->form != StageName::Form::folder && ours->original != only)
                continue;
            auto &list = ours->form == StageName::Form::folder    ? folders
                       : ours->form == StageName::Form::inPlace ? inPlace
                                                                : renamed;
            list.push_back({entry, *ours});
        } else if (each) {
            each(entry, st);
        }
    }
    // A rename cut short left an item's old name hidden: once the item has another name
    // (where it went, a staged one among them), this one is only surplus; alone, it is
    // the item, back in view.
    for (const Ours &o : renamed) {
        struct stat st;
        if (::fstatat(dir, o.entry.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        beforeAct(o.entry);
        if (st.st_nlink > 1 && ::unlinkat(dir, o.entry.constData(), 0) == 0)
            continue;
        settleEntry(dir, o.entry, dir, dirPath, o.name.original, {}, StagedFate::putBackAll(), out);
    }
    for (const Ours &o : inPlace)
        settleEntry(dir, o.entry, dir, dirPath, o.name.original, only.isEmpty() ? twin.child(o.name.original) : twin,
                    fate, out);
    for (const Ours &o : folders)
        settleStage(dir, dirPath, o.entry, only, twin, fate, out);
}

// Settles every staging of ours in a folder tree, each folder as it is entered.
class TreeSettlement : public TreeVisitor
{
public:
    TreeSettlement(QByteArray rootPath, Twin twin, const StagedFate &fate, StagedSettlement &out)
        : m_path(std::move(rootPath)), m_twin(std::move(twin)), m_fate(fate), m_out(out)
    {
    }

    void entered(int fd, const std::string &name, std::vector<std::string> &names) override
    {
        m_sizes.emplace_back(m_path.size(), m_twin.size());
        if (!name.empty()) {
            m_path += '/' + QByteArray(name.c_str());
            m_twin.append(QByteArray(name.c_str()));
        }
        settleStagesIn(fd, m_path, {}, m_twin, m_fate, m_out, [&names](const QByteArray &entry, const struct stat &st) {
            if (S_ISDIR(st.st_mode))
                names.push_back(entry.toStdString());
        });
    }
    Step entry(int, const std::string &) override { return Step::enter; }
    Step finished(int) override
    {
        m_path.truncate(m_sizes.back().first);
        m_twin.truncate(m_sizes.back().second);
        m_sizes.pop_back();
        return Step::next;
    }

private:
    QByteArray m_path; // of the folder being settled
    Twin m_twin; // its twin
    std::vector<std::pair<qsizetype, qsizetype>> m_sizes; // of both for the folders above
    const StagedFate &m_fate;
    StagedSettlement &m_out;
};

} // namespace

StagedSettlement settleStagedRemovals(const QByteArray &path, const StagedFate &fate, StagedIn where)
{
    StagedSettlement out;
    const auto parts = splitLast(path);
    if (!parts)
        return out;
    UniqueFd folder = openBelowHome(parts->first, O_RDONLY | O_DIRECTORY);
    struct stat folderSt;
    if (!folder.valid() || ::fstat(folder.get(), &folderSt) != 0)
        return out;
    const QByteArray folderPath = parts->first == "/" ? QByteArray() : parts->first;
    // The item itself, staged in its own folder (a single file being removed).
    const Twin twin = Twin::of(fate.twin);
    if (where != StagedIn::treeOnly)
        settleStagesIn(folder.get(), folderPath, parts->second, twin, fate, out);
    struct stat st;
    if (where == StagedIn::itemOnly || ::fstatat(folder.get(), parts->second.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0
        || !S_ISDIR(st.st_mode))
        return out;
    UniqueFd dir(::openat(folder.get(), parts->second.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat dirSt;
    if (!dir.valid() || ::fstat(dir.get(), &dirSt) != 0)
        return out;
    if (crossesMount(markOf(folder.get(), folderSt), dir.get(), dirSt))
        return out;
    TreeSettlement settlement(folderPath + '/' + parts->second, twin, fate, out);
    walkTree(dir.get(), settlement);
    return out;
}

// ---- one folder's entries leaving it ----

struct FolderRemoval::Private
{
    UniqueFd fd;
    QByteArray path;
    std::unique_ptr<RemovalStage> stage; // goes before the folder closes
    StampWait wait;                      // one for all the entries that leave it
};

FolderRemoval::FolderRemoval(const QByteArray &path) : d(new Private)
{
    d->path = path;
    d->fd = openBelowHome(path, O_RDONLY | O_DIRECTORY);
    if (d->fd.valid())
        d->stage = std::make_unique<RemovalStage>(d->fd.get());
}

FolderRemoval::~FolderRemoval()
{
    d->stage.reset();
    delete d;
}

bool FolderRemoval::isOpen() const { return d->fd.valid(); }
int FolderRemoval::fd() const { return d->fd.get(); }
const QByteArray &FolderRemoval::path() const { return d->path; }

QList<ListedEntry> FolderRemoval::entries(bool visibleOnly) const
{
    QList<ListedEntry> listed;
    struct stat folderSt;
    if (!isOpen() || ::fstat(fd(), &folderSt) != 0)
        return listed;
    // A descriptor of its own: a listing moves the position of the one it reads.
    UniqueFd listing(::openat(fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    DIR *d = listing.valid() ? ::fdopendir(listing.get()) : nullptr;
    if (!d)
        return listed;
    (void)listing.release();
    // Local file systems list each entry with the inode number it has: it is known
    // without a look of its own (a mount point, whose root has another, is refused when
    // it is acted on). Stacked, FUSE and network ones may list another.
    const bool listedInodesHold = holdsItsOwnFiles(fd());
    while (const dirent *e = ::readdir(d)) {
        const QByteArray name(e->d_name);
        if (isDots(e->d_name) || (visibleOnly && name.startsWith('.')) || parseStageName(name, folderSt.st_ino))
            continue;
        struct stat st;
        if (listedInodesHold && e->d_type != DT_UNKNOWN)
            listed.append({name, Identity{folderSt.st_dev, e->d_ino}});
        else if (::fstatat(fd(), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0)
            listed.append({name, Identity{st.st_dev, st.st_ino}});
    }
    ::closedir(d);
    return listed;
}

Removal FolderRemoval::remove(const QByteArray &name, std::optional<Identity> expected)
{
    if (!isOpen())
        return {};
    return removeEntry(*d->stage, fd(), name, expected, {}, d->wait);
}

StagedSettlement FolderRemoval::settleLeftovers(const StagedFate &fate)
{
    StagedSettlement out;
    if (isOpen())
        settleStagesIn(fd(), d->path, {}, {}, fate, out);
    return out;
}

StagedSettlement settleLeftoversBeside(const QByteArray &itemPath, const StagedFate &fate)
{
    const auto parts = splitLast(itemPath);
    return parts ? FolderRemoval(parts->first).settleLeftovers(fate) : StagedSettlement();
}

} // namespace platform::fs
