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

QList<Program> programsUsing(const QString &path)
{
    QList<Program> found;
    const QFileInfo item(QDir::cleanPath(QFileInfo(path).absoluteFilePath()));
    if (item.fileName().isEmpty())
        return found;
    // The system names what a program holds with every link on the way resolved (a home
    // folder reached through one); the item itself is taken as it is.
    const QString folder = fs::realFolderPath(item.absolutePath());
    const QString clean = appendPath(folder.isEmpty() ? item.absolutePath() : folder, item.fileName());
    const Matcher under(QFile::encodeName(clean));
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

QList<Program> withUnnamedWriter(QList<Program> programs, const QString &path)
{
    if (programs.isEmpty() && fs::anyHeldForWriting(path))
        programs << Program::unnamedWriter();
    return programs;
}

QList<Program> programsUsingOrWriting(const QString &path) { return withUnnamedWriter(programsUsing(path), path); }

} // namespace platform::processes
