#include "platform/VolumeStats.h"

#include <QFile>
#include <cerrno>
#include <cstring>
#include <limits>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/vfs.h>

namespace platform::volume {

namespace {
Query &override()
{
    static Query q;
    return q;
}

qint64 clampedProduct(unsigned long long blocks, unsigned long long size)
{
    constexpr auto max = static_cast<unsigned long long>(std::numeric_limits<qint64>::max());
    if (size != 0 && blocks > max / size)
        return std::numeric_limits<qint64>::max();
    return static_cast<qint64>(blocks * size);
}
} // namespace

std::optional<VolumeFigures> figuresFor(const QString &path)
{
    if (override())
        return override()(path);
    struct statvfs st;
    if (::statvfs(QFile::encodeName(path).constData(), &st) != 0)
        return std::nullopt;
    return VolumeFigures{clampedProduct(st.f_blocks, st.f_frsize), clampedProduct(st.f_bavail, st.f_frsize)};
}

std::optional<QString> fileSystemIdentity(const QString &path, int *error)
{
    const QByteArray p = QFile::encodeName(path);
    struct statfs sf;
    struct stat st;
    if (::statfs(p.constData(), &sf) != 0 || ::stat(p.constData(), &st) != 0) {
        if (error)
            *error = errno;
        return std::nullopt;
    }
    unsigned int words[2] = {0, 0};
    static_assert(sizeof(words) == sizeof(sf.f_fsid));
    std::memcpy(words, &sf.f_fsid, sizeof(words));
    const QString type = QString::number(qulonglong(sf.f_type), 16);
    if (words[0] == 0 && words[1] == 0)
        return type + QStringLiteral(":dev:") + QString::number(qulonglong(st.st_dev), 16);
    return type + QLatin1Char(':') + QString::number(words[0], 16) + QLatin1Char(':') + QString::number(words[1], 16);
}

void setQueryForTesting(Query query) { override() = std::move(query); }

} // namespace platform::volume
