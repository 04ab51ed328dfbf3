/*
 * Presents a list of gadget values (any Q_GADGET type) as a list model: each row holds a key and a
 * QVariant, each gadget property becomes a role from FirstPropertyRole on, and fixed roles show
 * the row's action status looked up by key in an optional RowActionStatus. replaceRows turns the
 * current rows into a new list with the fewest removals, inserts and moves, so a view keeps its
 * delegates and scroll position for rows that stay. Changes in the status object reach the view
 * through statusChanged, which refreshes only the status roles of the rows with that key.
 */
#include "core/GadgetListModel.h"

#include "core/RowActionStatus.h"

#include <QHash>
#include <QMetaProperty>
#include <QSet>

GadgetListModel::GadgetListModel(const QMetaObject &gadget, QMetaType type, Equal equal, RowActionStatus *status,
                                 QObject *parent)
    : QAbstractListModel(parent), m_gadget(gadget), m_type(type), m_equal(equal)
{
    // Goes through setActionStatus so the status signal is connected the same way as for a later
    // change.
    setActionStatus(status);
}

QString GadgetListModel::keyAt(int row) const
{
    return row >= 0 && row < m_rows.size() ? m_rows.at(row).key : QString();
}

void GadgetListModel::setActionStatus(RowActionStatus *status)
{
    if (m_status == status)
        return;
    disconnect(m_statusConnection);
    m_status = status;
    if (status)
        m_statusConnection = connect(status, &RowActionStatus::changed, this, &GadgetListModel::statusChanged);
    // Every status role may read differently under the new object, so all rows are refreshed, but
    // only for those roles.
    if (!m_rows.isEmpty())
        emit dataChanged(index(0), index(int(m_rows.size()) - 1), {WorkingRole, StageRole, HasResultRole,
                                                                    ResultMessageRole, ResultSuccessRole,
                                                                    ResultWarningRole});
    emit actionStatusChanged();
}

QVariant GadgetListModel::get(int row) const
{
    return row >= 0 && row < m_rows.size() ? m_rows.at(row).value : QVariant();
}

int GadgetListModel::indexOf(const QString &key) const
{
    for (qsizetype i = 0; i < m_rows.size(); ++i)
        if (m_rows.at(i).key == key)
            return int(i);
    return -1;
}

int GadgetListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant GadgetListModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Row &row = m_rows.at(index.row());
    const RowActionStatus *status = m_status.data();
    switch (role) {
    case KeyRole:
        return row.key;
    case ValueRole:
        return row.value;
    case WorkingRole:
        // Status is looked up by the row's key, not by its unique key, so rows repeating a key
        // share one status.
        return status && status->isWorking(row.key);
    case StageRole:
        return status ? status->stage(row.key) : QString();
    case HasResultRole:
        return status && status->hasResult(row.key);
    case ResultMessageRole:
        return status ? status->resultMessage(row.key) : QString();
    case ResultSuccessRole:
        return status && status->resultSuccess(row.key);
    case ResultWarningRole:
        return status && status->resultWarning(row.key);
    default:
        break;
    }
    // Property roles are numbered from FirstPropertyRole in property order, matching roleNames:
    // role FirstPropertyRole + 2 reads property 2.
    const int property = role - FirstPropertyRole;
    if (property < 0 || property >= m_gadget.propertyCount())
        return {};
    return m_gadget.property(property).readOnGadget(row.value.constData());
}

QHash<int, QByteArray> GadgetListModel::roleNames() const
{
    QHash<int, QByteArray> names{
        {KeyRole, "key"},
        {ValueRole, "value"},
        {WorkingRole, "working"},
        {StageRole, "stage"},
        {HasResultRole, "hasResult"},
        {ResultMessageRole, "resultMessage"},
        {ResultSuccessRole, "resultSuccess"},
        {ResultWarningRole, "resultWarning"},
    };
    for (int i = 0; i < m_gadget.propertyCount(); ++i) {
        const QByteArray name = m_gadget.property(i).name();
        // A property may not hide one of the fixed roles.
        Q_ASSERT(!names.values().contains(name));
        names.insert(FirstPropertyRole + i, name);
    }
    return names;
}

