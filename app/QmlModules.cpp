#include "app/QmlModules.h"

#include "app/Appearance.h"
#include "app/ui/AccessibleItem.h"
#include "app/ui/SymbolTable.h"

#include <QQmlEngine>
#include <QQuickStyle>
#include <QtQml/qqmlextensionplugin.h>

// Each module of the program is a static plugin; importing it here links it in.
Q_IMPORT_QML_PLUGIN(Halvery_UiPlugin)
Q_IMPORT_QML_PLUGIN(HalveryPlugin)
Q_IMPORT_QML_PLUGIN(Halvery_OverviewPlugin)
Q_IMPORT_QML_PLUGIN(Halvery_ActivityPlugin)
Q_IMPORT_QML_PLUGIN(Halvery_ToolsPlugin)

void registerQmlModules()
{
    // Nothing to run: calling this keeps the imports above in the program.
}

void setUpQmlEngine(QQmlEngine &engine)
{
    registerQmlModules();
    SymbolTable::fontFamily();
    // The style is chosen once per process, before the first control is made: one
    // that draws menus and controls from the palette.
    static const bool styled = [] {
        QQuickStyle::setStyle(QString::fromLatin1(Appearance::kControlsStyle));
        return true;
    }();
    Q_UNUSED(styled);
    Appearance::handToEveryWindow();
    installAccessibleItems();
    engine.addImportPath(QStringLiteral("qrc:/"));
}
