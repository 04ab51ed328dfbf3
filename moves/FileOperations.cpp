/*
 * Carries out the disk operations that the move and bring-back code goes through. Each is a thin
 * wrapper that hands the work to the platform layer or a POSIX call and turns its outcome into a
 * FileOpResult. The helpers at the top turn a return code, an error number or a copy outcome into
 * that result. The operations keep no state of their own, and standard() hands every caller the
 * same shared instance. reached() does nothing here; it is the point a subclass overrides to hear
 * of each MoveStage.
 */
#include "moves/FileOperations.h"

#include "core/RawValues.h"
#include "platform/DeepPath.h"
#include "platform/FileCopy.h"
#include "platform/FileSystem.h"
#include "platform/Removal.h"
#include "platform/VolumeStats.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
QByteArray enc(const QString &p) { return QFile::encodeName(p); }

// Reads errno straight after the call that set it; a zero return is success, and errno is not
// looked at then.
FileOpResult check(int rc) { return rc == 0 ? FileOpResult::success() : FileOpResult::fromErrno(errno); }
FileOpResult fromCode(int error) { return error == 0 ? FileOpResult::success() : FileOpResult::fromErrno(error); }

// Loops until all n bytes are out, since write may take fewer than asked. An interrupted call is
// tried again, and any other failure returns false with errno left for the caller.
bool writeAll(int fd, const char *data, ssize_t n)
{
    while (n > 0) {
        const ssize_t w = ::write(fd, data, size_t(n));
        if (w < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += w;
        n -= w;
    }
    return true;
}

FileOpResult fromCopy(const platform::fs::CopyOutcome &c)
{
    // Something other than a regular file wins over any error code and carries no error number.
    // Otherwise notKept is passed on even on success, for a copy can succeed with metadata
    // dropped.
    if (c.notRegular) {
        FileOpResult r = FileOpResult::failure(QStringLiteral("Not a regular file"));
        r.notRegular = true;
        return r;
    }
    FileOpResult r = fromCode(c.error);
    r.notKept = c.notKept;
    return r;
}

// Listed in the order of MoveStage's enumerators, one name each; a new stage needs its name at the
// same place here.
constexpr std::array<const char *, 18> kStageNames = {
    "copyJournaled", "copied",      "flushed",          "setAside",       "caughtUp",     "placed",
    "linked",        "linkJournaled", "disposing",      "recorded",       "restoreJournaled", "restoreCopied",
    "restoreFlushed", "swapped",    "linkRemoved",      "externalTrashed", "undoSwapped", "undoLinkRemoved",
};
} // namespace

FileOpResult FileOpResult::fromErrno(int error)
{
    FileOpResult r = failure(QString::fromLocal8Bit(std::strerror(error)));
    r.errorNumber = error;
    return r;
}

QString toString(MoveStage stage) { return rawvalues::text(kStageNames, stage); }

std::optional<MoveStage> moveStageFromString(const QString &name)
{
    return rawvalues::parse<MoveStage>(kStageNames, name);
}

FileOperations::~FileOperations() = default;

std::shared_ptr<FileOperations> FileOperations::standard()
{
    // A function-local static, so the one instance is made once even with callers on several
    // threads.
    static const auto ops = std::make_shared<FileOperations>();
    return ops;
}

QByteArray EntryAt::path() const
{
    // For top "/a", below "b" and name "c" the result is "/a/b/c"; with below empty it is "/a/c",
    // and with no top it is just "c".
    if (top.empty())
        return QByteArray(name);
    QByteArray p(top.data(), qsizetype(top.size()));
    if (!below.empty())
        p += '/' + QByteArray(below.data(), qsizetype(below.size()));
    return p + '/' + name;
}

FileOpResult FileOperations::makeDirectoryAt(const EntryAt &at, mode_t mode)
{
    return check(::mkdirat(at.dir, at.name, mode));
}

FileOpResult FileOperations::makePath(const QString &path)
{
    // An existing real folder succeeds at once; after mkpath, existsFollow confirms that the path
    // now leads somewhere.
    if (platform::fs::isRealDirectory(path))
        return FileOpResult::success();
    if (QDir().mkpath(path) && platform::fs::existsFollow(path))
        return FileOpResult::success();
    FileOpResult failed = FileOpResult::failure(QStringLiteral("Couldn't create the folder ") + path);
    // mkpath keeps no error number: the last step, tried once more, tells why.
    if (::mkdir(enc(path).constData(), 0777) == 0)
        return FileOpResult::success();
    failed.errorNumber = errno;
    return failed;
}

FileOpResult FileOperations::copyFileAt(const EntryAt &from, const EntryAt &to)
{
    return fromCopy(platform::fs::copyRegularFileAt(from.dir, from.name, to.dir, to.name));
}

