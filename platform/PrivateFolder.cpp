#include "platform/PrivateFolder.h"
#include "platform/Removal.h"

#include <QDateTime>
#include <QDir>
#include <QFile>

#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace platform {

namespace {

// Aside names tried before setting aside gives up.
constexpr int kMaxAsideNames = 1000;

std::function<QString(const QString &)> &temporaryNamer()
{
    static std::function<QString(const QString &)> namer;
    return namer;
}

bool isOwnRegularFile(const struct stat &st) { return S_ISREG(st.st_mode) && st.st_uid == ::geteuid(); }

// Opens the folder at `path`, following links on the way there (the user's own
// layout of the home folder), and makes the folders that are missing, 0700 so that
// only the user may enter them.
fs::UniqueFd openParentMaking(const QByteArray &path)
{
    const int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
    fs::UniqueFd fd(::open(path.constData(), flags));
    if (fd.valid() || errno != ENOENT)
        return fd;
    fs::makeFolderPath(path);
    return fs::UniqueFd(::open(path.constData(), flags));
}

// Moves `name` in the folder `dir` out of the way under a name of its own, given in
// `asideName` when something was moved.
bool setAsideAt(int dir, const QByteArray &name, QByteArray *asideName = nullptr)
{
    struct stat st;
    if (::fstatat(dir, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT;
    const QByteArray stem = name + ".unreadable-"
                          + QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss")).toLatin1();
    for (int n = 1; n <= kMaxAsideNames; ++n) {
        const QByteArray aside = n == 1 ? stem : stem + '-' + QByteArray::number(n);
        if (fs::renameNoReplaceAt(dir, name.constData(), dir, aside.constData())) {
            if (asideName)
                *asideName = aside;
            return true;
        }
        if (errno == ENOENT) // gone meanwhile
            return true;
        if (errno != EEXIST && errno != ENOTEMPTY)
            return false;
    }
    return false;
}

// The temporary name a test asked for, once; else none.
QByteArray plantedTemporaryName(const QByteArray &name)
{
    auto &namer = temporaryNamer();
    if (!namer)
        return {};
    const QString chosen = namer(QFile::decodeName(name));
    namer = nullptr;
    return QFile::encodeName(chosen);
}

} // namespace

PrivateFolder::PrivateFolder(const QString &path) : m_path(path)
{
    const QByteArray full = QFile::encodeName(QDir::cleanPath(path));
    const qsizetype slash = full.lastIndexOf('/');
    if (slash < 0 || slash == full.size() - 1)
        return; // a relative path, or the root
    const QByteArray name = full.mid(slash + 1);
    const fs::UniqueFd parent = openParentMaking(slash == 0 ? QByteArray("/") : full.left(slash));
    if (!parent.valid())
        return;
    // Twice at most: once as found, once after setting aside what was there.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const bool made = ::mkdirat(parent.get(), name.constData(), 0700) == 0;
        fs::UniqueFd fd(::openat(parent.get(), name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        const int openError = errno;
        struct stat st;
        if (fd.valid() && ::fstat(fd.get(), &st) == 0 && st.st_uid == ::geteuid()) {
            // The umask may have narrowed a new folder; an old one may be open to others.
            if (made)
                ::fchmod(fd.get(), 0700);
            else if (st.st_mode & 077)
                ::fchmod(fd.get(), st.st_mode & 0700);
            m_fd = std::move(fd);
            return;
        }
        // The user's own folder that cannot be opened (no permission): theirs to mend.
        if (!fd.valid() && openError != ELOOP && openError != ENOTDIR
            && (::fstatat(parent.get(), name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0
                || (S_ISDIR(st.st_mode) && st.st_uid == ::geteuid())))
            return;
        if (!setAsideAt(parent.get(), name))
            return;
    }
}

fs::UniqueFd PrivateFolder::openFile(const QByteArray &name, int flags, mode_t mode, ReadStatus &status) const
{
    status = ReadStatus::missing;
    if (!isOpen())
        return {};
    // Looked at before opening: opening a device or a FIFO can block or act.
    struct stat st;
    if (::fstatat(m_fd.get(), name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 && !isOwnRegularFile(st)) {
        status = ReadStatus::refused;
        setAsideAt(m_fd.get(), name);
        return {};
    }
    fs::UniqueFd fd(::openat(m_fd.get(), name.constData(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, mode));
    if (!fd.valid()) {
        if (errno == ELOOP) { // a link put there since
            status = ReadStatus::refused;
            setAsideAt(m_fd.get(), name);
        } else if (errno != ENOENT) {
            status = ReadStatus::unreadable;
        }
        return {};
    }
    if (::fstat(fd.get(), &st) != 0 || !isOwnRegularFile(st)) {
        status = ReadStatus::refused;
        fd = {};
        setAsideAt(m_fd.get(), name);
        return {};
    }
    if ((st.st_mode & 0777) != (st.st_mode & 0600))
        ::fchmod(fd.get(), st.st_mode & 0600);
    status = ReadStatus::read;
    return fd;
}

PrivateFolder::Read PrivateFolder::read(const QString &name) const
{
    Read r;
    const fs::UniqueFd fd = openFile(QFile::encodeName(name), O_RDONLY, 0, r.status);
    if (fd.valid() && !fs::readAll(fd.get(), r.bytes)) {
        r.status = ReadStatus::unreadable;
        r.bytes.clear();
    }
    return r;
}

bool PrivateFolder::write(const QString &name, const QByteArray &bytes) const
{
    if (!isOpen())
        return false;
    const QByteArray n = QFile::encodeName(name);
    struct stat st;
    if (::fstatat(m_fd.get(), n.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 && !isOwnRegularFile(st)
        && !setAsideAt(m_fd.get(), n))
        return false;
    return fs::replaceFileAt(m_fd.get(), n, bytes, plantedTemporaryName(n));
}

bool PrivateFolder::remove(const QString &name) const
{
    if (!isOpen())
        return false;
    return ::unlinkat(m_fd.get(), QFile::encodeName(name).constData(), 0) == 0 || errno == ENOENT;
}

bool PrivateFolder::setAside(const QString &name, QString *asideName) const
{
    QByteArray aside;
    if (!isOpen() || !setAsideAt(m_fd.get(), QFile::encodeName(name), &aside))
        return false;
    if (asideName)
        *asideName = QFile::decodeName(aside);
    return true;
}

bool PrivateFolder::prepare(const QString &name, bool create) const
{
    ReadStatus status;
    const QByteArray n = QFile::encodeName(name);
    const fs::UniqueFd fd = openFile(n, O_RDONLY, 0, status);
    if (status == ReadStatus::read)
        return true;
    if (status == ReadStatus::unreadable || !isOpen())
        return false;
    if (status == ReadStatus::refused && !setAsideAt(m_fd.get(), n))
        return false;
    if (!create)
        return true;
    const fs::UniqueFd made(::openat(m_fd.get(), n.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    return made.valid() && ::fchmod(made.get(), 0600) == 0;
}

QStringList PrivateFolder::removeLeftoverTemporaries(const QStringList &names, qint64 minimumAgeSeconds) const
{
    QStringList removed;
    if (!isOpen())
        return removed;
    // One such removal cut short left its file staged (see fs::settleStagedRemovals):
    // back under its name, it is looked at with the others.
    fs::settleStagedRemovals(QFile::encodeName(path()), {}, fs::StagedIn::treeOnly);
    QList<QByteArray> candidates;
    for (const QByteArray &entry : fs::namesIn(m_fd.get())) {
        for (const QString &name : names) {
            if (fs::isTemporaryNameOf(entry, QFile::encodeName(name))) {
                candidates << entry;
                break;
            }
        }
    }
    struct timespec now;
    ::clock_gettime(CLOCK_REALTIME, &now);
    for (const QByteArray &entry : std::as_const(candidates)) {
        struct stat st;
        const qint64 checkedAt = fs::changeClockNow();
        // A file with another name is someone's (a backup made of hard links): not a leftover.
        if (::fstatat(m_fd.get(), entry.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !isOwnRegularFile(st)
            || st.st_nlink != 1 || now.tv_sec - st.st_mtim.tv_sec < minimumAgeSeconds)
            continue;
        fs::beforeAct(entry);
        if (fs::removeChecked(m_fd.get(), entry, fs::Identity{st.st_dev, st.st_ino}, nullptr, &st, checkedAt) == 0)
            removed << QFile::decodeName(entry);
    }
    return removed;
}

bool PrivateFolder::isDiskFull() const
{
    if (!isOpen())
        return false;
    const fs::UniqueFd probe(::openat(m_fd.get(), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
    if (probe.valid())
        return !fs::writeAll(probe.get(), QByteArray(128, ' ')) && fs::isDiskFull(errno); // about a lock file's size
    if (fs::isDiskFull(errno))
        return true;
    struct statvfs st;
    return ::fstatvfs(m_fd.get(), &st) == 0 && st.f_bavail == 0;
}

PrivateFolder::LockResult PrivateFolder::tryLock(const QString &name, fs::UniqueFd &held) const
{
    const QByteArray n = QFile::encodeName(name);
    // Twice at most: once as found, once after setting aside what was there.
    for (int attempt = 0; attempt < 2; ++attempt) {
        ReadStatus status;
        // Read-only is enough for a lock, and opens an existing file on a read-only disk.
        fs::UniqueFd fd = openFile(n, O_RDONLY | O_CREAT, 0600, status);
        if (status == ReadStatus::refused)
            continue;
        if (!fd.valid())
            return LockResult::unavailable;
        ::fchmod(fd.get(), 0600); // made under any umask; fails harmlessly on a read-only disk
        if (::flock(fd.get(), LOCK_EX | LOCK_NB) == 0) {
            held = std::move(fd);
            return LockResult::acquired;
        }
        return errno == EWOULDBLOCK ? LockResult::heldElsewhere : LockResult::unavailable;
    }
    return LockResult::unavailable;
}

fs::UniqueFd PrivateFolder::openExisting(const QString &name, int flags) const
{
    ReadStatus status;
    return openFile(QFile::encodeName(name), flags & ~O_CREAT, 0, status);
}

void PrivateFolder::setTemporaryNameForTesting(std::function<QString(const QString &)> namer)
{
    temporaryNamer() = std::move(namer);
}

} // namespace platform
