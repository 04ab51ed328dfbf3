#pragma once

#include "core/RowActionStatus.h"

#include <QAbstractListModel>
#include <QList>
#include <QMetaType>
#include <QPointer>
#include <QUrl>
#include <QUuid>
#include <QVariant>

#include <concepts>
#include <functional>

// A list of values of one Q_GADGET type, as screens show it. Roles:
//   - one per Q_PROPERTY of the gadget, under the property's name;
//   - "key": the row's key (the text given by setItems' key function);
//   - "value": the whole value;
//   - "working", "stage", "hasResult", "resultMessage", "resultSuccess",
//     "resultWarning": the row's entry in the attached RowActionStatus, looked up by
//     key (false or empty while no status is attached or it holds nothing for the key).
// setItems() replaces the rows by comparing keys, so a view sees rows removed,
// inserted, moved and changed, never a reset: delegates, selection and scroll
// position survive. A key that occurs twice keeps both rows; the later one is
// matched by its occurrence number. Main thread only.
class GadgetListModel : public QAbstractListModel
{
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    Q_PROPERTY(RowActionStatus *actionStatus READ actionStatus WRITE setActionStatus NOTIFY actionStatusChanged)
public:
    enum FixedRole {
        KeyRole = Qt::UserRole + 1,
        ValueRole,
        WorkingRole,
        StageRole,
        HasResultRole,
        ResultMessageRole,
        ResultSuccessRole,
        ResultWarningRole,
        FirstPropertyRole, // the gadget's properties follow, in declaration order
    };

    // A model of T rows, optionally showing `status`.
    template <typename T>
    static GadgetListModel *create(QObject *parent, RowActionStatus *status = nullptr)
    {
        static_assert(QtPrivate::IsGadgetHelper<T>::IsRealGadget, "rows must be a Q_GADGET type");
        Equal equal = nullptr;
        if constexpr (std::equality_comparable<T>) {
            equal = [](const QVariant &a, const QVariant &b) {
                return *static_cast<const T *>(a.constData()) == *static_cast<const T *>(b.constData());
            };
        }
        return new GadgetListModel(T::staticMetaObject, QMetaType::fromType<T>(), equal, status, parent);
    }

    // Replaces the rows with `items`; `key` (a function or a member function of T)
    // names a row by text, UUID or URL.
    template <typename T, typename KeyFn>
    void setItems(const QList<T> &items, KeyFn key)
    {
        Q_ASSERT(QMetaType::fromType<T>() == m_type);
        QList<Row> rows;
        rows.reserve(items.size());
        for (const T &item : items)
            rows.append(Row{keyText(std::invoke(key, item)), QString(), QVariant::fromValue(item)});
        replaceRows(std::move(rows));
    }

    // The rows' values.
    template <typename T>
    QList<T> items() const
    {
        Q_ASSERT(QMetaType::fromType<T>() == m_type);
        QList<T> out;
        out.reserve(m_rows.size());
        for (const Row &row : m_rows)
            out.append(row.value.value<T>());
        return out;
    }

    int count() const { return int(m_rows.size()); }
    QString keyAt(int row) const;
    RowActionStatus *actionStatus() const { return m_status; }
    // Shows `status` in the status roles (null: none).
    void setActionStatus(RowActionStatus *status);

    // For screens: the value of a row (undefined out of range) and the row of a key (-1 when absent).
    Q_INVOKABLE QVariant get(int row) const;
    Q_INVOKABLE int indexOf(const QString &key) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void countChanged();
    void actionStatusChanged();

private:
    using Equal = bool (*)(const QVariant &, const QVariant &);
    struct Row
    {
        QString key;    // as given
        QString unique; // the key, made unique among the rows
        QVariant value;
    };

    GadgetListModel(const QMetaObject &gadget, QMetaType type, Equal equal, RowActionStatus *status,
                    QObject *parent);

    static QString keyText(const QString &key) { return key; }
    static QString keyText(const QUuid &key) { return key.toString(QUuid::WithoutBraces); }
    static QString keyText(const QUrl &key) { return key.toString(); }

    void replaceRows(QList<Row> next);
    bool sameValue(const QVariant &a, const QVariant &b) const;
    void statusChanged(const QString &key);

    const QMetaObject &m_gadget;
    const QMetaType m_type;
    const Equal m_equal;
    QList<Row> m_rows;
    QPointer<RowActionStatus> m_status;
    QMetaObject::Connection m_statusConnection;
};
