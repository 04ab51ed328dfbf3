#pragma once

#include <QAbstractItemModel>
#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

// The Apps tab's three figures over every app of a scanner's list (also those the
// tab does not list): how many, their total footprint and what of it lies in
// caches, logs and saved window state.
//
//     AppFigures { id: figures; apps: scanner.appModel }   …   figures.totalBytes
class AppFigures : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    // A list of AppStorage rows (an AppStorageScanner's appModel).
    Q_PROPERTY(QAbstractItemModel *apps READ apps WRITE setApps NOTIFY appsChanged)
    Q_PROPERTY(int appCount READ appCount NOTIFY figuresChanged)
    Q_PROPERTY(double totalBytes READ totalBytes NOTIFY figuresChanged)
    Q_PROPERTY(double reclaimableBytes READ reclaimableBytes NOTIFY figuresChanged)
public:
    explicit AppFigures(QObject *parent = nullptr);

    QAbstractItemModel *apps() const { return m_apps; }
    void setApps(QAbstractItemModel *apps);
    int appCount() const { return m_count; }
    qint64 totalBytes() const { return m_total; }
    qint64 reclaimableBytes() const { return m_reclaimable; }

signals:
    void appsChanged();
    void figuresChanged();

private:
    void recount();

    QPointer<QAbstractItemModel> m_apps;
    QList<QMetaObject::Connection> m_connections;
    int m_count = 0;
    qint64 m_total = 0;
    qint64 m_reclaimable = 0;
};
