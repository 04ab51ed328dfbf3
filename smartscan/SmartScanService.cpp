/*
 * Runs the Smart Scan: it gathers clean, move, snapshot and forecast recommendations, publishes
 * them ranked, and applies them on request. A scan starts all four producers before awaiting any.
 * It then drops move suggestions whose folder already has a clean recommendation, stable-sorts the
 * rest with rankedBefore, and feeds two list models split by the applied and skipped id sets.
 * Applying runs an action at most once per id and folder, shows its stage and result in the row
 * status keyed by id text, then posts a toast. After a pause it retires the row and re-measures
 * the remaining clean targets. Actions capture guarded pointers and return "Service unavailable."
 * instead of touching a destroyed service.
 */
#include "smartscan/SmartScanService.h"

#include "core/ByteFormatter.h"
#include "core/CleanupService.h"
#include "core/DiskForecast.h"
#include "core/DiskScanner.h"
#include "core/MaintenanceService.h"
#include "core/Palette.h"
#include "core/SettingsStore.h"
#include "core/VariantList.h"
#include "moves/ExternalDestinationStore.h"
#include "moves/ExternalDriveManager.h"
#include "moves/FolderMover.h"
#include "moves/MoveProgress.h"
#include "moves/ScopedURL.h"
#include "platform/InlineText.h"
#include "platform/PlatformWords.h"

#include <QCoro/QCoroTimer>
#include <QSet>
#include <QTimer>
#include <algorithm>
#include <cmath>

// A note on the coroutines below: every call whose arguments are objects is made in
// a statement of its own and the resulting task is awaited by name. GCC 12 destroys
// temporaries of a co_await expression twice.

namespace {

// The surrounding spaces are included, so callers concatenate it directly.
const QString kEmDash = QStringLiteral(" — ");

struct Level
{
    QString word;
    QString symbol;
    QColor colour;
};

// Maps each safety level to the word, symbol name and colour that a clean recommendation shows.
// The word is also placed in its explanation.
Level levelOf(SafetyLevel safety)
{
    switch (safety) {
    case SafetyLevel::safe:
        return {QStringLiteral("Safe"), QStringLiteral("checkmark.seal.fill"), Palette::indigo()};
    case SafetyLevel::caution:
        return {QStringLiteral("Caution"), QStringLiteral("exclamationmark.triangle.fill"), standardOrange()};
    case SafetyLevel::advanced:
        return {QStringLiteral("Advanced"), QStringLiteral("exclamationmark.shield.fill"), Palette::rose()};
    }
    // For a value outside the enum, this returns an empty level with no word, symbol or colour.
    return {};
}

Recommendation::Risk riskOf(SafetyLevel safety)
{
    switch (safety) {
    case SafetyLevel::safe:
        return Recommendation::Risk::safe;
    case SafetyLevel::caution:
        return Recommendation::Risk::caution;
    case SafetyLevel::advanced:
        return Recommendation::Risk::advanced;
    }
    // An unknown safety level is ranked as the riskiest, so applyAllSafe never picks it.
    return Recommendation::Risk::advanced;
}

// The action of a clean recommendation. It holds the cleanup service and a copy of
// the target, never the Smart Scan service.
QCoro::Task<ApplyResult> cleanAction(QPointer<CleanupService> cleanup, CleanupTarget target)
{
    if (!cleanup)
        co_return ApplyResult::failure(QStringLiteral("Service unavailable."));
    // The setting is read when the action runs, not when the recommendation was made, so a change
    // made in between takes effect.
    const bool deleteNow = SettingsStore::storedDeleteImmediately();
    auto cleaning = cleanup->cleanWithOutcome({target}, QStringLiteral("Smart Scan"), deleteNow);
    const CleanOutcome outcome = co_await cleaning;
    const qint64 removed = outcome.removedBytes;
    // Items that all refused to go leave the folder as full as it was: that is a
    // failure to show (and retry), never "already clean".
    if (outcome.failed())
        co_return ApplyResult::failure(CleanupService::nothingClearedText(outcome.itemsLeft), outcome.itemsLeft);
    // If no bytes were removed and nothing failed, the folder was already empty. That is reported
    // as not needed, so no toast claims a gain.
    if (removed < 1) {
        co_return ApplyResult::notNeeded(QStringLiteral("Nothing left to clear in ") + target.name
                                         + QStringLiteral(" — it's already clean."));
    }
    // In Trash mode the bytes are reported as pending, not freed, so the session's reclaimed total
    // counts only space that actually left the disk.
    if (!deleteNow) {
        co_return ApplyResult::success(0, removed,
                                       QStringLiteral("Moved ") + formatBytes(removed) + QStringLiteral(" from ")
                                           + target.name
                                           + QStringLiteral(" to the Trash — empty the Trash to reclaim the space."),
                                       outcome.itemsLeft);
    }
    co_return ApplyResult::success(removed, 0,
                                   QStringLiteral("Reclaimed ") + formatBytes(removed) + QStringLiteral(" from ")
                                       + target.name + QStringLiteral("."),
                                   outcome.itemsLeft);
}

// The action of the snapshot recommendation. Its gain is what the thinning itself
// released, measured around the utility's run alone: a published figure read
// earlier would also count what other programs freed or filled meanwhile.
QCoro::Task<ApplyResult> snapshotAction(QPointer<DiskScanner> scanner, QPointer<MaintenanceService> maintenance)
{
    if (!scanner || !maintenance)
        co_return ApplyResult::failure(QStringLiteral("Service unavailable."));
    // lastReclaimedBytes is read after this run, so it reports what this thinning released and
    // nothing earlier.
    auto thinning = maintenance->reclaimPurgeable(SmartScanService::snapshotReleaseBytes);
    co_await thinning;
    // Either service may have been destroyed while the utility ran, so both are checked again
    // before use.
    if (!scanner || !maintenance)
        co_return ApplyResult::failure(QStringLiteral("Service unavailable."));
    // The volume is refreshed so the disk meter shows whatever the thinning released.
    scanner->refreshVolume();
    const qint64 gain = maintenance->lastReclaimedBytes();
    // The utility could not run or reported an error: nothing was asked of the
    // system, so this is not a success.
    const auto &error = maintenance->lastError();
    // An unreadable free-space figure is not counted as a failure of the thinning. It falls
    // through to the "asked" success below, as does a zero gain with no error.
    if (gain < 1 && error && *error != message(MaintenanceError::freeSpaceUnreadable))
        co_return ApplyResult::failure(*error);
    // A zero gain without a blocking error counts as a success that freed nothing, worded so the
    // user looks again later.
    if (gain < 1) {
        co_return ApplyResult::success(0, 0,
                                       QStringLiteral("Asked ") + platform::PlatformWords::current().system
                                           + QStringLiteral(" to thin snapshots. Some systems return the space in "
                                                            "the background — re-check disk meter in a minute."));
    }
    co_return ApplyResult::success(gain, 0,
                                   QStringLiteral("Reclaimed ") + formatBytes(gain)
                                       + QStringLiteral(" of hidden snapshot space."));
}

// The action of a move recommendation: a weak hold on the service until it starts.
QCoro::Task<ApplyResult> moveAction(QPointer<SmartScanService> service, MoveSuggestions::Suggestion suggestion, QUuid id)
{
    if (!service)
        co_return ApplyResult::failure(QStringLiteral("Service unavailable."));
    // The service runs the move itself so its progress can update this recommendation's row
    // status, which is keyed by the id.
    auto moving = service->runMove(suggestion, id);
    co_return co_await moving;
}

// The text under which a recommendation's rows and apply status are keyed.
QString keyOf(const QUuid &id) { return id.toString(QUuid::WithoutBraces); }

} // namespace

