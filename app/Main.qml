pragma ComponentBehavior: Bound
import QtQuick
import Halvery
import QtQuick.Controls
import Halvery.Ui

// The one main window.
ApplicationWindow {
    id: window
    title: "Halvery"
    visible: true
    // The window's own palette, the application's: drawing from it makes the window
    // keep one, and pass it on to the controls in it, those made later included.
    color: palette.window
    // The content's minimum, but never more than the screen has room for.
    minimumWidth: Math.min(content.implicitWidth, room.width)
    minimumHeight: Math.min(content.implicitHeight + (menuBar ? menuBar.implicitHeight : 0), room.height)
    width: minimumWidth
    height: minimumHeight

    AvailableScreen {
        id: room
        objectName: "availableScreen"
        window: window
    }

    menuBar: MenuBar {
        objectName: "menuBar"
        ShortcutMenu {
            objectName: "fileMenu"
            title: qsTr("&File")
            Action {
                objectName: "exportReportAction"
                text: qsTr("Export Storage Report…")
                shortcut: "Ctrl+Shift+E"
                onTriggered: App.exportStorageReport()
            }
            MenuSeparator {}
            Action {
                objectName: "quitAction"
                text: qsTr("Quit")
                shortcut: "Ctrl+Q"
                onTriggered: Qt.exit(0)
            }
        }
        ShortcutMenu {
            objectName: "helpMenu"
            title: qsTr("&Help")
            Action {
                objectName: "welcomeTourAction"
                text: qsTr("Show Welcome Tour")
                onTriggered: App.showWelcomeTour()
            }
        }
    }

    ContentView {
        id: content
        anchors.fill: parent
    }
}
