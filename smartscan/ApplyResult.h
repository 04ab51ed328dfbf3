#pragma once

#include <QString>
#include <optional>

// The outcome of one recommendation's action.
struct ApplyResult
{
    enum class Kind { success, notNeeded, failure };

    Kind kind = Kind::failure;
    qint64 freedBytes = 0;        // success: space already free on the disk
    qint64 pendingTrashBytes = 0; // success: space now held in the Trash
    std::optional<QString> message;
    int itemsLeft = 0;            // items the action could not remove

    static ApplyResult success(qint64 freedBytes, qint64 pendingTrashBytes, std::optional<QString> message = {},
                               int itemsLeft = 0)
    {
        return {Kind::success, freedBytes, pendingTrashBytes, std::move(message), itemsLeft};
    }
    static ApplyResult notNeeded(QString message) { return {Kind::notNeeded, 0, 0, std::move(message)}; }
    static ApplyResult failure(QString message, int itemsLeft = 0)
    {
        return {Kind::failure, 0, 0, std::move(message), itemsLeft};
    }

    bool isSuccess() const { return kind == Kind::success; }
    bool isNotNeeded() const { return kind == Kind::notNeeded; }
    bool isFailure() const { return kind == Kind::failure; }
};
