/*
 * Lists one persona's cleanup targets for QML and tracks which of them the user has ticked. The
 * rows are fixed from the catalogue when the profile is set. Sizes and presence are looked up live
 * by target id in the CleanupService's states, so statesChanged refreshes only the state roles.
 * The selection is a set of ids that may include ids not on the current page, and the figures and
 * id lists filter it against the rows.
 */
#include "screens/overview/ProfileTargetModel.h"

#include "core/Palette.h"
#include "smartscan/Recommendation.h"

ProfileTargetModel::ProfileTargetModel(QObject *parent)
    : QAbstractListModel(parent)
{
}

// The call to statesChanged at the end makes the rows and figures reflect the new service, or the
// lack of one.
void ProfileTargetModel::setService(CleanupService *service)
{
    if (service == m_service)
        return;
    if (m_service)
        disconnect(m_service, nullptr, this, nullptr);
    m_service = service;
    if (m_service)
        connect(m_service, &CleanupService::statesChanged, this, &ProfileTargetModel::statesChanged);
    emit serviceChanged();
    statesChanged();
}

void ProfileTargetModel::setProfile(const QString &profile)
{
    if (profile == m_profile)
        return;
    // A new page: the rows of another persona, or none.
    beginResetModel();
    m_profile = profile;
    const auto p = cleanupProfileFromString(profile);
    // An unknown profile gives an empty list.
    m_rows = p ? targets(*p) : QList<CleanupTarget>();
    endResetModel();
    emit profileChanged();
    emit figuresChanged();
}

QStringList ProfileTargetModel::selectedIds() const
{
    // Sorted so the property's value does not depend on the set's iteration order.
    QStringList ids(m_selected.cbegin(), m_selected.cend());
    ids.sort();
    return ids;
}

void ProfileTargetModel::setSelectedIds(const QStringList &ids)
{
    // Duplicate ids collapse. Because the comparison is between sets, the same ids in a different
    // order emit nothing.
    const QSet<QString> next(ids.cbegin(), ids.cend());
    if (next == m_selected)
        return;
    m_selected = next;
    emit selectionChanged();
    rowsChanged({TickedRole});
    emit figuresChanged();
}

void ProfileTargetModel::toggle(const QString &id)
{
    // Goes through setSelectedIds so that every signal fires in one place.
    QStringList ids = selectedIds();
    if (m_selected.contains(id))
        ids.removeAll(id);
    else
        ids << id;
    setSelectedIds(ids);
}

QStringList ProfileTargetModel::targetIdsOf(const QString &profile)
{
    QStringList ids;
    if (const auto p = cleanupProfileFromString(profile))
        for (const CleanupTarget &t : targets(*p))
            ids << t.id;
    return ids;
}

const CleanupTargetState *ProfileTargetModel::stateOf(const QString &id) const
{
    if (!m_service)
        return nullptr;
    const auto it = m_service->states().constFind(id);
    return it == m_service->states().cend() ? nullptr : &*it;
}

qint64 ProfileTargetModel::reclaimable() const
{
    qint64 total = 0;
    // Sums every state the service holds, not only the states of this page's rows.
    if (m_service)
        for (const CleanupTargetState &s : m_service->states())
            total += s.bytes;
    return total;
}

qint64 ProfileTargetModel::selection() const
{
    qint64 total = 0;
    // Counts only ticked rows on this page that have a state. For example, ticked a (2 GB), ticked
    // b (no state) and a ticked id from another persona give 2 GB.
    for (const CleanupTarget &t : m_rows)
        if (m_selected.contains(t.id))
            if (const CleanupTargetState *s = stateOf(t.id))
                total += s->bytes;
    return total;
}

QStringList ProfileTargetModel::selectedTargetIds() const
{
    QStringList ids;
    // Returned in row order, unsorted, and limited to this page.
    for (const CleanupTarget &t : m_rows)
        if (m_selected.contains(t.id))
            ids << t.id;
    return ids;
}

QStringList ProfileTargetModel::filledSelectedNames() const
{
    QStringList names;
    for (const CleanupTarget &t : m_rows) {
        const CleanupTargetState *s = stateOf(t.id);
        // Rows that are present but hold zero bytes are left out, using the same test as
        // CheckableRole.
        if (m_selected.contains(t.id) && s && s->exists && s->bytes >= 1)
            names << t.name;
    }
    return names;
}

QString ProfileTargetModel::safetyText(SafetyLevel level)
{
    switch (level) {
    case SafetyLevel::safe:
        return QStringLiteral("Safe");
    case SafetyLevel::caution:
        return QStringLiteral("Caution");
    case SafetyLevel::advanced:
        return QStringLiteral("Advanced");
    }
    // Reached only for a value outside the three enumerators.
    return {};
}

QColor ProfileTargetModel::safetyColor(SafetyLevel level)
{
    switch (level) {
    case SafetyLevel::safe:
        return Palette::emerald();
    case SafetyLevel::caution:
        return standardOrange();
    case SafetyLevel::advanced:
        return Palette::rose();
    }
    return {};
}

void ProfileTargetModel::statesChanged()
{
    // TickedRole is not included because a state change never alters the selection.
    rowsChanged({HasStateRole, PresentRole, BytesRole, ChildCountRole, CheckableRole});
    emit figuresChanged();
}

void ProfileTargetModel::rowsChanged(const QList<int> &roles)
{
    // The guard is needed because an empty list would otherwise give index(-1) as the last row.
    if (!m_rows.isEmpty())
        emit dataChanged(index(0), index(int(m_rows.size()) - 1), roles);
}

int ProfileTargetModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : count(); }

QVariant ProfileTargetModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const CleanupTarget &t = m_rows.at(index.row());
    const CleanupTargetState *s = stateOf(t.id);
    const bool present = s && s->exists;
    switch (role) {
    case KeyRole:
        return t.id;
    case Qt::DisplayRole:
    case NameRole:
        return t.name;
    case DescriptionRole:
        return t.description;
    case IconRole:
        return t.icon;
    case SafetyRole:
        return toString(t.safety);
    case SafetyTextRole:
        return safetyText(t.safety);
    case SafetyColorRole:
        return safetyColor(t.safety);
    case HasStateRole:
        return s != nullptr;
    case PresentRole:
        return present;
    case BytesRole:
        // Sent as a double because QML numbers are doubles; a row without a state reads 0.
        return double(s ? s->bytes : 0);
    case ChildCountRole:
        return s ? s->childCount : 0;
    case TickedRole:
        return m_selected.contains(t.id);
    case CheckableRole:
        // `present` already implies that `s` is non-null, so reading s->bytes here is guarded.
        return present && s->bytes >= 1;
    default:
        return {};
    }
}

QHash<int, QByteArray> ProfileTargetModel::roleNames() const
{
    return {{KeyRole, "key"},
            {NameRole, "name"},
            {DescriptionRole, "description"},
            {IconRole, "icon"},
            {SafetyRole, "safety"},
            {SafetyTextRole, "safetyText"},
            {SafetyColorRole, "safetyColor"},
            {HasStateRole, "hasState"},
            {PresentRole, "present"},
            {BytesRole, "bytes"},
            {ChildCountRole, "childCount"},
            {TickedRole, "ticked"},
            {CheckableRole, "checkable"}};
}
