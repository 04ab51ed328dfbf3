#include "platform/TrayWatch.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QGuiApplication>

namespace platform {

namespace {
const QString kWatcherPath = QStringLiteral("/StatusNotifierWatcher");
const QString kWatcherInterface = QStringLiteral("org.kde.StatusNotifierWatcher");
constexpr int kAskTimeoutMs = 5000;

// X11 has a system tray of its own, which the toolkit finds without the bus; no
// other window system does.
bool windowSystemHasTrays() { return QGuiApplication::platformName() == QLatin1String("xcb"); }
} // namespace

TrayWatch::TrayWatch(const QDBusConnection &bus, QObject *parent)
    : QObject(parent)
    , m_bus(bus)
    , m_service(QString::fromLatin1(kWatcherService), bus, QDBusServiceWatcher::WatchForRegistration
                                                               | QDBusServiceWatcher::WatchForUnregistration)
{
    connect(&m_service, &QDBusServiceWatcher::serviceRegistered, this, &TrayWatch::askWatcher);
    connect(&m_service, &QDBusServiceWatcher::serviceUnregistered, this, [this] { setHostRegistered(false); });
    // A host may register with a watcher that was there before it.
    m_bus.connect(QString::fromLatin1(kWatcherService), kWatcherPath, kWatcherInterface,
                  QStringLiteral("StatusNotifierHostRegistered"), this, SLOT(askWatcher()));
    m_poll.setInterval(kPollMs);
    connect(&m_poll, &QTimer::timeout, this, &TrayWatch::trayMayHaveAppeared);
    askWatcher();
}

bool TrayWatch::mayHaveTray() const { return m_hostRegistered || windowSystemHasTrays(); }

void TrayWatch::setWatching(bool on)
{
    m_watching = on;
    if (on && windowSystemHasTrays())
        m_poll.start();
    else
        m_poll.stop();
}

void TrayWatch::askWatcher()
{
    if (!m_bus.isConnected())
        return;
    QDBusMessage ask = QDBusMessage::createMethodCall(QString::fromLatin1(kWatcherService), kWatcherPath,
                                                      QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("Get"));
    ask << kWatcherInterface << QStringLiteral("IsStatusNotifierHostRegistered");
    auto *answer = new QDBusPendingCallWatcher(m_bus.asyncCall(ask, kAskTimeoutMs), this);
    connect(answer, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *call) {
        call->deleteLater();
        const QDBusPendingReply<QDBusVariant> reply = *call;
        setHostRegistered(!reply.isError() && reply.value().variant().toBool());
    });
}

void TrayWatch::setHostRegistered(bool registered)
{
    const bool appeared = registered && !m_hostRegistered;
    m_hostRegistered = registered;
    if (appeared && m_watching)
        emit trayMayHaveAppeared();
}

} // namespace platform
