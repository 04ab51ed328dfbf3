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

// Why a bookmark gave no folder. `missing`, `elsewhere`, `denied` and `malformed` are
// for good: the folder picked is not there, or not this program's to write, any more.
// `notAnswering` may pass (the disk did not answer, is busy or full): the folder may
// well be fine the next time.
enum class Failure { none, malformed, missing, elsewhere, denied, notAnswering };

struct Resolution
{
    std::optional<QString> path; // the folder, when it resolved
    Failure failure = Failure::none;
    QString named;               // the folder the bookmark names, resolved or not ("" when malformed)

    bool isDefinite() const { return failure != Failure::none && failure != Failure::notAnswering; }
};

Created create(const QString &folder);
Resolution resolveChecked(const QByteArray &bookmark);
std::optional<QString> resolve(const QByteArray &bookmark);

// What an error number met while reaching or writing a remembered folder says about
// it: gone (`missing`), not ours to write (`denied`), or nothing lasting (`notAnswering`).
Failure failureOf(int errorNumber);

} // namespace bookmarks
} // namespace platform
