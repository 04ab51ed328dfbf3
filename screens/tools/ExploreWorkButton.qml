import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvery.Ui

// The main button of an Explore tab, which starts the tab's work: a symbol and its
// text, or while the work runs a small spinner and `busyText`, disabled.
//
//     ExploreWorkButton { symbol: "arrow.clockwise"; text: qsTr("Rescan"); busyText: qsTr("Scanning…"); busy: scanner.isScanning }
Button {
    id: button

    property string symbol
    property string busyText
    property bool busy: false

    enabled: !busy
    Accessible.name: busy ? busyText : text
    Keys.onReturnPressed: clicked()
    Keys.onEnterPressed: clicked()

    contentItem: RowLayout {
        spacing: 6
        BusyIndicator {
            objectName: "workSpinner"
            visible: button.busy
            running: button.busy
            Layout.preferredWidth: 14
            Layout.preferredHeight: 14
            padding: 0
            Accessible.ignored: true
        }
        SymbolIcon {
            visible: !button.busy
            symbol: button.symbol
            size: 14
            color: button.highlighted ? "white" : Theme.primary
        }
        Text {
            objectName: "workLabel"
            text: button.busy ? button.busyText : button.text
            font: Theme.body
            color: button.highlighted ? "white" : button.busy ? Theme.secondary : Theme.primary
            Accessible.ignored: true
        }
    }
}
