#include "platform/Workspace.h"

#include "platform/FileSystem.h"
#include "platform/Trash.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QObject>

namespace platform {

namespace {

const QString kService = QStringLiteral("org.freedesktop.FileManager1");
const QString kPath = QStringLiteral("/org/freedesktop/FileManager1");
const QString kInterface = QStringLiteral("org.freedesktop.FileManager1");

bool openWithDesktop(const QUrl &url) { return QDesktopServices::openUrl(url); }

// A file URL that keeps every byte of the path: a byte that is not part of UTF-8
// stays percent-encoded as it is.
QUrl fileUrlOf(const QByteArray &rawPath) { return QUrl::fromEncoded("file://" + rawPath.toPercentEncoding("/")); }

QByteArray withoutTrailingSlashes(QByteArray path)
{
    while (path.size() > 1 && path.endsWith('/'))
        path.chop(1);
    return path;
}

QByteArray parentOf(const QByteArray &path)
{
    const qsizetype slash = path.lastIndexOf('/');
    return slash <= 0 ? QByteArray("/") : path.left(slash);
}

} // namespace

Workspace &Workspace::standard()
{
    static DesktopWorkspace workspace;
    return workspace;
}

DesktopWorkspace::DesktopWorkspace(UrlOpener openUrl)
    : m_openUrl(openUrl ? std::move(openUrl) : UrlOpener(&openWithDesktop))
{
}

QString DesktopWorkspace::folderToOpenFor(const QString &path)
{
    return QFile::decodeName(folderToOpenFor(QFile::encodeName(QDir::cleanPath(path))));
}

QByteArray DesktopWorkspace::folderToOpenFor(const QByteArray &rawPath)
{
    QByteArray folder = parentOf(withoutTrailingSlashes(rawPath));
    // Climb to a folder that really is one (a link or a file is never handed over).
    while (folder != "/" && fs::kindOf(folder) != fs::Kind::Directory)
        folder = parentOf(folder);
    return folder;
}

void DesktopWorkspace::reveal(const QString &path)
{
    const QString uri = QUrl::fromLocalFile(QDir::cleanPath(path)).toString(QUrl::FullyEncoded);
    showViaFileManager(QStringLiteral("ShowItems"), uri, QUrl::fromLocalFile(folderToOpenFor(path)));
}

void DesktopWorkspace::revealRaw(const QByteArray &rawPath)
{
    if (QByteArrayView(rawPath).isValidUtf8()) {
        reveal(QFile::decodeName(rawPath));
        return;
    }
    const QString uri = fileUrlOf(withoutTrailingSlashes(rawPath)).toString(QUrl::FullyEncoded);
    showViaFileManager(QStringLiteral("ShowItems"), uri, fileUrlOf(folderToOpenFor(rawPath)));
}

void DesktopWorkspace::openTrash()
{
    // File managers that speak FileManager1 know the trash:/// location; others get
    // the Trash's files folder.
    showViaFileManager(QStringLiteral("ShowFolders"), QStringLiteral("trash:///"),
                       QUrl::fromLocalFile(trash::homeTrashFilesPath()));
}

void DesktopWorkspace::showViaFileManager(const QString &method, const QString &uri, const QUrl &fallback)
{
    const UrlOpener openUrl = m_openUrl;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        openUrl(fallback);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, method);
    call << QStringList{uri} << QString(); // the items, and no start-up id
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, kCallTimeoutMs));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [openUrl, fallback](QDBusPendingCallWatcher *w) {
        if (w->isError())
            openUrl(fallback);
        w->deleteLater();
    });
}

} // namespace platform
