#pragma once

#include <QCoro/QCoroTask>
#include <QString>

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
    virtual ~NotificationCenter() = default;
    // Whether posting is allowed right now. Asked once, at start-up.
    virtual QCoro::Task<bool> isAuthorized() = 0;
    // Hands the notification over; the outcome is not looked at.
    virtual void post(const Notification &notification) = 0;
};

// The desktop's notification server (org.freedesktop.Notifications on the session
// bus). Posting is "authorized" when a server answers there.
class DesktopNotificationCenter final : public NotificationCenter
{
public:
    static constexpr int kQueryTimeoutMs = 5000;

    QCoro::Task<bool> isAuthorized() override;
    void post(const Notification &notification) override;
};

} // namespace platform
