#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

// The symbol that stands for a file's type in the Big Files table, chosen by the
// extension of its name in any letter case ("doc" for anything else).
class FileTypeSymbols : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    explicit FileTypeSymbols(QObject *parent = nullptr);
    // `path` may be a whole path or only a name.
    Q_INVOKABLE static QString symbolFor(const QString &path);
};
