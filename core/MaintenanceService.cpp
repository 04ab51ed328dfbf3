/*
 * Runs the snapshot utility as a child process to list and thin local snapshots, and publishes
 * what it learns as properties. reclaimPurgeable reads free space before and after a thin run and
 * turns the process outcome into a MaintenanceError. It then calls loadSnapshots, which parses the
 * listing into LocalSnapshot rows and hands them to the list model keyed by id. Both coroutines
 * hold a QPointer to the service and stop touching it once it is gone after an await. Each setter
 * emits its signal only when the value differs, so a reload with an unchanged result stays silent.
 */
#include "core/MaintenanceService.h"

#include "platform/FileSystem.h"
#include "platform/Paths.h"
#include "platform/PlatformWords.h"
#include "platform/VolumeStats.h"

#include <QHashFunctions>
#include <QPointer>
#include <QRegularExpression>

#include <utility>

namespace {

const QString kSnapshotMarker = QStringLiteral("com.apple.TimeMachine.");
const QString kLocalSuffix = QStringLiteral(".local");

bool isLineBreak(QChar c)
{
    switch (c.unicode()) {
    case 0x000A: case 0x000B: case 0x000C: case 0x000D: case 0x0085: case 0x2028: case 0x2029:
        return true;
    default:
        return false;
    }
}

// Spaces of any width and tabs; never line breaks.
bool isHorizontalSpace(QChar c)
{
    // Tab is a control character rather than a space separator, so it needs its own test; the
    // category check covers the other space widths.
    return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space;
}

QString trimmedHorizontally(const QString &line)
{
    qsizetype begin = 0;
    qsizetype end = line.size();
    while (begin < end && isHorizontalSpace(line.at(begin)))
        ++begin;
    // The end loop stops at begin, so a line of nothing but spaces gives an empty string rather
    // than crossing the start index.
    while (end > begin && isHorizontalSpace(line.at(end - 1)))
        --end;
    return line.mid(begin, end - begin);
}

// Lines split at every kind of line break (CR LF counting as one), empty ones dropped.
QStringList nonEmptyLines(const QString &text)
{
    QStringList lines;
    qsizetype start = 0;
    // Running to i == size flushes a last line that has no trailing break. Example: "a\r\nb"
    // appends "a" at the CR, skips the LF, sets start to 3, then appends "b" at i == 4.
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i < text.size() && !isLineBreak(text.at(i)))
            continue;
        // Two breaks in a row leave i == start, so no empty line is appended.
        if (i > start)
            lines.append(text.mid(start, i - start));
        if (i + 1 < text.size() && text.at(i) == QLatin1Char('\r') && text.at(i + 1) == QLatin1Char('\n'))
            ++i;
        start = i + 1;
    }
    return lines;
}

} // namespace

size_t qHash(const MaintenanceLocalSnapshot &snapshot, size_t seed)
{
    // Hashes the fields operator== compares. The has_value flag keeps an absent date apart from a
    // present invalid one, which createdAtOrInvalid alone would merge.
    return qHashMulti(seed, snapshot.id, snapshot.label, snapshot.createdAtOrInvalid(), snapshot.createdAt.has_value());
}

QString message(MaintenanceError error)
{
    // Every message that names the utility starts with its platform name, capitalised to open a
    // sentence.
    const QString utility = platform::sentenceStart(platform::PlatformWords::current().snapshotUtility);
    switch (error) {
    case MaintenanceError::toolUnavailable:
        return utility + QStringLiteral(" could not be run, so no snapshot space was released.");
    case MaintenanceError::toolTimedOut:
        return utility + QStringLiteral(" did not finish in time and was stopped.");
    case MaintenanceError::toolFailed:
        return utility + QStringLiteral(" reported an error while thinning snapshots.");
    case MaintenanceError::freeSpaceUnreadable:
        return QStringLiteral("The free space of the disk could not be read, so the space released is unknown.");
    }
    // Reached only for a value outside the enum, which gets an empty message.
    return {};
}

MaintenanceService::MaintenanceService(QString toolPath, QObject *parent)
    : QObject(parent)
    , m_tool(std::move(toolPath))
    , m_snapshotModel(GadgetListModel::create<LocalSnapshot>(this))
{
}

