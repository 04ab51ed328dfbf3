#include "platform/Trash.h"

#include "platform/FileSystem.h"
#include "platform/TreeWalk.h"

#include <QDateTime>
#include <QFile>
#include <QList>

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <pwd.h>
#include <set>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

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

using Fd = fs::UniqueFd;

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

Outcome failed(TrashError error) { return {false, {}, message(error), {}, error, {}}; }
// The same for a step the system refused, with the reason it gave (`why`, an errno).
Outcome refused(TrashError error, int why)
{
    Outcome outcome = failed(error);
    outcome.systemReason = QString::fromLocal8Bit(std::strerror(why));
    return outcome;
}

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

// Opens the sub-folder `name` of `parent` (creating it first when asked), never
// through a link, and only when it is a folder of the user's own: a Trash folder on
// a shared drive may have had anything planted under its names.
Fd openOwnFolder(int parent, const char *name, bool create)
{
    if (create)
        ::mkdirat(parent, name, 0700);
    Fd fd(::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st;
    if (!fd.valid() || ::fstat(fd.get(), &st) != 0 || st.st_uid != ::getuid())
        return Fd();
    return fd;
}

bool openContents(TrashDir &trash, bool create)
{
    trash.files = openOwnFolder(trash.dir.get(), "files", create);
    trash.info = openOwnFolder(trash.dir.get(), "info", create);
    return trash.files.valid() && trash.info.valid();
}

// The home Trash: the data folder as the user reaches it (it may legitimately lie
// behind a link of the user's own), then "Trash", "files" and "info", each a real
// folder of the user's.
std::optional<TrashDir> openHomeTrash(bool create = true)
{
    TrashDir trash;
    trash.path = homeTrashRaw();
    if (trash.path.isEmpty())
        return std::nullopt;
    if (create)
        fs::makeFolderPath(trash.path);
    const Fd base(::open(parentOf(trash.path).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!base.valid())
        return std::nullopt;
    trash.dir = openOwnFolder(base.get(), "Trash", false);
    if (!trash.dir.valid() || !openContents(trash, create))
        return std::nullopt;
    return trash;
}

// The two Trash folders a file system's top folder may hold for the user.
enum class TopTrash { shared, own };

// $topdir/.Trash/$uid (`shared`, used only when .Trash is a real folder with the
// sticky bit, so that users cannot remove each other's folders in it, set up by an
// administrator) or $topdir/.Trash-$uid (`own`). The top folder is reached with no
// link on the way, as it was found.
std::optional<TrashDir> openTopDirectoryTrash(const QByteArray &top, TopTrash which, bool create)
{
    const QByteArray uid = QByteArray::number(qulonglong(::getuid()));
    const QByteArray prefix = top == "/" ? QByteArray() : top;
    const Fd topFd = fs::openNoFollow(top, O_PATH | O_DIRECTORY);
    if (!topFd.valid())
        return std::nullopt;
    TrashDir trash;
    trash.topDirectory = top;
    if (which == TopTrash::shared) {
        // Opened only as a folder and never through a link; the sticky bit read from it.
        const Fd shared(::openat(topFd.get(), ".Trash", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        struct stat st;
        if (!shared.valid() || ::fstat(shared.get(), &st) != 0 || !(st.st_mode & S_ISVTX))
            return std::nullopt;
        trash.path = prefix + QByteArrayLiteral("/.Trash/") + uid;
        trash.dir = openOwnFolder(shared.get(), uid.constData(), create);
    } else {
        const QByteArray own = QByteArrayLiteral(".Trash-") + uid;
        trash.path = prefix + '/' + own;
        trash.dir = openOwnFolder(topFd.get(), own.constData(), create);
    }
    if (trash.dir.valid() && openContents(trash, create))
        return trash;
    return std::nullopt;
}

std::optional<TrashDir> openTopDirectoryTrash(const QByteArray &top)
{
    if (auto trash = openTopDirectoryTrash(top, TopTrash::shared, true))
        return trash;
    return openTopDirectoryTrash(top, TopTrash::own, true);
}

Placement realPlacement(const QByteArray &folder, dev_t homeTrashDevice)
{
    struct stat st;
    if (::stat(folder.constData(), &st) != 0 || st.st_dev == homeTrashDevice)
        return {};
    // The top directory is the highest folder above it on the same device (read by
    // path: it only chooses the Trash, which is then opened and checked).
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
class TreeSize : public fs::TreeVisitor
{
public:
    qint64 total = 0;

    Step entry(int fd, const std::string &name) override
    {
        struct stat st;
        if (::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            return Step::next;
        if (S_ISDIR(st.st_mode) || st.st_nlink == 1 || m_seen.emplace(st.st_dev, st.st_ino).second)
            total += qint64(st.st_blocks) * 512;
        return S_ISDIR(st.st_mode) ? Step::enter : Step::next;
    }

private:
    std::set<std::pair<dev_t, ino_t>> m_seen;
};

// The size of the folder `name` of the open folder `dir`, as TreeSize counts it.
qint64 allocatedBytes(int dir, const char *name)
{
    const Fd fd(::openat(dir, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st;
    if (!fd.valid() || ::fstat(fd.get(), &st) != 0)
        return 0;
    TreeSize size;
    size.total = qint64(st.st_blocks) * 512;
    fs::walkTree(fd.get(), size);
    return size.total;
}

// Rewrites $trash/directorysizes without the line for `name` and, when given, with a
// new line for it. Two writers at once (threads, or other programs of ours) would each
// drop the other's line: the rewrite holds a lock on the Trash folder, and a lock of
// this process too. Each rewrite opens the folder anew, and on a local file system the
// folder's lock keeps out a second open of it in the same process as well; where locks
// are emulated per process (NFS turns flock into POSIX record locks) it does not, and
// the process's own lock does. A new file is renamed over the old one, so a reader
// never sees half of it.
void updateDirectorySizes(int trashDir, const QByteArray &name, std::optional<std::pair<qint64, qint64>> sizeAndMtime)
{
    static std::mutex inProcess;
    const std::lock_guard guard(inProcess);
    const bool locked = ::flock(trashDir, LOCK_EX) == 0;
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
    fs::replaceFileAt(trashDir, kDirectorySizes, kept);
    if (locked)
        ::flock(trashDir, LOCK_UN);
}

// The Trash folder whose files/ folder directly holds `trashedPath`, opened and
// checked as it is when trashing: the home Trash, or the Trash of the user under the
// top folder of another file system. Anything else is no Trash of ours. `name` gets
// the item's name in files/.
std::optional<TrashDir> openTrashHolding(const QByteArray &trashedPath, QByteArray *name)
{
    const QByteArray files = parentOf(trashedPath);
    *name = lastComponent(trashedPath);
    if (!isAbsolute(trashedPath) || lastComponent(files) != "files" || name->isEmpty() || *name == "." || *name == "..")
        return std::nullopt;
    const QByteArray trashPath = parentOf(files);
    if (trashPath == homeTrashRaw()) {
        auto trash = openHomeTrash(false);
        // The path names this Trash only while it is the one we would trash to.
        if (trash && trash->path == trashPath)
            return trash;
        return std::nullopt;
    }
    const QByteArray uid = QByteArray::number(qulonglong(::getuid()));
    QByteArray top;
    TopTrash which;
    if (lastComponent(trashPath) == QByteArrayLiteral(".Trash-") + uid) {
        top = parentOf(trashPath);
        which = TopTrash::own;
    } else if (lastComponent(trashPath) == uid && lastComponent(parentOf(trashPath)) == ".Trash") {
        top = parentOf(parentOf(trashPath));
        which = TopTrash::shared;
    } else {
        return std::nullopt;
    }
    // The folder above must be the top of a file system whose items go to a Trash of
    // their own, as it was when the item was trashed.
    struct stat homeSt;
    const QByteArray home = homeTrashRaw();
    if (home.isEmpty() || (::stat(home.constData(), &homeSt) != 0 && ::stat(parentOf(home).constData(), &homeSt) != 0))
        return std::nullopt;
    const PlacementFinder &finder = placementOverride();
    const Placement placement = finder ? finder(top, homeSt.st_dev) : realPlacement(top, homeSt.st_dev);
    if (placement.onHomeTrashVolume || placement.topDirectory != top)
        return std::nullopt;
    auto trash = openTopDirectoryTrash(top, which, false);
    if (trash && trash->path == trashPath)
        return trash;
    return std::nullopt;
}

// Where the .trashinfo of the item `name` of `trash` says it came from, as bytes, or empty.
QByteArray recordedOriginal(const TrashDir &trash, const QByteArray &name)
{
    const QByteArray info = readAll(trash.info.get(), (name + kInfoSuffix).constData());
    for (const QByteArray &line : info.split('\n')) {
        if (!line.startsWith("Path="))
            continue;
        const QByteArray path = QByteArray::fromPercentEncoding(line.mid(5));
        if (path.isEmpty() || path.contains('\0'))
            return {};
        if (path.startsWith('/'))
            return path;
        // A drive's Trash records paths relative to the drive's top folder.
        const QByteArray &top = trash.topDirectory;
        if (top.isEmpty())
            return {};
        return top == "/" ? '/' + path : top + '/' + path;
    }
    return {};
}

// Moves the item `name` out of the checked `trash` to `original`, whose folder is
// opened with no link below the home folder; never replaces anything there. Drops
// the item's .trashinfo (and its directorysizes line) from the same Trash.
bool restoreFrom(const TrashDir &trash, const QByteArray &name, const QByteArray &original)
{
    struct stat st;
    if (::fstatat(trash.files.get(), name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return false;
    if (!isAbsolute(original))
        return false;
    const QByteArray target = lastComponent(original);
    if (target.isEmpty() || target == "." || target == "..")
        return false;
    const Fd folder = fs::openBelowHome(parentOf(original), O_PATH | O_DIRECTORY);
    if (!folder.valid())
        return false;
    fs::beforeAct(name);
    if (!fs::renameNoReplaceAt(trash.files.get(), name.constData(), folder.get(), target.constData()))
        return false;
    ::unlinkat(trash.info.get(), (name + kInfoSuffix).constData(), 0);
    if (S_ISDIR(st.st_mode))
        updateDirectorySizes(trash.dir.get(), name, std::nullopt);
    return true;
}

// The folder `folder` holding the item, as a path: where it lies now when the system
// says so, else `given` when that still leads to it.
QByteArray folderPathOf(int folder, const QByteArray &given)
{
    const QByteArray real = fs::pathOf(folder);
    if (!real.isEmpty())
        return real;
    struct stat st, there;
    if (::fstat(folder, &st) == 0 && ::stat(given.constData(), &there) == 0 && st.st_dev == there.st_dev
        && st.st_ino == there.st_ino)
        return given;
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
    case TrashError::itemChanged:
        return QStringLiteral("The item changed after it was checked.");
    case TrashError::folderNotSafe:
        return QStringLiteral("The item's folder is reached through a symbolic link.");
    }
    return {};
}

void setPlacementFinderForTesting(PlacementFinder finder) { placementOverride() = std::move(finder); }

QString homeTrashFilesPath()
{
    openHomeTrash();
    return QFile::decodeName(homeTrashRaw() + QByteArrayLiteral("/files"));
}

Outcome moveToTrash(const QString &path, std::optional<fs::Identity> expected, const QString &recordedName)
{
    return moveToTrash(QFile::encodeName(path), expected, QFile::encodeName(recordedName));
}

Outcome moveToTrash(const QByteArray &rawPath, std::optional<fs::Identity> expected, const QByteArray &recordedName)
{
    QByteArray path = rawPath;
    while (path.size() > 1 && path.endsWith('/'))
        path.chop(1);
    const QByteArray name = lastComponent(path);
    if (!isAbsolute(path) || name.isEmpty() || name == "." || name == "..")
        return failed(TrashError::moveFailed);
    const QByteArray given = parentOf(path);
    const Fd folder = fs::openBelowHome(given, O_PATH | O_DIRECTORY);
    if (!folder.valid()) {
        struct stat st;
        return failed(::lstat(path.constData(), &st) != 0 ? TrashError::itemMissing : TrashError::folderNotSafe);
    }
    return moveToTrashAt(folder.get(), given, name, expected, recordedName);
}

Outcome moveToTrashAt(int folder, const QByteArray &folderPath, const QByteArray &name, std::optional<fs::Identity> expected,
                      const QByteArray &recordedName, int recordedIn)
{
    // The folder Path= names.
    const int named = recordedIn >= 0 && !recordedName.isEmpty() ? recordedIn : folder;
    const auto isEntryName = [](const QByteArray &n) {
        return !n.isEmpty() && !n.contains('/') && n != "." && n != "..";
    };
    if (!isEntryName(name) || (!recordedName.isEmpty() && !isEntryName(recordedName)))
        return failed(TrashError::moveFailed);
    // What the Trash records: the item's own name, or the one it is trashed as.
    const QByteArray &shownName = recordedName.isEmpty() ? name : recordedName;
    struct stat itemSt, folderSt;
    if (::fstatat(folder, name.constData(), &itemSt, AT_SYMLINK_NOFOLLOW) != 0 || ::fstat(folder, &folderSt) != 0)
        return failed(TrashError::itemMissing);
    const fs::Identity checked{itemSt.st_dev, itemSt.st_ino};
    if (expected && checked != *expected)
        return failed(TrashError::itemChanged);

    // Where the item's folder really is, so that Path= names where it was and a top
    // directory is found above it.
    const QByteArray real = folderPathOf(named, folderPath);
    if (real.isEmpty())
        return failed(TrashError::itemMissing);
    std::optional<TrashDir> trash = openHomeTrash();
    if (!trash)
        return failed(TrashError::homeTrashUnavailable);
    struct stat homeSt;
    if (::fstat(trash->dir.get(), &homeSt) != 0)
        return failed(TrashError::homeTrashUnavailable);
    const PlacementFinder &finder = placementOverride();
    Placement placement;
    if (finder)
        placement = finder(real, homeSt.st_dev);
    else if (folderSt.st_dev != homeSt.st_dev)
        placement = realPlacement(real, homeSt.st_dev);
    if (!placement.onHomeTrashVolume) {
        trash = openTopDirectoryTrash(placement.topDirectory);
        if (!trash)
            return failed(TrashError::driveTrashUnavailable);
    }

    const QByteArray deletionDate =
        QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")).toLatin1();
    const auto infoTextFor = [&trash, &shownName, &deletionDate](const QByteArray &folderNow) {
        const QByteArray itemNow = (folderNow == "/" ? QByteArray() : folderNow) + '/' + shownName;
        QByteArray original = itemNow;
        if (const QByteArray &top = trash->topDirectory; !top.isEmpty())
            original = top == "/" ? itemNow.mid(1) : itemNow.mid(top.size() + 1);
        return QByteArrayLiteral("[Trash Info]\nPath=") + percentEncoded(original) + QByteArrayLiteral("\nDeletionDate=")
             + deletionDate + '\n';
    };
    const QByteArray infoText = infoTextFor(real);

    const QByteArray safeName = textSafe(shownName);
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
        // From the folder that was opened, into the Trash's own files/ folder: neither
        // can be redirected by a folder swapped for a link meanwhile.
        // The name may have been given to another item after the check: only the item
        // that was checked stays in the Trash.
        fs::beforeAct(name);
        switch (fs::moveChecked(folder, name, trash->files.get(), candidate, checked)) {
        case fs::CheckedMove::failed: {
            const int why = errno;
            dropInfo();
            if (why == EEXIST) // an item without info already holds the name
                continue;
            return why == ENOENT ? failed(TrashError::itemMissing) : refused(TrashError::moveFailed, why);
        }
        case fs::CheckedMove::putBack:
            dropInfo();
            return failed(TrashError::itemChanged);
        case fs::CheckedMove::leftAtTo: // it stays in the Trash with its info
            return failed(TrashError::itemChanged);
        case fs::CheckedMove::moved:
            break;
        }
        // The folder may have moved between writing the info and the rename: Path=
        // names where the item was when it went.
        if (const QByteArray now = folderPathOf(named, folderPath); !now.isEmpty() && now != real) {
            const QByteArray corrected = infoTextFor(now);
            if (::ftruncate(info.get(), 0) != 0 || ::pwrite(info.get(), corrected.constData(), size_t(corrected.size()), 0)
                                                          != ssize_t(corrected.size()))
                ::pwrite(info.get(), infoText.constData(), size_t(infoText.size()), 0);
        }
        const QByteArray landed = trash->path + QByteArrayLiteral("/files/") + candidate;
        if (S_ISDIR(itemSt.st_mode)) {
            struct stat infoSt;
            const qint64 mtime = ::fstat(info.get(), &infoSt) == 0 ? qint64(infoSt.st_mtime) : 0;
            updateDirectorySizes(trash->dir.get(), candidate, std::pair{allocatedBytes(trash->files.get(), candidate.constData()), mtime});
        }
        return {true, QFile::decodeName(landed), {}, landed, std::nullopt, {}};
    }
    return failed(TrashError::noFreeName);
}

bool restore(const QString &trashedPath, const QString &originalPath)
{
    QByteArray name;
    const auto trash = openTrashHolding(QFile::encodeName(trashedPath), &name);
    if (!trash)
        return false;
    QByteArray original = QFile::encodeName(originalPath);
    // A name that is not UTF-8 reaches us as text with replacement characters; the
    // item's own .trashinfo holds its bytes, taken when they read as the same text.
    const QByteArray recorded = recordedOriginal(*trash, name);
    if (!recorded.isEmpty() && QFile::decodeName(recorded) == originalPath)
        original = recorded;
    return restoreFrom(*trash, name, original);
}

bool restore(const QByteArray &trashedRawPath, const QByteArray &originalRawPath)
{
    QByteArray name;
    const auto trash = openTrashHolding(trashedRawPath, &name);
    return trash && restoreFrom(*trash, name, originalRawPath);
}

QString homeTrashPath() { return QFile::decodeName(homeTrashRaw()); }

std::optional<QString> findTrashed(const QString &originalPath, fs::Identity identity)
{
    const QByteArray folder = parentOf(QFile::encodeName(originalPath));
    std::vector<TrashDir> trashes;
    std::optional<TrashDir> home = openHomeTrash(false);
    struct stat homeSt, folderSt;
    if (home && ::fstat(home->dir.get(), &homeSt) == 0) {
        Placement placement;
        if (const PlacementFinder &finder = placementOverride())
            placement = finder(folder, homeSt.st_dev);
        else if (::stat(folder.constData(), &folderSt) == 0 && folderSt.st_dev != homeSt.st_dev)
            placement = realPlacement(folder, homeSt.st_dev);
        if (placement.onHomeTrashVolume) {
            trashes.push_back(std::move(*home));
        } else {
            for (const TopTrash which : {TopTrash::shared, TopTrash::own}) {
                if (auto top = openTopDirectoryTrash(placement.topDirectory, which, false))
                    trashes.push_back(std::move(*top));
            }
        }
    }
    for (const TrashDir &trash : trashes) {
        for (const QByteArray &name : fs::namesIn(trash.files.get())) {
            struct stat st;
            if (::fstatat(trash.files.get(), name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0
                && fs::Identity{st.st_dev, st.st_ino} == identity)
                return QFile::decodeName(trash.path + QByteArrayLiteral("/files/") + name);
        }
    }
    return std::nullopt;
}

} // namespace platform::trash
