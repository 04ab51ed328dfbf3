#include "platform/Workspace.h"

#include "platform/FileSystem.h"
#include "platform/Trash.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QObject>

namespace platform {

namespace {

const QString kService = QStringLiteral("org.freedesktop.FileManager1");
const QString kPath = QStringLiteral("/org/freedesktop/FileManager1");
const QString kInterface = QStringLiteral("org.freedesktop.FileManager1");

bool openWithDesktop(const QUrl &url) { return QDesktopServices::openUrl(url); }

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
    QString folder = QFileInfo(QDir::cleanPath(path)).absolutePath();
    // Climb to a folder that really is one (a link or a file is never handed over).
    while (!fs::isRealDirectory(folder)) {
        const QString up = QFileInfo(folder).absolutePath();
        if (up == folder)
            break;
        folder = up;
    }
    return folder;
}

void DesktopWorkspace::reveal(const QString &path)
{
    const QString uri = QUrl::fromLocalFile(QDir::cleanPath(path)).toString(QUrl::FullyEncoded);
    showViaFileManager(QStringLiteral("ShowItems"), uri, folderToOpenFor(path));
}

void DesktopWorkspace::openTrash()
{
    // File managers that speak FileManager1 know the trash:/// location; others get
    // the Trash's files folder.
    showViaFileManager(QStringLiteral("ShowFolders"), QStringLiteral("trash:///"), trash::homeTrashFilesPath());
}

void DesktopWorkspace::showViaFileManager(const QString &method, const QString &uri, const QString &fallbackFolder)
{
    const UrlOpener openUrl = m_openUrl;
    const QUrl fallback = QUrl::fromLocalFile(fallbackFolder);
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
