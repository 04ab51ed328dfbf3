#pragma once

#include "core/CleanupCatalogue.h"
#include "core/GadgetListModel.h"
#include "core/RowActionStatus.h"
#include "smartscan/MoveSuggestions.h"
#include "smartscan/Recommendation.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QUuid>
#include <QVariant>
#include <QVariantList>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class CleanupService;
class DiskForecast;
class DiskScanner;
class ExternalDestinationStore;
class ExternalDriveManager;
class MaintenanceService;
struct ExternalDrive;
struct MoveProgress;

// The state of one recommendation while and just after it is applied
// (SmartScanService::ApplyStatus), as read from the service's action status: work
// in progress is running (with its stage), an outcome is succeeded or failed. No
// entry means idle.
struct SmartScanApplyStatus
{
    Q_GADGET
    Q_PROPERTY(QString state READ stateText)
    Q_PROPERTY(QString text MEMBER text)
public:
    enum class Kind { running, succeeded, failed };

    Kind kind = Kind::running;
    QString text; // the stage while running, else the outcome message

    static SmartScanApplyStatus running(QString stage) { return {Kind::running, std::move(stage)}; }
    static SmartScanApplyStatus succeeded(QString message) { return {Kind::succeeded, std::move(message)}; }
    static SmartScanApplyStatus failed(QString message) { return {Kind::failed, std::move(message)}; }

    QString stateText() const;
    bool operator==(const SmartScanApplyStatus &) const = default;
};

// A short outcome message for the Overview to show briefly (SmartScanService::Toast).
struct SmartScanToast
{
    Q_GADGET
    Q_PROPERTY(QString id READ idText)
    Q_PROPERTY(QString title MEMBER title)
    Q_PROPERTY(bool success MEMBER success)
public:
    QUuid id;
    QString title;
    bool success = true;

    QString idText() const { return id.toString(QUuid::WithoutBraces); }
    bool operator==(const SmartScanToast &) const = default;
};

// Looks at the disk, gathers suggestions from four producers running side by side
// (catalogue folders to clear, big folders to move, local snapshots, the usage
// forecast), ranks them by savings weighted by risk, and applies them one by one.
// Main thread only.
class SmartScanService : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QVariantList recommendations READ recommendationList NOTIFY recommendationsChanged)
    // The recommendations neither applied nor skipped, and the skipped ones, in rank
    // order; rows keyed by id, with the apply status as the status roles.
    Q_PROPERTY(GadgetListModel *visibleModel READ visibleModel CONSTANT)
    Q_PROPERTY(GadgetListModel *skippedModel READ skippedModel CONSTANT)
    Q_PROPERTY(bool isScanning READ isScanning NOTIFY isScanningChanged)
    Q_PROPERTY(QString scanProgress READ scanProgress NOTIFY scanProgressChanged)
    Q_PROPERTY(bool hasScanned READ hasScanned NOTIFY hasScannedChanged)
    Q_PROPERTY(QDateTime lastScanCompletedAt READ lastScanCompletedAtOrInvalid NOTIFY lastScanCompletedAtChanged)
    Q_PROPERTY(QStringList appliedIds READ appliedIdList NOTIFY appliedIdsChanged)
    Q_PROPERTY(QStringList skippedIds READ skippedIdList NOTIFY skippedIdsChanged)
    Q_PROPERTY(double totalReclaimedThisSession READ totalReclaimedThisSession NOTIFY totalReclaimedThisSessionChanged)
    Q_PROPERTY(double totalPendingInTrash READ totalPendingInTrash NOTIFY totalPendingInTrashChanged)
    Q_PROPERTY(QVariant lastToast READ lastToastValue NOTIFY lastToastChanged)
    // Keyed by recommendation id: working with its stage while running, then the
    // outcome (succeeded or failed) until the recommendation is retired or applied again.
    Q_PROPERTY(RowActionStatus *actionStatus READ actionStatus CONSTANT)