bool GadgetListModel::sameValue(const QVariant &a, const QVariant &b) const
{
    // A supplied equality wins; without one, two values are the same when every property reads the
    // same.
    if (m_equal)
        return m_equal(a, b);
    // A type without equality: the same when every property reads the same.
    for (int i = 0; i < m_gadget.propertyCount(); ++i) {
        const QMetaProperty property = m_gadget.property(i);
        if (property.readOnGadget(a.constData()) != property.readOnGadget(b.constData()))
            return false;
    }
    return true;
}

void GadgetListModel::replaceRows(QList<Row> next)
{
    // Later occurrences of a key get its occurrence number, so every row has a key
    // of its own to be matched by.
    QHash<QString, int> occurrences;
    QSet<QString> wanted;
    wanted.reserve(next.size());
    for (Row &row : next) {
        const int seen = occurrences[row.key]++;
        // QChar(0) cannot be part of a normal key, so for keys a, a, b the unique keys are "a",
        // "a" + NUL + "1" and "b", and duplicates match up by position.
        row.unique = seen == 0 ? row.key : row.key + QChar(0) + QString::number(seen);
        wanted.insert(row.unique);
    }
    const qsizetype countBefore = m_rows.size();

    // Rows whose key went, removed run by run from the end.
    for (qsizetype last = m_rows.size() - 1; last >= 0; --last) {
        if (wanted.contains(m_rows.at(last).unique))
            continue;
        // Extends the run upward over neighbours that also went, so one removal signal covers the
        // whole run.
        qsizetype first = last;
        while (first > 0 && !wanted.contains(m_rows.at(first - 1).unique))
            --first;
        beginRemoveRows({}, int(first), int(last));
        m_rows.remove(first, last - first + 1);
        endRemoveRows();
        // The loop's decrement then resumes just above the removed run, whose indices are gone.
        last = first;
    }

    // The kept rows are now in their old order. Walk the new list: put each row in
    // place by moving a kept one up or inserting new ones, and report changed values.
    QSet<QString> kept;
    kept.reserve(m_rows.size());
    for (const Row &row : std::as_const(m_rows))
        kept.insert(row.unique);
    // Invariant: rows 0..i-1 already equal next[0..i-1]. Example: old [a,b,c], new [c,a,d]: b is
    // removed, giving [a,c]; c is moved from 1 to 0, a is in place, and d is inserted at 2.
    for (qsizetype i = 0; i < next.size(); ++i) {
        // Consecutive new rows are inserted in one batch.
        if (!kept.contains(next.at(i).unique)) {
            qsizetype end = i + 1;
            while (end < next.size() && !kept.contains(next.at(end).unique))
                ++end;
            beginInsertRows({}, int(i), int(end - 1));
            for (qsizetype k = i; k < end; ++k)
                m_rows.insert(k, next.at(k));
            endInsertRows();
            // Skips the rows just inserted; the loop's increment lands on the first kept row after
            // them.
            i = end - 1;
            continue;
        }
        if (m_rows.at(i).unique != next.at(i).unique) {
            // The row is further down: every row before i is already in place.
            qsizetype from = i + 1;
            // The kept row is bound to be found below i, since rows before i are settled and the
            // kept rows match next's kept rows.
            while (m_rows.at(from).unique != next.at(i).unique)
                ++from;
            // For a row moving up, Qt's destination is the target index i itself.
            beginMoveRows({}, int(from), int(from), {}, int(i));
            m_rows.move(from, i);
            endMoveRows();
        }
        // The new value is kept even when it reads the same: it may carry what no
        // role shows (an action to run).
        const bool same = sameValue(m_rows.at(i).value, next.at(i).value);
        m_rows[i].value = next.at(i).value;
        if (!same) {
            const QModelIndex changed = index(int(i));
            emit dataChanged(changed, changed);
        }
    }
    // Replacing values alone leaves the count as it was, so countChanged fires only when rows were
    // added or removed.
    if (m_rows.size() != countBefore)
        emit countChanged();
}

void GadgetListModel::statusChanged(const QString &key)
{
    for (qsizetype i = 0; i < m_rows.size(); ++i) {
        // The loop does not stop at the first match: every row with this key shows the same
        // status.
        if (m_rows.at(i).key == key) {
            const QModelIndex changed = index(int(i));
            emit dataChanged(changed, changed, {WorkingRole, StageRole, HasResultRole, ResultMessageRole,
                                                ResultSuccessRole, ResultWarningRole});
        }
    }
}
