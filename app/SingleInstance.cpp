#include "app/SingleInstance.h"

#include "platform/DesktopApplication.h"
#include "platform/LocalSockets.h"
#include "platform/Paths.h"
#include "platform/PrivateFolder.h"

#include <QCryptographicHash>
#include <QDir>
#include <QLocalSocket>

namespace {
// A request on the local socket: the line, then the token (possibly empty) on its own.
constexpr char kRaise[] = "raise\n";

constexpr char kLockName[] = "halvery.lock";

// A short socket name derived from the folder, so copies sharing a folder meet and
// copies with different folders (tests) never do.
QString socketNameFor(const QString &folder)
{
    const QByteArray digest = QCryptographicHash::hash(QDir(folder).absolutePath().toUtf8(),
                                                       QCryptographicHash::Sha256);
    return QStringLiteral("halvery-") + QString::fromLatin1(digest.toHex().left(24));
}

QString applicationId() { return QString::fromLatin1(platform::kApplicationIdentifier); }
} // namespace

SingleInstance::SingleInstance(const QString &dataFolder, const QDBusConnection &bus, QObject *parent)
    : QObject(parent)
    , m_bus(bus)
    , m_dataFolder(dataFolder)
    , m_peerIsUser(&platform::localsocket::peerIsThisUser)
{
    connect(&m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket *socket = m_server.nextPendingConnection()) {
            // Only the user's own launches may raise the window.
            if (!m_peerIsUser(socket->socketDescriptor())) {
                socket->abort();
                socket->deleteLater();
                continue;
            }
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readRequest(socket); });
            readRequest(socket);
        }
    });
}

SingleInstance::~SingleInstance()
{
    m_server.close();
}

QString SingleInstance::serverName()
{
    if (m_serverName.isEmpty()) {
        const QString folder = platform::localsocket::privateFolderPath();
        if (!folder.isEmpty())
            m_serverName = platform::appendPath(folder, socketNameFor(m_dataFolder));
    }
    return m_serverName;
}

bool SingleInstance::claim()
{
    if (m_claimed)
        return true;
    if (m_bus.isConnected()) {
        m_application = std::make_unique<platform::DesktopApplication>(m_bus, applicationId());
        switch (m_application->registerName()) {
        case platform::DesktopApplication::Registration::owned:
            connect(m_application.get(), &platform::DesktopApplication::activated, this,
                    &SingleInstance::activationRequested);
            m_guard = Guard::busName;
            break;
        case platform::DesktopApplication::Registration::taken:
            m_application.reset();
            return false;
        case platform::DesktopApplication::Registration::failed:
            m_application.reset(); // a bus that will not name us: guard as if it were not there
            break;
        }
    }
    // The folder may not be made on a full or read-only disk; the lock says how.
    const platform::PrivateFolder folder(m_dataFolder);
    if (folder.tryLock(QString::fromLatin1(kLockName), m_lock) == platform::PrivateFolder::LockResult::heldElsewhere) {
        // A copy in another session: this one neither runs nor keeps this session's name.
        m_application.reset();
        m_guard = Guard::none;
        return false;
    }
    if (m_guard == Guard::none && m_lock.valid())
        listen();
    return m_claimed = true;
}

void SingleInstance::listen()
{
    m_guard = Guard::lockFile;
    // We hold the lock, so a socket file left behind by a crashed copy is stale. The
    // folder is the user's alone; without one there is no socket, and a later launch
    // finds the lock held and says so.
    if (const QString path = serverName(); !path.isEmpty()) {
        QLocalServer::removeServer(path);
        m_server.setSocketOptions(QLocalServer::UserAccessOption);
        m_server.listen(path);
    }
}

bool SingleInstance::activateRunning(const QString &token, int timeoutMs)
{
    if (m_bus.isConnected()
        && platform::DesktopApplication::activateRunning(m_bus, applicationId(), token, timeoutMs))
        return true;
    // The token goes only to a socket of the user's, answered by the user's process.
    const QString path = serverName();
    if (path.isEmpty() || !platform::localsocket::isOwnSocket(path))
        return false;
    QLocalSocket socket;
    socket.connectToServer(path);
    if (!socket.waitForConnected(timeoutMs))
        return false;
    if (!m_peerIsUser(socket.socketDescriptor())) {
        socket.abort();
        return false;
    }
    socket.write(kRaise + token.toUtf8() + '\n');
    const bool sent = socket.waitForBytesWritten(timeoutMs);
    socket.disconnectFromServer();
    return sent;
}

void SingleInstance::readRequest(QLocalSocket *socket)
{
    // "raise" and the token line arrive together; wait until both are in.
    while (socket->bytesAvailable() > 0) {
        const QByteArray buffered = socket->peek(socket->bytesAvailable());
        const int first = buffered.indexOf('\n');
        const int second = first < 0 ? -1 : buffered.indexOf('\n', first + 1);
        if (second < 0)
            return;
        const QByteArray request = socket->read(second + 1);
        if (request.startsWith(kRaise))
            emit activationRequested(QString::fromUtf8(request.mid(first + 1, second - first - 1)));
    }
}
