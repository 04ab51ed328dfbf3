#include "app/QmlModules.h"

#include "app/Appearance.h"
#include "app/LocalOnlyNetwork.h"
#include "app/ui/AccessibleItem.h"
#include "app/ui/KeyboardNavigation.h"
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
    // Once per process, before the first control is made: the style (one that draws
    // menus and controls from the palette), the palette's hand-off to every window,
    // the items' accessibility, and the watch on the keyboard, which must see the
    // first key (made on first use, it would start with the ring that key brings).
    static const bool setUp = [] {
        QQuickStyle::setStyle(QString::fromLatin1(Appearance::kControlsStyle));
        Appearance::handToEveryWindow();
        installAccessibleItems();
        KeyboardNavigation::instance();
        return true;
    }();
    Q_UNUSED(setUp);
    engine.addImportPath(QStringLiteral("qrc:/"));
    // Nothing drawn may reach out: a name, a path or an image source from anywhere
    // loads only from the program and the local disk.
    static LocalOnlyNetworkFactory localOnly;
    engine.setNetworkAccessManagerFactory(&localOnly);
}
