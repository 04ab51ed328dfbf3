#pragma once

#include "core/GadgetListModel.h"
#include "platform/ProcessRunner.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

// One local Time Machine snapshot as the utility lists it (MaintenanceService::LocalSnapshot).
// Declared outside the class because a gadget cannot be nested in it.
struct MaintenanceLocalSnapshot
{
    Q_GADGET
    Q_PROPERTY(QString id MEMBER id)
    Q_PROPERTY(QString label MEMBER label)
    Q_PROPERTY(QDateTime createdAt READ createdAtOrInvalid)
public:
    QString id;    // the date stamp as listed, e.g. 2024-01-15-123456
    QString label; // the same text
    std::optional<QDateTime> createdAt; // the stamp read as UTC; absent when it is not a stamp
    QDateTime createdAtOrInvalid() const { return createdAt.value_or(QDateTime()); }
    bool operator==(const MaintenanceLocalSnapshot &) const = default;
};

size_t qHash(const MaintenanceLocalSnapshot &snapshot, size_t seed = 0);

// Why a reclaim measured no gain. Each carries a fixed message.
enum class MaintenanceError { toolUnavailable, toolTimedOut, toolFailed, freeSpaceUnreadable };
QString message(MaintenanceError error);

// The one interface to local snapshots and purgeable space: lists the root volume's
// local snapshots, asks the Time Machine utility to thin them, and reads free and
// purgeable space. Every owner makes its own instance; nothing is kept on disk.
// Published state changes on the main thread only.
class MaintenanceService : public QObject
{
    Q_OBJECT
    // The local snapshots as last listed; rows keyed by the snapshot's id.
    Q_PROPERTY(GadgetListModel *snapshotModel READ snapshotModel CONSTANT)
    Q_PROPERTY(bool isLoadingSnapshots READ isLoadingSnapshots NOTIFY isLoadingSnapshotsChanged)
    Q_PROPERTY(bool isReclaiming READ isReclaiming NOTIFY isReclaimingChanged)
    Q_PROPERTY(double lastReclaimedBytes READ lastReclaimedBytes NOTIFY lastReclaimedBytesChanged)
    Q_PROPERTY(QString lastError READ lastErrorText NOTIFY lastErrorChanged)
public:
    using LocalSnapshot = MaintenanceLocalSnapshot;

    static constexpr const char *kDefaultToolPath = "/usr/bin/tmutil";
    // Thinning can take a while on a busy disk; a listing should not.
    static constexpr std::chrono::milliseconds kListTimeout = std::chrono::seconds(60);
    static constexpr std::chrono::milliseconds kThinTimeout = std::chrono::minutes(10);

    explicit MaintenanceService(QString toolPath = QString::fromLatin1(kDefaultToolPath), QObject *parent = nullptr);

    // Reads the purgeable bytes of the volume holding a path; tests give a fake volume.
    using PurgeableReader = std::function<qint64(const QString &path)>;
    // Null: the volume's own figures (purgeableBytes()).
    void setPurgeableReader(PurgeableReader reader) { m_purgeableReader = std::move(reader); }
    // The purgeable bytes of the volume holding `path`, through the reader; never negative.
    Q_INVOKABLE double purgeableBytesAt(const QString &path) const;

    const QList<LocalSnapshot> &localSnapshots() const { return m_localSnapshots; }
    GadgetListModel *snapshotModel() const { return m_snapshotModel; }
    bool isLoadingSnapshots() const { return m_isLoadingSnapshots; }
    bool isReclaiming() const { return m_isReclaiming; }
    qint64 lastReclaimedBytes() const { return m_lastReclaimedBytes; }
    const std::optional<QString> &lastError() const { return m_lastError; }
    QString lastErrorText() const { return m_lastError.value_or(QString()); }
    QString toolPath() const { return m_tool.program(); }

    // Asks the utility to release `bytes` of snapshot space, publishes the free-space
    // gain (0 with the reason in `lastError` when the gain cannot be trusted), then
    // reloads the snapshot list. Without the utility on the system it does nothing and
    // reports no error. Callers guard against a second start.
    QCoro::Task<> reclaimPurgeable(qint64 bytes);
    // Lists the snapshots again and publishes the list.
    QCoro::Task<> loadSnapshots();

    // The same listing, blocking, for code already on a background thread.
    QList<LocalSnapshot> listLocalSnapshots() const;

    // The utility's argument lists.
    static QStringList listArguments();
    static QStringList thinArguments(qint64 bytes);
    // Snapshots named in the utility's listing, in its order; other lines are ignored.
    static QList<LocalSnapshot> parseSnapshotList(const QString &output);
    // A "yyyy-MM-dd-HHmmss" stamp read as UTC; absent unless the whole text is one.
    static std::optional<QDateTime> parseSnapshotDate(const QString &text);

    // Free bytes of the home folder's volume; 0 when it cannot be read.
    static qint64 freeSpace();
    // Purgeable bytes of the volume holding `path`.
    static qint64 purgeableBytes(const QString &path);
    // Capacity for important use minus available capacity, never negative; a missing figure counts as 0.
    static qint64 purgeableFrom(std::optional<qint64> availableCapacity,
                                std::optional<qint64> availableForImportantUsage);

signals:
    void localSnapshotsChanged();
    void isLoadingSnapshotsChanged();
    void isReclaimingChanged();
    void lastReclaimedBytesChanged();
    void lastErrorChanged();

private:
    bool toolExists() const;
    static std::optional<qint64> readFreeSpace();
    static QString listingOutput(const platform::ProcessResult &result);

    void setLocalSnapshots(QList<LocalSnapshot> snapshots);
    void setLoadingSnapshots(bool loading);
    void setReclaiming(bool reclaiming);
    void setLastReclaimedBytes(qint64 bytes);
    void setLastError(std::optional<QString> error);

    platform::ProcessRunner m_tool;
    PurgeableReader m_purgeableReader;
    QList<LocalSnapshot> m_localSnapshots;
    GadgetListModel *m_snapshotModel;
    bool m_isLoadingSnapshots = false;
    bool m_isReclaiming = false;
    qint64 m_lastReclaimedBytes = 0;
    std::optional<QString> m_lastError;
};

Q_DECLARE_METATYPE(MaintenanceLocalSnapshot)
