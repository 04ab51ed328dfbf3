import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvery.Ui
import Halvery.Overview

// The filled accent button of the Overview's cards: a symbol (or a turning arc
// while `busy`) and a label in white on indigo. Space and Return press it.
//
//     OverviewActionButton { text: qsTr("Apply"); symbol: "sparkles"; busy: working; onClicked: … }
Button {
    id: button

    property string symbol
    property bool busy: false

    leftPadding: 12
    rightPadding: 12
    topPadding: 6
    bottomPadding: 6
    Accessible.name: text
    Keys.onReturnPressed: clicked()
    Keys.onEnterPressed: clicked()

    contentItem: RowLayout {
        spacing: 6
        OverviewSpinner {
            visible: button.busy
            size: 13
            color: "white"
        }
        SymbolIcon {
            visible: !button.busy && button.symbol !== ""
            symbol: button.symbol
            size: 13
            color: "white"
        }
        Text {
            text: button.text
            textFormat: Text.PlainText
            font.pixelSize: Theme.callout.pixelSize
            font.weight: Font.DemiBold
            color: "white"
            Accessible.ignored: true
        }
    }
    background: Rectangle {
        implicitHeight: 28
        radius: 6
        color: button.down ? Qt.darker(Colors.indigo, 1.15) : button.hovered ? Qt.lighter(Colors.indigo, 1.08) : Colors.indigo
        opacity: button.enabled || button.busy ? 1 : 0.45
        FocusRing { shown: button.visualFocus; radius: 8 }
    }
}
