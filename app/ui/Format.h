#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

// Text for figures shown on screen, through the program's one byte formatter.
class Format : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    explicit Format(QObject *parent = nullptr);
    Q_INVOKABLE static QString bytes(qint64 count);
};
