#pragma once

#include <QObject>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

// What the About card shows: the program's version and build, the maker's web page
// and the support address, all fixed when the program is built.
class AboutInfo : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    // "0.1 (3f2a9c1d0b7e)": the version and the build, each "?" when unknown.
    Q_PROPERTY(QString versionText READ versionText CONSTANT)
    Q_PROPERTY(QUrl makerPage READ makerPage CONSTANT)
    Q_PROPERTY(QString supportAddress READ supportAddress CONSTANT)
    Q_PROPERTY(QUrl supportLink READ supportLink CONSTANT)
public:
    explicit AboutInfo(QObject *parent = nullptr);

    // The application's version as the program set it at start-up.
    static QString version();
    // The build identifier compiled in (the source's commit when it was known).
    static QString build();
    static QString versionText();
    static QString versionText(const QString &version, const QString &build);

    static QUrl makerPage();
    static QString supportAddress();
    static QUrl supportLink(); // "mailto:" + the address
};
