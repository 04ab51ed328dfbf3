#pragma once

#include "moves/ExternalDrive.h"
#include "moves/FolderMover.h"
#include "moves/MoveProgress.h"
#include "platform/ProgramsUsing.h"

#include <QObject>
#include <QPointer>
#include <QVariant>
#include <functional>
#include <memory>
#include <optional>
#include <QCoro/QCoroTask>
#include <QtQml/qqmlregistration.h>

class ExternalDestinationStore;
class ScopedURL;

// One move of one item to an external drive, as the move sheet shows it: the
// drive's write permission looked up (or asked for), the folder mover run with the
// delete-immediately setting, every phase kept for the status line, and the outcome.
// The application owns it (App.moveRun), not the sheet, so closing or rebuilding a
// screen never cuts a move short. Main thread only.
class MoveRun : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Ask the application: App.moveRun(itemPath, itemBytes, owner)")
    Q_PROPERTY(QString itemPath READ itemPath CONSTANT)
    Q_PROPERTY(qint64 itemBytes READ itemBytes CONSTANT)
    // From the start until the mover's last report (or a permission that was not given).
    Q_PROPERTY(bool isWorking READ isWorking NOTIFY changed)
    // The last phase: "" before any start, else the phase's raw name ("planning", …).
    Q_PROPERTY(QString phase READ phase NOTIFY changed)
    Q_PROPERTY(QString statusText READ statusText NOTIFY changed)
    // After success: the old place (now a link) and where the item lives now.
    Q_PROPERTY(bool moved READ moved NOTIFY changed)
    Q_PROPERTY(QString symlinkPath READ symlinkPath NOTIFY changed)
    Q_PROPERTY(QString movedTo READ movedTo NOTIFY changed)
    // After success: what the user reads of the original under the paths: the data is
    // found at the old path, and what became of the original (for one kept because it
    // may hold what the drive's copy lacks: why, to keep it until compared, and where
    // both are).
    Q_PROPERTY(QString explanation READ explanation NOTIFY changed)
    // After success: the original was kept because it may hold what the drive's copy
    // lacks (the explanation then warns, and must be read).
    Q_PROPERTY(bool originalKept READ originalKept NOTIFY changed)
    // After success: the sentence naming metadata the drive could not hold ("" when all was kept).
    Q_PROPERTY(QString metadataNote READ metadataNote NOTIFY changed)
    // After success: the sentence naming the programs that still used the original ("" when none did).
    Q_PROPERTY(QString programsNote READ programsNote NOTIFY changed)
    // Before the move: the sentence naming the programs that use files in the item now,
    // once lookForPrograms() has looked ("" when none do).
    Q_PROPERTY(QString programsInUseNote READ programsInUseNote NOTIFY changed)

public:
    // Runs one move and reports every phase through `progress` (the folder mover's
    // own signature, so tests can stand in for it).
    using Mover = std::function<QCoro::Task<>(QString source, QString destinationFolder, bool deleteOriginal,
                                              FolderMover::ProgressHandler progress)>;

    MoveRun(QString itemPath, qint64 itemBytes, ExternalDestinationStore *destinations, Mover mover,
            QObject *parent = nullptr);
    ~MoveRun() override;

    QString itemPath() const { return m_itemPath; }
    qint64 itemBytes() const { return m_itemBytes; }
    bool isWorking() const { return m_working; }
    QString phase() const;
    QString statusText() const { return m_progress ? progressText(*m_progress) : QString(); }
    bool moved() const { return m_moved.has_value(); }
    QString symlinkPath() const { return m_moved ? m_moved->symlinkPath : QString(); }
    QString movedTo() const { return m_moved ? m_moved->movedTo : QString(); }
    QString explanation() const;
    bool originalKept() const { return m_moved && m_moved->originalHoldsMore(); }
    QString metadataNote() const { return m_moved ? m_moved->metadataNote() : QString(); }
    QString programsNote() const { return m_moved ? m_moved->programsNote() : QString(); }
    QString programsInUseNote() const;
    const std::optional<MoveProgress> &progress() const { return m_progress; }

    // Starts moving to `drive` (an ExternalDrive value, as the drive list's `value`
    // role gives it). False, and nothing starts, while a move runs or after success.
    Q_INVOKABLE bool start(const QVariant &drive);
    bool start(const ExternalDrive &drive);
    // Looks, off the main thread, for programs that have files of the item open, work
    // in it or map it: they would go on writing to the original after the move.
    Q_INVOKABLE void lookForPrograms();

    // The status line for one phase.
    static QString progressText(const MoveProgress &progress);
    // The mover of the program: the real one over `ops` (null: the real file system).
    static Mover folderMover(std::shared_ptr<FileOperations> ops);

signals:
    void changed();

private:
    QCoro::Task<> run(ExternalDrive drive);
    QCoro::Task<> findPrograms();
    void applyProgress(const MoveProgress &progress);

    QString m_itemPath;
    qint64 m_itemBytes = 0;
    QPointer<ExternalDestinationStore> m_destinations;
    Mover m_mover;
    bool m_working = false;
    std::optional<MoveProgress> m_progress;
    std::optional<MoveProgress> m_moved; // the done report
    QList<platform::processes::Program> m_programsInUse;
    // Held while the move writes to the drive.
    std::shared_ptr<ScopedURL> m_activeScope;
};
