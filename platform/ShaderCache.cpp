#include "platform/ShaderCache.h"

#include "platform/VolumeStats.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// Mesa's index: the cache's size (64 bits), then 2^16 keys of 20 bytes.
constexpr qint64 kIndexBytes = 8 + 65536 * 20;
// Without an index the driver makes a sparse one: only a disk with this much room
// is taken not to fill up while the program runs.
constexpr qint64 kRoomForANewIndex = 256LL * 1024 * 1024;

// Where Mesa keeps its cache, in Mesa's own order.
QString mesaCacheFolder(const QProcessEnvironment &environment)
{
    for (const char *name : {"MESA_SHADER_CACHE_DIR", "MESA_GLSL_CACHE_DIR", "XDG_CACHE_HOME"}) {
        const QString folder = environment.value(QLatin1String(name));
        if (!folder.isEmpty())
            return folder + QStringLiteral("/mesa_shader_cache");
    }
    // Mesa's home is the password database's, not $HOME.
    QString home = environment.value(QStringLiteral("HOME"));
    char buffer[4096];
    struct passwd entry;
    struct passwd *found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer, sizeof buffer, &found) == 0 && found)
        home = QFile::decodeName(found->pw_dir);
    return home + QStringLiteral("/.cache/mesa_shader_cache");
}

enum class Index { allocated, missing, unsure };

// Allocates every block of the index that is a hole, without changing a byte of it.
Index allocateIndex(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return errno == ENOENT ? Index::missing : Index::unsure;
    struct stat st;
    // Mesa sets the index to exactly that size before mapping it (a shorter one grows).
    const bool allocated = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::fallocate(fd, 0, 0, kIndexBytes) == 0;
    ::close(fd);
    return allocated ? Index::allocated : Index::unsure;
}

bool hasRoomForANewIndex(QString folder)
{
    while (!QFileInfo::exists(folder) && !QDir(folder).isRoot())
        folder = QFileInfo(folder).path();
    const std::optional<VolumeFigures> figures = volume::figuresFor(folder);
    return figures && figures->free >= kRoomForANewIndex;
}

} // namespace

DriverShaderCache readyDriverShaderCache(const QProcessEnvironment &environment)
{
    if (environment.contains(QStringLiteral("MESA_SHADER_CACHE_DISABLE"))
        || environment.contains(QStringLiteral("MESA_GLSL_CACHE_DISABLE")))
        return DriverShaderCache::usersChoice;
    const QString folder = mesaCacheFolder(environment);
    switch (allocateIndex(folder + QStringLiteral("/index"))) {
    case Index::allocated:
        return DriverShaderCache::kept;
    case Index::missing:
        return hasRoomForANewIndex(folder) ? DriverShaderCache::kept : DriverShaderCache::switchedOff;
    case Index::unsure:
        break;
    }
    return DriverShaderCache::switchedOff;
}

void prepareShaderCache()
{
    if (readyDriverShaderCache(QProcessEnvironment::systemEnvironment()) == DriverShaderCache::switchedOff) {
        qputenv("MESA_SHADER_CACHE_DISABLE", "true");
        qputenv("MESA_GLSL_CACHE_DISABLE", "true"); // drivers older than the name above
    }
}

} // namespace platform
