/*
 * Tells whether a system tray may be there to show an icon in, and signals when one may have
 * appeared. On the bus, it asks the StatusNotifierWatcher whether a host is registered: at start,
 * when the watcher service registers, and when it announces a new host. The watcher service
 * vanishing counts as no host. On X11 it also checks for an XEmbed tray manager, and while
 * watching it polls on a timer. Listeners learn only of a false-to-true change in the registered
 * host, or of a poll tick, and then call mayHaveTray to check again.
 */
#include "platform/TrayWatch.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QGuiApplication>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

namespace platform {

namespace {
const QString kWatcherPath = QStringLiteral("/StatusNotifierWatcher");
const QString kWatcherInterface = QStringLiteral("org.kde.StatusNotifierWatcher");
constexpr int kAskTimeoutMs = 5000;

// X11 has a system tray of its own (XEmbed), which the toolkit finds without the
// bus; no other window system does.
bool windowSystemHasTrays() { return QGuiApplication::platformName() == QLatin1String("xcb"); }

template <typename Reply>
using XReply = std::unique_ptr<Reply, decltype(&std::free)>;

// Whether X11's own tray is there: a tray manager owns the selection
// _NET_SYSTEM_TRAY_S<n> of the screen the program runs on.
bool xembedTrayPresent()
{
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t *connection = x11 ? x11->connection() : nullptr;
    if (!connection)
        return false;
    char *host = nullptr;
    int display = 0;
    int screen = 0;
    // With a null name this parses the DISPLAY variable: ":0.1" gives screen 1 and the selection
    // "_NET_SYSTEM_TRAY_S1". On failure the screen stays 0.
    if (xcb_parse_display(nullptr, &host, &display, &screen))
        std::free(host);
    const QByteArray selection = "_NET_SYSTEM_TRAY_S" + QByteArray::number(screen);
    // Only if it exists: a name nobody has made is owned by nobody.
    const XReply<xcb_intern_atom_reply_t> atom(
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 1, selection.size(), selection.constData()),
                              nullptr),
        &std::free);
    // With only_if_exists set, an atom never interned comes back as XCB_ATOM_NONE, so no tray
    // manager can own it.
    if (!atom || atom->atom == XCB_ATOM_NONE)
        return false;
    const XReply<xcb_get_selection_owner_reply_t> owner(
        xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, atom->atom), nullptr),
        &std::free);
    return owner && owner->owner != XCB_NONE;
}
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
    // An X11 tray showing up sends nothing on the bus, so each tick lets listeners call
    // mayHaveTray again.
    connect(&m_poll, &QTimer::timeout, this, &TrayWatch::trayMayHaveAppeared);
    // Asks once at start, so a host already registered is seen.
    askWatcher();
}

bool TrayWatch::mayHaveTray() const { return m_hostRegistered || (windowSystemHasTrays() && xembedTrayPresent()); }

void TrayWatch::setWatching(bool on)
{
    m_watching = on;
    // The timer runs only where an XEmbed tray can exist; elsewhere only the bus answers matter.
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
    // Parented to this object, so a reply still pending is dropped along with it.
    auto *answer = new QDBusPendingCallWatcher(m_bus.asyncCall(ask, kAskTimeoutMs), this);
    connect(answer, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *call) {
        call->deleteLater();
        const QDBusPendingReply<QDBusVariant> reply = *call;
        // A failed call or a timeout counts as no host registered.
        setHostRegistered(!reply.isError() && reply.value().variant().toBool());
    });
}

void TrayWatch::setHostRegistered(bool registered)
{
    // Only a false-to-true change emits; a repeated true, or losing the host, emits nothing.
    const bool appeared = registered && !m_hostRegistered;
    m_hostRegistered = registered;
    if (appeared && m_watching)
        emit trayMayHaveAppeared();
}

} // namespace platform