QStringList MaintenanceService::listArguments()
{
    return {QStringLiteral("listlocalsnapshots"), QStringLiteral("/")};
}

QStringList MaintenanceService::thinArguments(qint64 bytes)
{
    // Mount point, the amount to purge in bytes, and the urgency.
    return {QStringLiteral("thinLocalSnapshots"), QStringLiteral("/"), QString::number(bytes), QStringLiteral("4")};
}

QCoro::Task<> MaintenanceService::reclaimPurgeable(qint64 bytes)
{
    QPointer<MaintenanceService> self(this);
    // Clearing the previous error first keeps an old message from showing while this run is under
    // way.
    setReclaiming(true);
    setLastError(std::nullopt);
    // A system without the utility has no snapshots to thin: nothing to do, and
    // nothing went wrong. Only a utility that is there and fails is an error.
    if (!toolExists()) {
        setLastReclaimedBytes(0);
        co_await loadSnapshots();
        if (self)
            setReclaiming(false);
        co_return;
    }
    // Read before the run, so the difference afterwards can be credited to the thin.
    const std::optional<qint64> before = readFreeSpace();

    const platform::ProcessResult result = co_await m_tool.run(thinArguments(bytes), kThinTimeout);
    // The service may have been destroyed while the utility ran; nothing may touch it then.
    if (!self)
        co_return;

    // A rise in free space counts as released only when the utility really ran and
    // both readings are real; otherwise it could be anything (another program).
    const std::optional<qint64> after = readFreeSpace();
    std::optional<MaintenanceError> error;
    // Checks run in order and the first match wins, so freeSpaceUnreadable is reported only for a
    // run that succeeded.
    if (!result.started)
        error = MaintenanceError::toolUnavailable;
    else if (result.timedOut)
        error = MaintenanceError::toolTimedOut;
    else if (result.crashed || result.outputTooLarge || result.exitCode != 0)
        error = MaintenanceError::toolFailed;
    else if (!before || !after)
        error = MaintenanceError::freeSpaceUnreadable;

    qint64 gain = 0;
    // Overflow of after minus before leaves the gain at 0. Example: 10 GB free before and 12 GB
    // after gives a 2 GB gain. With an error the gain stays 0.
    if (!error && __builtin_sub_overflow(*after, *before, &gain))
        gain = 0;
    // A fall in free space, such as another program writing 1 GB during the run, would give a
    // negative gain; it is published as 0.
    setLastReclaimedBytes(std::max<qint64>(gain, 0));
    if (error)
        setLastError(message(*error));

    // The list is reloaded even after an error, and isReclaiming stays true until that reload
    // ends.
    co_await loadSnapshots();
    if (!self)
        co_return;
    setReclaiming(false);
}

QCoro::Task<> MaintenanceService::loadSnapshots()
{
    QPointer<MaintenanceService> self(this);
    setLoadingSnapshots(true);
    QList<LocalSnapshot> snapshots;
    // Without the utility an empty list is published, clearing any earlier rows.
    if (toolExists()) {
        const platform::ProcessResult result = co_await m_tool.run(listArguments(), kListTimeout);
        if (!self)
            co_return;
        snapshots = parseSnapshotList(listingOutput(result));
    }
    setLocalSnapshots(std::move(snapshots));
    setLoadingSnapshots(false);
}

bool MaintenanceService::toolExists() const
{
    // Follows links, so a utility reached through a symbolic link counts as present.
    return platform::fs::existsFollow(m_tool.program());
}

QList<MaintenanceService::LocalSnapshot> MaintenanceService::listLocalSnapshots() const
{
    // Blocks until the utility ends or times out and changes no published state.
    return parseSnapshotList(listingOutput(m_tool.runBlocking(listArguments(), kListTimeout)));
}

// A missing utility, an error exit, a time-out or undecodable output all read as no output.
QString MaintenanceService::listingOutput(const platform::ProcessResult &result)
{
    return result.ok() ? result.standardOutput : QString();
}