public:
    using ApplyStatus = SmartScanApplyStatus;
    using Toast = SmartScanToast;

    using Producer = std::function<QCoro::Task<QList<Recommendation>>()>;
    // Replacements for the four producers; an empty one keeps the service's own.
    struct Producers
    {
        Producer clean;
        Producer move;
        Producer snapshot;
        Producer forecast;
    };

    static constexpr qint64 cleanThresholdBytes = qint64(1) << 30;     // more than 1 GiB is offered
    static constexpr qint64 snapshotEstimateBytes = qint64(5) << 30;   // fixed estimate, not measured
    static constexpr qint64 snapshotReleaseBytes = qint64(50) << 30;   // asked of the utility
    static constexpr double forecastFraction = 0.95;
    static constexpr double forecastHorizonDays = 30.0;
    static constexpr std::chrono::milliseconds defaultSuccessWindow{1200};
    static constexpr std::chrono::milliseconds defaultToastDuration{3500};

    SmartScanService(DiskScanner *scanner, ExternalDriveManager *drives, DiskForecast *forecast,
                     ExternalDestinationStore *destinations, QObject *parent = nullptr);
    ~SmartScanService() override;

    // Published state.
    const QList<Recommendation> &recommendations() const { return m_recommendations; }
    QList<Recommendation> visibleRecommendations() const;
    QList<Recommendation> skippedRecommendations() const;
    bool isScanning() const { return m_isScanning; }
    QString scanProgress() const { return m_scanProgress; }
    bool hasScanned() const { return m_hasScanned; }
    std::optional<QDateTime> lastScanCompletedAt() const { return m_lastScanCompletedAt; }
    const QSet<QUuid> &appliedIds() const { return m_appliedIds; }
    const QSet<QUuid> &skippedIds() const { return m_skippedIds; }
    qint64 totalReclaimedThisSession() const { return m_totalReclaimed; }
    qint64 totalPendingInTrash() const { return m_totalPendingInTrash; }
    // The running total of items that applied recommendations could not remove.
    int totalItemsLeft() const { return m_itemsLeft; }
    const std::optional<Toast> &lastToast() const { return m_lastToast; }
    RowActionStatus *actionStatus() const { return m_status; }
    std::optional<ApplyStatus> applyStatus(const QUuid &id) const;
    GadgetListModel *visibleModel() const { return m_visibleModel; }
    GadgetListModel *skippedModel() const { return m_skippedModel; }

    // The same, for the screens.
    QVariantList recommendationList() const;
    QDateTime lastScanCompletedAtOrInvalid() const { return m_lastScanCompletedAt.value_or(QDateTime()); }
    QStringList appliedIdList() const;
    QStringList skippedIdList() const;
    QVariant lastToastValue() const;

    // Owned helpers.
    DiskScanner *scanner() const { return m_scanner; }
    CleanupService *cleanup() const { return m_cleanup; }
    MaintenanceService *maintenance() const { return m_maintenance; }
    MoveSuggestions *moveSuggestions() const { return m_moveSuggestions; }
    const QHash<QUuid, CleanupTarget> &cleanTargetsByRecId() const { return m_cleanTargetsByRecId; }

    // Runs the scan and publishes the ranked list; returns at once when one is running.
    QCoro::Task<void> scan();
    // Carries out one recommendation: its action, the totals, the toast, the status,
    // then hiding it and tidying the rest of the list. A recommendation that is
    // already running or showing its success, or whose folder another apply is
    // working on, is left alone.
    QCoro::Task<void> apply(Recommendation recommendation);
    // Called before each recommendation of a run is applied: its place (from 1), how
    // many the run took, and the recommendation.
    using StepReport = std::function<void(int place, int count, const Recommendation &)>;
    // The easy screen's run: every visible recommendation that is safe, has an action
    // and is not a move, one after another in rank order.
    QCoro::Task<void> applyAllSafe(StepReport onStep = {});
    // Whether the easy run applies it: safe, with an action, not a move.
    static bool isSafeInPlace(const Recommendation &recommendation);
    // Hides a recommendation for the rest of the run of the program.
    void skip(const QUuid &id);
    // The Overview has shown the toast.
    void clearToast();
    // The Overview has put a toast on screen: one toast duration later the toast set
    // at that moment goes, whichever it is. Each showing times itself, and leaving
    // the Overview stops none of them.
    Q_INVOKABLE void toastShown();
    // True when applying the recommendation now would delete files outright rather
    // than move them to the Trash: a folder to clear while the delete-immediately
    // setting is on.
    Q_INVOKABLE bool deletesPermanently(const QString &id) const;

    // For the screens: the same operations by id (ids not in the list are ignored).
    Q_INVOKABLE void startScan();
    Q_INVOKABLE void applyById(const QString &id);
    Q_INVOKABLE void skipById(const QString &id);
    Q_INVOKABLE void dismissToast() { clearToast(); }

    // The producers and builders.
    QCoro::Task<QList<Recommendation>> cleanRecommendations();
    QCoro::Task<QList<Recommendation>> moveRecommendations();
    QCoro::Task<QList<Recommendation>> snapshotRecommendations();
    QCoro::Task<QList<Recommendation>> forecastRecommendations();
    Recommendation makeCleanRecommendation(const CleanupTarget &target, qint64 bytes, const QUuid &id);
    Recommendation makeMoveRecommendation(const MoveSuggestions::Suggestion &suggestion);
    Recommendation makeSnapshotRecommendation(int snapshotCount);
    static Recommendation makeForecastRecommendation(double days, qint64 bytesPerDay);
    // The forecast producer's rule: a warning when 95 % is forecast within 30 days.
    static QList<Recommendation> forecastRecommendationsFrom(std::optional<double> days,
                                                             std::optional<qint64> bytesPerDay);
    // "today", "in 1 day", "in about N days".
    static QString forecastWhenText(double days);

    // The body of a move recommendation's action.
    QCoro::Task<ApplyResult> runMove(MoveSuggestions::Suggestion suggestion, QUuid recommendationId);
    // What the move action's progress handler holds.
    struct MoveStageContext
    {
        QPointer<SmartScanService> service;
        QUuid recommendationId;
        QString driveName;
        MoveSuggestions::Suggestion suggestion;
        std::shared_ptr<std::optional<ApplyResult>> outcome;
    };
    // The progress handler: a stage becomes the running status, the end fills the outcome.
    static void updateMoveStage(const MoveProgress &progress, const MoveStageContext &context);
    // The stage text of a non-final phase; empty for done and failed.
    static QString moveStageText(const MoveProgress &progress, const QString &driveName);
    // The result of a final phase.
    static std::optional<ApplyResult> moveOutcome(const MoveProgress &progress, const QString &driveName,
                                                  const QString &category);

    // Tests.
    void setProducersForTesting(Producers producers) { m_producers = std::move(producers); }
    void setSuccessWindowForTesting(std::chrono::milliseconds window) { m_successWindow = window; }
    void setToastDurationForTesting(std::chrono::milliseconds duration) { m_toastDuration = duration; }
    void setMaintenanceToolForTesting(const QString &toolPath);

