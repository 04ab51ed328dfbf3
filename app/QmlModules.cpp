#include "app/QmlModules.h"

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
