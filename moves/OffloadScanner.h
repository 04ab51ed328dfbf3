#pragma once

#include "core/GadgetListModel.h"
#include "moves/OffloadCandidate.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <optional>
#include <QCoro/QCoroTask>

// Finds big folders, untouched for half a year, in the usual places of the home
// folder; changes nothing. Published state changes on the main thread only.
class OffloadScanner : public QObject
{
    Q_OBJECT
    // Largest first; rows keyed by the folder's path.
    Q_PROPERTY(GadgetListModel *candidateModel READ candidateModel CONSTANT)
    Q_PROPERTY(bool isScanning READ isScanning NOTIFY isScanningChanged)
    Q_PROPERTY(bool hasScanned READ hasScanned NOTIFY hasScannedChanged)

public:
    static constexpr qint64 minimumBytes = qint64(1) << 30;   // 1 GiB
    static constexpr qint64 minimumAgeSeconds = 180 * 86400; // 180 days

    explicit OffloadScanner(QString home, QObject *parent = nullptr);

    const QList<OffloadCandidate> &candidates() const { return m_candidates; }
    GadgetListModel *candidateModel() const { return m_candidateModel; }
    bool isScanning() const { return m_scanning; }
    bool hasScanned() const { return m_hasScanned; }
    QString home() const { return m_home; }

    // The Moves tab drops entries itself (a folder it has just moved).
    void setCandidates(QList<OffloadCandidate> candidates);

    // Scans unless a scan runs already.
    QCoro::Task<> scan();

    // The worker: candidates of `home` as of `reference`, largest first. Any thread.
    static QList<OffloadCandidate> findCandidates(const QString &home, const QDateTime &reference);
    // A real folder: not a link, not a package, not held in the cloud.
    static bool isCandidateFolder(const QString &path);
    static std::optional<OffloadCandidate> evaluate(const QString &folder, const QString &category,
                                                    const QString &displayName, const QDateTime &reference);
    // "Display Name", else "Device Name", from the backup's Info.plist.
    static std::optional<QString> backupDeviceName(const QString &backupFolder);

signals:
    void candidatesChanged();
    void isScanningChanged();
    void hasScannedChanged();

private:
    QList<OffloadCandidate> m_candidates;
    GadgetListModel *m_candidateModel;
    bool m_scanning = false;
    bool m_hasScanned = false;
    QString m_home;
};
