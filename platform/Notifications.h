#pragma once

#include <QCoro/QCoroTask>
#include <QDBusConnection>
#include <QString>

#include <functional>
#include <memory>

namespace platform {

// One local notification, delivered at once with the desktop's default sound.
struct Notification
{
    QString identifier; // unique per notification, so a new one never replaces an older one
    QString title;
    QString body;
    bool operator==(const Notification &) const = default;
};

// Where notifications go. The program never asks for permission: it only learns
// whether it may post, and posts nothing when it may not.
class NotificationCenter
{
public:
    // Runs when the user clicks one of the program's notifications; `token` lets the
    // window take the focus ("" when the desktop gave none).
    using ActivationHandler = std::function<void(const QString &token)>;

    virtual ~NotificationCenter() = default;
    // Whether posting is allowed right now.
    virtual QCoro::Task<bool> isAuthorized() = 0;
    // Hands the notification over; the outcome is not looked at.
    virtual void post(const Notification &notification) = 0;
    // Who to tell when a posted notification is clicked. A centre whose
    // notifications cannot be clicked never calls it.
    virtual void setActivationHandler(ActivationHandler handler) { Q_UNUSED(handler); }
};

// The desktop's notification server (org.freedesktop.Notifications on the session
// bus). Posting is "authorized" when a server answers there. Each notification
// carries the program's icon and desktop entry, and a default action: clicking it
// brings the program's window forward.
class DesktopNotificationCenter final : public NotificationCenter
{
public:
    static constexpr int kQueryTimeoutMs = 5000;
    static constexpr const char *kDefaultAction = "default";

    explicit DesktopNotificationCenter(const QDBusConnection &bus = QDBusConnection::sessionBus());
    ~DesktopNotificationCenter() override;

    QCoro::Task<bool> isAuthorized() override;
    void post(const Notification &notification) override;
    void setActivationHandler(ActivationHandler handler) override;

private:
    class Listener;
    QDBusConnection m_bus;
    std::unique_ptr<Listener> m_listener;
};

} // namespace platform
