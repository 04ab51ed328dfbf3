import QtQuick
import QtQuick.Controls
import Halvery.Ui

// A push button whose label is a symbol and a text (or, while `busy`, a small
// spinner in place of the symbol). `prominent` fills it with the accent colour,
// `flat` draws it borderless. Named for screen readers by its text.
//
//     SymbolButton { symbol: "arrow.clockwise"; text: qsTr("Refresh"); onClicked: … }
Button {
    id: button

    property string symbol
    property bool busy: false
    property bool prominent: false
    property real symbolSize: 13

    // The label's colour, for the symbol, the spinner and the text.
    readonly property color labelColor: prominent ? "white" : (flat ? Colors.indigo : Theme.primary)

    highlighted: prominent
    Accessible.name: text
    Keys.onReturnPressed: if (enabled) clicked()
    Keys.onEnterPressed: if (enabled) clicked()

    contentItem: Row {
        spacing: 6
        Item {
            anchors.verticalCenter: parent.verticalCenter
            visible: button.busy || button.symbol !== ""
            width: button.symbolSize
            height: button.symbolSize
            // Made only for a button that has a symbol: an empty name has no glyph.
            Loader {
                anchors.centerIn: parent
                active: !button.busy && button.symbol !== ""
                sourceComponent: SymbolIcon {
                    symbol: button.symbol
                    size: button.symbolSize
                    color: button.labelColor
                }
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
            font: Theme.callout
            color: button.labelColor
            opacity: button.enabled ? 1 : 0.45
            Accessible.ignored: true
        }
    }
    FocusRing { shown: button.visualFocus; radius: 6 }
}
