#pragma once

#include "core/CleanupService.h"
#include "platform/Notifications.h"
#include "platform/VolumeStats.h"
#include "RecordingWorkspace.h"
#include "platform/Workspace.h"

#include <QDateTime>
#include <QFileInfo>
#include <QList>
#include <QString>
#include <QStringList>

#include <QSemaphore>

#include <atomic>
#include <deque>
#include <functional>
#include <memory>

// A notification centre that answers a permission the test sets, keeps what is
// posted, and can play a click on a notification.
class RecordingNotificationCenter final : public platform::NotificationCenter
{
public:
    explicit RecordingNotificationCenter(bool authorized)
        : authorized(authorized)
    {
    }
    QCoro::Task<bool> isAuthorized() override
    {
        ++queries;
        co_return authorized;
    }
    void post(const platform::Notification &notification) override { posted.append(notification); }
    void setActivationHandler(ActivationHandler handler) override { onClick = std::move(handler); }

    bool authorized;
    int queries = 0;
    QList<platform::Notification> posted;
    ActivationHandler onClick;
};

// A clock the test moves by hand.
struct ManualClock
{
    QDateTime now = QDateTime(QDate(2024, 3, 1), QTime(12, 0), Qt::UTC);
    std::function<QDateTime()> function()
    {
        return [this] { return now; };
    }
};

// Free space of the home folder's volume, answered from a script of readings (the
// last one repeats; an absent reading is a failed query).
struct FakeVolume
{
    FakeVolume()
    {
        platform::volume::setQueryForTesting([this](const QString &) -> std::optional<platform::VolumeFigures> {
            ++reads;
            if (readings.empty())
                return std::nullopt;
            const std::optional<qint64> free = readings.front();
            if (readings.size() > 1)
                readings.pop_front();
            if (!free)
                return std::nullopt;
            return platform::VolumeFigures{qint64(1) << 50, *free};
        });
    }
    ~FakeVolume() { platform::volume::setQueryForTesting({}); }
    FakeVolume(const FakeVolume &) = delete;

    void set(std::initializer_list<std::optional<qint64>> script) { readings = script; }

    std::deque<std::optional<qint64>> readings;
    int reads = 0;
};

// Stands between a cleanup and its items: holds every removal until opened, and
// can refuse the items whose names it is given.
struct RemovalGate
{
    CleanupService::ItemRemover remover()
    {
        return [this](platform::fs::FolderRemoval &folder, const QByteArray &name, platform::fs::Identity listed,
                      bool deleteImmediately) {
            open.acquire();
            open.release();
            ++calls;
            if (refused.contains(QFile::decodeName(name)))
                return CleanupService::RemoveOutcome{false, std::nullopt};
            return CleanupService::removeEntry(folder, name, listed, deleteImmediately);
        };
    }
    void release() { open.release(); }

    QSemaphore open{0};
    std::atomic<int> calls{0};
    QStringList refused;
};
