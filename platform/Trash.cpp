#include "platform/Trash.h"

#include "platform/FileSystem.h"

#include <QDateTime>
#include <QFile>
#include <QList>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <fts.h>
#include <pwd.h>
#include <set>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace platform::trash {

namespace {

const QByteArray kInfoSuffix = QByteArrayLiteral(".trashinfo");
// A name in files/ leaves room for ".trashinfo" in info/ within the 255-byte limit.
constexpr qsizetype kMaxNameBytes = NAME_MAX - 10;
// Names tried before giving up; each try is one exclusive create.
constexpr int kMaxNameTries = 100000;
const char kDirectorySizes[] = "directorysizes";

PlacementFinder &placementOverride()
{
    static PlacementFinder finder;
    return finder;
}

// An open file descriptor, closed with its owner.
class Fd
{
public:
    Fd() = default;
    explicit Fd(int fd) : m_fd(fd) {}
    Fd(Fd &&other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    Fd &operator=(Fd &&other) noexcept
    {
        std::swap(m_fd, other.m_fd);
        return *this;
    }
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    ~Fd()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};

// One Trash folder, held open with its two sub-folders so that nothing swapped in
// under its name can redirect what we write.
struct TrashDir
{
    QByteArray path;         // absolute
    QByteArray topDirectory; // empty for the home Trash, whose Path= lines are absolute
    Fd dir;
    Fd files;
    Fd info;
};

Outcome failed(TrashError error) { return {false, {}, message(error), {}, error}; }

QByteArray parentOf(const QByteArray &path)
{
    const qsizetype slash = path.lastIndexOf('/');
    if (slash <= 0)
        return QByteArrayLiteral("/");
    return path.left(slash);
}

QByteArray lastComponent(const QByteArray &path) { return path.mid(path.lastIndexOf('/') + 1); }

bool isAbsolute(const QByteArray &path) { return path.startsWith('/'); }

// $XDG_DATA_HOME when it is an absolute path (a relative one is ignored, as the base
// directory rules say), else ~/.local/share.
QByteArray dataHome()
{
    const QByteArray xdg = qgetenv("XDG_DATA_HOME");
    if (isAbsolute(xdg))
        return xdg;
    QByteArray home = qgetenv("HOME");
    if (!isAbsolute(home)) {
        passwd entry{};
        passwd *found = nullptr;
        char buffer[4096];
        if (::getpwuid_r(::getuid(), &entry, buffer, sizeof buffer, &found) == 0 && found && found->pw_dir)
            home = found->pw_dir;
    }
    if (!isAbsolute(home))
        return {};
    return home + QByteArrayLiteral("/.local/share");
}

QByteArray homeTrashRaw()
{
    const QByteArray base = dataHome();
    return base.isEmpty() ? QByteArray() : base + QByteArrayLiteral("/Trash");
}

// mkdir -p for an absolute path; new folders are private. Whether it worked is
// learnt by opening the result.
void makePath(const QByteArray &path)
{
    for (qsizetype at = path.indexOf('/', 1); at != -1; at = path.indexOf('/', at + 1))
        ::mkdir(path.left(at).constData(), 0700);
    ::mkdir(path.constData(), 0700);
}

// Opens (creating when missing) the sub-folder `name` of `parent`; never through a link.
Fd openSubfolder(int parent, const char *name)
{
    ::mkdirat(parent, name, 0700);
    return Fd(::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

bool openContents(TrashDir &trash)
{
    trash.files = openSubfolder(trash.dir.get(), "files");
    trash.info = openSubfolder(trash.dir.get(), "info");
    return trash.files.valid() && trash.info.valid();
}

std::optional<TrashDir> openHomeTrash()
{
    TrashDir trash;
    trash.path = homeTrashRaw();
    if (trash.path.isEmpty())
        return std::nullopt;
    makePath(trash.path);
    // The data folder may legitimately be reached through a link of the user's own.
    trash.dir = Fd(::open(trash.path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!trash.dir.valid() || !openContents(trash))
        return std::nullopt;
    return trash;
}

// A folder of a top-directory Trash must be a real folder of our own: on a shared
// drive anyone may have planted a link or a folder under that name.
Fd openPrivateFolder(int parent, const QByteArray &name)
{
    Fd fd = openSubfolder(parent, name.constData());
    struct stat st;
    if (!fd.valid() || ::fstat(fd.get(), &st) != 0 || st.st_uid != ::getuid())
        return Fd();
    return fd;
}

std::optional<TrashDir> openTopDirectoryTrash(const QByteArray &top)
{
    const QByteArray uid = QByteArray::number(qulonglong(::getuid()));
    const QByteArray prefix = top == "/" ? QByteArray() : top;
    const Fd topFd(::open(top.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!topFd.valid())
        return std::nullopt;

    // $topdir/.Trash, set up by an administrator: used only when it is a real folder
    // with the sticky bit, so that users cannot remove each other's folders in it.
    struct stat st;
    if (::fstatat(topFd.get(), ".Trash", &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX)) {
        const Fd shared(::openat(topFd.get(), ".Trash", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (shared.valid()) {
            TrashDir trash;
            trash.path = prefix + QByteArrayLiteral("/.Trash/") + uid;
            trash.topDirectory = top;
            trash.dir = openPrivateFolder(shared.get(), uid);
            if (trash.dir.valid() && openContents(trash))
                return trash;
        }
    }

    TrashDir trash;
    const QByteArray own = QByteArrayLiteral(".Trash-") + uid;
    trash.path = prefix + '/' + own;
    trash.topDirectory = top;
    trash.dir = openPrivateFolder(topFd.get(), own);
    if (trash.dir.valid() && openContents(trash))
        return trash;
    return std::nullopt;
}

Placement realPlacement(const QByteArray &folder, dev_t homeTrashDevice)
{
    struct stat st;
    if (::stat(folder.constData(), &st) != 0 || st.st_dev == homeTrashDevice)
        return {};
    // The top directory is the highest folder above it on the same device.
    QByteArray top = folder;
    while (top != "/") {
        const QByteArray up = parentOf(top);
        struct stat upSt;
        if (::stat(up.constData(), &upSt) != 0 || upSt.st_dev != st.st_dev)
            break;
        top = up;
    }
    return {false, top};
}

// A name with every byte that is not part of valid UTF-8 written as %XX, so that the
// trashed item's path survives as text; the original name is kept in its Path= line.
QByteArray textSafe(const QByteArray &name)
{
    QByteArray out;
    const auto *b = reinterpret_cast<const unsigned char *>(name.constData());
    const qsizetype n = name.size();
    for (qsizetype i = 0; i < n;) {
        int len = 0;
        unsigned char lo = 0x80, hi = 0xBF;
        if (b[i] < 0x80)
            len = 1;
        else if (b[i] >= 0xC2 && b[i] <= 0xDF)
            len = 2;
        else if (b[i] >= 0xE0 && b[i] <= 0xEF) {
            len = 3;
            if (b[i] == 0xE0)
                lo = 0xA0;
            if (b[i] == 0xED)
                hi = 0x9F;
        } else if (b[i] >= 0xF0 && b[i] <= 0xF4) {
            len = 4;
            if (b[i] == 0xF0)
                lo = 0x90;
            if (b[i] == 0xF4)
                hi = 0x8F;
        }
        bool valid = len > 0 && i + len <= n;
        for (int k = 1; valid && k < len; ++k) {
            const unsigned char c = b[i + k];
            valid = k == 1 ? (c >= lo && c <= hi) : (c >= 0x80 && c <= 0xBF);
        }
        if (valid) {
            out.append(name.constData() + i, len);
            i += len;
        } else {
            out.append('%').append(QByteArray::number(b[i], 16).rightJustified(2, '0').toUpper());
            ++i;
        }
    }
    return out;
}

// The first `limit` bytes of UTF-8 text, never cutting a character in two.
QByteArray truncated(const QByteArray &text, qsizetype limit)
{
    if (text.size() <= limit)
        return text;
    qsizetype cut = limit;
    while (cut > 0 && (static_cast<unsigned char>(text.at(cut)) & 0xC0) == 0x80)
        --cut;
    return text.left(cut > 0 ? cut : limit);
}

// The n-th name tried for `name` in files/: the name itself, then "stem.2.ext",
// "stem.3.ext", …, each within the limit.
QByteArray candidateName(const QByteArray &name, int n)
{
    if (n == 1)
        return truncated(name, kMaxNameBytes);
    const QByteArray suffix = '.' + QByteArray::number(n);
    const qsizetype dot = name.lastIndexOf('.');
    const bool hasExtension = dot > 0 && name.size() - dot <= 32;
    const QByteArray extension = hasExtension ? name.mid(dot) : QByteArray();
    const QByteArray stem = hasExtension ? name.left(dot) : name;
    return truncated(stem, kMaxNameBytes - suffix.size() - extension.size()) + suffix + extension;
}

QByteArray percentEncoded(const QByteArray &raw) { return raw.toPercentEncoding("/"); }

using fs::writeAll;

QByteArray readAll(int dir, const char *name)
{
    const Fd fd(::openat(dir, name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    QByteArray bytes;
    if (fd.valid())
        fs::readAll(fd.get(), bytes);
    return bytes;
}

// Disk space used by a folder and everything in it, as `du -B1` counts it: each
// file's allocated blocks once (hard links too), never through a link, never
// across into another file system.
qint64 allocatedBytes(const QByteArray &path)
{
    QByteArray copy = path;
    char *roots[] = {copy.data(), nullptr};
    FTS *fts = ::fts_open(roots, FTS_PHYSICAL | FTS_XDEV | FTS_NOCHDIR, nullptr);
    if (!fts)
        return 0;
    qint64 total = 0;
    std::set<std::pair<dev_t, ino_t>> seen;
    while (FTSENT *e = ::fts_read(fts)) {
        if (e->fts_info == FTS_DP || e->fts_info == FTS_NS || e->fts_info == FTS_DNR || e->fts_info == FTS_ERR)
            continue;
        const struct stat *st = e->fts_statp;
        if (!S_ISDIR(st->st_mode) && st->st_nlink > 1 && !seen.emplace(st->st_dev, st->st_ino).second)
            continue;
        total += qint64(st->st_blocks) * 512;
    }
    ::fts_close(fts);
    return total;
}

// Rewrites $trash/directorysizes without the line for `name` and, when given, with a
// new line for it. A new file is renamed over the old one, so a reader never sees
// half of it.
void updateDirectorySizes(int trashDir, const QByteArray &name, std::optional<std::pair<qint64, qint64>> sizeAndMtime)
{
    const QByteArray encodedName = percentEncoded(name);
    QByteArray kept;
    const QList<QByteArray> lines = readAll(trashDir, kDirectorySizes).split('\n');
    for (const QByteArray &line : lines) {
        const QList<QByteArray> fields = line.split(' ');
        if (fields.size() != 3 || QByteArray::fromPercentEncoding(fields.at(2)) == name)
            continue;
        kept += line + '\n';
    }
    if (sizeAndMtime) {
        kept += QByteArray::number(sizeAndMtime->first) + ' ' + QByteArray::number(sizeAndMtime->second) + ' '
              + encodedName + '\n';
    }
    static std::atomic<unsigned> counter{0};
    const QByteArray temporary = QByteArrayLiteral(".directorysizes-") + QByteArray::number(qint64(::getpid())) + '-'
                               + QByteArray::number(counter++);
    const Fd out(::openat(trashDir, temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!out.valid())
        return;
    if (!writeAll(out.get(), kept) || ::renameat(trashDir, temporary.constData(), trashDir, kDirectorySizes) != 0)
        ::unlinkat(trashDir, temporary.constData(), 0);
}

// The Trash folder that holds `trashedPath` directly in its files/ folder, or empty.
QByteArray trashDirHolding(const QByteArray &trashedPath)
{
    const QByteArray files = parentOf(trashedPath);
    if (lastComponent(files) != "files")
        return {};
    const QByteArray trash = parentOf(files);
    const QByteArray name = lastComponent(trash);
    if (name == "Trash" || name.startsWith(".Trash-") || lastComponent(parentOf(trash)) == ".Trash")
        return trash;
    return {};
}

// Where the .trashinfo of `trashedPath` says the item came from, as bytes, or empty.
QByteArray recordedOriginal(const QByteArray &trashedPath)
{
    const QByteArray trash = trashDirHolding(trashedPath);
    if (trash.isEmpty())
        return {};
    const Fd dir(::open(trash.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir.valid())
        return {};
    const QByteArray info = readAll(dir.get(), (QByteArrayLiteral("info/") + lastComponent(trashedPath) + kInfoSuffix).constData());
    for (const QByteArray &line : info.split('\n')) {
        if (!line.startsWith("Path="))
            continue;
        const QByteArray path = QByteArray::fromPercentEncoding(line.mid(5));
        if (path.isEmpty() || path.contains('\0'))
            return {};
        if (path.startsWith('/'))
            return path;
        // A drive's Trash records paths relative to the drive's top folder.
        const QByteArray top = lastComponent(parentOf(trash)) == ".Trash" ? parentOf(parentOf(trash)) : parentOf(trash);
        return top == "/" ? '/' + path : top + '/' + path;
    }
    return {};
}

} // namespace

QString message(TrashError error)
{
    switch (error) {
    case TrashError::itemMissing:
        return QStringLiteral("The item does not exist.");
    case TrashError::homeTrashUnavailable:
        return QStringLiteral("The Trash folder could not be created in your home folder.");
    case TrashError::driveTrashUnavailable:
        return QStringLiteral("The drive that holds the item has no Trash folder that can be used.");
    case TrashError::noFreeName:
        return QStringLiteral("The Trash has no free name for the item.");
    case TrashError::infoNotWritten:
        return QStringLiteral("The Trash could not record where the item came from.");
    case TrashError::moveFailed:
        return QStringLiteral("The item could not be moved to the Trash.");
    }
    return {};
}

void setPlacementFinderForTesting(PlacementFinder finder) { placementOverride() = std::move(finder); }

QString homeTrashFilesPath()
{
    openHomeTrash();
    return QFile::decodeName(homeTrashRaw() + QByteArrayLiteral("/files"));
}

Outcome moveToTrash(const QString &path) { return moveToTrash(QFile::encodeName(path)); }

Outcome moveToTrash(const QByteArray &rawPath)
{
    QByteArray path = rawPath;
    while (path.size() > 1 && path.endsWith('/'))
        path.chop(1);
    struct stat itemSt;
    if (path.isEmpty() || ::lstat(path.constData(), &itemSt) != 0)
        return failed(TrashError::itemMissing);
    const QByteArray name = lastComponent(path);
    if (name.isEmpty() || name == "." || name == "..")
        return failed(TrashError::moveFailed);

    // The item's folder without links, so that Path= names where it really was and a
    // top directory is found above it.
    char resolved[PATH_MAX];
    if (!::realpath(path.contains('/') ? parentOf(path).constData() : ".", resolved))
        return failed(TrashError::itemMissing);
    const QByteArray folder(resolved);
    const QByteArray itemPath = (folder == "/" ? QByteArray() : folder) + '/' + name;

    std::optional<TrashDir> trash = openHomeTrash();
    if (!trash)
        return failed(TrashError::homeTrashUnavailable);
    struct stat homeSt;
    if (::fstat(trash->dir.get(), &homeSt) != 0)
        return failed(TrashError::homeTrashUnavailable);
    const PlacementFinder &finder = placementOverride();
    const Placement placement = finder ? finder(folder, homeSt.st_dev) : realPlacement(folder, homeSt.st_dev);
    if (!placement.onHomeTrashVolume) {
        trash = openTopDirectoryTrash(placement.topDirectory);
        if (!trash)
            return failed(TrashError::driveTrashUnavailable);
    }

    QByteArray original = itemPath;
    if (!trash->topDirectory.isEmpty()) {
        const QByteArray &top = trash->topDirectory;
        original = top == "/" ? itemPath.mid(1) : itemPath.mid(top.size() + 1);
    }
    const QByteArray infoText = QByteArrayLiteral("[Trash Info]\nPath=") + percentEncoded(original)
                              + QByteArrayLiteral("\nDeletionDate=")
                              + QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")).toLatin1()
                              + '\n';

    const QByteArray safeName = textSafe(name);
    for (int n = 1; n <= kMaxNameTries; ++n) {
        const QByteArray candidate = candidateName(safeName, n);
        const QByteArray infoName = candidate + kInfoSuffix;
        // The info file comes first and exclusively: two programs trashing the same
        // name at once end up with two entries, never one shared.
        const Fd info(::openat(trash->info.get(), infoName.constData(),
                               O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!info.valid()) {
            if (errno == EEXIST)
                continue;
            return failed(TrashError::infoNotWritten);
        }
        const auto dropInfo = [&] { ::unlinkat(trash->info.get(), infoName.constData(), 0); };
        if (!writeAll(info.get(), infoText)) {
            dropInfo();
            return failed(TrashError::infoNotWritten);
        }
        if (!fs::renameNoReplaceAt(AT_FDCWD, itemPath.constData(), trash->files.get(), candidate.constData())) {
            const int why = errno;
            dropInfo();
            if (why == EEXIST) // an item without info already holds the name
                continue;
            return failed(why == ENOENT ? TrashError::itemMissing : TrashError::moveFailed);
        }
        const QByteArray landed = trash->path + QByteArrayLiteral("/files/") + candidate;
        if (S_ISDIR(itemSt.st_mode)) {
            struct stat infoSt;
            const qint64 mtime = ::fstat(info.get(), &infoSt) == 0 ? qint64(infoSt.st_mtime) : 0;
            updateDirectorySizes(trash->dir.get(), candidate, std::pair{allocatedBytes(landed), mtime});
        }
        return {true, QFile::decodeName(landed), {}, landed, std::nullopt};
    }
    return failed(TrashError::noFreeName);
}

bool restore(const QString &trashedPath, const QString &originalPath)
{
    const QByteArray trashed = QFile::encodeName(trashedPath);
    QByteArray original = QFile::encodeName(originalPath);
    // A name that is not UTF-8 reaches us as text with replacement characters; the
    // item's own .trashinfo holds its bytes, taken when they read as the same text.
    const QByteArray recorded = recordedOriginal(trashed);
    if (!recorded.isEmpty() && QFile::decodeName(recorded) == originalPath)
        original = recorded;
    return restore(trashed, original);
}

bool restore(const QByteArray &trashedRawPath, const QByteArray &originalRawPath)
{
    struct stat st, there;
    if (::lstat(trashedRawPath.constData(), &st) != 0)
        return false;
    if (::lstat(originalRawPath.constData(), &there) == 0 || errno != ENOENT)
        return false;
    if (!fs::renameNoReplaceAt(AT_FDCWD, trashedRawPath.constData(), AT_FDCWD, originalRawPath.constData()))
        return false;
    const QByteArray trashPath = trashDirHolding(trashedRawPath);
    if (!trashPath.isEmpty()) {
        const QByteArray name = lastComponent(trashedRawPath);
        const Fd dir(::open(trashPath.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (dir.valid()) {
            ::unlinkat(dir.get(), (QByteArrayLiteral("info/") + name + kInfoSuffix).constData(), 0);
            if (S_ISDIR(st.st_mode))
                updateDirectorySizes(dir.get(), name, std::nullopt);
        }
    }
    return true;
}

QString homeTrashPath() { return QFile::decodeName(homeTrashRaw()); }

} // namespace platform::trash