QString SmartScanApplyStatus::stateText() const
{
    switch (kind) {
    case Kind::running:
        return QStringLiteral("running");
    case Kind::succeeded:
        return QStringLiteral("succeeded");
    case Kind::failed:
        return QStringLiteral("failed");
    }
    return {};
}

// The scanner, drive manager, forecast and destination store are borrowed, and the code checks
// each for null before using it. The cleanup, maintenance, move-suggestion and status objects are
// children of this service. Both list models share the one status object, so a row shows its apply
// state in either list.
SmartScanService::SmartScanService(DiskScanner *scanner, ExternalDriveManager *drives, DiskForecast *forecast,
                                   ExternalDestinationStore *destinations, QObject *parent)
    : QObject(parent)
    , m_scanner(scanner)
    , m_drives(drives)
    , m_forecast(forecast)
    , m_destinations(destinations)
    , m_cleanup(new CleanupService(this))
    , m_maintenance(new MaintenanceService(QString::fromLatin1(MaintenanceService::kDefaultToolPath), this))
    , m_moveSuggestions(new MoveSuggestions(this))
    , m_status(new RowActionStatus(this))
    , m_visibleModel(GadgetListModel::create<Recommendation>(this, m_status))
    , m_skippedModel(GadgetListModel::create<Recommendation>(this, m_status))
{
}

SmartScanService::~SmartScanService() = default;

void SmartScanService::setMaintenanceToolForTesting(const QString &toolPath)
{
    // The old instance is deleted first. A snapshot action made earlier holds a guarded pointer to
    // it, which then reads null and fails cleanly.
    delete m_maintenance;
    m_maintenance = new MaintenanceService(toolPath, this);
}

// ---- published state ------------------------------------------------------

QList<Recommendation> SmartScanService::visibleRecommendations() const
{
    // A recommendation is visible while it is neither applied nor skipped. Applied ones appear in
    // neither list.
    QList<Recommendation> out;
    for (const auto &r : m_recommendations)
        if (!m_appliedIds.contains(r.id) && !m_skippedIds.contains(r.id))
            out << r;
    return out;
}

QList<Recommendation> SmartScanService::skippedRecommendations() const
{
    QList<Recommendation> out;
    for (const auto &r : m_recommendations)
        if (m_skippedIds.contains(r.id))
            out << r;
    return out;
}

