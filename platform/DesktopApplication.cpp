/*
 * Makes the program reachable on the session bus through org.freedesktop.Application. A hidden
 * adaptor turns each incoming method into the owner's activated signal, carrying whatever token
 * the caller sent. registerName exports the object before claiming the name, and withdraws it
 * again when the name is not won. A second launch uses activateRunning to reach the holder
 * instead. The launch token is copied into a static by captureLaunchToken, so launchToken can hand
 * it out later.
 */
#include "platform/DesktopApplication.h"

#include <QDBusAbstractAdaptor>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>

#include <optional>

namespace platform {

namespace {

// Also the interface named when calling another instance, so both ends use the same string.
const QString kInterface = QStringLiteral("org.freedesktop.Application");
// Wayland's name first, then the X11 startup-notification id.
const QString kTokenKeys[] = {QStringLiteral("activation-token"), QStringLiteral("desktop-startup-id")};

// org.freedesktop.Application on behalf of a DesktopApplication. The program has no
// actions and opens no files, so every method comes down to "come forward".
class ApplicationAdaptor : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Application")
public:
    // The owner is the adaptor's parent, so the owner deletes it and m_owner stays valid for as
    // long as the adaptor lives.
    explicit ApplicationAdaptor(DesktopApplication *owner)
        : QDBusAbstractAdaptor(owner)
        , m_owner(owner)
    {
    }

public slots:
    void Activate(const QVariantMap &platformData) { forward(platformData); }
    void Open(const QStringList &, const QVariantMap &platformData) { forward(platformData); }
    void ActivateAction(const QString &, const QVariantList &, const QVariantMap &platformData)
    {
        forward(platformData);
    }

private:
    void forward(const QVariantMap &platformData)
    {
        emit m_owner->activated(DesktopApplication::tokenFrom(platformData));
    }

    DesktopApplication *m_owner;
};

// An empty optional means captureLaunchToken never ran, which is not the same as having captured
// an empty token.
std::optional<QString> &capturedToken()
{
    static std::optional<QString> token;
    return token;
}

QString tokenInEnvironment()
{
    // The Wayland variable wins; the X11 one is read only when the first is unset or empty.
    QString token = qEnvironmentVariable("XDG_ACTIVATION_TOKEN");
    if (token.isEmpty())
        token = qEnvironmentVariable("DESKTOP_STARTUP_ID");
    return token;
}

} // namespace

DesktopApplication::DesktopApplication(const QDBusConnection &bus, const QString &applicationId, QObject *parent)
    : QObject(parent)
    , m_bus(bus)
    , m_id(applicationId)
{
    new ApplicationAdaptor(this);
}

DesktopApplication::~DesktopApplication()
{
    // Only a process that won the name keeps its object registered, because registerName
    // unregisters it on every failure after exporting it.
    if (!m_registered)
        return;
    m_bus.unregisterService(m_id);
    m_bus.unregisterObject(objectPath(m_id));
}

DesktopApplication::Registration DesktopApplication::registerName()
{
    if (m_registered)
        return Registration::owned;
    if (!m_bus.isConnected() || !m_bus.interface())
        return Registration::failed;
    // The object first, so whoever sees the name finds the interface behind it.
    if (!m_bus.registerObject(objectPath(m_id), this, QDBusConnection::ExportAdaptors))
        return Registration::failed;
    const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply = m_bus.interface()->registerService(
        m_id, QDBusConnectionInterface::DontQueueService, QDBusConnectionInterface::DontAllowReplacement);
    if (reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered) {
        m_registered = true;
        return Registration::owned;
    }
    // The name was not won, so the exported object is withdrawn and no interface stays at a path
    // whose name belongs to someone else.
    m_bus.unregisterObject(objectPath(m_id));
    if (reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceNotRegistered)
        return Registration::taken;
    return Registration::failed;
}

bool DesktopApplication::activateRunning(const QDBusConnection &bus, const QString &applicationId,
                                         const QString &token, int timeoutMs)
{
    if (!bus.isConnected())
        return false;
    QDBusMessage call = QDBusMessage::createMethodCall(applicationId, objectPath(applicationId), kInterface,
                                                       QStringLiteral("Activate"));
    call << platformData(token);
    // An error reply or a timeout comes back as an ErrorMessage, so only a real reply counts as
    // success.
    return bus.call(call, QDBus::Block, timeoutMs).type() == QDBusMessage::ReplyMessage;
}

QString DesktopApplication::objectPath(const QString &applicationId)
{
    // For example, "org.example.Mover-app" becomes "/org/example/Mover_app", because an object
    // path element may not contain '-'.
    QString path = QLatin1Char('/') + applicationId;
    path.replace(QLatin1Char('.'), QLatin1Char('/'));
    path.replace(QLatin1Char('-'), QLatin1Char('_'));
    return path;
}

QVariantMap DesktopApplication::platformData(const QString &token)
{
    QVariantMap data;
    // An empty token gives an empty map rather than keys holding empty strings.
    if (!token.isEmpty()) {
        for (const QString &key : kTokenKeys)
            data.insert(key, token);
    }
    return data;
}

QString DesktopApplication::tokenFrom(const QVariantMap &platformData)
{
    // The first non-empty value wins, so activation-token takes precedence over desktop-startup-id
    // when both are present.
    for (const QString &key : kTokenKeys) {
        const QString token = platformData.value(key).toString();
        if (!token.isEmpty())
            return token;
    }
    return {};
}

void captureLaunchToken()
{
    capturedToken() = tokenInEnvironment();
}

QString launchToken()
{
    // A captured empty string is still returned as it is, since the optional is set; the
    // environment is read only when nothing was ever captured.
    return capturedToken() ? *capturedToken() : tokenInEnvironment();
}

} // namespace platform

#include "DesktopApplication.moc"
