#pragma once

#include "core/GadgetListModel.h"
#include "moves/ExternalDestinationStore.h"
#include "moves/ExternalDriveManager.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

// One connected supported drive as the settings screen lists it, with where moved
// files go on it.
struct DestinationRow
{
    Q_GADGET
    Q_PROPERTY(QString name MEMBER name CONSTANT)
    Q_PROPERTY(QString mountPath MEMBER mountPath CONSTANT)
    // "none": nothing remembered; "checking": remembered, not looked at yet;
    // "usable": the folder takes writes; "unreachable": remembered, but the drive
    // did not answer the last look (the entry stays).
    Q_PROPERTY(QString status MEMBER status CONSTANT)
    // The "Halvery Storage" folder ("usable", and "unreachable" where known).
    Q_PROPERTY(QString folder MEMBER folder CONSTANT)

public:
    QString id; // the drive's id (its volume URL)
    QString name;
    QString mountPath;
    QString status;
    QString folder;

    bool operator==(const DestinationRow &) const = default;
};

// The rows of the settings screen's destination card: one per connected supported
// drive, in the drive manager's order. Made for a screen, it asks the destination
// store to look at every drive's remembered folder afresh (off the main thread),
// and again whenever a drive comes or an entry changes; until an answer comes, a
// row shows the last one known. Main thread only.
//
//     DestinationRows { id: rows; drives: App.drives; destinations: App.destinations }
//     Repeater { model: rows.model; … onClearClicked: rows.clear(key) }
class DestinationRows : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(ExternalDriveManager *drives READ drives WRITE setDrives NOTIFY sourcesChanged)
    Q_PROPERTY(ExternalDestinationStore *destinations READ destinations WRITE setDestinations NOTIFY sourcesChanged)
    Q_PROPERTY(GadgetListModel *model READ model CONSTANT)
    // The drives' names in the same order (two drives may share one).
    Q_PROPERTY(QStringList driveNames READ driveNames NOTIFY driveNamesChanged)
public:
    explicit DestinationRows(QObject *parent = nullptr);

    ExternalDriveManager *drives() const { return m_drives; }
    ExternalDestinationStore *destinations() const { return m_destinations; }
    void setDrives(ExternalDriveManager *drives);
    void setDestinations(ExternalDestinationStore *destinations);
    GadgetListModel *model() const { return m_model; }
    QStringList driveNames() const { return m_driveNames; }

    // Forgets the folder remembered for the drive of row `key`; nothing on the drive
    // is touched.
    Q_INVOKABLE void clear(const QString &key);
    // Asks the user for a folder on the drive of row `key` (the permission flow, with
    // its own panel and alerts); the row follows when an entry is stored.
    Q_INVOKABLE void choose(const QString &key);

signals:
    void sourcesChanged();
    void driveNamesChanged();

private:
    void connectSources();
    void update();
    void updateOnce();
    std::optional<ExternalDrive> driveOf(const QString &key) const;
    DestinationRow rowFor(const ExternalDrive &drive) const;

    QPointer<ExternalDriveManager> m_drives;
    QPointer<ExternalDestinationStore> m_destinations;
    GadgetListModel *m_model;
    QStringList m_driveNames;
    QList<ExternalDrive> m_shown;
    // The entry each drive was last sent to be checked with.
    QHash<QString, QByteArray> m_asked;
    QList<QMetaObject::Connection> m_connections;
    bool m_updating = false;
    bool m_again = false;
};

Q_DECLARE_METATYPE(DestinationRow)