// Running takes precedence: while work runs, its stage text is reported. Otherwise the stored
// result decides succeeded or failed, and no entry gives nullopt.
std::optional<SmartScanService::ApplyStatus> SmartScanService::applyStatus(const QUuid &id) const
{
    const QString key = keyOf(id);
    if (m_status->isWorking(key))
        return ApplyStatus::running(m_status->stage(key));
    const auto result = m_status->result(key);
    if (!result)
        return std::nullopt;
    return result->success ? ApplyStatus::succeeded(result->message) : ApplyStatus::failed(result->message);
}

namespace {
QStringList idTexts(const QSet<QUuid> &ids)
{
    QStringList out;
    for (const auto &id : ids)
        out << id.toString(QUuid::WithoutBraces);
    // The list is sorted so that it comes out in the same order whatever the set's iteration
    // order.
    out.sort();
    return out;
}
} // namespace

QVariantList SmartScanService::recommendationList() const { return toVariantList(m_recommendations); }
QStringList SmartScanService::appliedIdList() const { return idTexts(m_appliedIds); }
QStringList SmartScanService::skippedIdList() const { return idTexts(m_skippedIds); }

QVariant SmartScanService::lastToastValue() const
{
    return m_lastToast ? QVariant::fromValue(*m_lastToast) : QVariant();
}

// This setter and the next emit only on a real change, so repeated calls with the same value stay
// silent.
void SmartScanService::setScanning(bool scanning)
{
    if (m_isScanning == scanning)
        return;
    m_isScanning = scanning;
    emit isScanningChanged();
}

void SmartScanService::setScanProgress(const QString &text)
{
    if (m_scanProgress == text)
        return;
    m_scanProgress = text;
    emit scanProgressChanged();
}

// Replacing the list leaves the applied and skipped sets as they are, so an id kept through a
// rebuild stays hidden.
void SmartScanService::setRecommendations(QList<Recommendation> list)
{
    m_recommendations = std::move(list);
    emit recommendationsChanged();
    publishVisible();
}

void SmartScanService::publishVisible()
{
    const auto byId = [](const Recommendation &r) { return r.id; };
    // Rows are matched through byId, so both lists are rebuilt from the current sets on every
    // change.
    m_visibleModel->setItems(visibleRecommendations(), byId);
    m_skippedModel->setItems(skippedRecommendations(), byId);
    emit visibleRecommendationsChanged();
}

void SmartScanService::retire(const QUuid &id)
{
    // Retiring is idempotent: a second call for the same id emits nothing and republishes nothing.
    // skip behaves the same way.
    if (m_appliedIds.contains(id))
        return;
    m_appliedIds.insert(id);
    emit appliedIdsChanged();
    publishVisible();
}

void SmartScanService::skip(const QUuid &id)
{
    if (m_skippedIds.contains(id))
        return;
    m_skippedIds.insert(id);
    emit skippedIdsChanged();
    publishVisible();
}

void SmartScanService::postToast(const QString &title, bool success)
{
    // Each toast gets a fresh id, so two toasts with identical text are still different values.
    m_lastToast = Toast{QUuid::createUuid(), title, success};
    emit lastToastChanged();
}

void SmartScanService::clearToast()
{
    if (!m_lastToast)
        return;
    m_lastToast.reset();
    emit lastToastChanged();
}

void SmartScanService::toastShown()
{
    // The timer starts when the view reports the toast shown, not when the toast was posted.
    QTimer::singleShot(m_toastDuration, this, &SmartScanService::clearToast);
}

bool SmartScanService::deletesPermanently(const QString &id) const
{
    // This is true only for a clean recommendation from the current scan while delete-immediately
    // is on. An id that does not parse gives a null QUuid and false.
    const QUuid uuid(id);
    return !uuid.isNull() && m_cleanTargetsByRecId.contains(uuid) && SettingsStore::storedDeleteImmediately();
}

std::optional<Recommendation> SmartScanService::findById(const QString &id) const
{
    const QUuid uuid(id);
    if (uuid.isNull())
        return std::nullopt;
    for (const auto &r : m_recommendations)
        if (r.id == uuid)
            return r;
    return std::nullopt;
}

void SmartScanService::startScan()
{
    // Not awaited: the scan runs to its end on its own.
    scan();
}

void SmartScanService::applyById(const QString &id)
{
    // An id that is not in the current list is ignored silently.
    if (const auto r = findById(id))
        apply(*r);
}

void SmartScanService::skipById(const QString &id)
{
    if (const auto r = findById(id))
        skip(r->id);
}

// ---- the scan ---------------------------------------------------------------

