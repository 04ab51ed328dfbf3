import QtQuick
import Halvery
import QtQuick.Controls
import Halvery.Ui

// The one main window.
ApplicationWindow {
    id: window
    title: "Halvery"
    visible: true
    color: Theme.windowBackground
    // The content's minimum, but never more than the screen has room for.
    minimumWidth: Math.min(content.implicitWidth, room.width)
    minimumHeight: Math.min(content.implicitHeight + (menuBar ? menuBar.implicitHeight : 0), room.height)
    width: minimumWidth
    height: minimumHeight

    AvailableScreen {
        id: room
        window: window
    }

    menuBar: MenuBar {
        objectName: "menuBar"
        ShortcutMenu {
            objectName: "fileMenu"
            title: "&File"
            Action {
                objectName: "exportReportAction"
                text: "Export Storage Report…"
                shortcut: "Ctrl+Shift+E"
                // Enabled once the application can make the report.
                enabled: typeof App.exportStorageReport === "function"
                onTriggered: App.exportStorageReport()
            }
            MenuSeparator {}
            Action {
                objectName: "quitAction"
                text: "Quit"
                shortcut: StandardKey.Quit
                onTriggered: Qt.quit()
            }
        }
        ShortcutMenu {
            objectName: "helpMenu"
            title: "&Help"
            Action {
                objectName: "welcomeTourAction"
                text: "Show Welcome Tour"
                onTriggered: App.showWelcomeTour()
            }
        }
    }

    ContentView {
        id: content
        anchors.fill: parent
    }
}
