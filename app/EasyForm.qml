import QtQuick
import Halvery
import QtQuick.Controls
import QtQuick.Layouts
import Halvery.Ui

// The window's easy form: the easy screen once it is built; until then the empty
// backdrop with the way to the full window.
Item {
    id: easy
    objectName: "easyScreen"

    Loader {
        id: screen
        anchors.fill: parent
        readonly property url url: Screens.url("EasyCleanView")
        active: url.toString() !== ""
        source: url
    }

    Item {
        anchors.fill: parent
        visible: !screen.active
        AnimatedBackground { anchors.fill: parent }
        ToolButton {
            objectName: "showEverything"
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            anchors.margins: 36
            hoverEnabled: true
            ToolTip.visible: hovered
            ToolTip.text: "Switch to the full app with every tool — you can come back to this view from Settings."
            contentItem: Row {
                spacing: 5
                SymbolIcon {
                    symbol: "slider.horizontal.3"
                    size: 14
                    color: Theme.secondary
                    anchors.verticalCenter: parent.verticalCenter
                }
                Text {
                    text: "Show me everything"
                    font: Theme.callout
                    color: Theme.secondary
                    anchors.verticalCenter: parent.verticalCenter
                }
            }
            background: Item {}
            onClicked: App.settings.interfaceMode = "advanced"
        }
    }
}
