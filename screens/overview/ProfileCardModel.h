#pragma once

#include <QAbstractListModel>
#include <QColor>
#include <QtQml/qqmlregistration.h>

// The six persona cards of the Profiles screen, in the catalogue's persona order.
// Roles: profile (raw value), displayName (also the clean's label), symbol, tint,
// blurb and cleanerCount (the persona's catalogue rows).
class ProfileCardModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(int count READ count CONSTANT)
public:
    enum Role { ProfileRole = Qt::UserRole + 1, DisplayNameRole, SymbolRole, TintRole, BlurbRole, CleanerCountRole };

    explicit ProfileCardModel(QObject *parent = nullptr);

    int count() const;
    // The display name of a persona given by raw value, or "" for none.
    Q_INVOKABLE static QString displayNameOf(const QString &profile);
    Q_INVOKABLE static QString symbolOf(const QString &profile);
    Q_INVOKABLE static QColor tintOf(const QString &profile);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
};
