#pragma once

#include <QColor>
#include <QHash>
#include <QIcon>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

// The one table from the program's symbol names ("sparkles", "gearshape.fill", …)
// to glyphs of the Material Icons font, drawn by ligature. Screens, data rows and
// the status item all name symbols; changing an icon means changing one line here.
class SymbolTable : public QObject
{
    Q_OBJECT
    QML_NAMED_ELEMENT(Symbols)
    QML_SINGLETON
    Q_PROPERTY(QString fontFamily READ fontFamily CONSTANT)
    Q_PROPERTY(QString fallbackLigature READ fallbackLigature CONSTANT)
public:
    // The ligature for a symbol name; an unknown name gives the neutral glyph.
    Q_INVOKABLE static QString ligature(const QString &symbol);
    Q_INVOKABLE static bool knows(const QString &symbol);
    static QStringList symbolNames();
    static QString fallbackLigature();

    // The symbol drawn in `color` at the usual icon sizes, for menus and the status
    // item, which take pictures rather than text.
    static QIcon icon(const QString &symbol, const QColor &color);

    // Registers the embedded font once and returns its family.
    static QString fontFamily();

    static SymbolTable *create(QQmlEngine *, QJSEngine *);

private:
    explicit SymbolTable(QObject *parent = nullptr);
    static const QHash<QString, QString> &table();
};