FileOpResult FileOperations::copyFolderMetadataAt(const EntryAt &from, const EntryAt &to)
{
    return fromCopy(platform::fs::copyFolderMetadataAt(from.dir, from.name, to.dir, to.name));
}

FileOpResult FileOperations::makeSymlink(const QByteArray &target, const QByteArray &linkPath)
{
    return check(platform::deep::symlink(target, linkPath));
}

std::optional<QByteArray> FileOperations::readLinkAt(const EntryAt &at) { return platform::fs::readLinkAt(at.dir, at.name); }

FileOpResult FileOperations::makeSymlinkAt(const QByteArray &target, const EntryAt &at)
{
    return check(::symlinkat(target.constData(), at.dir, at.name));
}

FileOpResult FileOperations::rename(const QByteArray &from, const QByteArray &to)
{
    if (platform::deep::renameNoReplace(from, to))
        return FileOpResult::success();
    return FileOpResult::fromErrno(errno);
}

FileOpResult FileOperations::exchange(const QByteArray &a, const QByteArray &b)
{
    return fromCode(platform::fs::exchange(a, b));
}

FileOpResult FileOperations::removeFile(const QByteArray &path, std::optional<platform::fs::Identity> expected)
{
    return fromCode(platform::fs::removeFile(path, expected));
}

FileOpResult FileOperations::removeTree(const QByteArray &path, std::optional<platform::fs::Identity> expected)
{
    // A path longer than a path may be is removed from the folder holding it.
    const platform::deep::Path deep(path);
    // When the deep path cannot be reached through its holding folder, removeTreeAt is never
    // called and the call fails like any other.
    if (deep.isLong() ? deep.reached() && platform::fs::removeTreeAt(deep.dir(), deep.name(), expected).gone
              : platform::fs::removeTree(path, expected).gone)
        return FileOpResult::success();
    return FileOpResult::failure(QStringLiteral("Couldn't remove everything in ") + QFile::decodeName(path));
}

FileOpResult FileOperations::removeTreeAt(const EntryAt &at, std::optional<platform::fs::Identity> expected)
{
    // Success only when the tree is gone; a partial removal is reported as a failure naming the
    // entry's spelled path.
    if (platform::fs::removeTreeAt(at.dir, QByteArray(at.name), expected).gone)
        return FileOpResult::success();
    return FileOpResult::failure(QStringLiteral("Couldn't remove everything in ") + QFile::decodeName(at.path()));
}

platform::fs::Removal FileOperations::removeTreeUnchangedAt(const EntryAt &at,
                                                            std::optional<platform::fs::Identity> expected,
                                                            qint64 changedBeforeNs)
{
    return platform::fs::removeTreeUnchangedAt(at.dir, QByteArray(at.name), expected, changedBeforeNs);
}

std::optional<bool> FileOperations::ownedByAnotherUser(const QString &path)
{
    return platform::fs::ownedByAnotherUser(path);
}

platform::fs::Removal FileOperations::removeTreeUnchanged(const QByteArray &path,
                                                          std::optional<platform::fs::Identity> expected,
                                                          qint64 changedBeforeNs, const QByteArray &twin,
                                                          platform::fs::HeldFiles held)
{
    return platform::fs::removeTreeUnchanged(path, expected, changedBeforeNs, twin, held);
}

platform::trash::Outcome FileOperations::moveToTrash(const QString &path, std::optional<platform::fs::Identity> expected,
                                                     const QString &recordedName)
{
    return platform::trash::moveToTrash(path, expected, recordedName);
}

FileOpResult FileOperations::writeFile(const QString &path, const QByteArray &data)
{
    // Never through a link: one planted at `path` on a drive could lead to any file.
    const int fd = ::open(enc(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0)
        return FileOpResult::fromErrno(errno);
    const bool written = writeAll(fd, data.constData(), data.size());
    // Saved before close, which may overwrite errno, so that a failed write reports its own error.
    const int e = errno;
    // A close failure matters only when the writes succeeded; otherwise the write's error is the
    // one reported.
    if (::close(fd) != 0 && written)
        return FileOpResult::fromErrno(errno);
    return written ? FileOpResult::success() : FileOpResult::fromErrno(e);
}

FileOpResult FileOperations::syncFileSystem(const QString &path)
{
    return fromCode(platform::fs::syncFileSystem(enc(path)));
}

std::optional<qint64> FileOperations::freeSpace(const QString &path)
{
    const auto figures = platform::volume::figuresFor(path);
    // No figures for the volume gives none rather than zero.
    if (!figures)
        return std::nullopt;
    return figures->free;
}

platform::bookmarks::Created FileOperations::createBookmark(const QString &folder)
{
    return platform::bookmarks::create(folder);
}

platform::bookmarks::Resolution FileOperations::resolveBookmark(const QByteArray &bookmark)
{
    return platform::bookmarks::resolveChecked(bookmark);
}

// Empty: only a subclass acts on a stage.
void FileOperations::reached(MoveStage) {}
