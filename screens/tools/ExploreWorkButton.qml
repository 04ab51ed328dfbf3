import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvery.Ui

// The main button of an Explore tab, which starts the tab's work: a symbol and its
// text, or while the work runs a small spinner and `busyText`, disabled.
//
//     ExploreWorkButton {
//         symbol: "arrow.clockwise"
//         text: qsTr("Rescan")
//         busyText: qsTr("Scanning…")
//         busy: scanner.isScanning
//     }
Button {
    id: button

    property string symbol
    property string busyText
    property bool busy: false
    // The fill of the highlighted form.
    property color accent: Colors.indigo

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
            textFormat: Text.PlainText
            font: Theme.body
            color: button.highlighted ? "white" : button.busy ? Theme.secondary : Theme.primary
            Accessible.ignored: true
        }
    }

    // Bordered, or filled with the accent when highlighted (the style's own
    // highlighted form leaves white text on a light face).
    background: Rectangle {
        implicitHeight: 28
        radius: 6
        color: button.highlighted
               ? (button.down ? Qt.darker(button.accent, 1.15) : button.enabled ? button.accent : Theme.withAlpha(button.accent, 0.55))
               : button.down ? Theme.withAlpha(Theme.primary, 0.12)
                             : button.hovered && button.enabled ? Theme.withAlpha(Theme.primary, 0.07)
                                                                 : Theme.withAlpha(Theme.primary, 0.035)
        border.width: button.highlighted ? 0 : 1
        border.color: Theme.withAlpha(Theme.primary, button.enabled ? 0.2 : 0.1)
        FocusRing { shown: button.visualFocus }
    }
}
