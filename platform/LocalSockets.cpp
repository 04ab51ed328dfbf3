/*
 * Finds a private folder for the program's local sockets, and checks a socket file or a connected
 * peer against the effective user. privateFolderPath uses the runtime folder when runtimeFolder
 * accepts it, else a name in the temporary folder, and returns it only once PrivateFolder reports
 * it open.
 */
#include "platform/LocalSockets.h"

#include "platform/Paths.h"
#include "platform/PrivateFolder.h"

#include <QDir>
#include <QFile>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::localsocket {

namespace {
// The session's runtime folder, when it is what a login session provides: an
// absolute path to a folder of the user's that nobody else may enter.
QString runtimeFolder()
{
    const QString dir = QFile::decodeName(qgetenv("XDG_RUNTIME_DIR"));
    if (dir.isEmpty() || !QDir::isAbsolutePath(dir))
        return {};
    struct stat st;
    // stat follows links, so a link to the user's own private folder passes. Any group or other
    // permission bit rejects it: 0700 passes, 0750 does not.
    if (::stat(QFile::encodeName(dir).constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()
        || (st.st_mode & 077) != 0)
        return {};
    return dir;
}
} // namespace

QString privateFolderPath()
{
    const QString identifier = QString::fromLatin1(kApplicationIdentifier);
    const QString runtime = runtimeFolder();
    // The uid suffix keeps users apart in the temporary folder that all users share.
    const QString path = runtime.isEmpty()
                           ? appendPath(QDir::tempPath(), identifier + QLatin1Char('-') + QString::number(::geteuid()))
                           : appendPath(runtime, identifier);
    return PrivateFolder(path).isOpen() ? path : QString();
}

bool isOwnSocket(const QString &path)
{
    struct stat st;
    // lstat, so a link that leads to a socket is not taken for one.
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISSOCK(st.st_mode) && st.st_uid == ::geteuid();
}

bool peerIsThisUser(qintptr descriptor)
{
    struct ucred peer {};
    socklen_t size = sizeof peer;
    return descriptor >= 0 && ::getsockopt(int(descriptor), SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0
        && size == sizeof peer && peer.uid == ::geteuid();
}

} // namespace platform::localsocket