QCoro::Task<void> SmartScanService::scan()
{
    // A call while a scan is already under way does nothing; it does not queue a second scan.
    if (m_isScanning)
        co_return;
    QPointer<SmartScanService> self(this);
    setScanning(true);
    setScanProgress(QStringLiteral("Looking at your disk…"));
    if (m_scanner) {
        // The forecast records usage from the freshly refreshed volume, so its rate includes this
        // moment.
        m_scanner->refreshVolume();
        if (m_forecast)
            m_forecast->record(m_scanner->totalUsed(), m_scanner->totalCapacity());
    }
    setScanProgress(QStringLiteral("Measuring caches and developer files…"));
    // makeCleanRecommendation registers targets again as it builds recommendations, so clearing
    // first drops the previous scan's targets.
    m_cleanTargetsByRecId.clear();

    // All four start before the first is awaited; the walk of the home folder for
    // the big files and the categories runs beside them.
    auto clean = m_producers.clean ? m_producers.clean() : cleanRecommendations();
    // Each producer can be replaced through m_producers. An empty slot falls back to the service's
    // own producer.
    auto move = m_producers.move ? m_producers.move() : moveRecommendations();
    auto snapshot = m_producers.snapshot ? m_producers.snapshot() : snapshotRecommendations();
    auto forecast = m_producers.forecast ? m_producers.forecast() : forecastRecommendations();
    // The home walk is not awaited: the scan ends when its list is published, and the
    // walk runs on under the disk scanner's own scanning flag.
    if (m_scanner)
        m_scanner->scan();

    // Clean results are awaited first because their folders decide which move suggestions are
    // dropped. A folder offered for cleaning is never also offered for moving.
    QList<Recommendation> merged = co_await clean;
    QSet<QString> cleanPaths;
    for (const auto &r : merged)
        if (r.subjectPath)
            cleanPaths.insert(*r.subjectPath);
    const QList<Recommendation> moves = co_await move;
    for (const auto &r : moves)
        if (!r.subjectPath || !cleanPaths.contains(*r.subjectPath))
            merged << r;
    // Snapshot and forecast lists are appended without any filtering.
    merged += co_await snapshot;
    merged += co_await forecast;
    // A single check after all the awaits is enough, because only locals were touched between
    // them.
    if (!self)
        co_return;
    // The stable sort keeps producer order among items that score and weigh the same: clean, then
    // move, then snapshot, then forecast.
    std::stable_sort(merged.begin(), merged.end(), &Recommendation::rankedBefore);

    setScanProgress(QStringLiteral("Done"));
    setRecommendations(std::move(merged));
    m_hasScanned = true;
    emit hasScannedChanged();
    m_lastScanCompletedAt = QDateTime::currentDateTime();
    emit lastScanCompletedAtChanged();
    // The scanning flag is cleared last, after the list and the completion time have been
    // published.
    setScanning(false);
}

QCoro::Task<QList<Recommendation>> SmartScanService::cleanRecommendations()
{
    QPointer<SmartScanService> self(this);
    // All targets are measured in one refresh, then read from the shared states table by target
    // id.
    const QList<CleanupTarget> unique = uniqueCatalogueTargets();
    auto measuring = m_cleanup->refresh(unique);
    co_await measuring;
    if (!self)
        co_return {};
    QList<Recommendation> out;
    const auto &states = m_cleanup->states();
    for (const auto &t : unique) {
        const auto it = states.constFind(t.id);
        // A target that has no state after measuring is skipped, not shown with zero bytes.
        if (it == states.cend())
            continue;
        // The comparison is strictly greater, so a folder of exactly cleanThresholdBytes is not
        // offered. reconcileAfterApply retires at the same bound.
        if (it->bytes > cleanThresholdBytes)
            out << makeCleanRecommendation(t, it->bytes, QUuid::createUuid());
    }
    co_return out;
}

Recommendation SmartScanService::makeCleanRecommendation(const CleanupTarget &target, qint64 bytes, const QUuid &id)
{
    const Level level = levelOf(target.safety);
    // The icon falls back to the level's symbol when the target has none. The subject path is the
    // resolved folder; it dedupes moves and blocks two applies on one folder.
    Recommendation r = Recommendation::make(
        id, Recommendation::Kind::clean, QStringLiteral("Clear ") + target.name + kEmDash + formatBytes(bytes),
        target.description, QString(), bytes, riskOf(target.safety), target.icon.isEmpty() ? level.symbol : target.icon,
        level.colour, target.resolvedURL(),
        [cleanup = QPointer<CleanupService>(m_cleanup), target] { return cleanAction(cleanup, target); });
    // The action reads the setting when it runs, so the text reads it when it is shown.
    r.explain = [rest = QStringLiteral("The folder itself is preserved because apps may need it. ") + level.word
                        + kEmDash + target.description] {
        const QString what = SettingsStore::storedDeleteImmediately()
                               ? QStringLiteral("Halvery will permanently delete every item inside the folder. ")
                               : QStringLiteral("Halvery will move every item inside the folder to the Trash. ");
        return what + rest;
    };
    // The target is stored under the recommendation id for deletesPermanently and the re-measure
    // after an apply. A rebuild with the same id overwrites the entry.
    m_cleanTargetsByRecId.insert(id, target);
    return r;
}

