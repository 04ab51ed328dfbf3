/*
 * Implements the three fake desktop services. Each constructor exports the object on the
 * connection it is given and claims the desktop's service name, remembering whether both steps
 * worked, and each destructor gives the name and the path up again. The portal keeps its values in
 * a table and sends every Read answer by hand, either at once or when a test releases the held
 * calls. The notification server records each Notify under a rising id and sends the signals a
 * real server would when a test plays a click or a close. The watcher records the items that
 * register and announces registrations.
 */
#include "FakeDesktopServices.h"

#include <QDBusMessage>

#include <utility>

namespace {
// These are the names and object paths the real services use, so a client on the private bus finds
// the fakes where it would look for the desktop's own.
const QString kPortalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kNotifyService = QStringLiteral("org.freedesktop.Notifications");
const QString kNotifyPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kWatcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString kWatcherPath = QStringLiteral("/StatusNotifierWatcher");

// The object is exported first and the name is claimed only when that worked. If only the name
// fails, the result is false but the object stays exported.
bool serve(QDBusConnection &bus, const QString &service, const QString &path, QObject *object,
           QDBusConnection::RegisterOptions options = QDBusConnection::ExportAllSlots)
{
    return bus.registerObject(path, object, options) && bus.registerService(service);
}
} // namespace

FakeSettingsPortal::FakeSettingsPortal(QDBusConnection bus)
    : m_bus(std::move(bus))
{
    m_registered = serve(m_bus, kPortalService, kPortalPath, this);
}

FakeSettingsPortal::~FakeSettingsPortal()
{
    m_bus.unregisterService(kPortalService);
    m_bus.unregisterObject(kPortalPath);
}

void FakeSettingsPortal::set(const QString &ns, const QString &key, const QVariant &value, bool announce)
{
    // The namespace and key are joined by a line break into one table key; answerTo builds the
    // same form from a Read's two arguments.
    m_values.insert(ns + QLatin1Char('\n') + key, value);
    if (!announce)
        return;
    QDBusMessage signal = QDBusMessage::createSignal(kPortalPath, QStringLiteral("org.freedesktop.portal.Settings"),
                                                     QStringLiteral("SettingChanged"));
    // SettingChanged carries the namespace, the key and the value wrapped once in a variant.
    signal << ns << key << QVariant::fromValue(QDBusVariant(value));
    m_bus.send(signal);
}

QDBusVariant FakeSettingsPortal::Read(const QString &, const QString &)
{
    ++reads;
    // With a delayed reply, the value returned below is thrown away and the real answer goes out
    // through m_bus. That is what lets a held read wait.
    setDelayedReply(true);
    if (holdReads)
        m_held << message();
    else
        m_bus.send(answerTo(message()));
    return {};
}

void FakeSettingsPortal::answerHeldReads()
{
    // The held list is emptied as it is taken, and the reads are answered in the order they
    // arrived.
    for (const QDBusMessage &read : std::exchange(m_held, {}))
        m_bus.send(answerTo(read));
}

QDBusMessage FakeSettingsPortal::answerTo(const QDBusMessage &read) const
{
    const QVariantList args = read.arguments();
    const QString id = args.value(0).toString() + QLatin1Char('\n') + args.value(1).toString();
    if (!m_values.contains(id))
        return read.createErrorReply(QStringLiteral("org.freedesktop.portal.Error.NotFound"),
                                     QStringLiteral("Requested setting not found"));
    // The value is wrapped in a variant inside a variant, so a reader has to unwrap both layers to
    // reach it.
    return read.createReply(QVariant::fromValue(QDBusVariant(QVariant::fromValue(QDBusVariant(m_values.value(id))))));
}

FakeNotificationServer::FakeNotificationServer(QDBusConnection bus)
    : m_bus(std::move(bus))
{
    m_registered = serve(m_bus, kNotifyService, kNotifyPath, this);
}

FakeNotificationServer::~FakeNotificationServer()
{
    m_bus.unregisterService(kNotifyService);
    m_bus.unregisterObject(kNotifyPath);
}

uint FakeNotificationServer::Notify(const QString &appName, uint, const QString &appIcon, const QString &summary,
                                    const QString &body, const QStringList &actions, const QVariantMap &hints, int)
{
    // The id is raised before it is stored: the first notification gets 42 and the next 43. The
    // replace id is ignored, so every Notify adds a new record.
    received.append({appName, appIcon, summary, body, actions, hints, ++m_nextId});
    return m_nextId;
}

QString FakeNotificationServer::GetServerInformation(QString &vendor, QString &version, QString &specVersion)
{
    // These out-parameters become the reply's later return values, after the returned server name.
    vendor = QStringLiteral("Halvery tests");
    version = QStringLiteral("1");
    specVersion = QStringLiteral("1.2");
    return QStringLiteral("fake-notifications");
}

QStringList FakeNotificationServer::GetCapabilities()
{
    return {QStringLiteral("actions"), QStringLiteral("body")};
}

void FakeNotificationServer::CloseNotification(uint id) { close(id); }

void FakeNotificationServer::click(uint id, const QString &action, const QString &token)
{
    if (!token.isEmpty())
        emitSignal(QStringLiteral("ActivationToken"), {id, token});
    emitSignal(QStringLiteral("ActionInvoked"), {id, action});
}

void FakeNotificationServer::close(uint id)
{
    // The second argument is the close reason sent in NotificationClosed.
    emitSignal(QStringLiteral("NotificationClosed"), {id, uint(2)}); // 2: dismissed by the user
}

void FakeNotificationServer::emitSignal(const QString &name, const QVariantList &arguments)
{
    QDBusMessage signal = QDBusMessage::createSignal(kNotifyPath, kNotifyService, name);
    signal.setArguments(arguments);
    m_bus.send(signal);
}

FakeStatusNotifierWatcher::FakeStatusNotifierWatcher(QDBusConnection bus, bool hostRegistered)
    : m_bus(std::move(bus))
    , m_hostRegistered(hostRegistered)
{
    // Properties and signals are exported as well as slots, so clients can read the host flag and
    // the item list and can hear the registration signals.
    m_registered = serve(m_bus, kWatcherService, kWatcherPath, this,
                         QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties
                             | QDBusConnection::ExportAllSignals);
}

FakeStatusNotifierWatcher::~FakeStatusNotifierWatcher()
{
    m_bus.unregisterService(kWatcherService);
    m_bus.unregisterObject(kWatcherPath);
}

void FakeStatusNotifierWatcher::registerHost()
{
    // The flag is set before the signal, so a listener that reads the property when the signal
    // arrives sees true.
    m_hostRegistered = true;
    emit StatusNotifierHostRegistered();
}

void FakeStatusNotifierWatcher::RegisterStatusNotifierItem(const QString &service)
{
    items << service;
    emit StatusNotifierItemRegistered(service);
}

// The host's service name is ignored; any host registration marks the host as present.
void FakeStatusNotifierWatcher::RegisterStatusNotifierHost(const QString &) { registerHost(); }
