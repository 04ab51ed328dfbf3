#include "platform/ProgramsUsing.h"

#include "platform/FileSystem.h"
#include "platform/Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::processes {

namespace {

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

// The file named at the end of one line of /proc/<pid>/maps ("address perms offset
// device inode   path"), with the newline the kernel writes as "\012" put back;
// empty for an anonymous mapping.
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
    if (!path.startsWith('/'))
        return {};
    return path.replace("\\012", "\n");
}

class Matcher
{
public:
    explicit Matcher(QByteArray root) : m_root(std::move(root)), m_inside(m_root + '/') {}
    bool operator()(const QByteArray &path) const { return path == m_root || path.startsWith(m_inside); }

private:
    QByteArray m_root;
    QByteArray m_inside;
};

bool uses(const QByteArray &proc, const Matcher &under)
{
    for (const char *link : {"/cwd", "/root", "/exe"}) {
        if (under(target(proc + link)))
            return true;
    }
    if (const auto fds = fs::listRawNames(proc + "/fd", false)) {
        for (const QByteArray &fd : *fds) {
            if (under(target(proc + "/fd/" + fd)))
                return true;
        }
    }
    for (const QByteArray &line : contents(proc + "/maps").split('\n')) {
        if (under(mappedFile(line)))
            return true;
    }
    return false;
}

} // namespace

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
    const auto entries = fs::listRawNames("/proc", false);
    if (!entries)
        return found;
    const qint64 self = ::getpid();
    const uid_t user = ::geteuid();
    for (const QByteArray &entry : *entries) {
        bool isNumber = false;
        const qint64 pid = entry.toLongLong(&isNumber);
        if (!isNumber || pid == self)
            continue;
        const QByteArray proc = "/proc/" + entry;
        struct stat st;
        if (::stat(proc.constData(), &st) != 0 || st.st_uid != user)
            continue;
        if (uses(proc, under))
            found << Program{pid, QString::fromLocal8Bit(contents(proc + "/comm").trimmed())};
    }
    return found;
}

QStringList namesOf(const QList<Program> &programs)
{
    QStringList names;
    for (const Program &p : programs) {
        const QString name = p.name.isEmpty() ? QString::number(p.pid) : p.name;
        if (!names.contains(name))
            names << name;
    }
    return names;
}

QStringList programNamesUsing(const QString &path) { return namesOf(programsUsing(path)); }

} // namespace platform::processes