QCoro::Task<QList<Recommendation>> SmartScanService::moveRecommendations()
{
    QPointer<SmartScanService> self(this);
    // The suggestions are read only after the analysis has finished and published them.
    auto analysing = m_moveSuggestions->analyze();
    co_await analysing;
    if (!self)
        co_return {};
    QList<Recommendation> out;
    for (const auto &s : m_moveSuggestions->suggestions())
        out << makeMoveRecommendation(s);
    co_return out;
}

Recommendation SmartScanService::makeMoveRecommendation(const MoveSuggestions::Suggestion &suggestion)
{
    // The id is made before the action, so the lambda can carry it to runMove. runMove keys the
    // progress stage under that same id.
    const QUuid id = QUuid::createUuid();
    const QString explanation =
        // The path's own line breaks must not pass for the paragraphs around it.
        QStringLiteral("Path: ") + platform::inlineText(suggestion.url)
        + QStringLiteral("\n\nHalvery copies the folder to the external drive, verifies the copy file-by-file, then "
                         "creates a symlink at the original location. Apps see no change. If anything fails, the "
                         "original is restored exactly as it was.\n\nThis only works if you have an ")
        + platform::PlatformWords::current().usableDriveFormatted + QStringLiteral(" external drive plugged in.");
    return Recommendation::make(
        id, Recommendation::Kind::move,
        QStringLiteral("Move ") + suggestion.category + QStringLiteral(" to external drive") + kEmDash
            + formatBytes(suggestion.bytes),
        QStringLiteral("Halvery can move this big folder to your external drive and leave a symlink behind so apps "
                       "still find it."),
        explanation, suggestion.bytes, Recommendation::Risk::safe, QStringLiteral("externaldrive.badge.plus"),
        Palette::indigo(), suggestion.url,
        [service = QPointer<SmartScanService>(this), suggestion, id] { return moveAction(service, suggestion, id); });
}

QCoro::Task<QList<Recommendation>> SmartScanService::snapshotRecommendations()
{
    QPointer<SmartScanService> self(this);
    auto loading = m_maintenance->loadSnapshots();
    co_await loading;
    if (!self)
        co_return {};
    const auto count = m_maintenance->localSnapshots().size();
    // If there are no snapshots, no recommendation is made at all.
    if (count == 0)
        co_return {};
    co_return QList<Recommendation>{makeSnapshotRecommendation(int(count))};
}

Recommendation SmartScanService::makeSnapshotRecommendation(int snapshotCount)
{
    // The snapshot name gets an s for any count other than one, so a count of 3 gives a plural
    // title.
    const auto &words = platform::PlatformWords::current();
    // The saving is the constant snapshotEstimateBytes, not a measured size. The action measures
    // the real gain.
    return Recommendation::make(
        QUuid::createUuid(), Recommendation::Kind::maintenance,
        QStringLiteral("Free hidden snapshot space (") + QString::number(snapshotCount)
            + QLatin1Char(' ') + words.snapshotName + (snapshotCount == 1 ? QString() : QStringLiteral("s"))
            + QStringLiteral(")"),
        platform::sentenceStart(words.system) + QStringLiteral(" keeps copies of your data as local ") + words.snapshotName
            + QStringLiteral("s — Halvery can clear them safely."),
        QStringLiteral("Even when ") + words.snapshotTool + QStringLiteral(" isn't actively backing up, ") + words.system
            + QStringLiteral(" may keep \"local snapshots\" of your data on the same disk. They can occupy tens of GB. "
                             "Removing them does NOT touch your actual files — only the snapshot copies."),
        snapshotEstimateBytes, Recommendation::Risk::safe, QStringLiteral("externaldrive.fill.badge.timemachine"),
        Palette::indigo(), std::nullopt,
        [scanner = QPointer<DiskScanner>(m_scanner), maintenance = QPointer<MaintenanceService>(m_maintenance)] {
            return snapshotAction(scanner, maintenance);
        });
}

QCoro::Task<QList<Recommendation>> SmartScanService::forecastRecommendations()
{
    if (!m_forecast)
        co_return {};
    // The forecast figures are read synchronously. The coroutine form only lets this producer be
    // started alongside the others.
    co_return forecastRecommendationsFrom(m_forecast->daysUntil(forecastFraction), m_forecast->bytesPerDay());
}

QList<Recommendation> SmartScanService::forecastRecommendationsFrom(std::optional<double> days,
                                                                    std::optional<qint64> bytesPerDay)
{
    // The test is written as not-less-than, so a NaN, which fails every comparison, also gives no
    // recommendation. A missing rate is shown as 0 per day.
    if (!days || !(*days < forecastHorizonDays))
        return {};
    return {makeForecastRecommendation(*days, bytesPerDay.value_or(0))};
}

QString SmartScanService::forecastWhenText(double days)
{
    // Examples: 0.4 days gives "today", 1.7 gives "in 1 day", and 5.9 truncates to "in about 5
    // days".
    if (days < 1.0)
        return QStringLiteral("today");
    const qint64 whole = qint64(std::trunc(days));
    if (whole == 1)
        return QStringLiteral("in 1 day");
    return QStringLiteral("in about ") + QString::number(whole) + QStringLiteral(" days");
}

