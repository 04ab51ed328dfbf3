/*
 * Names the Docker state for screens and turns the Docker client's text into byte counts.
 * splitLines cuts output into lines, and parseDockerSize reads one decimal-unit size from a line.
 * parseDockerReclaimable adds up the "Reclaimable" field of each JSON line through saturatingAdd,
 * and parsePruneReclaimed reads the last total line of a prune. dockerExecutable picks which
 * client path to run.
 */
#include "finders/DockerStatus.h"

#include "core/SaturatingAdd.h"
#include "platform/FileSystem.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <charconv>
#include <limits>

QString DockerStatus::stateName() const
{
    switch (state) {
    case State::ready:
        return QStringLiteral("ready");
    case State::notInstalled:
        return QStringLiteral("notInstalled");
    case State::notRunning:
        return QStringLiteral("notRunning");
    }
    // Reached only when state holds a value outside the enum, which gives an empty name.
    return {};
}

namespace docker {

namespace {

// What parseDockerSize returns for a size past the 64-bit range.
constexpr qint64 kMaxBytes = std::numeric_limits<qint64>::max();

bool isLineBreak(QChar c)
{
    switch (c.unicode()) {
    // LF, VT, FF, CR, NEL and the Unicode line and paragraph separators; a CRLF pair yields an
    // empty piece that splitLines drops.
    case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x85: case 0x2028: case 0x2029:
        return true;
    default:
        return false;
    }
}

// Receives the unit uppercased, so "kB" matches "KB" as 1000. No unit or an unknown one gives 0,
// which makes the whole size 0.
qint64 unitFactor(const QString &unit)
{
    if (unit == QLatin1String("B"))
        return 1;
    if (unit == QLatin1String("KB"))
        return 1'000;
    if (unit == QLatin1String("MB"))
        return 1'000'000;
    if (unit == QLatin1String("GB"))
        return 1'000'000'000;
    if (unit == QLatin1String("TB"))
        return 1'000'000'000'000;
    return 0;
}

} // namespace

QStringList defaultClientPaths()
{
    return {QStringLiteral("/usr/bin/docker"), QStringLiteral("/usr/local/bin/docker"),
            QStringLiteral("/opt/homebrew/bin/docker"),
            QStringLiteral("/Applications/Docker.app/Contents/Resources/bin/docker")};
}

QString dockerExecutable(const QStringList &candidates)
{
    for (const QString &path : candidates) {
        if (platform::fs::existsFollow(path))
            return path;
    }
    // An empty list gives an empty string, which dockerStatus reports as not installed.
    return candidates.value(0);
}

QStringList splitLines(const QString &text)
{
    QStringList lines;
    qsizetype start = 0;
    // i == size acts as a final break so the last line is kept. For "a\r\nb", "a" is cut at \r, \n
    // adds nothing, and "b" is cut at the end.
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i == text.size() || isLineBreak(text.at(i))) {
            if (i > start)
                lines << text.mid(start, i - start);
            start = i + 1;
        }
    }
    return lines;
}

qint64 parseDockerSize(const QString &text)
{
    qsizetype begin = 0, end = text.size();
    auto horizontalSpace = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    while (begin < end && horizontalSpace(text.at(begin)))
        ++begin;
    while (end > begin && horizontalSpace(text.at(end - 1)))
        --end;

    // Collects digits and points only: "12.3kB (45%)" stops at 'k' with the number "12.3".
    qsizetype i = begin;
    int points = 0, digits = 0;
    while (i < end) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('.'))
            ++points;
        else if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            ++digits;
        else
            break;
        ++i;
    }
    // A bare "." or "1.2.3" reads as 0.
    if (digits == 0 || points > 1)
        return 0;
    const QByteArray number = text.mid(begin, i - begin).toLatin1();
    const char *last = number.constData() + number.size();
    double value = 0;
    const auto [ptr, ec] = std::from_chars(number.constData(), last, value);
    bool tooBig = false;
    if (ec == std::errc::result_out_of_range) {
        // Out of range either way: a non-zero whole part means too big, else too small.
        const qsizetype point = number.indexOf('.');
        const QByteArray whole = point < 0 ? number : number.left(point);
        tooBig = whole.count('0') != whole.size();
        if (!tooBig)
            return 0;
    } else if (ec != std::errc() || ptr != last) {
        return 0;
    }

    qsizetype u = i;
    // Only the letters right after the number count, so " (45%)" is never read.
    while (u < end && text.at(u).isLetter())
        ++u;
    const qint64 factor = unitFactor(text.mid(i, u - i).toUpper());
    if (factor == 0)
        return 0;
    // Tested after the unit, so an oversized number with an unknown unit still gives 0.
    if (tooBig)
        return kMaxBytes;
    // "1.5GB" is 1.5 × 1e9 = 1,500,000,000.
    const double product = value * double(factor);
    // 2^63 is the first double past the range; anything at or beyond it is clamped.
    if (!(product < 9223372036854775808.0))
        return kMaxBytes;
    // Cast truncates toward zero, so "1.5B" gives 1.
    return qint64(product);
}

qint64 parseDockerReclaimable(const QString &report)
{
    qint64 sum = 0;
    for (const QString &line : splitLines(report)) {
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(line.toUtf8(), &error);
        // Lines that are not a JSON object, such as warnings, are skipped.
        if (error.error != QJsonParseError::NoError || !doc.isObject())
            continue;
        const QJsonValue reclaimable = doc.object().value(QLatin1String("Reclaimable"));
        if (!reclaimable.isString())
            continue;
        sum = saturatingAdd(sum, parseDockerSize(reclaimable.toString()));
    }
    return sum;
}

qint64 parsePruneReclaimed(const QString &output)
{
    const QStringList lines = splitLines(output);
    // Walks backwards so the last total line wins.
    for (auto it = lines.crbegin(); it != lines.crend(); ++it) {
        if (!it->contains(QLatin1String("Total reclaimed space:")))
            continue;
        const QStringList pieces = it->split(QLatin1Char(':'), Qt::SkipEmptyParts);
        // The piece after the last colon: "Total reclaimed space: 2.3GB" gives " 2.3GB", whose
        // space parseDockerSize trims, giving 2,300,000,000.
        return pieces.isEmpty() ? 0 : parseDockerSize(pieces.last());
    }
    return 0;
}

bool reportsNoEngine(const QString &report)
{
    // Empty output counts as no engine, and so does "error" appearing anywhere in the text.
    return report.isEmpty() || report.contains(QLatin1String("cannot connect"), Qt::CaseInsensitive)
        || report.contains(QLatin1String("error"), Qt::CaseInsensitive);
}

} // namespace docker
