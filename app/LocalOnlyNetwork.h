#pragma once

#include <QQmlNetworkAccessManagerFactory>

class QUrl;

// What the screens may load: the program's own resources and local files. A request
// for anything else (an image in a name drawn as rich text, an image source or a
// component read from somewhere) fails at once with ContentAccessDenied, and no
// connection is ever made. The QML engines of the program and of the screen tests
// use it (see setUpQmlEngine).
class LocalOnlyNetworkFactory : public QQmlNetworkAccessManagerFactory
{
public:
    // Called by the engine, from any of its threads.
    QNetworkAccessManager *create(QObject *parent) override;

    // True for the schemes that never leave the computer: qrc, file and data.
    static bool isLocal(const QUrl &url);
};