Recommendation SmartScanService::makeForecastRecommendation(double days, qint64 bytesPerDay)
{
    // It has zero savings and no action, so it ranks below anything with positive savings, and
    // both apply and applyAllSafe pass it by.
    return Recommendation::make(
        QUuid::createUuid(), Recommendation::Kind::info,
        QStringLiteral("Heads up — disk will hit 95% ") + forecastWhenText(days),
        QStringLiteral("At your current rate (") + formatBytes(bytesPerDay)
            + QStringLiteral("/day), your disk fills up soon."),
        QStringLiteral("Halvery watches how fast your disk is filling up. Right now you're adding data faster than "
                       "you're freeing it. Apply the recommendations below to slow that down."),
        0, Recommendation::Risk::safe, QStringLiteral("chart.line.uptrend.xyaxis"), standardOrange(), std::nullopt,
        {});
}

// ---- applying ----------------------------------------------------------------

QCoro::Task<void> SmartScanService::apply(Recommendation recommendation)
{
    // An informational recommendation has no action, so Apply does nothing.
    if (!recommendation.apply)
        co_return;
    const QUuid id = recommendation.id;
    const QString key = keyOf(id);
    // A second Apply while the first runs or shows its success must not start the
    // work again, and neither may another recommendation about the same folder.
    if (const auto status = applyStatus(id); status && status->kind != ApplyStatus::Kind::failed)
        co_return;
    // The folder stays in m_busyPaths from here until the result is a failure or the success pause
    // and re-check have ended.
    const std::optional<QString> path = recommendation.subjectPath;
    if (path && m_busyPaths.contains(*path))
        co_return;
    if (path)
        m_busyPaths.insert(*path);

    QPointer<SmartScanService> self(this);
    // Running replaces a failure shown from an earlier try.
    m_status->beginAfresh(key, QStringLiteral("Working…"));
    const Recommendation::Action action = recommendation.apply; // kept alive while it runs
    auto running = action();
    const ApplyResult result = co_await running;
    // The service may be gone after the await; if so, nothing below is touched.
    if (!self)
        co_return;
    // The volume is refreshed before the result is shown, so the disk meter agrees with the toast.
    if (m_scanner)
        m_scanner->refreshVolume();

    // Items left behind are added to the session count whatever kind the outcome is.
    m_itemsLeft += result.itemsLeft;
    QString text;
    switch (result.kind) {
    case ApplyResult::Kind::success:
        // Freed and pending bytes are kept apart: a Trash move adds only to the pending total.
        m_totalReclaimed += result.freedBytes;
        emit totalReclaimedThisSessionChanged();
        m_totalPendingInTrash += result.pendingTrashBytes;
        emit totalPendingInTrashChanged();
        // The action's own message wins. Without one, a pure Trash move says "Moved … to the
        // Trash" and anything else says "Reclaimed …". Example: freed 0 and pending 3 GB gives the
        // Trash wording.
        if (result.message)
            text = *result.message;
        else if (result.freedBytes == 0 && result.pendingTrashBytes > 0)
            text = QStringLiteral("Moved ") + formatBytes(result.pendingTrashBytes) + QStringLiteral(" to the Trash");
        else
            text = QStringLiteral("Reclaimed ") + formatBytes(result.freedBytes);
        // Items the action could not remove are told beside what it did, and the
        // toast then warns rather than cheers.
        text = CleanupService::withItemsLeft(text, result.itemsLeft);
        postToast(text, result.itemsLeft < 1);
        break;
    case ApplyResult::Kind::notNeeded:
        // Not needed still goes through markSucceeded, so the row shows the message and then
        // retires.
        text = result.message.value_or(QString());
        postToast(text, true);
        break;
    case ApplyResult::Kind::failure:
        // A failure keeps the row visible with its message and frees the folder for a retry; no
        // toast is posted.
        m_status->finish(key, {result.message.value_or(QString()), false});
        if (path)
            m_busyPaths.remove(*path);
        co_return;
    }

    // The path is released only after markSucceeded finishes its pause and re-check.
    auto finishing = markSucceeded(recommendation, text);
    co_await finishing;
    if (!self)
        co_return;
    if (path)
        m_busyPaths.remove(*path);
}

QCoro::Task<void> SmartScanService::markSucceeded(Recommendation recommendation, QString message)
{
    QPointer<SmartScanService> self(this);
    const QString key = keyOf(recommendation.id);
    // The success message stays on the row for m_successWindow. During that time apply refuses a
    // repeat, because the status is not failed.
    m_status->finish(key, {message, true});
    auto pause = QCoro::sleepFor(m_successWindow);
    co_await pause;
    if (!self)
        co_return;
    // After the pause, the row is hidden, its status is dropped, and the related rows are checked
    // again.
    retire(recommendation.id);
    m_status->clear(key);
    auto tidying = reconcileAfterApply(recommendation);
    co_await tidying;
}