signals:
    void recommendationsChanged();
    void visibleRecommendationsChanged();
    void isScanningChanged();
    void scanProgressChanged();
    void hasScannedChanged();
    void lastScanCompletedAtChanged();
    void appliedIdsChanged();
    void skippedIdsChanged();
    void totalReclaimedThisSessionChanged();
    void totalPendingInTrashChanged();
    void lastToastChanged();

private:
    QCoro::Task<void> markSucceeded(Recommendation recommendation, QString message);
    QCoro::Task<void> reconcileAfterApply(Recommendation recommendation);

    void setScanning(bool scanning);
    void setScanProgress(const QString &text);
    void setRecommendations(QList<Recommendation> list);
    // The visible and skipped lists changed: the models follow, then the signal.
    void publishVisible();
    void retire(const QUuid &id);
    void postToast(const QString &title, bool success);
    std::optional<Recommendation> findById(const QString &id) const;

    DiskScanner *m_scanner;
    QPointer<ExternalDriveManager> m_drives;
    QPointer<DiskForecast> m_forecast;
    QPointer<ExternalDestinationStore> m_destinations;
    CleanupService *m_cleanup;
    MaintenanceService *m_maintenance;
    MoveSuggestions *m_moveSuggestions;

    QList<Recommendation> m_recommendations;
    bool m_isScanning = false;
    QString m_scanProgress;
    bool m_hasScanned = false;
    std::optional<QDateTime> m_lastScanCompletedAt;
    QSet<QUuid> m_appliedIds;
    QSet<QUuid> m_skippedIds;
    qint64 m_totalReclaimed = 0;
    qint64 m_totalPendingInTrash = 0;
    int m_itemsLeft = 0;
    std::optional<Toast> m_lastToast;
    RowActionStatus *m_status;
    GadgetListModel *m_visibleModel;
    GadgetListModel *m_skippedModel;
    QHash<QUuid, CleanupTarget> m_cleanTargetsByRecId;
    // Folders an apply is working on, from its start to the end of its tidying.
    QSet<QString> m_busyPaths;

    Producers m_producers;
    std::chrono::milliseconds m_successWindow = defaultSuccessWindow;
    std::chrono::milliseconds m_toastDuration = defaultToastDuration;
};

Q_DECLARE_METATYPE(SmartScanApplyStatus)
Q_DECLARE_METATYPE(SmartScanToast)
