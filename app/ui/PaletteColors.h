#pragma once

#include <QColor>
#include <QObject>
#include <QtQml/qqmlregistration.h>

// The shared colours of core/Palette, for the screens (`Colors.indigo`). Not named
// Palette in QML: QtQuick has a type of that name.
class PaletteColors : public QObject
{
    Q_OBJECT
    QML_NAMED_ELEMENT(Colors)
    QML_SINGLETON
    Q_PROPERTY(QColor indigo READ indigo CONSTANT)
    Q_PROPERTY(QColor violet READ violet CONSTANT)
    Q_PROPERTY(QColor rose READ rose CONSTANT)
    Q_PROPERTY(QColor emerald READ emerald CONSTANT)
public:
    explicit PaletteColors(QObject *parent = nullptr);
    static QColor indigo();
    static QColor violet();
    static QColor rose();
    static QColor emerald();
};
