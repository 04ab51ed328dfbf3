#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QVariantMap>

namespace platform {

// The program as the desktop knows it on the session bus: the well-known name (the
// application id) with the org.freedesktop.Application interface at the matching
// path, so that a launcher or a second launch can ask it to come forward. Owning a
// name needs no disk, and the bus frees it when the process ends, however it ends.
class DesktopApplication : public QObject
{
    Q_OBJECT
public:
    enum class Registration {
        owned, // this process now holds the name
        taken, // another process holds it
        failed // no bus, or the bus refused for another reason
    };

    DesktopApplication(const QDBusConnection &bus, const QString &applicationId, QObject *parent = nullptr);
    ~DesktopApplication() override;

    // Claims the name; it is never queued for nor taken from its holder.
    Registration registerName();

    // Asks the process holding the name to come forward, passing `token` on as the
    // activation token. False when nobody answered within `timeoutMs`.
    static bool activateRunning(const QDBusConnection &bus, const QString &applicationId, const QString &token,
                                int timeoutMs);

    // The object path the interface lives at: "/" + the id with dots as slashes.
    static QString objectPath(const QString &applicationId);
    // The platform data of an activation: the token under both names desktops use.
    static QVariantMap platformData(const QString &token);
    // The token found in platform data ("" when there is none).
    static QString tokenFrom(const QVariantMap &platformData);

signals:
    // Someone asked this process to come forward; `token` lets it take the focus.
    void activated(const QString &token);

private:
    QDBusConnection m_bus;
    QString m_id;
    bool m_registered = false;
};

// Remembers the activation token the launcher gave this process, read from the
// environment before the toolkit consumes it. Call once, first thing in main().
void captureLaunchToken();
// The token captured (or, when nothing was captured, found in the environment now).
QString launchToken();

} // namespace platform
