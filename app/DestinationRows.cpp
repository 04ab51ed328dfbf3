/*
 * Builds the destination card's rows from two sources held by QPointer: the drive manager's
 * supported drives and the destination store's bookmarks and last checks. Setting either source
 * goes through connectSources, which rewires the change signals, forgets what was asked and shown,
 * and rebuilds. Every signal lands in update. Each round asks the store for a background check
 * only when a drive is new or its bookmark changed. It then replaces the model's items, keyed by
 * drive id. clear and choose look up the drive among those shown last.
 */
#include "app/DestinationRows.h"

#include <algorithm>

DestinationRows::DestinationRows(QObject *parent)
    : QObject(parent), m_model(GadgetListModel::create<DestinationRow>(this))
{
}

void DestinationRows::setDrives(ExternalDriveManager *drives)
{
    if (drives == m_drives)
        return;
    m_drives = drives;
    connectSources();
    emit sourcesChanged();
}

void DestinationRows::setDestinations(ExternalDestinationStore *destinations)
{
    if (destinations == m_destinations)
        return;
    m_destinations = destinations;
    connectSources();
    emit sourcesChanged();
}

void DestinationRows::connectSources()
{
    // Old connections go first, or a replaced source would keep calling update.
    for (const auto &c : std::as_const(m_connections))
        disconnect(c);
    m_connections.clear();
    // New sources: every drive is looked at afresh.
    m_asked.clear();
    m_shown.clear();
    if (m_drives)
        m_connections << connect(m_drives, &ExternalDriveManager::drivesChanged, this, &DestinationRows::update);
    if (m_destinations) {
        m_connections << connect(m_destinations, &ExternalDestinationStore::bookmarksChanged, this,
                                 &DestinationRows::update);
        m_connections << connect(m_destinations, &ExternalDestinationStore::checkChanged, this,
                                 &DestinationRows::update);
    }
    update();
}

DestinationRow DestinationRows::rowFor(const ExternalDrive &drive) const
{
    // The row starts as "none" with no folder, and stays so without a store or a bookmark for this
    // mount path.
    DestinationRow row{drive.id.toString(), drive.name, drive.mountPath(), QStringLiteral("none"), {}};
    if (!m_destinations || !m_destinations->bookmarks().contains(row.mountPath))
        return row;
    const auto check = m_destinations->lastCheck(row.mountPath);
    // Remembered but not yet checked: "checking", with the folder left empty.
    if (!check) {
        row.status = QStringLiteral("checking");
        return row;
    }
    row.folder = check->folder;
    // Any outcome other than usable shows "unreachable". The folder from the last check is kept.
    row.status = check->outcome == DestinationCheck::Outcome::usable ? QStringLiteral("usable")
                                                                    : QStringLiteral("unreachable");
    return row;
}

void DestinationRows::update()
{
    // Asking for a check may answer at once and call back here: that call only
    // asks for one more round.
    if (m_updating) {
        m_again = true;
        return;
    }
    m_updating = true;
    // Repeats while a nested call asked for another round. A check that answers at once thus gets
    // one more updateOnce, which shows its result.
    do {
        m_again = false;
        updateOnce();
    } while (m_again);
    m_updating = false;
}

void DestinationRows::updateOnce()
{
    const QList<ExternalDrive> drives = m_drives ? m_drives->supportedDrives() : QList<ExternalDrive>();
    // A drive plugged in again is looked at again.
    for (const ExternalDrive &drive : drives) {
        // Drives are matched by id against the previous round. A drive missing then loses its
        // asked entry, so it is checked again even with the same bookmark.
        const bool shown = std::any_of(m_shown.cbegin(), m_shown.cend(),
                                       [&drive](const ExternalDrive &d) { return d.id == drive.id; });
        if (!shown)
            m_asked.remove(drive.mountPath());
    }
    m_shown = drives;

    if (m_destinations) {
        for (const ExternalDrive &drive : drives) {
            const QString mount = drive.mountPath();
            const auto entry = m_destinations->bookmarks().constFind(mount);
            // Without a bookmark the asked entry goes too, so a bookmark stored later is always
            // checked.
            if (entry == m_destinations->bookmarks().cend()) {
                m_asked.remove(mount);
                continue;
            }
            const auto asked = m_asked.constFind(mount);
            // The same bookmark bytes were already sent: no second check.
            if (asked != m_asked.cend() && *asked == entry.value())
                continue;
            // Recorded before asking, because the call may re-enter update, and the next round
            // must not ask again.
            m_asked.insert(mount, entry.value());
            m_destinations->checkInBackground(mount);
        }
    }

    QList<DestinationRow> rows;
    QStringList names;
    for (const ExternalDrive &drive : drives) {
        rows << rowFor(drive);
        names << drive.name;
    }
    m_model->setItems(rows, &DestinationRow::id);
    // Compared as a whole list, so a change of order alone also notifies.
    if (names != m_driveNames) {
        m_driveNames = names;
        emit driveNamesChanged();
    }
}

std::optional<ExternalDrive> DestinationRows::driveOf(const QString &key) const
{
    // Only drives from the last round are searched. A key of a drive since removed finds nothing,
    // and clear and choose then do nothing.
    for (const ExternalDrive &drive : m_shown) {
        if (drive.id.toString() == key)
            return drive;
    }
    return std::nullopt;
}

void DestinationRows::clear(const QString &key)
{
    if (const auto drive = driveOf(key); drive && m_destinations)
        m_destinations->forget(drive->mountPath());
}

void DestinationRows::choose(const QString &key)
{
    if (const auto drive = driveOf(key); drive && m_destinations) {
        // Not awaited: the flow runs to its end on its own, in the long-lived store.
        m_destinations->requestAccess(*drive);
    }
}
