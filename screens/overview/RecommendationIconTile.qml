import QtQuick
import Halvery.Ui

// The round tile of a recommendation's symbol: a 44-point circle of its tint at
// 18 % with the symbol in the tint.
Rectangle {
    id: tile

    required property string icon
    required property color tint

    implicitWidth: 44
    implicitHeight: 44
    radius: width / 2
    color: Theme.withAlpha(tint, 0.18)
    Accessible.ignored: true

    SymbolIcon {
        anchors.centerIn: parent
        symbol: tile.icon
        size: Theme.title3.pixelSize + 4
        color: tile.tint
    }
}
