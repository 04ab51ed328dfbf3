#include "FolderChain.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace folderchain {

namespace {

constexpr int kFolder = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// Writes `name` in the open folder `dir`; its allocated bytes, or -1.
qint64 writeFile(int dir, const char *name, const QByteArray &content)
{
    const int fd = ::openat(dir, name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0)
        return -1;
    struct stat st;
    const bool ok = ::write(fd, content.constData(), size_t(content.size())) == content.size() && ::fstat(fd, &st) == 0;
    ::close(fd);
    return ok ? qint64(st.st_blocks) * 512 : -1;
}

// The names in the open folder `dir`, with whether each is a folder.
std::vector<std::pair<std::string, bool>> list(int dir)
{
    std::vector<std::pair<std::string, bool>> out;
    const int own = ::openat(dir, ".", kFolder);
    DIR *d = own >= 0 ? ::fdopendir(own) : nullptr;
    if (!d) {
        if (own >= 0)
            ::close(own);
        return out;
    }
    while (dirent *de = ::readdir(d)) {
        const std::string n = de->d_name;
        if (n == "." || n == "..")
            continue;
        struct stat st;
        out.emplace_back(n, ::fstatat(dir, n.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode));
    }
    ::closedir(d);
    return out;
}

// Empties the open folder `dir` of everything but `keep`: files, and folders of files.
bool clear(int dir, const std::string &keep)
{
    bool ok = true;
    for (const auto &[name, folder] : list(dir)) {
        if (name == keep)
            continue;
        if (folder) {
            const int sub = ::openat(dir, name.c_str(), kFolder);
            if (sub >= 0) {
                for (const auto &inner : list(sub))
                    ok = ::unlinkat(sub, inner.first.c_str(), inner.second ? AT_REMOVEDIR : 0) == 0 && ok;
                ::close(sub);
            }
        }
        ok = ::unlinkat(dir, name.c_str(), folder ? AT_REMOVEDIR : 0) == 0 && ok;
    }
    return ok;
}

} // namespace

QString scratchFolder()
{
    const QString memory = QStringLiteral("/dev/shm");
    const QFileInfo info(memory);
    return info.isDir() && info.isWritable() ? memory : QDir::tempPath();
}

Made make(const QByteArray &root, const Shape &shape, const QList<QPair<QByteArray, QByteArray>> &bottom)
{
    Made made;
    int at = ::open(root.constData(), kFolder);
    if (at < 0 || shape.levels < 1 || shape.name.isEmpty()) {
        if (at >= 0)
            ::close(at);
        return made;
    }
    const QByteArray content(shape.fileBytes, 'x');
    // A folder's own file and the folder beside it, made after the next folder of the
    // chain: listed in the order they were made, or in the opposite, the two folders
    // come apart either way.
    const auto fill = [&](int folder) {
        const qint64 file = writeFile(folder, "f", content);
        made.allocated += file;
        ++made.files;
        if (file < 0 || !shape.side)
            return file >= 0;
        const int side = ::mkdirat(folder, "s", 0755) == 0 ? ::openat(folder, "s", kFolder) : -1;
        const qint64 inner = side >= 0 ? writeFile(side, "f", content) : -1;
        if (side >= 0)
            ::close(side);
        made.allocated += inner;
        ++made.folders;
        ++made.files;
        return inner >= 0;
    };
    bool ok = true;
    for (int level = 0; ok && level < shape.levels; ++level) {
        ok = ::mkdirat(at, shape.name.constData(), 0755) == 0;
        const int next = ok ? ::openat(at, shape.name.constData(), kFolder) : -1;
        ok = next >= 0 && (level == 0 || fill(at));
        ::close(at);
        at = next;
        made.folders += ok ? 1 : 0;
    }
    ok = ok && fill(at);
    for (const auto &[name, bytes] : bottom) {
        if (!ok)
            break;
        const qint64 file = writeFile(at, name.constData(), bytes);
        ok = file >= 0;
        made.allocated += file;
        ++made.files;
    }
    if (at >= 0)
        ::close(at);
    made.ok = ok;
    return made;
}

bool remove(const QByteArray &root, const QByteArray &name)
{
    // Down the chain to its deepest folder, then up through "..", emptying each folder
    // and removing it from the one above: two folders open at a time.
    const std::string chain = name.toStdString();
    int at = ::open(root.constData(), kFolder);
    if (at < 0)
        return false;
    int depth = 0;
    for (int next; (next = ::openat(at, chain.c_str(), kFolder)) >= 0; ++depth) {
        ::close(at);
        at = next;
    }
    bool ok = errno == ENOENT;
    for (; ok && depth > 0; --depth) {
        ok = clear(at, chain);
        const int up = ::openat(at, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(at);
        at = up;
        ok = ok && at >= 0 && ::unlinkat(at, chain.c_str(), AT_REMOVEDIR) == 0;
    }
    if (at >= 0)
        ::close(at);
    return ok;
}

} // namespace folderchain