QCoro::Task<void> SmartScanService::reconcileAfterApply(Recommendation recommendation)
{
    QPointer<SmartScanService> self(this);
    // Any other visible recommendation with the same subject path is retired along with this one.
    if (recommendation.subjectPath) {
        for (const auto &other : visibleRecommendations())
            if (other.subjectPath && *other.subjectPath == *recommendation.subjectPath)
                retire(other.id);
    }

    QList<QPair<Recommendation, CleanupTarget>> pairs;
    QList<CleanupTarget> targets;
    // visibleRecommendations is read again, so rows retired just above are left out of the
    // re-measure.
    for (const auto &other : visibleRecommendations()) {
        const auto it = m_cleanTargetsByRecId.constFind(other.id);
        if (it == m_cleanTargetsByRecId.cend())
            continue;
        pairs.append({other, *it});
        targets << *it;
    }
    if (pairs.isEmpty())
        co_return;

    // Every remaining clean target is measured again in a single refresh.
    auto measuring = m_cleanup->refresh(targets);
    co_await measuring;
    if (!self)
        co_return;

    bool changed = false;
    const auto &states = m_cleanup->states();
    for (const auto &[other, target] : pairs) {
        const auto st = states.constFind(target.id);
        if (st == states.cend())
            continue;
        // At or below the threshold the row is retired. A changed size rebuilds it under the same
        // id, so its row, status key and target entry carry over. Example: shown at 5 GB, now 3
        // GB, it is rebuilt with the new title and saving.
        if (st->bytes <= cleanThresholdBytes) {
            retire(other.id);
        } else if (st->bytes != other.estimatedSavings) {
            for (auto &element : m_recommendations) {
                if (element.id == other.id) {
                    element = makeCleanRecommendation(target, st->bytes, other.id);
                    changed = true;
                    break;
                }
            }
        }
    }
    // Only a rebuild republishes here, because retire already published each removal.
    if (changed) {
        emit recommendationsChanged();
        publishVisible();
    }
}

// Moves are marked safe but excluded, because they copy data to an external drive instead of
// working in place.
bool SmartScanService::isSafeInPlace(const Recommendation &recommendation)
{
    return recommendation.riskLevel == Recommendation::Risk::safe && recommendation.apply
           && recommendation.kind != Recommendation::Kind::move;
}

QCoro::Task<void> SmartScanService::applyAllSafe(StepReport onStep)
{
    QPointer<SmartScanService> self(this);
    // The choice is fixed at the start. Changes made during the run are seen only through the
    // applied and skipped checks below.
    QList<Recommendation> chosen;
    for (const auto &r : visibleRecommendations())
        if (isSafeInPlace(r))
            chosen << r;
    const int count = int(chosen.size());
    for (int i = 0; i < count; ++i) {
        if (!self)
            co_return;
        const Recommendation r = chosen.at(i);
        // One applied earlier in this run may have retired it (same or emptied folder).
        if (m_appliedIds.contains(r.id) || m_skippedIds.contains(r.id))
            continue;
        // onStep gets the 1-based position among the chosen items, so skipped items leave gaps,
        // for example 1 of 3 followed by 3 of 3.
        if (onStep)
            onStep(i + 1, count, r);
        auto applying = apply(r);
        // Each apply is awaited, including its success pause and re-measure, so the
        // recommendations run strictly one after another.
        co_await applying;
    }
}

// ---- moves ---------------------------------------------------------------------

QCoro::Task<ApplyResult> SmartScanService::runMove(MoveSuggestions::Suggestion suggestion, QUuid recommendationId)
{
    QPointer<SmartScanService> self(this);
    const ApplyResult gone = ApplyResult::failure(QStringLiteral("Service unavailable."));
    // Without a drive manager or a destination store, a move cannot start.
    if (!m_drives || !m_destinations)
        co_return gone;
    auto refreshing = m_drives->refresh();
    co_await refreshing;
    if (!self || !m_drives || !m_destinations)
        co_return gone;

    // Most free space first: only the roomiest supported drive can qualify.
    std::optional<ExternalDrive> drive;
    for (const auto &d : m_drives->supportedDrives()) {
        // A drive must have at least the folder's size free. Example: a 40 GB folder passes over a
        // drive with 30 GB free.
        if (d.freeBytes >= suggestion.bytes) {
            drive = d;
            break;
        }
    }
    if (!drive) {
        co_return ApplyResult::failure(QStringLiteral("No external drive with enough free space is connected. Plug an ")
                                       + platform::PlatformWords::current().usableDriveFormatted
                                       + QStringLiteral(" drive in, then retry."));
    }

    // A destination already held for this drive is reused, and access is requested only when none
    // is held.
    std::shared_ptr<ScopedURL> destination = m_destinations->scope(*drive);
    if (!destination) {
        auto asking = m_destinations->requestAccess(*drive);
        destination = co_await asking;
        if (!self)
            co_return gone;
    }
    if (!destination) {
        co_return ApplyResult::failure(QStringLiteral("No destination folder chosen on ") + drive->name
                                       + QStringLiteral(". Try again and pick where Halvery should put files."));
    }

    // The setting is passed as the mover's deleteOriginal flag and read once, when the move
    // starts.
    const bool deleteOriginal = SettingsStore::storedDeleteImmediately();
    // The context holds a guarded service pointer and a shared outcome slot. That way the progress
    // callback can record the end even if the service is destroyed during the move.
    const MoveStageContext context{self, recommendationId, drive->name, suggestion,
                                   std::make_shared<std::optional<ApplyResult>>()};
    {
        // The mover lives only in this scope, so it is gone before the destination is released.
        const FolderMover mover;
        auto moving = mover.move(suggestion.url, destination->url(), deleteOriginal,
                                 [context](const MoveProgress &p) { updateMoveStage(p, context); });
        co_await moving;
    }
    // The destination's scope is released once the move has ended, before the result is returned.
    destination.reset();
    // An empty outcome means no terminal progress arrived, and that is reported as an unfinished
    // move.
    if (*context.outcome)
        co_return **context.outcome;
    co_return ApplyResult::failure(QStringLiteral("The move didn't finish. Your original folder hasn't been changed."));
}