QList<MaintenanceService::LocalSnapshot> MaintenanceService::parseSnapshotList(const QString &output)
{
    QList<LocalSnapshot> snapshots;
    for (const QString &rawLine : nonEmptyLines(output)) {
        QString name = trimmedHorizontally(rawLine);
        if (!name.contains(kSnapshotMarker))
            continue;
        // remove cuts every occurrence, wherever it sits in the name, leaving the stamp as both id
        // and label.
        name.remove(kSnapshotMarker);
        name.remove(kLocalSuffix);
        // A name that is not a stamp is still listed, with its date absent.
        snapshots.append(LocalSnapshot{name, name, parseSnapshotDate(name)});
    }
    return snapshots;
}

std::optional<QDateTime> MaintenanceService::parseSnapshotDate(const QString &text)
{
    // Built once. The anchors make the whole text match, so extra characters on either side give
    // no date.
    static const QRegularExpression stamp(QStringLiteral("^([0-9]{4})-([0-9]{2})-([0-9]{2})-([0-9]{2})([0-9]{2})([0-9]{2})$"));
    const QRegularExpressionMatch m = stamp.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    const auto part = [&m](int i) { return m.captured(i).toInt(); };
    const QDate date(part(1), part(2), part(3));
    const QTime time(part(4), part(5), part(6));
    // The pattern admits month 13 or hour 25; QDate and QTime reject those, and the stamp is
    // treated as having no date.
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    return QDateTime(date, time, Qt::UTC);
}

std::optional<qint64> MaintenanceService::readFreeSpace()
{
    // Measures the home folder's volume, both before and after a reclaim.
    const auto figures = platform::volume::figuresFor(platform::homePath());
    if (!figures)
        return std::nullopt;
    return figures->free;
}

qint64 MaintenanceService::freeSpace()
{
    return readFreeSpace().value_or(0);
}

qint64 MaintenanceService::purgeableBytes(const QString &path)
{
    const auto figures = platform::volume::figuresFor(path);
    if (!figures)
        return 0;
    // The volume query knows one free-space figure only, so nothing shows as held
    // back for important use: no space counts as purgeable.
    return purgeableFrom(figures->free, figures->free);
}

double MaintenanceService::purgeableBytesAt(const QString &path) const
{
    // A set reader replaces the volume query; its negative results are clamped to 0 as well.
    const qint64 bytes = m_purgeableReader ? m_purgeableReader(path) : purgeableBytes(path);
    return double(std::max<qint64>(bytes, 0));
}

qint64 MaintenanceService::purgeableFrom(std::optional<qint64> availableCapacity,
                                         std::optional<qint64> availableForImportantUsage)
{
    qint64 difference = 0;
    // Example: 50 for important use and 30 available gives 20; with 60 available the -10 becomes
    // 0. An overflowing subtraction also gives 0.
    if (__builtin_sub_overflow(availableForImportantUsage.value_or(0), availableCapacity.value_or(0), &difference))
        return 0;
    return std::max<qint64>(difference, 0);
}

void MaintenanceService::setLocalSnapshots(QList<LocalSnapshot> snapshots)
{
    // An unchanged list leaves the model untouched and emits nothing.
    if (snapshots == m_localSnapshots)
        return;
    m_localSnapshots = std::move(snapshots);
    // The model compares old and new rows by id, so a view sees only the snapshots that came or
    // went.
    m_snapshotModel->setItems(m_localSnapshots, [](const LocalSnapshot &s) { return s.id; });
    emit localSnapshotsChanged();
}

void MaintenanceService::setLoadingSnapshots(bool loading)
{
    if (loading == m_isLoadingSnapshots)
        return;
    m_isLoadingSnapshots = loading;
    emit isLoadingSnapshotsChanged();
}

void MaintenanceService::setReclaiming(bool reclaiming)
{
    if (reclaiming == m_isReclaiming)
        return;
    m_isReclaiming = reclaiming;
    emit isReclaimingChanged();
}

void MaintenanceService::setLastReclaimedBytes(qint64 bytes)
{
    if (bytes == m_lastReclaimedBytes)
        return;
    m_lastReclaimedBytes = bytes;
    emit lastReclaimedBytesChanged();
}

void MaintenanceService::setLastError(std::optional<QString> error)
{
    // An absent error and an empty string compare unequal, so changing between them still emits.
    if (error == m_lastError)
        return;
    m_lastError = std::move(error);
    emit lastErrorChanged();
}
