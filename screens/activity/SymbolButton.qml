import QtQuick
import QtQuick.Controls
import Halvery.Ui

// A push button whose label is a symbol and a text (or, while `busy`, a small
// spinner in place of the symbol). `prominent` fills it with the accent colour,
// `flat` draws it borderless. Named for screen readers by its text.
//
//     SymbolButton { text: qsTr("Refresh"); onClicked: …; symbol: "arrow.clockwise" }
Button {
    id: button

    property string symbol
    property bool busy: false
    property bool prominent: false
    property real symbolSize: 13

    // The label's colour, for the symbol, the spinner and the text.
    readonly property color labelColor: prominent && enabled ? "white" : (flat ? Colors.indigo : Theme.primary)

    Accessible.name: text
    Keys.onReturnPressed: if (enabled) clicked()
    Keys.onEnterPressed: if (enabled) clicked()

    // Filled with the accent colour when prominent, a light bordered face otherwise,
    // nothing behind a flat one.
    background: Rectangle {
        implicitWidth: 64
        implicitHeight: 30
        radius: 6
        visible: !button.flat || button.down
        color: button.prominent
               ? (button.enabled ? (button.down ? Qt.darker(Colors.indigo, 1.2) : Colors.indigo) : Theme.withAlpha(Colors.indigo, 0.22))
               : (button.down ? Theme.quaternary : Theme.material)
        border.width: button.prominent ? 0 : 1
        border.color: Theme.withAlpha(Theme.primary, 0.18)
    }

    // The symbol (or spinner) and the text, centred in the button.
    contentItem: Item {
        implicitWidth: children[0].implicitWidth
        implicitHeight: children[0].implicitHeight
        Row {
            anchors.centerIn: parent
            spacing: 6
            Item {
                anchors.verticalCenter: parent.verticalCenter
                visible: button.busy || button.symbol !== ""
                width: button.symbolSize
                height: button.symbolSize
                SymbolIcon {
                    anchors.centerIn: parent
                    visible: !button.busy && button.symbol !== ""
                    // A button without a symbol draws none (and asks for no glyph).
                    symbol: button.symbol || "checkmark.circle.fill"
                    size: button.symbolSize
                    color: button.labelColor
                }
                BusyIndicator {
                    anchors.centerIn: parent
                    visible: button.busy
                    running: button.busy
                    width: button.symbolSize + 6
                    height: button.symbolSize + 6
                    palette.dark: button.labelColor
                }
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: button.text
                textFormat: Text.PlainText
                font: Theme.callout
                color: button.labelColor
                opacity: button.enabled ? 1 : 0.45
                Accessible.ignored: true
            }
        }
    }
    FocusRing { shown: button.visualFocus; radius: 6 }
}
