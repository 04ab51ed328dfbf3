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
    minimumWidth: content.implicitWidth
    minimumHeight: content.implicitHeight + (menuBar ? menuBar.implicitHeight : 0)
    width: minimumWidth
    height: minimumHeight

    menuBar: MenuBar {
        Menu {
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
        Menu {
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
