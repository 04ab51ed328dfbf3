import QtQuick
import QtQuick.Controls
import Halvery.Ui

// The filled accent button that carries a screen's main action: a symbol (or a
// small spinner while `busy`) before its text. Space, Return or a click press it.
//
//     ProminentActionButton { text: qsTr("Run X-Ray"); symbol: "rays"; busy: xray.isScanning }
Button {
    id: button

    property string symbol
    property bool busy: false

    leftPadding: 14
    rightPadding: 14
    topPadding: 7
    bottomPadding: 7
    Accessible.name: text
    Keys.onReturnPressed: clicked()
    Keys.onEnterPressed: clicked()

    readonly property color labelColor: enabled ? "white" : Theme.secondary

    contentItem: Row {
        spacing: 6
        WorkSpinner {
            anchors.verticalCenter: parent.verticalCenter
            visible: button.busy
            size: 14
            color: button.labelColor
        }
        SymbolIcon {
            anchors.verticalCenter: parent.verticalCenter
            visible: !button.busy && button.symbol !== ""
            symbol: button.symbol
            size: 15
            color: button.labelColor
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: button.text
            textFormat: Text.PlainText
            font.pixelSize: Theme.body.pixelSize
            font.weight: Font.DemiBold
            color: button.labelColor
            Accessible.ignored: true
        }
    }
    background: Rectangle {
        implicitHeight: 30
        radius: 8
        color: !button.enabled ? Theme.quaternary : button.down ? Qt.darker(Colors.indigo, 1.15) : Colors.indigo
        FocusRing {
            radius: 10
            shown: button.visualFocus
        }
    }
}
