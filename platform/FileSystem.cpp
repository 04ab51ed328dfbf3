#include "platform/FileSystem.h"

#include "platform/FileSystemDetail.h"
#include "platform/Removal.h"

#include "platform/Paths.h"
#include "platform/Trash.h"
#include "platform/TreeWalk.h"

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
#include <linux/magic.h>
#include <linux/openat2.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/vfs.h>
#include <unistd.h>
#include <utility>

namespace platform::fs {

bool mayBeAtOrAfter(const struct timespec &stamp, qint64 instantNs)
{
    const qint64 at = qint64(stamp.tv_sec) * 1000000000 + stamp.tv_nsec;
    return at >= instantNs || (stamp.tv_nsec == 0 && at + kCoarsestStampNs > instantNs);
}

bool mayHideWriteBetween(const struct timespec &stamp, qint64 fromNs, qint64 toNs)
{
    return mayBeAtOrAfter(stamp, fromNs) && qint64(stamp.tv_sec) * 1000000000 + stamp.tv_nsec <= toNs;
}

namespace {
qint64 clockNow(clockid_t clock)
{
    struct timespec t;
    ::clock_gettime(clock, &t);
    return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
}
} // namespace

qint64 changeClockNow() { return clockNow(CLOCK_REALTIME_COARSE); }

qint64 latestStampNow() { return clockNow(CLOCK_REALTIME); }

void waitPastChangeClock(qint64 instantNs)
{
    // The coarse clock moves a tick at a time (at most 10 ms apart).
    constexpr qint64 kTickNs = 10'000'000;
    instantNs = std::min(instantNs, latestStampNow() + kCoarsestStampNs + kTickNs);
    while (changeClockNow() <= instantNs) {
        const struct timespec tick{0, 1000000};
        ::nanosleep(&tick, nullptr);
    }
}

using namespace detail;

namespace {
QByteArray enc(const QString &p) { return QFile::encodeName(p); }

bool lstatOf(const QByteArray &path, struct stat &st) { return ::lstat(path.constData(), &st) == 0; }
bool lstatOf(const QString &path, struct stat &st) { return lstatOf(enc(path), st); }

// The random part of the name of a temporary file that replaces another.
constexpr int kTemporarySuffixLength = 12;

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

namespace detail {

QByteArray randomLetters(int length)
{
    static const char kAlphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    QByteArray letters(length, 'x');
    for (char &c : letters)
        c = kAlphabet[QRandomGenerator::global()->bounded(int(sizeof kAlphabet - 1))];
    return letters;
}

bool areRandomLetters(const QByteArray &text)
{
    return std::all_of(text.cbegin(), text.cend(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    });
}

QByteArray fittedBytes(const QByteArray &name, qsizetype size)
{
    qsizetype keep = std::min<qsizetype>(name.size(), size);
    while (keep > 0 && keep < name.size() && (static_cast<unsigned char>(name.at(keep)) & 0xC0) == 0x80)
        --keep;
    return name.left(keep);
}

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

bool statNow(int dir, const char *name, struct stat &st)
{
    struct statx sx{};
    if (::statx(dir, name, AT_SYMLINK_NOFOLLOW | AT_STATX_FORCE_SYNC, STATX_BASIC_STATS, &sx) != 0)
        return errno == ENOSYS && ::fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) == 0; // kernels before 4.11
    st = {};
    st.st_dev = makedev(sx.stx_dev_major, sx.stx_dev_minor);
    st.st_ino = sx.stx_ino;
    st.st_mode = sx.stx_mode;
    st.st_nlink = sx.stx_nlink;
    st.st_uid = sx.stx_uid;
    st.st_gid = sx.stx_gid;
    st.st_rdev = makedev(sx.stx_rdev_major, sx.stx_rdev_minor);
    st.st_size = off_t(sx.stx_size);
    st.st_blksize = blksize_t(sx.stx_blksize);
    st.st_blocks = blkcnt_t(sx.stx_blocks);
    st.st_atim = {time_t(sx.stx_atime.tv_sec), long(sx.stx_atime.tv_nsec)};
    st.st_mtim = {time_t(sx.stx_mtime.tv_sec), long(sx.stx_mtime.tv_nsec)};
    st.st_ctim = {time_t(sx.stx_ctime.tv_sec), long(sx.stx_ctime.tv_nsec)};
    return true;
}

bool isMountPointForTesting(Identity folder)
{
    const auto hooks = currentHooks();
    return hooks && hooks->mountPoints.contains(folder);
}

void stagedHook(const QByteArray &name) { callHook(&Hooks::staged, name); }

} // namespace detail

Kind kindOf(const QString &path) { return kindOf(enc(path)); }

Kind kindOf(const QByteArray &path)
{
    struct stat st;
    return lstatOf(path, st) ? kindOfMode(st.st_mode) : Kind::Missing;
}

Kind kindOfMode(mode_t mode)
{
    if (S_ISLNK(mode))
        return Kind::Symlink;
    if (S_ISDIR(mode))
        return Kind::Directory;
    if (S_ISREG(mode))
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

std::optional<QByteArray> readLink(const QByteArray &path) { return readLinkAt(AT_FDCWD, path.constData()); }

std::optional<QByteArray> readLinkAt(int dir, const char *name)
{
    struct stat st;
    if (::fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
        return std::nullopt;
    if (!S_ISLNK(st.st_mode)) {
        errno = EINVAL; // as readlinkat says of what is no link
        return std::nullopt;
    }
    // The size lstat reports may be 0 (some file systems) or out of date: grow until it fits.
    for (qsizetype size = std::max<qsizetype>(qsizetype(st.st_size) + 1, 256); size <= (1 << 20); size *= 4) {
        QByteArray buf(size, Qt::Uninitialized);
        const ssize_t n = ::readlinkat(dir, name, buf.data(), size_t(size));
        if (n < 0)
            return std::nullopt;
        if (n < size) {
            buf.truncate(n);
            return buf;
        }
    }
    return std::nullopt;
}

std::optional<OwnLink> ownLinkAt(int dir, const char *name)
{
    struct stat before, after;
    if (::fstatat(dir, name, &before, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISLNK(before.st_mode)
        || before.st_uid != ::geteuid())
        return std::nullopt;
    auto target = readLinkAt(dir, name);
    // A link's target never changes: the same entry still there read the one it has.
    if (!target || ::fstatat(dir, name, &after, AT_SYMLINK_NOFOLLOW) != 0 || after.st_dev != before.st_dev
        || after.st_ino != before.st_ino)
        return std::nullopt;
    return OwnLink{Identity{before.st_dev, before.st_ino}, std::move(*target)};
}

std::optional<OwnLink> ownLink(const QByteArray &path)
{
    const auto parts = splitLast(path);
    if (!parts)
        return std::nullopt;
    const UniqueFd folder = openBelowHome(parts->first, O_PATH | O_DIRECTORY);
    return folder.valid() ? ownLinkAt(folder.get(), parts->second.constData()) : std::nullopt;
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

bool detail::holdsItsOwnFiles(int fd)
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

bool leasesSeeEveryWriter(const QString &path)
{
    const UniqueFd fd(::open(enc(path).constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    return fd.valid() && holdsItsOwnFiles(fd.get());
}

namespace {
Writers leaseAnswer(int folder, const char *name, const struct stat &expected)
{
    const UniqueFd fd = openToReadAt(folder, name);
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
    // On FUSE (bindfs, sshfs, rclone), network and stacked file systems (overlay,
    // eCryptfs) a writer beside the mount, on the server or under the stack is
    // invisible to a lease the kernel may still grant.
    if (!holdsItsOwnFiles(fd.get()))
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
// Notes what writersOf tells of each regular file of a tree.
class TreeWritersVisitor : public TreeVisitor
{
public:
    TreeWriters found;

    void entered(int fd, const std::string &, std::vector<std::string> &names) override
    {
        // A folder that cannot be read hides what is there.
        if (!listAll(fd, names))
            found.unchecked = true;
    }
    Step entry(int fd, const std::string &name) override
    {
        struct stat st;
        if (::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            found.unchecked = true;
            return Step::next;
        }
        if (S_ISDIR(st.st_mode))
            return Step::enter;
        if (S_ISREG(st.st_mode))
            note(fd, name.c_str(), st);
        return Step::next;
    }
    Step refused(int, const std::string &, int error) override
    {
        // Another mounted file system is not ours to look into.
        if (error != EXDEV)
            found.unchecked = true;
        return Step::next;
    }
    void note(int fd, const char *name, const struct stat &st)
    {
        switch (writersOf(fd, name, st)) {
        case Writers::none:
            break;
        case Writers::some:
            found.held << Identity{st.st_dev, st.st_ino};
            break;
        case Writers::unknown:
            found.unchecked = true;
            break;
        }
    }
};
} // namespace

TreeWriters writersInTree(const QString &path)
{
    TreeWritersVisitor visitor;
    const QByteArray raw = enc(path);
    struct stat st;
    if (::lstat(raw.constData(), &st) != 0) {
        visitor.found.unchecked = errno != ENOENT;
        return visitor.found;
    }
    if (S_ISREG(st.st_mode)) {
        visitor.note(AT_FDCWD, raw.constData(), st);
    } else if (S_ISDIR(st.st_mode)) {
        const UniqueFd fd(::open(raw.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (fd.valid())
            walkTree(fd.get(), visitor);
        else
            visitor.found.unchecked = true;
    }
    return visitor.found;
}

bool renameNoReplace(const QString &from, const QString &to) { return renameNoReplace(enc(from), enc(to)); }

bool renameNoReplace(const QByteArray &from, const QByteArray &to)
{
    return renameNoReplaceAt(AT_FDCWD, from.constData(), AT_FDCWD, to.constData());
}

namespace {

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

// Renames the entry `name` of `dir` to a new hidden name of ours that carries its own
// (see removalStagePrefix), one that nothing held a moment before. Empty when that
// could not be done (errno says why).
QByteArray moveToHiddenName(int dir, const QByteArray &name)
{
    struct stat dirSt;
    if (::fstat(dir, &dirSt) != 0)
        return {};
    for (int i = 0; i < kMaxUniqueNames; ++i) {
        const QByteArray hidden = renamingName(dirSt.st_ino, name);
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
// links the item is refused. A crash in between leaves the hidden name, which the
// settling of staged removals recognises (see settleStagedRemovals).
bool moveByLink(int folder, const QByteArray &name, int toDir, const char *to)
{
    const int linked = renameSupport() == RenameSupport::noReplaceFlagNorLinks
                         ? (errno = EPERM, -1)
                         : ::linkat(folder, name.constData(), toDir, to, 0);
    struct stat atTo;
    if (linked != 0 || ::fstatat(toDir, to, &atTo, AT_SYMLINK_NOFOLLOW) != 0)
        return false;
    beforeAct(name);
    const QByteArray hidden = moveToHiddenName(folder, name);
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
                        struct stat *landed, const std::function<void()> &moved)
{
    if (!renameNoReplaceAt(fromDir, from.constData(), toDir, to.constData()))
        return CheckedMove::failed;
    if (moved)
        moved();
    // As the file system has it now, not as a kernel cache of a FUSE or network one
    // last saw it: the caller may compare it with what it checked.
    struct stat st;
    if (statNow(toDir, to.constData(), st) && Identity{st.st_dev, st.st_ino} == checked) {
        if (landed)
            *landed = st;
        return CheckedMove::moved;
    }
    beforeAct(from);
    return renameNoReplaceAt(toDir, to.constData(), fromDir, from.constData()) ? CheckedMove::putBack
                                                                              : CheckedMove::leftAtTo;
}

namespace {

// `name` + " (n)", shortened (never inside a character) to fit a folder entry.
QByteArray numberedName(const QByteArray &name, int n)
{
    const QByteArray suffix = " (" + QByteArray::number(n) + ')';
    return fittedBytes(name, NAME_MAX - suffix.size()) + suffix;
}

} // namespace

namespace detail {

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

} // namespace detail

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
// the whole fits in a folder entry, never inside a character (the program's own names
// are short).
QByteArray temporaryStemOf(const QByteArray &name)
{
    static constexpr char kMark[] = ".halvery-";
    return '.' + fittedBytes(name, NAME_MAX - 1 - qsizetype(sizeof kMark - 1) - kTemporarySuffixLength) + kMark;
}
} // namespace

bool isTemporaryNameOf(const QByteArray &entry, const QByteArray &name)
{
    const QByteArray stem = temporaryStemOf(name);
    if (entry.size() != stem.size() + kTemporarySuffixLength || !entry.startsWith(stem))
        return false;
    return areRandomLetters(entry.mid(stem.size()));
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

UniqueFd openToReadAt(int dir, const char *name)
{
    return UniqueFd(::openat(dir, name, O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC));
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
