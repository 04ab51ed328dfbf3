#include "platform/DeepPath.h"

#include "platform/Paths.h"

#include <QFile>

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <utility>

namespace platform::deep {

namespace {

using fs::UniqueFd;

bool fits(const QByteArray &path) { return path.size() < PATH_MAX; }

// The longest front of `rest` that ends before a '/' and fits the limit; `rest` keeps
// what follows that '/'. Empty when no such piece exists (a name longer than the limit).
QByteArray takePiece(QByteArray &rest)
{
    if (fits(rest))
        return std::exchange(rest, QByteArray());
    const qsizetype slash = rest.lastIndexOf('/', PATH_MAX - 1);
    if (slash <= 0)
        return {};
    QByteArray piece = rest.left(slash);
    rest = rest.mid(slash + 1);
    return piece;
}

// Opens the relative `path` below `dir` with `flags` (O_NOFOLLOW and O_CLOEXEC are
// added), following no link and never leaving `dir`.
int resolveBelow(int dir, const QByteArray &path, int flags)
{
    flags |= O_NOFOLLOW | O_CLOEXEC;
    open_how how{};
    how.flags = quint64(flags);
    how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_BENEATH;
    const long fd = ::syscall(SYS_openat2, dir, path.constData(), &how, sizeof how);
    if (fd >= 0)
        return int(fd);
    // Kernels before 5.6, and sandboxes that filter the call: one name at a time.
    if (errno != ENOSYS && errno != EPERM)
        return -1;
    const QList<QByteArray> names = path.split('/');
    UniqueFd at(::openat(dir, ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
    for (qsizetype i = 0; i < names.size(); ++i) {
        const QByteArray &name = names.at(i);
        const bool last = i == names.size() - 1;
        if (name == "..") {
            errno = EXDEV;
            return -1;
        }
        if (!at.valid())
            return -1;
        if (name.isEmpty() || name == ".") {
            if (last)
                return ::openat(at.get(), ".", flags);
            continue;
        }
        if (last)
            return ::openat(at.get(), name.constData(), flags);
        at = UniqueFd(::openat(at.get(), name.constData(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    }
    return -1;
}

// Opens the relative folder `piece` below `dir`, following no link and never leaving `dir`.
UniqueFd openPieceBelow(int dir, const QByteArray &piece)
{
    return UniqueFd(resolveBelow(dir, piece, O_PATH | O_DIRECTORY));
}

// The folder this process holds open that `path` begins with ("/proc/self/fd/<n>/"),
// `path` then keeping what follows it.
UniqueFd heldFolder(QByteArray &path)
{
    static const QByteArray kHeld = "/proc/self/fd/";
    if (!path.startsWith(kHeld))
        return {};
    const qsizetype slash = path.indexOf('/', kHeld.size());
    bool isNumber = false;
    const int fd = path.mid(kHeld.size(), slash < 0 ? -1 : slash - kHeld.size()).toInt(&isNumber);
    if (!isNumber || fd < 0)
        return {};
    UniqueFd held(::openat(fd, ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (held.valid())
        path = slash < 0 ? QByteArray() : path.mid(slash + 1);
    return held;
}

// Opens the folder at `first`, a path shorter than the limit, as fs::openBelowHome
// does: the home folder as the user reaches it, no link below it nor anywhere else.
UniqueFd openFirstPiece(const QByteArray &first)
{
    if (!first.startsWith('/'))
        return openPieceBelow(AT_FDCWD, first);
    const QByteArray home = QFile::encodeName(platform::homePath());
    if (home.size() > 1 && first == home)
        return UniqueFd(::open(home.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    const bool belowHome = home.size() > 1 && first.startsWith(home) && first.size() > home.size()
                        && first.at(home.size()) == '/';
    const UniqueFd base(::open(belowHome ? home.constData() : "/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!base.valid())
        return {};
    return openPieceBelow(base.get(), first.mid(belowHome ? home.size() + 1 : 1));
}

// Opens the folder at the long path `folder`, piece by piece.
UniqueFd openLongFolder(QByteArray folder)
{
    UniqueFd at = heldFolder(folder);
    if (!at.valid()) {
        const QByteArray first = takePiece(folder);
        if (first.isEmpty()) {
            errno = ENAMETOOLONG;
            return {};
        }
        at = openFirstPiece(first);
    }
    while (at.valid() && !folder.isEmpty()) {
        const QByteArray piece = takePiece(folder);
        if (piece.isEmpty()) {
            errno = ENAMETOOLONG;
            return {};
        }
        at = openPieceBelow(at.get(), piece);
    }
    return at;
}

} // namespace

Path::Path(const QByteArray &path)
{
    if (fits(path)) {
        m_name = path;
        return;
    }
    m_long = true;
    QByteArray whole = path;
    while (whole.size() > 1 && whole.endsWith('/'))
        whole.chop(1);
    const qsizetype slash = whole.lastIndexOf('/');
    m_name = whole.mid(slash + 1);
    errno = 0;
    m_folder = openLongFolder(whole.left(slash));
    if (!m_folder.valid())
        m_error = errno != 0 ? errno : ENOENT;
}

bool Path::ready() const
{
    if (m_error != 0)
        errno = m_error;
    return m_error == 0;
}

QByteArray Path::reachable() const
{
    if (m_error != 0)
        return {};
    if (!m_long)
        return m_name;
    return "/proc/self/fd/" + QByteArray::number(m_folder.get()) + '/' + m_name;
}

int lstat(const QByteArray &path, struct stat &st)
{
    const Path p(path);
    return p.ready() ? ::fstatat(p.dir(), p.name(), &st, AT_SYMLINK_NOFOLLOW) : -1;
}

int statx(const QByteArray &path, unsigned int mask, struct statx &sx)
{
    const Path p(path);
    return p.ready() ? ::statx(p.dir(), p.name(), AT_SYMLINK_NOFOLLOW, mask, &sx) : -1;
}

int open(const QByteArray &path, int flags, mode_t mode)
{
    const Path p(path);
    return p.ready() ? ::openat(p.dir(), p.name(), flags, mode) : -1;
}

int mkdir(const QByteArray &path, mode_t mode)
{
    const Path p(path);
    return p.ready() ? ::mkdirat(p.dir(), p.name(), mode) : -1;
}

int symlink(const QByteArray &target, const QByteArray &path)
{
    const Path p(path);
    return p.ready() ? ::symlinkat(target.constData(), p.dir(), p.name()) : -1;
}

int rename(const QByteArray &from, const QByteArray &to, unsigned int flags)
{
    const Path a(from), b(to);
    if (!a.ready() || !b.ready())
        return -1;
    return ::renameat2(a.dir(), a.name(), b.dir(), b.name(), flags);
}

int openBelow(int dir, const QByteArray &relative, int flags)
{
    if (relative.isEmpty())
        return ::openat(dir, ".", flags | O_NOFOLLOW | O_CLOEXEC);
    // One call where the path fits: O_NOFOLLOW alone would guard only its last name.
    if (fits(relative))
        return resolveBelow(dir, relative, flags);
    const qsizetype slash = relative.lastIndexOf('/');
    QByteArray folder = relative.left(slash);
    UniqueFd at;
    while (!folder.isEmpty()) {
        const QByteArray piece = takePiece(folder);
        if (piece.isEmpty()) {
            errno = ENAMETOOLONG;
            return -1;
        }
        at = openPieceBelow(at.valid() ? at.get() : dir, piece);
        if (!at.valid())
            return -1;
    }
    return resolveBelow(at.valid() ? at.get() : dir, relative.mid(slash + 1), flags);
}

UniqueFd openHolderBelow(int root, const QByteArray &relative, QByteArray &name)
{
    const qsizetype slash = relative.lastIndexOf('/');
    name = relative.mid(slash + 1);
    if (slash < 0)
        return UniqueFd(::openat(root, ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
    return UniqueFd(openBelow(root, relative.left(slash), O_PATH | O_DIRECTORY));
}

UniqueFd openNoFollow(const QByteArray &path, int flags)
{
    if (fits(path))
        return fs::openNoFollow(path, flags);
    UniqueFd fd(deep::open(path, flags | O_NOFOLLOW | O_CLOEXEC));
    // An O_PATH open of a link gives the link itself rather than failing.
    struct stat st;
    if (fd.valid() && (::fstat(fd.get(), &st) != 0 || S_ISLNK(st.st_mode)))
        return {};
    return fd;
}

fs::Kind kindOf(const QByteArray &path)
{
    const Path p(path);
    return p.ready() ? fs::kindOf(p.reachable()) : fs::Kind::Missing;
}

std::optional<QByteArray> readLink(const QByteArray &path)
{
    const Path p(path);
    return p.ready() ? fs::readLink(p.reachable()) : std::nullopt;
}

bool renameNoReplace(const QByteArray &from, const QByteArray &to)
{
    const Path a(from), b(to);
    if (!a.ready() || !b.ready())
        return false;
    return fs::renameNoReplaceAt(a.dir(), a.name(), b.dir(), b.name());
}

} // namespace platform::deep
