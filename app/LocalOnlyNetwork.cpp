#include "app/LocalOnlyNetwork.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QUrl>

namespace {

// The answer to a request that may not leave the computer: an error, reported the way
// a manager reports one (after the caller has connected to the reply), with no data.
class RefusedReply : public QNetworkReply
{
public:
    RefusedReply(QNetworkAccessManager::Operation operation, const QNetworkRequest &request, QObject *parent)
        : QNetworkReply(parent)
    {
        setOperation(operation);
        setRequest(request);
        setUrl(request.url());
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
        setError(ContentAccessDenied,
                 QCoreApplication::translate("LocalOnlyNetwork", "Nothing is loaded from the network: %1")
                     .arg(request.url().toDisplayString()));
        setFinished(true);
        QMetaObject::invokeMethod(
            this,
            [this] {
                emit errorOccurred(error());
                emit finished();
            },
            Qt::QueuedConnection);
    }

    void abort() override {}
    qint64 bytesAvailable() const override { return 0; }

protected:
    qint64 readData(char *, qint64) override { return -1; }
};

class LocalOnlyAccessManager : public QNetworkAccessManager
{
public:
    using QNetworkAccessManager::QNetworkAccessManager;

protected:
    QNetworkReply *createRequest(Operation operation, const QNetworkRequest &request, QIODevice *outgoing) override
    {
        if (LocalOnlyNetworkFactory::isLocal(request.url()))
            return QNetworkAccessManager::createRequest(operation, request, outgoing);
        return new RefusedReply(operation, request, this);
    }
};

} // namespace

QNetworkAccessManager *LocalOnlyNetworkFactory::create(QObject *parent)
{
    auto *manager = new LocalOnlyAccessManager(parent);
    // A local file cannot answer with a redirect, but nothing may follow one anyway.
    manager->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    return manager;
}

bool LocalOnlyNetworkFactory::isLocal(const QUrl &url)
{
    const QString scheme = url.scheme();
    return url.isLocalFile() || scheme == QLatin1String("qrc") || scheme == QLatin1String("data");
}
