#include "core/LongPath.h"

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace longpath {

namespace {

// A folder on the way is opened only to go through it.
#ifdef O_PATH
constexpr int kPassThrough = O_PATH | O_DIRECTORY;
#else
constexpr int kPassThrough = O_RDONLY | O_DIRECTORY;
#endif

// Where the first piece of `path` that the system takes whole ends: at a separator,
// no more than PATH_MAX - 1 bytes in. npos when the path holds no such separator
// (a name longer than any file system allows).
size_t pieceEnd(std::string_view path)
{
    const size_t slash = path.rfind('/', PATH_MAX - 1);
    return slash == 0 || slash == std::string_view::npos ? std::string_view::npos : slash;
}

// Keeps the folder a walk goes through, closing the one before.
class Step
{
public:
    explicit Step(int start) : m_at(start) {}
    ~Step() { release(); }
    Step(const Step &) = delete;
    Step &operator=(const Step &) = delete;
    int at() const { return m_at; }
    void moveTo(int fd)
    {
        release();
        m_at = fd;
        m_owned = true;
    }

private:
    void release()
    {
        if (m_owned) {
            const int error = errno; // the caller reads what went wrong before
            ::close(m_at);
            errno = error;
        }
    }
    int m_at;
    bool m_owned = false;
};

} // namespace

int openAt(int dir, std::string_view relative, int flags)
{
    flags |= O_NOFOLLOW | O_CLOEXEC;
    if (relative.empty())
        return ::openat(dir, ".", flags);
    if (relative.size() < PATH_MAX)
        return ::openat(dir, std::string(relative).c_str(), flags);
    Step step(dir);
    std::string piece;
    while (relative.size() >= PATH_MAX) {
        const size_t end = pieceEnd(relative);
        if (end == std::string_view::npos) {
            errno = ENAMETOOLONG;
            return -1;
        }
        piece.assign(relative.substr(0, end));
        const int next = ::openat(step.at(), piece.c_str(), kPassThrough | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0)
            return -1;
        step.moveTo(next);
        relative.remove_prefix(end + 1);
        while (!relative.empty() && relative.front() == '/')
            relative.remove_prefix(1);
    }
    return ::openat(step.at(), std::string(relative).c_str(), flags);
}

bool statNoFollow(std::string_view path, struct stat &st)
{
    if (path.size() < PATH_MAX)
        return ::lstat(std::string(path).c_str(), &st) == 0;
    const size_t slash = path.rfind('/');
    const platform::fs::UniqueFd parent(openAt(AT_FDCWD, path.substr(0, slash), kPassThrough));
    return parent.valid() && ::fstatat(parent.get(), std::string(path.substr(slash + 1)).c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

platform::fs::UniqueFd openNoFollow(const QByteArray &path, int flags)
{
    if (path.size() < PATH_MAX)
        return platform::fs::openNoFollow(path, flags);
    // The first piece as any shorter path, then one name at a time, each refused if it
    // is a link.
    std::string_view rest(path.constData(), size_t(path.size()));
    const size_t end = pieceEnd(rest);
    if (end == std::string_view::npos)
        return {};
    platform::fs::UniqueFd at = platform::fs::openNoFollow(path.left(qsizetype(end)), kPassThrough);
    rest.remove_prefix(end + 1);
    std::string name;
    while (at.valid()) {
        const size_t slash = rest.find('/');
        name.assign(rest.substr(0, slash));
        if (slash == std::string_view::npos)
            break;
        rest.remove_prefix(slash + 1);
        if (name.empty())
            continue;
        if (name == "." || name == "..")
            return {};
        at = platform::fs::UniqueFd(::openat(at.get(), name.c_str(), kPassThrough | O_NOFOLLOW | O_CLOEXEC));
    }
    if (!at.valid() || name.empty() || name == "." || name == "..")
        return {};
    platform::fs::UniqueFd fd(::openat(at.get(), name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC));
    // An O_PATH open of a link gives the link itself rather than failing.
    struct stat st;
    if (fd.valid() && (::fstat(fd.get(), &st) != 0 || S_ISLNK(st.st_mode)))
        return {};
    return fd;
}

} // namespace longpath
