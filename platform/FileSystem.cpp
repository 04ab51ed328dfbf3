#include "platform/FileSystem.h"

#include "platform/Paths.h"
#include "platform/Trash.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>

#include <set>
#include <string>
#include <vector>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <linux/magic.h>
#include <linux/openat2.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/vfs.h>
#include <unistd.h>
#include <utility>

namespace platform::fs {

namespace {
QByteArray enc(const QString &p) { return QFile::encodeName(p); }

bool lstatOf(const QByteArray &path, struct stat &st) { return ::lstat(path.constData(), &st) == 0; }
bool lstatOf(const QString &path, struct stat &st) { return lstatOf(enc(path), st); }

// Adds the removed non-folder entry whose status was `st` to `r`.
void countRemoved(const struct stat &st, Removal &r)
{
    r.anyRemoved = true;
    // A file with other names elsewhere keeps its blocks until its last link goes.
    if (S_ISREG(st.st_mode) && st.st_nlink == 1)
        r.freedBytes += qint64(st.st_blocks) * 512;
}

// Names tried for a temporary or hidden entry before giving up.
constexpr int kMaxUniqueNames = 100;
// The random part of the name of a temporary file that replaces another.
constexpr int kTemporarySuffixLength = 12;

// `length` random letters and digits, for names of our own beside the user's.
QByteArray randomLetters(int length)
{
    static const char kAlphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    QByteArray letters(length, 'x');
    for (char &c : letters)
        c = kAlphabet[QRandomGenerator::global()->bounded(int(sizeof kAlphabet - 1))];
    return letters;
}

// The random part of a staging name.
constexpr int kStageLetters = 12;

// `name` cut to at most `size` bytes, never inside a character.
QByteArray fittedBytes(const QByteArray &name, qsizetype size)
{
    qsizetype keep = std::min<qsizetype>(name.size(), size);
    while (keep > 0 && keep < name.size() && (static_cast<unsigned char>(name.at(keep)) & 0xC0) == 0x80)
        --keep;
    return name.left(keep);
}

// The staging folder of the open folder `dir` (see removalStagePrefix): made on first
// use, removed when the object goes, once empty. One per folder being emptied, so a
// removal pays for it once per folder, not once per file. On a disk too full for a
// new folder, an entry is staged in `dir` itself, under a hidden name that carries
// its own (see inPlaceName).
class RemovalStage
{
public:
    explicit RemovalStage(int dir) : m_dir(dir) {}
    ~RemovalStage() { close(); }
    RemovalStage(const RemovalStage &) = delete;
    RemovalStage &operator=(const RemovalStage &) = delete;

