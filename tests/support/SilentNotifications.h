#pragma once

#include "platform/Notifications.h"

// A notification centre that may never post: for tests whose subject is not the
// notifications, so nothing reaches the desktop.
class SilentNotifications final : public platform::NotificationCenter
{
public:
    QCoro::Task<bool> isAuthorized() override { co_return false; }
    void post(const platform::Notification &) override {}
};
