import QtQuick
import QtQuick.Controls
import Halvery.Ui

// A borderless button that shows only a symbol. `help` is what it does: shown on
// hover and read by screen readers.
//
//     ExploreIconButton {
//         symbol: "arrow.up.right.square"
//         help: qsTr("Reveal in %1").arg(Words.fileManager)
//         onClicked: …
//     }
AbstractButton {
    id: button

    property string symbol
    property string help
    property color tint: Theme.secondary

    implicitWidth: 24
    implicitHeight: 24
    focusPolicy: Qt.StrongFocus
    hoverEnabled: true
    Accessible.role: Accessible.Button
    Accessible.name: help
    Accessible.onPressAction: clicked()

    PlainToolTip { visible: button.hovered && button.help !== ""; text: button.help }

    contentItem: SymbolIcon {
        symbol: button.symbol
        size: 16
        color: !button.enabled ? Theme.tertiary : button.pressed ? Qt.darker(button.tint, 1.3) : button.tint
    }
    background: Rectangle {
        radius: 5
        color: button.hovered ? Theme.withAlpha(Theme.primary, 0.06) : "transparent"
        FocusRing { shown: button.visualFocus; anchors.margins: 0; radius: 5 }
    }
    Keys.onReturnPressed: clicked()
    Keys.onEnterPressed: clicked()
}