    // The folder, made now when it is not yet (`dir` itself when no folder can be
    // had for want of space); -1 (errno set) when neither will do.
    int fd()
    {
        if (m_inPlace)
            return m_dir;
        for (int i = 0; !m_fd.valid() && i < kMaxUniqueNames; ++i) {
            const QByteArray name = QByteArray(removalStagePrefix) + randomLetters(kStageLetters);
            if (::mkdirat(m_dir, name.constData(), 0700) != 0) {
                if (errno == EEXIST)
                    continue;
                // A rename within the folder needs no new block; a folder does.
                m_inPlace = isDiskFull(errno) || errno == EMLINK;
                return m_inPlace ? m_dir : -1;
            }
            m_fd = UniqueFd(::openat(m_dir, name.constData(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (!m_fd.valid()) {
                const int error = errno;
                ::unlinkat(m_dir, name.constData(), AT_REMOVEDIR);
                errno = error;
                return -1;
            }
            m_name = name;
        }
        return m_fd.valid() ? m_fd.get() : -1; // every name tried was taken: errno is EEXIST
    }
    // Removes the folder unless something is left in it. Call before `dir` closes.
    void close()
    {
        if (!m_fd.valid())
            return;
        m_fd.close();
        if (::unlinkat(m_dir, m_name.constData(), AT_REMOVEDIR) == 0)
            m_name.clear();
    }
    // Its name in `dir`; empty while there is none.
    const QByteArray &name() const { return m_name; }
    int dir() const { return m_dir; }
    // Entries are staged in `dir` itself, each under inPlaceName().
    bool inPlace() const { return m_inPlace; }
    // The prefix, random letters, "." and `name`, shortened to fit a folder entry.
    static QByteArray inPlaceName(const QByteArray &name)
    {
        const QByteArray head = QByteArray(removalStagePrefix) + randomLetters(kStageLetters) + '.';
        return head + fittedBytes(name, NAME_MAX - head.size());
    }

private:
    int m_dir;
    QByteArray m_name;
    UniqueFd m_fd;
    bool m_inPlace = false;
};

int removeStaged(RemovalStage &stage, const QByteArray &name, Identity checked, struct stat *removed,
                 const struct stat *unchanged);

// Unlinks the non-folder `name` in `dirfd`, whose status is `st`, and adds it to `r`:
// 0 when it went (or was gone already), else the errno. With `stage`, only while the
// name still holds that very entry (ESTALE when it holds another, which stays): Linux
// cannot unlink by descriptor, so it is moved into the folder's staging folder and
// compared there first.
int unlinkEntry(int dirfd, const char *name, const struct stat &st, Removal &r, RemovalStage *stage)
{
    struct stat removed = st;
    int error = 0;
    if (stage)
        error = removeStaged(*stage, name, Identity{st.st_dev, st.st_ino}, &removed, &st);
    else if (::unlinkat(dirfd, name, 0) != 0)
        error = errno;
    if (error == 0)
        countRemoved(removed, r);
    return error == ENOENT ? 0 : error;
}

// ---- test hooks ----

using NameHook = std::function<void(const QByteArray &)>;

struct Hooks
{
    NameHook beforeAct;
    NameHook beforeLeaseCheck;
    NameHook afterLeaseCheck;
    NameHook staged;
    NameHook beforeReplace;
    QList<Identity> mountPoints;
    RenameSupport renameSupport = RenameSupport::full;
};
std::mutex g_hooksLock;
std::shared_ptr<const Hooks> g_hooks;
std::atomic<bool> g_hooksSet{false};

std::shared_ptr<const Hooks> currentHooks()
{
    if (!g_hooksSet.load(std::memory_order_acquire))
        return {};
    std::lock_guard lock(g_hooksLock);
    return g_hooks;
}

void changeHooks(const std::function<void(Hooks &)> &change)
{
    std::lock_guard lock(g_hooksLock);
    auto next = std::make_shared<Hooks>(g_hooks ? *g_hooks : Hooks());
    change(*next);
    const bool any = next->beforeAct || next->beforeLeaseCheck || next->afterLeaseCheck || next->staged
                  || next->beforeReplace || !next->mountPoints.isEmpty() || next->renameSupport != RenameSupport::full;
    g_hooks = any ? std::move(next) : nullptr;
    g_hooksSet.store(any, std::memory_order_release);
}

// Calls the hook `which` with `name` when a test set it.
void callHook(NameHook Hooks::*which, const QByteArray &name)
{
    if (const auto hooks = currentHooks(); hooks && (*hooks).*which)
        ((*hooks).*which)(name);
}

// ---- which mounted file system a folder belongs to ----

// A folder's file system: its device and, where the kernel tells, the mount it was
// reached through (a bind mount shares the device of what it shows).
struct MountMark
{
    dev_t device = 0;
    std::optional<quint64> mountId;
    bool mountRoot = false; // the folder is the top of a mount
};

MountMark markOf(int fd, const struct stat &st)
{
    MountMark mark{st.st_dev, std::nullopt, false};
#ifdef STATX_MNT_ID
    struct statx sx{};
    if (::statx(fd, "", AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW, STATX_MNT_ID, &sx) == 0) {
        if (sx.stx_mask & STATX_MNT_ID)
            mark.mountId = sx.stx_mnt_id;
#ifdef STATX_ATTR_MOUNT_ROOT
        if (sx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT)
            mark.mountRoot = (sx.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
#endif
    }
#else
    (void)fd;
#endif
    if (const auto hooks = currentHooks(); hooks && hooks->mountPoints.contains(Identity{st.st_dev, st.st_ino}))
        mark.mountRoot = true;
    return mark;
}

// True when the folder `child` (open, status `childSt`) lies on another mounted file
// system than its folder `parent`: removal never goes there.
bool crossesMount(const MountMark &parent, int child, const struct stat &childSt)
{
    if (childSt.st_dev != parent.device)
        return true;
    const MountMark mark = markOf(child, childSt);
    if (mark.mountRoot)
        return true;
    return parent.mountId && mark.mountId && *parent.mountId != *mark.mountId;
}

qint64 nanosOf(const struct timespec &t) { return qint64(t.tv_sec) * 1000000000 + t.tv_nsec; }

// An instant of the change clock: an entry whose status changed at or after it stops a
// removal, unless it is as its twin (the entry at the same place in a copy, where
// `twin` names the copy of the folder being emptied) shows it. None: no entry does.
struct Limit
{
    qint64 before = 0;
    QByteArray twin;
    // A file held open for writing stops the removal too.
    bool keepHeld = false;

    // The same limit for the entry `name` of the folder it applies to.
    Limit below(const char *name) const { return {before, twin.isEmpty() ? twin : twin + '/' + name, keepHeld}; }
};
using ChangeLimit = std::optional<Limit>;

bool changedTooLate(const struct stat &st, const ChangeLimit &limit, const char *name)
{
    return limit && changedSince(st, limit->before, limit->below(name).twin);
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

// Whether the folder `dirfd`, emptied of `listed` by a removal that took `removed`,
// holds an entry made since it was listed: a new name, or one of the removed names made
// again. A program still at work in it has written something only it holds. The
// removal's own staging folder (`stage`) is no such entry.
bool gotNewEntries(DIR *d, const std::set<std::string> &listed, const std::set<std::string> &removed,
                   const QByteArray &stage)
{
    ::rewinddir(d);
    while (dirent *e = ::readdir(d)) {
        const char *n = e->d_name;
        if (n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0)))
            continue;
        if (!stage.isEmpty() && stage == n)
            continue;
        if (!listed.count(n) || removed.count(n))
            return true;
    }
    return false;
}

// Removes every entry of the open directory `dirfd` (which it takes), staying on the
// file system `mark` says, and adds what went to `r`. True when it ended up empty. An
// entry that changed too late for `limit`, or one made in it while it was being
// emptied, stops it there (`r.keptChanged`).
bool removeContentsAt(UniqueFd dirfd, const MountMark &mark, Removal &r, const ChangeLimit &limit = {})
{
    DIR *d = ::fdopendir(dirfd.get());
    if (!d)
        return false;
    (void)dirfd.release();
    bool allGone = true;
    // Collect names first: unlinking while reading a directory stream can skip entries.
    std::vector<std::string> names;
    while (dirent *e = ::readdir(d)) {
        const char *n = e->d_name;
        if (n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0)))
            continue;
        names.emplace_back(n);
    }
    std::set<std::string> removed;
    const int fd = ::dirfd(d);
    // Where each file checked goes right before it is unlinked (only with a limit).
    RemovalStage stage(fd);
    for (const auto &name : names) {
        struct stat st;
        if (::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT)
                allGone = false;
            continue;
        }
        if (!S_ISDIR(st.st_mode)) {
            beforeAct(QByteArray(name.c_str()));
            // Looked at right before it goes: a change since the limit keeps it, and the rest.
            if (limit && ::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
                if (errno != ENOENT)
                    allGone = false;
                continue;
            }
            if (changedTooLate(st, limit, name.c_str())) {
                r.keptChanged = true;
                allGone = false;
                break;
            }
            if (limit && limit->keepHeld && heldForWriting(fd, name.c_str(), st, r)) {
                allGone = false;
                break;
            }
            // What was checked is what goes: a program's save may have put another at the name.
            const int error = unlinkEntry(fd, name.c_str(), st, r, limit ? &stage : nullptr);
            if (error == 0) {
                removed.insert(name);
                continue;
            }
            allGone = false;
            if (error == ESTALE) {
                r.keptChanged = true;
                break;
            }
            continue;
        }
        UniqueFd child(::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        struct stat childSt;
        // A mount point: never cross into it.
        if (!child.valid() || ::fstat(child.get(), &childSt) != 0 || crossesMount(mark, child.get(), childSt)) {
            allGone = false;
            continue;
        }
        const bool emptied
            = removeContentsAt(std::move(child), mark, r, limit ? ChangeLimit(limit->below(name.c_str())) : limit);
        if (r.keptChanged) {
            allGone = false;
            break;
        }
        beforeAct(QByteArray(name.c_str()));
        if (::unlinkat(fd, name.c_str(), AT_REMOVEDIR) == 0) {
            r.anyRemoved = true;
            removed.insert(name);
        } else {
            // Emptied, yet not empty: something was made in it meanwhile.
            if (limit && emptied && errno == ENOTEMPTY) {
                r.keptChanged = true;
                allGone = false;
                break;
            }
            allGone = false;
        }
    }
    stage.close();
    if (limit && !r.keptChanged
        && gotNewEntries(d, std::set<std::string>(names.begin(), names.end()), removed, stage.name())) {
        r.keptChanged = true;
        allGone = false;
    }
    ::closedir(d);
    return allGone;
}

// `path` cut into the folder holding it and its last component; nothing for a
// relative path or one that ends in "." or "..".
std::optional<std::pair<QByteArray, QByteArray>> splitLast(QByteArray path)
{
    while (path.size() > 1 && path.endsWith('/'))
        path.chop(1);
    if (!path.startsWith('/') || path == "/")
        return std::nullopt;
    const qsizetype slash = path.lastIndexOf('/');
    QByteArray name = path.mid(slash + 1);
    if (name.isEmpty() || name == "." || name == "..")
        return std::nullopt;
    return std::pair{slash == 0 ? QByteArray("/") : path.left(slash), std::move(name)};
}

// Splits an absolute path into its components; nullopt for a relative path or one
// with "." or ".." in it.
std::optional<std::vector<std::string>> components(const QByteArray &path)
{
    if (!path.startsWith('/'))
        return std::nullopt;
    std::vector<std::string> parts;
    for (const QByteArray &part : path.split('/')) {
        if (part.isEmpty())
            continue;
        if (part == "." || part == "..")
            return std::nullopt;
        parts.emplace_back(part.constData(), size_t(part.size()));
    }
    return parts;
}

// An O_PATH open with O_NOFOLLOW gives the link itself rather than failing.
UniqueFd refuseLink(UniqueFd fd)
{
    struct stat st;
    if (fd.valid() && (::fstat(fd.get(), &st) != 0 || S_ISLNK(st.st_mode)))
        return {};
    return fd;
}
} // namespace

Kind kindOf(const QString &path) { return kindOf(enc(path)); }

Kind kindOf(const QByteArray &path)
{
    struct stat st;
    if (!lstatOf(path, st))
        return Kind::Missing;
    if (S_ISLNK(st.st_mode))
        return Kind::Symlink;
    if (S_ISDIR(st.st_mode))
        return Kind::Directory;
    if (S_ISREG(st.st_mode))
        return Kind::File;
    return Kind::Other;
}

bool existsNoFollow(const QString &path) { return kindOf(path) != Kind::Missing; }
bool existsNoFollow(const QByteArray &path) { return kindOf(path) != Kind::Missing; }

bool existsFollow(const QString &path)
{
    struct stat st;
    return ::stat(enc(path).constData(), &st) == 0;
}

bool isSymlink(const QString &path) { return kindOf(path) == Kind::Symlink; }
bool isRealDirectory(const QString &path) { return kindOf(path) == Kind::Directory; }

std::optional<Identity> identityOf(const QString &path) { return identityOf(enc(path)); }

std::optional<Identity> identityOf(const QByteArray &path)
{
    struct stat st;
    if (!lstatOf(path, st))
        return std::nullopt;
    return Identity{st.st_dev, st.st_ino};
}

QString realFolderPath(const QString &path)
{
    char *resolved = ::realpath(enc(path).constData(), nullptr);
    if (!resolved)
        return {};
    const QByteArray real(resolved);
    ::free(resolved);
    struct stat st;
    if (::lstat(real.constData(), &st) != 0 || !S_ISDIR(st.st_mode))
        return {};
    return QFile::decodeName(real);
}

std::optional<QByteArray> readLink(const QByteArray &path)
{
    struct stat st;
    if (!lstatOf(path, st) || !S_ISLNK(st.st_mode))
        return std::nullopt;
    // The size lstat reports may be 0 (some file systems) or out of date: grow until it fits.
    for (qsizetype size = std::max<qsizetype>(qsizetype(st.st_size) + 1, 256); size <= (1 << 20); size *= 4) {
        QByteArray buf(size, Qt::Uninitialized);
        const ssize_t n = ::readlink(path.constData(), buf.data(), size_t(size));
        if (n < 0)
            return std::nullopt;
        if (n < size) {
            buf.truncate(n);
            return buf;
        }
    }
    return std::nullopt;
}

std::optional<dev_t> deviceOf(const QString &path)
{
    struct stat st;
    if (!lstatOf(path, st))
        return std::nullopt;
    return st.st_dev;
}

std::optional<bool> ownedByAnotherUser(const QString &path)
{
    struct stat st;
    if (!lstatOf(path, st))
        return std::nullopt;
    return st.st_uid != ::geteuid();
}

QString fittedName(const QString &prefix, const QString &name, const QString &suffix)
{
    constexpr qsizetype kMaxNameBytes = NAME_MAX;
    QString middle = name;
    const qsizetype fixed = enc(prefix).size() + enc(suffix).size();
    while (!middle.isEmpty() && fixed + enc(middle).size() > kMaxNameBytes) {
        middle.chop(1);
        if (!middle.isEmpty() && middle.back().isHighSurrogate())
            middle.chop(1);
    }
    return prefix + middle + suffix;
}

std::optional<QList<QByteArray>> listRawNames(const QByteArray &dir, bool visibleOnly)
{
    DIR *d = ::opendir(dir.constData());
    if (!d)
        return std::nullopt;
    QList<QByteArray> names;
    while (dirent *e = ::readdir(d)) {
        const char *n = e->d_name;
        if (n[0] == '.' && (visibleOnly || n[1] == 0 || (n[1] == '.' && n[2] == 0)))
            continue;
        names << QByteArray(n);
    }
    ::closedir(d);
    return names;
}

QList<QByteArray> namesIn(int fd)
{
    QList<QByteArray> names;
    // A descriptor of its own: a listing moves the position of the one it reads.
    UniqueFd listing(::openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    DIR *d = listing.valid() ? ::fdopendir(listing.get()) : nullptr;
    if (!d)
        return names;
    (void)listing.release();
    while (const dirent *e = ::readdir(d)) {
        const char *n = e->d_name;
        if (!(n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0))))
            names << QByteArray(n);
    }
    ::closedir(d);
    return names;
}

std::optional<QStringList> listNames(const QString &dir, bool visibleOnly)
{
    const auto raw = listRawNames(enc(dir), visibleOnly);
    if (!raw)
        return std::nullopt;
    QStringList names;
    names.reserve(raw->size());
    for (const QByteArray &n : *raw)
        names << QFile::decodeName(n);
    return names;
}

QStringList childrenNamedIgnoringCase(const QString &folder, const QString &name)
{
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return {};
    const QString base = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
    QStringList found;
    // The exact spelling answers first, and alone where the folder cannot be listed.
    if (existsNoFollow(base + name))
        found << base + name;
    const auto names = listNames(folder, !name.startsWith(QLatin1Char('.')));
    if (!names)
        return found;
    for (const QString &entry : *names) {
        if (entry != name && entry.compare(name, Qt::CaseInsensitive) == 0)
            found << base + entry;
    }
    return found;
}

QStringList pathsIgnoringCase(const QString &base, const QString &relative)
{
    QStringList reached{base};
    for (const QString &component : relative.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        QStringList next;
        for (const QString &folder : std::as_const(reached))
            next << childrenNamedIgnoringCase(folder, component);
        reached = next;
        if (reached.isEmpty())
            break;
    }
    return reached;
}


Removal removeTree(const QString &path, std::optional<Identity> expected) { return removeTree(enc(path), expected); }

namespace {

Removal removeTreeAt(int folder, const QByteArray &name, std::optional<Identity> expected, const ChangeLimit &limit);

Removal removeTree(const QByteArray &path, std::optional<Identity> expected, const ChangeLimit &limit)
{
    const auto parts = splitLast(path);
    if (!parts)
        return {};
    const UniqueFd folder = openBelowHome(parts->first, O_PATH | O_DIRECTORY);
    if (!folder.valid())
        return {};
    return removeTreeAt(folder.get(), parts->second, expected, limit);
}

Removal removeTreeAt(int folder, const QByteArray &name, std::optional<Identity> expected, const ChangeLimit &limit)
{
    Removal r;
    struct stat folderSt, st;
    if (name.isEmpty() || name.contains('/') || name == "." || name == ".." || ::fstat(folder, &folderSt) != 0
        || ::fstatat(folder, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return r;
    const Identity found{st.st_dev, st.st_ino};
    if (expected && found != *expected)
        return r;
    if (!S_ISDIR(st.st_mode)) {
        beforeAct(name);
        struct stat now;
        if (limit && ::fstatat(folder, name.constData(), &now, AT_SYMLINK_NOFOLLOW) == 0) {
            if (changedSince(now, limit->before, limit->twin)) {
                r.keptChanged = true;
                return r;
            }
            if (limit->keepHeld && heldForWriting(folder, name.constData(), now, r))
                return r;
        }
        // Only the entry that was checked goes, from the folder that was opened: the
        // name may hold another by now.
        RemovalStage stage(folder);
        struct stat after;
        r.gone = unlinkEntry(folder, name.constData(), st, r, &stage) == 0
              && ::fstatat(folder, name.constData(), &after, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT;
        return r;
    }
    if (st.st_dev != folderSt.st_dev) // a mount point given to us as the item itself
        return r;
    beforeAct(name);
    UniqueFd dir(::openat(folder, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat dirSt;
    if (!dir.valid() || ::fstat(dir.get(), &dirSt) != 0 || Identity{dirSt.st_dev, dirSt.st_ino} != found)
        return r;
    const MountMark parentMark = markOf(folder, folderSt);
    if (crossesMount(parentMark, dir.get(), dirSt))
        return r;
    const bool emptied = removeContentsAt(std::move(dir), parentMark, r, limit);
    if (r.keptChanged)
        return r;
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

} // namespace

Removal removeTree(const QByteArray &path, std::optional<Identity> expected) { return removeTree(path, expected, {}); }

Removal removeTreeAt(int folder, const QByteArray &name, std::optional<Identity> expected)
{
    return removeTreeAt(folder, name, expected, ChangeLimit{});
}

namespace {
// File systems that hold their own files on this machine, so that every open of one
// goes through this kernel and a lease sees it. On FUSE (bindfs, sshfs, rclone),
// network and stacked file systems (overlay, eCryptfs) a writer beside the mount, on
// the server or under the stack is invisible to a lease the kernel may still grant.
bool leasesSeeEveryWriterAt(int fd)
{
    struct statfs sf;
    if (::fstatfs(fd, &sf) != 0)
        return false;
    switch (static_cast<unsigned long>(sf.f_type)) {
    case EXT4_SUPER_MAGIC: // ext2, ext3 and ext4
    case XFS_SUPER_MAGIC:
    case BTRFS_SUPER_MAGIC:
    case F2FS_SUPER_MAGIC:
    case TMPFS_MAGIC:
    case 0x2fc12fc1UL: // ZFS
    case 0xca451a4eUL: // bcachefs
        return true;
    default:
        return false;
    }
}
} // namespace

bool leasesSeeEveryWriter(const QString &path)
{
    const UniqueFd fd(::open(enc(path).constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    return fd.valid() && leasesSeeEveryWriterAt(fd.get());
}

namespace {
Writers leaseAnswer(int folder, const char *name, const struct stat &expected)
{
    UniqueFd fd(::openat(folder, name, O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC));
    if (!fd.valid()) {
        // Another program holds a lease on it, which only one that has it open can.
        if (errno == EWOULDBLOCK)
            return Writers::some;
        // Gone since it was looked at (ENOENT): a program is at work there, and may
        // write it anew under the name in a moment. One this user may not read (a
        // file of its own made write-only, another user's) may still be open for
        // writing. Nothing tells either way.
        return Writers::unknown;
    }
    // Another file there now, even one given the old one's inode number (a program's
    // save that deletes the file and writes it anew), or the same file written since.
    struct stat st;
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_dev != expected.st_dev
        || st.st_ino != expected.st_ino || st.st_size != expected.st_size
        || nanosOf(st.st_mtim) != nanosOf(expected.st_mtim))
        return Writers::unknown;
    if (!leasesSeeEveryWriterAt(fd.get()))
        return Writers::unknown;
    // A broken lease is told to its holder by a signal, SIGIO unless set otherwise, and
    // SIGIO ends a process that does not handle it; SIGURG is ignored unless handled.
    ::fcntl(fd.get(), F_SETSIG, SIGURG);
    if (::fcntl(fd.get(), F_SETLEASE, F_RDLCK) == 0) {
        ::fcntl(fd.get(), F_SETLEASE, F_UNLCK);
        return Writers::none;
    }
    if (errno == EAGAIN)
        return Writers::some;
    // Only a file's owner may lease it (EACCES, EPERM), and the owner's programs may
    // write to it whatever its permission bits say; or the file system has no leases,
    // or they are turned off.
    return Writers::unknown;
}
} // namespace

Writers writersOf(int folder, const char *name, const struct stat &expected)
{
    callHook(&Hooks::beforeLeaseCheck, QByteArray(name));
    const Writers answer = leaseAnswer(folder, name, expected);
    callHook(&Hooks::afterLeaseCheck, QByteArray(name));
    return answer;
}

namespace {
thread_local TreeWriters *t_found = nullptr;

int noteWriters(const char *path, const struct stat *st, int type, struct FTW *)
{
    // A folder that cannot be read, or an entry whose status cannot, hides what is there.
    if (type == FTW_DNR || type == FTW_NS) {
        t_found->unchecked = true;
        return 0;
    }
    if (type != FTW_F || !S_ISREG(st->st_mode))
        return 0;
    switch (writersOf(AT_FDCWD, path, *st)) {
    case Writers::none:
        break;
    case Writers::some:
        t_found->held << Identity{st->st_dev, st->st_ino};
        break;
    case Writers::unknown:
        t_found->unchecked = true;
        break;
    }
    return 0;
}
} // namespace

TreeWriters writersInTree(const QString &path)
{
    TreeWriters found;
    t_found = &found;
    ::nftw(enc(path).constData(), &noteWriters, 32, FTW_PHYS | FTW_MOUNT);
    t_found = nullptr;
    return found;
}

namespace {
// Two regular files whose length, modification time and permission bits are the same:
// the one a copy of the other, and neither written since.
bool sameFile(const struct stat &a, const struct stat &b)
{
    return S_ISREG(a.st_mode) && S_ISREG(b.st_mode) && a.st_size == b.st_size
        && nanosOf(a.st_mtim) == nanosOf(b.st_mtim) && (a.st_mode & 07777) == (b.st_mode & 07777);
}
} // namespace

bool changedSince(const struct stat &st, qint64 sinceNs, const QByteArray &twin)
{
    if (nanosOf(st.st_ctim) < sinceNs)
        return false;
    struct stat c;
    return twin.isEmpty() || !S_ISREG(st.st_mode) || nanosOf(st.st_mtim) >= sinceNs
        || ::lstat(twin.constData(), &c) != 0 || !sameFile(st, c);
}

Removal removeTreeUnchanged(const QByteArray &path, std::optional<Identity> expected, qint64 changedBeforeNs,
                            const QByteArray &twin, HeldFiles held)
{
    return removeTree(path, expected, Limit{changedBeforeNs, twin, held == HeldFiles::kept});
}

namespace {

QByteArray moveBesideName(int fromDir, const QByteArray &from, int dir, const QByteArray &name);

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
bool wholeInTwin(int stage, const char *name, const struct stat &st, const QByteArray &twin)
{
    struct stat t;
    if (twin.isEmpty() || ::lstat(twin.constData(), &t) != 0)
        return false;
    if (S_ISREG(st.st_mode))
        return sameFile(st, t);
    if (!S_ISLNK(st.st_mode) || !S_ISLNK(t.st_mode))
        return false;
    char mine[PATH_MAX], theirs[PATH_MAX];
    const ssize_t a = ::readlinkat(stage, name, mine, sizeof mine);
    const ssize_t b = ::readlink(twin.constData(), theirs, sizeof theirs);
    return a >= 0 && a == b && std::memcmp(mine, theirs, size_t(a)) == 0;
}

bool isStageName(const QByteArray &name) { return name.startsWith(removalStagePrefix); }

// Settles the entry `staged` of `stage` (a staging folder of `dir`, or `dir` itself),
// which was the entry `name` of `dir` (at `dirPath`), with `twin` its copy.
void settleEntry(int stage, const QByteArray &staged, int dir, const QByteArray &dirPath, const QByteArray &name,
                 const QByteArray &twin, StagedSettlement &out)
{
    struct stat st;
    if (::fstatat(stage, staged.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return;
    // A program that still holds it open for writing may write to it yet.
    const bool whole = !S_ISDIR(st.st_mode) && wholeInTwin(stage, staged.constData(), st, twin)
                    && (!S_ISREG(st.st_mode) || writersOf(stage, staged.constData(), st) == Writers::none);
    beforeAct(staged);
    if (whole && ::unlinkat(stage, staged.constData(), 0) == 0) {
        ++out.removed;
        return;
    }
    const QByteArray shownAs = putBackBeside(stage, staged, dir, name);
    if (shownAs.isEmpty())
        out.left = true;
    else
        (shownAs == name ? out.putBack : out.besideOwn) << dirPath + '/' + shownAs;
}

// The twin of the entry `name` of a folder whose twin is `twinDir`; none without one.
QByteArray twinIn(const QByteArray &twinDir, const QByteArray &name)
{
    return twinDir.isEmpty() ? twinDir : twinDir + '/' + name;
}

// Settles the staging folder `stageName` of the open folder `dir` (at `dirPath`). With
// `only`, just the entry of that name, whose twin is `twin`; else every entry, each
// with its twin in the folder `twin`.
void settleStage(int dir, const QByteArray &dirPath, const QByteArray &stageName, const QByteArray &only,
                 const QByteArray &twin, StagedSettlement &out)
{
    UniqueFd stage(::openat(dir, stageName.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat stageSt, dirSt;
    if (!stage.valid() || ::fstat(stage.get(), &stageSt) != 0 || ::fstat(dir, &dirSt) != 0
        || stageSt.st_dev != dirSt.st_dev)
        return;
    for (const QByteArray &name : namesIn(stage.get())) {
        if (only.isEmpty() || name == only)
            settleEntry(stage.get(), name, dir, dirPath, name, only.isEmpty() ? twinIn(twin, name) : twin, out);
    }
    stage.close();
    ::unlinkat(dir, stageName.constData(), AT_REMOVEDIR); // only once it is empty
}

// The name an entry staged in its own folder had (see RemovalStage::inPlaceName);
// none for any other name. One cut to fit may have lost its end.
std::optional<QByteArray> inPlaceOriginal(const QByteArray &entry)
{
    const qsizetype head = qsizetype(std::strlen(removalStagePrefix)) + kStageLetters + 1;
    if (entry.size() <= head || !entry.startsWith(removalStagePrefix) || entry.at(head - 1) != '.')
        return std::nullopt;
    return entry.mid(head);
}

// Settles the entries of the open folder `dir` (at `dirPath`) staged in it: every
// staging folder, and every entry staged under a name that carries its own; with
// `only`, just what was the entry of that name, whose twin is `twin`.
void settleStagesIn(int dir, const QByteArray &dirPath, const QByteArray &only, const QByteArray &twin,
                    StagedSettlement &out, const std::function<void(const QByteArray &, const struct stat &)> &each = {})
{
    for (const QByteArray &name : namesIn(dir)) {
        struct stat st;
        if (::fstatat(dir, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        const bool ours = isStageName(name);
        if (ours && S_ISDIR(st.st_mode)) {
            settleStage(dir, dirPath, name, only, twin, out);
        } else if (const auto original = ours ? inPlaceOriginal(name) : std::nullopt; original && !S_ISDIR(st.st_mode)) {
            // A name cut to fit may have lost its end: the item's own, when it begins so.
            const bool cut = name.size() == NAME_MAX && only.startsWith(*original);
            if (only.isEmpty() || *original == only || cut) {
                const QByteArray own = only.isEmpty() ? *original : only;
                settleEntry(dir, name, dir, dirPath, own, only.isEmpty() ? twinIn(twin, own) : twin, out);
            }
        } else if (each) {
            each(name, st);
        }
    }
}

// Settles every staging folder in the tree of the open folder `dir` (at `dirPath`),
// whose twin is the folder `twin`, staying on the file system `mark` says.
void settleStagesBelow(UniqueFd dir, const QByteArray &dirPath, const QByteArray &twin, const MountMark &mark,
                       StagedSettlement &out)
{
    std::vector<QByteArray> folders;
    settleStagesIn(dir.get(), dirPath, {}, twin, out, [&folders](const QByteArray &name, const struct stat &st) {
        if (S_ISDIR(st.st_mode))
            folders.push_back(name);
    });
    for (const QByteArray &name : folders) {
        UniqueFd child(::openat(dir.get(), name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        struct stat childSt;
        if (!child.valid() || ::fstat(child.get(), &childSt) != 0 || crossesMount(mark, child.get(), childSt))
            continue;
        settleStagesBelow(std::move(child), dirPath + '/' + name, twinIn(twin, name), mark, out);
    }
}

} // namespace

StagedSettlement settleStagedRemovals(const QByteArray &path, const QByteArray &twin, StagedIn where)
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
    if (where != StagedIn::treeOnly)
        settleStagesIn(folder.get(), folderPath, parts->second, twin, out);
    struct stat st;
    if (where == StagedIn::itemOnly || ::fstatat(folder.get(), parts->second.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0
        || !S_ISDIR(st.st_mode))
        return out;
    UniqueFd dir(::openat(folder.get(), parts->second.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat dirSt;
    if (!dir.valid() || ::fstat(dir.get(), &dirSt) != 0)
        return out;
    const MountMark mark = markOf(folder.get(), folderSt);
    if (crossesMount(mark, dir.get(), dirSt))
        return out;
    settleStagesBelow(std::move(dir), folderPath + '/' + parts->second, twin, mark, out);
    return out;
}

bool removeRecursively(const QString &path) { return removeTree(path).gone; }
bool removeRecursively(const QByteArray &path) { return removeTree(path).gone; }

int removeFile(const QByteArray &path)
{
    const auto parts = splitLast(path);
    if (!parts)
        return EINVAL;
    const UniqueFd folder = openBelowHome(parts->first, O_PATH | O_DIRECTORY);
    if (!folder.valid())
        return errno != 0 ? errno : ENOENT;
    struct stat st;
    if (::fstatat(folder.get(), parts->second.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno;
    if (S_ISDIR(st.st_mode))
        return EISDIR;
    beforeAct(parts->second);
    return ::unlinkat(folder.get(), parts->second.constData(), 0) == 0 ? 0 : errno;
}

std::optional<QList<ListedEntry>> listEntries(const QByteArray &dir, bool visibleOnly)
{
    UniqueFd fd = openBelowHome(dir, O_RDONLY | O_DIRECTORY);
    if (!fd.valid())
        return std::nullopt;
    DIR *d = ::fdopendir(fd.get());
    if (!d)
        return std::nullopt;
    (void)fd.release();
    QList<ListedEntry> entries;
    const int folder = ::dirfd(d);
    while (dirent *e = ::readdir(d)) {
        const char *n = e->d_name;
        if (n[0] == '.' && (visibleOnly || n[1] == 0 || (n[1] == '.' && n[2] == 0)))
            continue;
        struct stat st;
        if (::fstatat(folder, n, &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue; // gone since it was read
        entries.append({QByteArray(n), Identity{st.st_dev, st.st_ino}});
    }
    ::closedir(d);
    return entries;
}

bool renameNoReplace(const QString &from, const QString &to) { return renameNoReplace(enc(from), enc(to)); }

bool renameNoReplace(const QByteArray &from, const QByteArray &to)
{
    return renameNoReplaceAt(AT_FDCWD, from.constData(), AT_FDCWD, to.constData());
}

namespace {

QByteArray keepInView(int fromDir, const QByteArray &from, int dir, const QByteArray &name);

RenameSupport renameSupport()
{
    const auto hooks = currentHooks();
    return hooks ? hooks->renameSupport : RenameSupport::full;
}

bool sameItem(const struct stat &a, const struct stat &b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// The entry `path` names relative to `dir`: the folder holding it (opened here when
// the path has one) and its last component.
struct EntryAt
{
    UniqueFd opened;
    int folder = AT_FDCWD;
    QByteArray name;
};

std::optional<EntryAt> entryAt(int dir, const char *path)
{
    const QByteArray p(path);
    const qsizetype slash = p.lastIndexOf('/');
    EntryAt entry;
    entry.name = p.mid(slash + 1);
    if (entry.name.isEmpty()) {
        errno = EINVAL;
        return std::nullopt;
    }
    entry.folder = dir;
    if (slash >= 0) {
        entry.opened = UniqueFd(::openat(dir, slash == 0 ? "/" : p.left(slash).constData(),
                                         O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (!entry.opened.valid())
            return std::nullopt;
        entry.folder = entry.opened.get();
    }
    return entry;
}

// Renames the entry `name` of `dir` to a new hidden name beginning with `prefix`, one
// that nothing held a moment before. Empty when that could not be done (errno says why).
QByteArray moveToHiddenName(int dir, const QByteArray &name, const char *prefix)
{
    for (int i = 0; i < kMaxUniqueNames; ++i) {
        const QByteArray hidden = prefix + randomLetters(12);
        struct stat st;
        if (::fstatat(dir, hidden.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT)
            continue;
        if (::renameat(dir, name.constData(), dir, hidden.constData()) == 0)
            return hidden;
        return {};
    }
    errno = EEXIST;
    return {};
}

// The folder `name` of `folder` moved to `to` where the file system refuses the flag:
// onto an empty folder made at `to` first. Making it fails when `to` is taken, and a
// rename replaces a folder only while it is empty, so nothing put there meanwhile is
// replaced either.
bool moveFolderOntoPlaceholder(int folder, const QByteArray &name, int toDir, const char *to)
{
    if (::mkdirat(toDir, to, 0700) != 0)
        return false;
    if (::renameat(folder, name.constData(), toDir, to) == 0)
        return true;
    const int error = errno;
    ::unlinkat(toDir, to, AT_REMOVEDIR); // the folder made above, while it is still empty
    errno = error == ENOTEMPTY ? EEXIST : error;
    return false;
}

// The same for anything else: `to` becomes a second name of the item (a hard link,
// which fails when `to` is taken), and only then does the old name go. It is never
// unlinked, since an app saving by rename may have put a newer file under it in
// between: it moves to a hidden name of ours and is dropped there when it holds what
// `to` got; a newcomer found there keeps its name. Where the file system has no hard
// links the item is refused.
bool moveByLink(int folder, const QByteArray &name, int toDir, const char *to)
{
    const int linked = renameSupport() == RenameSupport::noReplaceFlagNorLinks
                         ? (errno = EPERM, -1)
                         : ::linkat(folder, name.constData(), toDir, to, 0);
    struct stat atTo;
    if (linked != 0 || ::fstatat(toDir, to, &atTo, AT_SYMLINK_NOFOLLOW) != 0)
        return false;
    beforeAct(name);
    const QByteArray hidden = moveToHiddenName(folder, name, ".renaming-");
    if (hidden.isEmpty()) {
        const int error = errno;
        if (error == ENOENT) // the old name went meanwhile: the item has the new one
            return true;
        struct stat now;
        if (::fstatat(toDir, to, &now, AT_SYMLINK_NOFOLLOW) == 0 && sameItem(now, atTo))
            ::unlinkat(toDir, to, 0); // the second name made above
        errno = error;
        return false;
    }
    struct stat held;
    if (::fstatat(folder, hidden.constData(), &held, AT_SYMLINK_NOFOLLOW) == 0 && sameItem(held, atTo))
        ::unlinkat(folder, hidden.constData(), 0); // a second name of what `to` holds
    else
        keepInView(folder, hidden, folder, name);
    return true;
}

} // namespace

bool renameNoReplaceAt(int fromDir, const char *from, int toDir, const char *to)
{
    if (renameSupport() != RenameSupport::full)
        errno = EINVAL;
    else if (::renameat2(fromDir, from, toDir, to, RENAME_NOREPLACE) == 0)
        return true;
    // FUSE mounts (bindfs, sshfs, ntfs-3g) and NFS refuse the flag.
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
        return false;
    const auto source = entryAt(fromDir, from);
    struct stat st;
    if (!source || ::fstatat(source->folder, source->name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return false;
    return S_ISDIR(st.st_mode) ? moveFolderOntoPlaceholder(source->folder, source->name, toDir, to)
                               : moveByLink(source->folder, source->name, toDir, to);
}

CheckedMove moveChecked(int fromDir, const QByteArray &from, int toDir, const QByteArray &to, Identity checked,
                        struct stat *landed)
{
    if (!renameNoReplaceAt(fromDir, from.constData(), toDir, to.constData()))
        return CheckedMove::failed;
    struct stat st;
    if (::fstatat(toDir, to.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 && Identity{st.st_dev, st.st_ino} == checked) {
        if (landed)
            *landed = st;
        return CheckedMove::moved;
    }
    beforeAct(from);
    return renameNoReplaceAt(toDir, to.constData(), fromDir, from.constData()) ? CheckedMove::putBack
                                                                              : CheckedMove::leftAtTo;
}

int removeChecked(int dir, const QByteArray &name, Identity checked, struct stat *removed, const struct stat *unchanged)
{
    RemovalStage stage(dir);
    return removeStaged(stage, name, checked, removed, unchanged);
}

namespace {

QByteArray keepInView(int fromDir, const QByteArray &from, int dir, const QByteArray &name);

// removeChecked with the staging folder of the entry's folder, made once per folder.
int removeStaged(RemovalStage &stage, const QByteArray &name, Identity checked, struct stat *removed,
                 const struct stat *unchanged)
{
    const int staged = stage.fd();
    if (staged < 0)
        return errno;
    const int dir = stage.dir();
    for (int i = 0; i < kMaxUniqueNames; ++i) {
        const QByteArray to = stage.inPlace() ? RemovalStage::inPlaceName(name) : name;
        struct stat st;
        switch (moveChecked(dir, name, staged, to, checked, &st)) {
        case CheckedMove::failed:
            if (errno == EEXIST && stage.inPlace())
                continue;
            return errno;
        case CheckedMove::putBack:
            return ESTALE;
        case CheckedMove::leftAtTo: // another item, whose name was taken again meanwhile
            keepInView(staged, to, dir, name);
            return ESTALE;
        case CheckedMove::moved:
            callHook(&Hooks::staged, name);
            // The move changed its status time, not these.
            if (unchanged && S_ISREG(st.st_mode)
                && (st.st_size != unchanged->st_size || nanosOf(st.st_mtim) != nanosOf(unchanged->st_mtim))) {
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
    }
    return EEXIST;
}

} // namespace

namespace {

// `name` + " (n)", shortened (never inside a character) to fit a folder entry.
QByteArray numberedName(const QByteArray &name, int n)
{
    const QByteArray suffix = " (" + QByteArray::number(n) + ')';
    return fittedBytes(name, NAME_MAX - suffix.size()) + suffix;
}

// Moves the entry `from` of `fromDir` into `dir` as the first free "name (n)", n from
// 2. The name it got; empty when it could not be moved.
QByteArray moveBesideName(int fromDir, const QByteArray &from, int dir, const QByteArray &name)
{
    for (int n = 2; n < kMaxUniqueNames; ++n) {
        const QByteArray numbered = numberedName(name, n);
        if (renameNoReplaceAt(fromDir, from.constData(), dir, numbered.constData()))
            return numbered;
        if (errno != EEXIST)
            break;
    }
    return {};
}

// Puts the user's item at `from` in the folder `fromDir` (a hidden name of ours in
// `dir`, or our staging folder in it), which had to leave its `name` in `dir`, back in
// view: under its name when that is free, else to the Trash (recorded under its name
// in `dir`, so that it can be restored there), else beside its name under one that
// shows. Never left hidden: the user would not see it again. The name it got in
// `dir`; empty when it went to the Trash, or could not be moved.
QByteArray keepInView(int fromDir, const QByteArray &from, int dir, const QByteArray &name)
{
    if (renameNoReplaceAt(fromDir, from.constData(), dir, name.constData()))
        return name;
    struct stat st;
    if (::fstatat(fromDir, from.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return {};
    if (trash::moveToTrashAt(fromDir, {}, from, Identity{st.st_dev, st.st_ino}, name, dir).ok)
        return {};
    return moveBesideName(fromDir, from, dir, name);
}

} // namespace

void makeFolderPath(const QByteArray &path)
{
    if (::mkdir(path.constData(), 0700) == 0 || errno != ENOENT)
        return;
    for (qsizetype at = path.indexOf('/', 1); at != -1; at = path.indexOf('/', at + 1))
        ::mkdir(path.left(at).constData(), 0700);
    ::mkdir(path.constData(), 0700);
}

bool writeAll(int fd, const QByteArray &bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

bool readAll(int fd, QByteArray &bytes)
{
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        bytes.append(buffer, n);
    }
}

namespace {
// A temporary file of replaceFileAt's name up to its random letters: hidden, and
// marked as ours, so that no file of the user's or of another program (QSaveFile
// names its own `name` + "." + six letters) has its form. A long name is cut so that
// the whole fits in a folder entry (the program's own names are short).
QByteArray temporaryStemOf(const QByteArray &name)
{
    static constexpr char kMark[] = ".halvery-";
    return '.' + name.left(NAME_MAX - 1 - qsizetype(sizeof kMark - 1) - kTemporarySuffixLength) + kMark;
}
} // namespace

bool isTemporaryNameOf(const QByteArray &entry, const QByteArray &name)
{
    const QByteArray stem = temporaryStemOf(name);
    if (entry.size() != stem.size() + kTemporarySuffixLength || !entry.startsWith(stem))
        return false;
    const auto letterOrDigit = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    };
    return std::all_of(entry.cbegin() + stem.size(), entry.cend(), letterOrDigit);
}

bool replaceFileAt(int dir, const QByteArray &name, const QByteArray &bytes, const QByteArray &firstTemporaryName)
{
    const QByteArray stem = temporaryStemOf(name);
    QByteArray temporary;
    UniqueFd out;
    for (int i = 0; i < kMaxUniqueNames && !out.valid(); ++i) {
        temporary = i == 0 && !firstTemporaryName.isEmpty() ? firstTemporaryName
                                                              : stem + randomLetters(kTemporarySuffixLength);
        out = UniqueFd(::openat(dir, temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!out.valid() && errno != EEXIST)
            return false;
    }
    if (!out.valid())
        return false;
    bool ok = ::fchmod(out.get(), 0600) == 0 && writeAll(out.get(), bytes)
           && (::fsync(out.get()) == 0 || errno == EINVAL || errno == ENOTSUP);
    // Callers tell a full disk by errno: it is the first failing step's, whatever follows.
    int error = ok ? 0 : errno;
    // A write the disk refused late (a quota, a network file system) shows only at close.
    if (ok)
        callHook(&Hooks::beforeReplace, name);
    if (ok && (out.close() != 0 || ::renameat(dir, temporary.constData(), dir, name.constData()) != 0)) {
        ok = false;
        error = errno;
    }
    if (!ok) {
        ::unlinkat(dir, temporary.constData(), 0);
        errno = error;
    }
    return ok;
}

UniqueFd::UniqueFd(UniqueFd &&other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}

UniqueFd &UniqueFd::operator=(UniqueFd &&other) noexcept
{
    if (this != &other) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = std::exchange(other.m_fd, -1);
    }
    return *this;
}

UniqueFd::~UniqueFd()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

int UniqueFd::close()
{
    // Linux frees the descriptor even when close fails (EINTR included): never twice.
    return m_fd >= 0 ? ::close(std::exchange(m_fd, -1)) : 0;
}

UniqueFd openNoFollow(const QString &path, int flags) { return openNoFollow(enc(path), flags); }

UniqueFd openNoFollow(const QByteArray &p, int flags)
{
    if (!components(p))
        return {};
    open_how how{};
    how.flags = quint64(flags | O_NOFOLLOW | O_CLOEXEC);
    how.resolve = RESOLVE_NO_SYMLINKS;
    const long fd = ::syscall(SYS_openat2, AT_FDCWD, p.constData(), &how, sizeof how);
    if (fd >= 0)
        return refuseLink(UniqueFd(int(fd)));
    // Kernels before 5.6, and sandboxes that filter the call.
    if (errno == ENOSYS || errno == EPERM)
        return openNoFollowByComponents(p, flags);
    return {};
}

namespace {
// Opens the relative `parts` below the open folder `dir` one at a time, never
// following a link.
UniqueFd openComponentsAt(UniqueFd dir, const std::vector<std::string> &parts, int flags)
{
    if (parts.empty())
        return {};
    for (size_t i = 0; i + 1 < parts.size() && dir.valid(); ++i)
        dir = UniqueFd(::openat(dir.get(), parts[i].c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!dir.valid())
        return {};
    return refuseLink(UniqueFd(::openat(dir.get(), parts.back().c_str(), flags | O_NOFOLLOW | O_CLOEXEC)));
}
} // namespace

UniqueFd openNoFollowByComponents(const QByteArray &path, int flags)
{
    const auto parts = components(path);
    if (!parts)
        return {};
    if (parts->empty())
        return refuseLink(UniqueFd(::open("/", flags | O_NOFOLLOW | O_CLOEXEC)));
    return openComponentsAt(UniqueFd(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC)), *parts, flags);
}

UniqueFd openBelowHome(const QByteArray &path, int flags)
{
    const QByteArray home = enc(platform::homePath());
    const auto homeParts = components(home);
    const auto parts = components(path);
    if (!parts)
        return {};
    const bool below = homeParts && !homeParts->empty() && parts->size() >= homeParts->size()
                    && std::equal(homeParts->begin(), homeParts->end(), parts->begin());
    if (!below)
        return openNoFollow(path, flags);
    // The home folder as the user reaches it, links and all; nothing below it.
    UniqueFd base(::open(home.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!base.valid())
        return {};
    if (parts->size() == homeParts->size())
        return UniqueFd(::openat(base.get(), ".", flags | O_CLOEXEC));
    const std::vector<std::string> rest(parts->begin() + qsizetype(homeParts->size()), parts->end());
    QByteArray relative;
    for (const auto &part : rest)
        relative += (relative.isEmpty() ? "" : "/") + QByteArray(part.data(), qsizetype(part.size()));
    open_how how{};
    how.flags = quint64(flags | O_NOFOLLOW | O_CLOEXEC);
    how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_BENEATH;
    const long fd = ::syscall(SYS_openat2, base.get(), relative.constData(), &how, sizeof how);
    if (fd >= 0)
        return refuseLink(UniqueFd(int(fd)));
    if (errno == ENOSYS || errno == EPERM)
        return openComponentsAt(std::move(base), rest, flags);
    return {};
}

QByteArray pathOf(int fd)
{
    struct stat st, there;
    if (::fstat(fd, &st) != 0)
        return {};
    char buffer[PATH_MAX + 1];
    const QByteArray link = "/proc/self/fd/" + QByteArray::number(fd);
    const ssize_t n = ::readlink(link.constData(), buffer, sizeof buffer - 1);
    if (n <= 0 || buffer[0] != '/')
        return {};
    const QByteArray path(buffer, n);
    // The kernel names a removed folder "(deleted)": what the path leads to must be it.
    const UniqueFd reached = openNoFollowByComponents(path, O_PATH);
    if (!reached.valid() || ::fstat(reached.get(), &there) != 0 || there.st_dev != st.st_dev || there.st_ino != st.st_ino)
        return {};
    return path;
}

QByteArray pathInside(int folder, const QByteArray &name)
{
    // The kernel resolves the descriptor's entry to the very folder held open.
    const QByteArray through = "/proc/self/fd/" + QByteArray::number(folder);
    struct stat held, reached;
    if (::fstat(folder, &held) != 0 || ::stat(through.constData(), &reached) != 0 || held.st_dev != reached.st_dev
        || held.st_ino != reached.st_ino)
        return {};
    return through + '/' + name;
}

std::optional<QString> undecodableName(const QString &path)
{
    const QStringList parts = QDir::cleanPath(path).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QByteArray reached = "/";
    for (const QString &part : parts) {
        const QByteArray next = (reached == "/" ? reached : reached + '/') + QFile::encodeName(part);
        if (existsNoFollow(next)) {
            reached = next;
            continue;
        }
        // The first name that leads nowhere: is it an entry whose bytes are not text?
        const auto names = listRawNames(reached, false);
        for (const QByteArray &raw : names.value_or(QList<QByteArray>())) {
            if (QFile::decodeName(raw) == part && QFile::encodeName(part) != raw)
                return part;
        }
        return std::nullopt;
    }
    return std::nullopt;
}

void setBeforeActHookForTesting(std::function<void(const QByteArray &name)> hook)
{
    changeHooks([&hook](Hooks &h) { h.beforeAct = std::move(hook); });
}

void setRenameSupportForTesting(RenameSupport support)
{
    changeHooks([support](Hooks &h) { h.renameSupport = support; });
}

void setMountPointsForTesting(QList<Identity> folders)
{
    changeHooks([&folders](Hooks &h) { h.mountPoints = std::move(folders); });
}

void setLeaseCheckHooksForTesting(std::function<void(const QByteArray &name)> before,
                                  std::function<void(const QByteArray &name)> after)
{
    changeHooks([&before, &after](Hooks &h) {
        h.beforeLeaseCheck = std::move(before);
        h.afterLeaseCheck = std::move(after);
    });
}

void setStagedHookForTesting(std::function<void(const QByteArray &name)> hook)
{
    changeHooks([&hook](Hooks &h) { h.staged = std::move(hook); });
}

void setBeforeReplaceHookForTesting(std::function<void(const QByteArray &name)> hook)
{
    changeHooks([&hook](Hooks &h) { h.beforeReplace = std::move(hook); });
}

void beforeAct(const QByteArray &name) { callHook(&Hooks::beforeAct, name); }

std::optional<Identity> identityNoFollow(const QString &path) { return identityNoFollow(enc(path)); }

std::optional<Identity> identityNoFollow(const QByteArray &path)
{
    const UniqueFd fd = openNoFollow(path, O_PATH);
    struct stat st;
    if (!fd.valid() || ::fstat(fd.get(), &st) != 0)
        return std::nullopt;
    return Identity{st.st_dev, st.st_ino};
}

std::optional<FileStamp> stampOf(int fd)
{
    struct stat st;
    if (fd < 0 || ::fstat(fd, &st) != 0)
        return std::nullopt;
    return FileStamp{st.st_dev, st.st_ino, qint64(st.st_size), qint64(st.st_ctim.tv_sec), qint64(st.st_ctim.tv_nsec)};
}

bool stampSettled(const FileStamp &stamp)
{
    // Two seconds covers the coarsest change times met on Linux file systems (FAT)
    // as well as the clock tick of the others.
    constexpr qint64 kMarginSeconds = 2;
    timespec now{};
    if (::clock_gettime(CLOCK_REALTIME_COARSE, &now) != 0)
        return false;
    return stamp.changeSeconds + kMarginSeconds < qint64(now.tv_sec);
}

} // namespace platform::fs
