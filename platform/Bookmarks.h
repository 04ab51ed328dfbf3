#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace platform {

// A remembered folder: its canonical path and the identity of the file system that
// holds it. Resolving gives the folder back only while it is still there, still a
// real folder at that path, and still on that very file system, so a drive swapped
// for another one, or an unmounted drive's empty mount folder, never resolves.
namespace bookmarks {

struct Created
{
    std::optional<QByteArray> data; // the bookmark, when it could be made
    QString error;                  // why not, otherwise
};

Created create(const QString &folder);
std::optional<QString> resolve(const QByteArray &bookmark);

} // namespace bookmarks
} // namespace platform
