#pragma once

#include "core/CleanupCatalogue.h"
#include "core/CleanupService.h"

#include <QAbstractListModel>
#include <QColor>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

// The rows of the open persona on the Profiles screen: its catalogue rows in order,
// each with the state the screen's cleanup service measured for it (if any) and
// whether it is ticked. The ticked ids are the screen's selection; they may name
// rows of other personas, which add nothing here.
//
// Roles: key (target id), name, description, icon, safety (raw), safetyText,
// safetyColor, hasState, present (measured and there), bytes, childCount, ticked,
// checkable (present and holding at least one byte).
class ProfileTargetModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    // The screen's CleanupService (a QObject here, so the screens' tooling need not
    // know the type); anything else counts as none.
    Q_PROPERTY(QObject *service READ serviceObject WRITE setServiceObject NOTIFY serviceChanged)
    // The open persona's raw value; "" for none (no rows).
    Q_PROPERTY(QString profile READ profile WRITE setProfile NOTIFY profileChanged)
    Q_PROPERTY(QStringList selectedIds READ selectedIds WRITE setSelectedIds NOTIFY selectionChanged)
    Q_PROPERTY(int count READ count NOTIFY profileChanged)
    // Every state the service holds, of any persona, ticked or not.
    Q_PROPERTY(double reclaimableBytes READ reclaimableBytes NOTIFY figuresChanged)
    // The ticked rows of the open persona that have a state.
    Q_PROPERTY(double selectionBytes READ selectionBytes NOTIFY figuresChanged)
    // The ticked rows of the open persona, in catalogue order: what Clean works on.
    Q_PROPERTY(QStringList selectedTargetIds READ selectedTargetIds NOTIFY figuresChanged)
    // The names of those that hold something: what a clean would empty.
    Q_PROPERTY(QStringList filledSelectedNames READ filledSelectedNames NOTIFY figuresChanged)
public:
    enum Role {
        KeyRole = Qt::UserRole + 1,
        NameRole,
        DescriptionRole,
        IconRole,
        SafetyRole,
        SafetyTextRole,
        SafetyColorRole,
        HasStateRole,
        PresentRole,
        BytesRole,
        ChildCountRole,
        TickedRole,
        CheckableRole,
    };

    explicit ProfileTargetModel(QObject *parent = nullptr);

    CleanupService *service() const { return m_service; }
    void setService(CleanupService *service);
    QObject *serviceObject() const { return m_service; }
    void setServiceObject(QObject *service) { setService(qobject_cast<CleanupService *>(service)); }
    QString profile() const { return m_profile; }
    void setProfile(const QString &profile);
    QStringList selectedIds() const;
    void setSelectedIds(const QStringList &ids);

    int count() const { return int(m_rows.size()); }
    qint64 reclaimable() const;
    qint64 selection() const;
    double reclaimableBytes() const { return double(reclaimable()); }
    double selectionBytes() const { return double(selection()); }
    QStringList selectedTargetIds() const;
    QStringList filledSelectedNames() const;

    // Ticks an unticked row, unticks a ticked one.
    Q_INVOKABLE void toggle(const QString &id);
    // Every catalogue row id of a persona (raw value), in order.
    Q_INVOKABLE static QStringList targetIdsOf(const QString &profile);

    static QString safetyText(SafetyLevel level);
    static QColor safetyColor(SafetyLevel level);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void serviceChanged();
    void profileChanged();
    void selectionChanged();
    void figuresChanged();

private:
    void statesChanged();
    void rowsChanged(const QList<int> &roles);
    const CleanupTargetState *stateOf(const QString &id) const;

    QPointer<CleanupService> m_service;
    QString m_profile;
    QList<CleanupTarget> m_rows;
    QSet<QString> m_selected;
};