QString SmartScanService::moveStageText(const MoveProgress &progress, const QString &driveName)
{
    // Done and failed have no stage text: they end the move, and moveOutcome turns them into a
    // result.
    switch (progress.kind) {
    case MoveProgress::Kind::planning:
        return QStringLiteral("Preparing…");
    case MoveProgress::Kind::copying:
        return QStringLiteral("Copying ") + formatBytes(progress.totalBytes) + QStringLiteral(" to ") + driveName
             + QStringLiteral(" — this can take a few minutes…");
    case MoveProgress::Kind::verifying:
        return QStringLiteral("Verifying the copy…");
    case MoveProgress::Kind::creatingSymlink:
        return QStringLiteral("Creating the symlink…");
    case MoveProgress::Kind::finalizing:
        return QStringLiteral("Finishing up…");
    case MoveProgress::Kind::done:
    case MoveProgress::Kind::failed:
        break;
    }
    return {};
}

std::optional<ApplyResult> SmartScanService::moveOutcome(const MoveProgress &progress, const QString &driveName,
                                                         const QString &category)
{
    const QString moved = QStringLiteral("Moved ") + category + QStringLiteral(" to ") + driveName;
    // A failure uses the error's description when the progress carried one, and a generic sentence
    // otherwise.
    if (progress.kind == MoveProgress::Kind::failed) {
        return ApplyResult::failure(progress.error ? progress.error->errorDescription()
                                                   : QStringLiteral("The move failed."));
    }
    // Only done and failed give an outcome; every other stage gives nullopt.
    if (progress.kind != MoveProgress::Kind::done)
        return std::nullopt;
    // Programs that still use an original kept, and metadata the drive could not hold,
    // are named, never dropped in silence.
    auto told = [&progress](const QString &result) {
        return MoveProgress::sentences({result, progress.programsNote(), progress.metadataNote(), progress.notSavedNote});
    };
    // An original kept because it may hold what the drive's copy lacks is never offered
    // for emptying the Trash: the message says why it was kept and where both are.
    if (progress.disposedToTrash && !progress.originalHoldsMore()) {
        // Original in the Trash: nothing counts as freed yet, and the moved bytes count as pending
        // in the Trash.
        return ApplyResult::success(0, progress.movedBytes,
                                    told(moved + QStringLiteral(". The original is in the Trash — empty it to free ")
                                         + formatBytes(progress.movedBytes) + QStringLiteral(" on this disk.")));
    }
    // Neither the Trash nor deletion took the original, or it was kept in the Trash:
    // the message says where it is and what to do.
    if (progress.disposedToTrash || progress.originalLeftAt) {
        // An original kept in the Trash counts as pending. An original left in place counts as
        // neither freed nor pending.
        return ApplyResult::success(0, progress.disposedToTrash ? progress.movedBytes : 0,
                                    told(moved + QStringLiteral(". ") + progress.originalFate()));
    }
    // Original deleted: the moved bytes count as freed on this disk.
    return ApplyResult::success(progress.movedBytes, 0,
                                told(moved + kEmDash + formatBytes(progress.movedBytes)
                                     + QStringLiteral(" freed on this disk.")));
}

void SmartScanService::updateMoveStage(const MoveProgress &progress, const MoveStageContext &context)
{
    if (progress.isTerminal()) {
        // The end only fills the outcome, whether or not the service still exists.
        *context.outcome = moveOutcome(progress, context.driveName, context.suggestion.category);
        return;
    }
    // A stage text needs the live service's status object. Without the service, the update is
    // dropped.
    if (!context.service)
        return;
    // The stage is keyed by the recommendation id, so applyStatus reports it as the running text
    // of that row.
    context.service->m_status->setStage(keyOf(context.recommendationId), moveStageText(progress, context.driveName));
}
