#include "platform/ProgramsUsing.h"

#include "platform/FileSystem.h"
#include "platform/InlineText.h"
#include "platform/Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace platform::processes {

namespace {

QMutex procRootMutex;
QByteArray &procRootOverride()
{
    static QByteArray root;
    return root;
}

QByteArray procRoot()
{
    QMutexLocker lock(&procRootMutex);
    return procRootOverride().isEmpty() ? QByteArray("/proc") : procRootOverride();
}

// The path the link at `link` (an entry of /proc) names; empty when it cannot be read.
QByteArray target(const QByteArray &link) { return fs::readLink(link).value_or(QByteArray()); }

// The whole of a small file of /proc.
QByteArray contents(const QByteArray &path)
{
    fs::UniqueFd fd(::open(path.constData(), O_RDONLY | O_CLOEXEC));
    QByteArray bytes;
    if (!fd.valid() || !fs::readAll(fd.get(), bytes))
        return {};
    return bytes;
}

// Hands each line of the file at `path` to `line`, read through one fixed buffer, so
// that a program with tens of thousands of mappings never has the whole text held in
// memory; stops at the first line `line` accepts. A line longer than the buffer is
// skipped: no path the system writes is that long.
template<typename Accept>
bool anyLine(const QByteArray &path, Accept line)
{
    fs::UniqueFd fd(::open(path.constData(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid())
        return false;
    constexpr size_t kBuffer = 64 * 1024;
    std::vector<char> buf(kBuffer);
    size_t have = 0;
    bool skipping = false;
    for (;;) {
        const ssize_t n = ::read(fd.get(), buf.data() + have, kBuffer - have);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return n == 0 && have > 0 && !skipping && line(buf.data(), have);
        have += size_t(n);
        size_t start = 0;
        while (const void *nl = std::memchr(buf.data() + start, '\n', have - start)) {
            const size_t end = size_t(static_cast<const char *>(nl) - buf.data());
            if (!skipping && line(buf.data() + start, end - start))
                return true;
            skipping = false;
            start = end + 1;
        }
        std::memmove(buf.data(), buf.data() + start, have - start);
        have -= start;
        if (have == kBuffer) {
            skipping = true;
            have = 0;
        }
    }
}

// The file named at the end of one line of /proc/<pid>/maps ("address perms offset
// device inode   path"), as the kernel writes it (see Matcher::mapped); empty for an
// anonymous mapping.
QByteArray mappedFile(const QByteArray &line)
{
    qsizetype at = 0;
    for (int field = 0; field < 5; ++field) {
        at = line.indexOf(' ', at);
        if (at < 0)
            return {};
        while (at < line.size() && line.at(at) == ' ')
            ++at;
    }
    QByteArray path = line.mid(at);
    return path.startsWith('/') ? path : QByteArray();
}

// `path` as a line of /proc/<pid>/maps writes it: each of `special` as a backslash and
// three octal digits (\012 for a line break), so that a line never breaks in a name.
QByteArray escapedAsMaps(const QByteArray &path, const char *special)
{
    QByteArray out;
    out.reserve(path.size());
    for (const char c : path) {
        if (c != 0 && std::strchr(special, c))
            out += '\\' + QByteArray::number(int(uchar(c)), 8).rightJustified(3, '0');
        else
            out += c;
    }
    return out;
}

class Matcher
{
public:
    explicit Matcher(const QByteArray &root)
    {
        // The kernel escapes a line break in the paths it lists as mappings; some escape
        // a space, a tab and a backslash too. A path is looked for in each form.
        for (const QByteArray &form : {root, escapedAsMaps(root, "\n"), escapedAsMaps(root, " \t\n\\")}) {
            if (!m_forms.contains(form))
                m_forms << form;
        }
    }
    // Whether `path`, read from a link of /proc, is the root or lies inside it.
    bool operator()(const QByteArray &path) const { return isAtOrIn(path, m_forms.first()); }
    // The same for a path read from a line of maps.
    bool mapped(const QByteArray &path) const
    {
        return std::any_of(m_forms.begin(), m_forms.end(), [&path](const QByteArray &f) { return isAtOrIn(path, f); });
    }
    // Whether the text may name something there at all: a quick look before a line is read.
    bool mentionedIn(const char *text, size_t size) const
    {
        return std::any_of(m_forms.begin(), m_forms.end(), [text, size](const QByteArray &f) {
            return ::memmem(text, size, f.constData(), size_t(f.size())) != nullptr;
        });
    }

private:
    static bool isAtOrIn(const QByteArray &path, const QByteArray &root)
    {
        return path.startsWith(root) && (path.size() == root.size() || path.at(root.size()) == '/');
    }

    QList<QByteArray> m_forms;
};

unsigned holdsOf(const QByteArray &proc, const Matcher &under)
{
    using H = Program::Hold;
    unsigned holds = 0;
    if (under(target(proc + "/cwd")))
        holds |= H::workingFolder;
    if (under(target(proc + "/root")))
        holds |= H::rootFolder;
    if (under(target(proc + "/exe")))
        holds |= H::executable;
    if (const auto fds = fs::listRawNames(proc + "/fd", false)) {
        for (const QByteArray &fd : *fds) {
            if (under(target(proc + "/fd/" + fd))) {
                holds |= H::openFile;
                break;
            }
        }
    }
    // The mappings are the long read: only for a program found holding nothing else.
    if (holds == 0) {
        const bool mapped = anyLine(proc + "/maps", [&under](const char *text, size_t size) {
            return under.mentionedIn(text, size) && under.mapped(mappedFile(QByteArray(text, qsizetype(size))));
        });
        if (mapped)
            holds |= H::mappedFile;
    }
    return holds;
}

} // namespace

void setProcRootForTesting(const QString &root)
{
    QMutexLocker lock(&procRootMutex);
    procRootOverride() = QFile::encodeName(root);
}

namespace {

// `path` as the system names what a program holds: with every link on the way
// resolved (a home folder reached through one); the item itself is taken as it is.
// None for a path without a name.
std::optional<Matcher> matcherFor(const QString &path)
{
    const QFileInfo item(QDir::cleanPath(QFileInfo(path).absoluteFilePath()));
    if (item.fileName().isEmpty())
        return std::nullopt;
    const QString folder = fs::realFolderPath(item.absolutePath());
    return Matcher(QFile::encodeName(appendPath(folder.isEmpty() ? item.absolutePath() : folder, item.fileName())));
}

// The files under `under` that the named `programs` hold open for writing (by their
// identity), or map shared and writable (by their inode: a mapping's device number is
// not always the one a file's status gives).
struct WrittenByNamed
{
    QList<fs::Identity> open;
    QList<ino_t> mapped;

    bool has(const fs::Identity &file) const { return open.contains(file) || mapped.contains(file.inode); }
};

WrittenByNamed writtenBy(const QList<Program> &programs, const Matcher &under)
{
    WrittenByNamed written;
    const QByteArray root = procRoot();
    for (const Program &p : programs) {
        if (p.pid <= 0)
            continue;
        const QByteArray proc = root + '/' + QByteArray::number(p.pid);
        if (const auto fds = fs::listRawNames(proc + "/fd", false)) {
            for (const QByteArray &fd : *fds) {
                if (!under(target(proc + "/fd/" + fd)))
                    continue;
                // "flags:\t0100001": the open's flags, in octal.
                const QByteArray info = contents(proc + "/fdinfo/" + fd);
                const qsizetype at = info.indexOf("flags:");
                if (at < 0)
                    continue;
                bool ok = false;
                const int flags = info.mid(at + 6, info.indexOf('\n', at) - at - 6).trimmed().toInt(&ok, 8);
                struct stat st;
                if (ok && (flags & O_ACCMODE) != O_RDONLY && ::stat((proc + "/fd/" + fd).constData(), &st) == 0)
                    written.open << fs::Identity{st.st_dev, st.st_ino};
            }
        }
        anyLine(proc + "/maps", [&under, &written](const char *text, size_t size) {
            if (!under.mentionedIn(text, size))
                return false;
            const QByteArray line(text, qsizetype(size));
            // "address perms offset device inode path": perms "rw-s" is shared and writable.
            const QList<QByteArray> fields = line.simplified().split(' ');
            if (fields.size() < 6 || fields.at(1).size() < 4 || fields.at(1).at(1) != 'w' || fields.at(1).at(3) != 's'
                || !under.mapped(mappedFile(line)))
                return false;
            written.mapped << ino_t(fields.at(4).toULongLong());
            return false; // every line
        });
    }
    return written;
}

} // namespace

QList<Program> programsUsing(const QString &path)
{
    QList<Program> found;
    const auto matcher = matcherFor(path);
    if (!matcher)
        return found;
    const Matcher &under = *matcher;
    const QByteArray root = procRoot();
    const auto entries = fs::listRawNames(root, false);
    if (!entries)
        return found;
    const qint64 self = ::getpid();
    const uid_t user = ::geteuid();
    for (const QByteArray &entry : *entries) {
        bool isNumber = false;
        const qint64 pid = entry.toLongLong(&isNumber);
        if (!isNumber || pid <= 0 || pid == self)
            continue;
        const QByteArray proc = root + '/' + entry;
        struct stat st;
        if (::stat(proc.constData(), &st) != 0 || st.st_uid != user)
            continue;
        if (const unsigned holds = holdsOf(proc, under)) {
            QByteArray comm = contents(proc + "/comm");
            if (comm.endsWith('\n'))
                comm.chop(1);
            // A program picks its own name: it must not write a line of its own into ours.
            found << Program{pid, inlineText(QString::fromLocal8Bit(comm)), holds};
        }
    }
    return found;
}

ProgramsAtWork withUnnamedWriter(QList<Program> programs, const QString &path)
{
    const fs::TreeWriters tree = fs::writersInTree(path);
    ProgramsAtWork out{std::move(programs), tree.unchecked};
    if (tree.held.isEmpty())
        return out;
    // A file held open for writing that none of the programs named writes to: the
    // writer is one /proc does not show (made non-dumpable, another user's).
    const auto matcher = matcherFor(path);
    const WrittenByNamed named =
        matcher && !out.programs.isEmpty() ? writtenBy(out.programs, *matcher) : WrittenByNamed();
    const bool hidden = std::any_of(tree.held.cbegin(), tree.held.cend(),
                                    [&named](const fs::Identity &file) { return !named.has(file); });
    if (hidden && !out.programs.contains(Program::unnamedWriter()))
        out.programs << Program::unnamedWriter();
    return out;
}

ProgramsAtWork programsUsingOrWriting(const QString &path) { return withUnnamedWriter(programsUsing(path), path); }

} // namespace platform::processes
