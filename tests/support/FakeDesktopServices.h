#pragma once

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QHash>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

// Stand-ins for the desktop's own services, served on a test's private bus
// (PrivateBus). Each registers itself under the desktop's well-known name on the
// connection it is given.

// The settings portal: answers Read from a table and announces changes.
class FakeSettingsPortal : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
public:
    explicit FakeSettingsPortal(QDBusConnection bus);
    ~FakeSettingsPortal() override;
    bool isRegistered() const { return m_registered; }

    // Sets a value; with `announce`, sends SettingChanged as the portal does.
    void set(const QString &ns, const QString &key, const QVariant &value, bool announce = false);
    int reads = 0;
    // While true, Read is left unanswered until answerHeldReads(), as a portal that
    // is slow to start.
    bool holdReads = false;
    void answerHeldReads();

public slots:
    // Wrapped twice, as portals before version 2 answer; an unknown setting is an error.
    QDBusVariant Read(const QString &ns, const QString &key);

private:
    QDBusMessage answerTo(const QDBusMessage &read) const;

    QDBusConnection m_bus;
    QHash<QString, QVariant> m_values;
    QList<QDBusMessage> m_held;
    bool m_registered = false;
};

// A notification server that records what it is sent and can play the user's clicks.
class FakeNotificationServer : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    struct Received
    {
        QString appName;
        QString appIcon;
        QString summary;
        QString body;
        QStringList actions;
        QVariantMap hints;
        uint id = 0;
    };

    explicit FakeNotificationServer(QDBusConnection bus);
    ~FakeNotificationServer() override;
    bool isRegistered() const { return m_registered; }

    QList<Received> received;

    // What the server sends when the user clicks notification `id`: the activation
    // token first (when given), then the action.
    void click(uint id, const QString &action, const QString &token = {});
    void close(uint id);

public slots:
    uint Notify(const QString &appName, uint replacesId, const QString &appIcon, const QString &summary,
                const QString &body, const QStringList &actions, const QVariantMap &hints, int expireTimeout);
    QString GetServerInformation(QString &vendor, QString &version, QString &specVersion);
    QStringList GetCapabilities();
    void CloseNotification(uint id);

private:
    void emitSignal(const QString &name, const QVariantList &arguments);

    QDBusConnection m_bus;
    uint m_nextId = 41; // ids are the server's own; not 0 or 1, so nothing assumes them
    bool m_registered = false;
};

// A StatusNotifier watcher as a panel serves it, with a host (the panel's tray) or
// not yet; it records the items that register with it.
class FakeStatusNotifierWatcher : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ isHostRegistered)
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ registeredItems)
    Q_PROPERTY(int ProtocolVersion READ protocolVersion)
public:
    explicit FakeStatusNotifierWatcher(QDBusConnection bus, bool hostRegistered = true);
    ~FakeStatusNotifierWatcher() override;
    bool isRegistered() const { return m_registered; }

    bool isHostRegistered() const { return m_hostRegistered; }
    QStringList registeredItems() const { return items; }
    int protocolVersion() const { return 0; }
    // The panel's tray registers with the watcher.
    void registerHost();

    // What each item gave when it registered (its bus name, as Qt's items give).
    QStringList items;

public slots:
    void RegisterStatusNotifierItem(const QString &service);
    void RegisterStatusNotifierHost(const QString &service);

signals:
    void StatusNotifierHostRegistered();
    void StatusNotifierItemRegistered(const QString &service);

private:
    QDBusConnection m_bus;
    bool m_hostRegistered = false;
    bool m_registered = false;
};
