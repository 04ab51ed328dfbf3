#include "platform/VolumeStats.h"

#include <QFile>
#include <limits>
#include <sys/statvfs.h>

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

void setQueryForTesting(Query query) { override() = std::move(query); }

} // namespace platform::volume
