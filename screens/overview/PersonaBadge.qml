import QtQuick
import Halvery.Ui

// A persona's badge: its symbol on a circle of its colour at 15 % opacity.
Rectangle {
    id: badge

    property real diameter: 44
    property string symbol
    property color tint: Colors.indigo

    implicitWidth: diameter
    implicitHeight: diameter
    radius: diameter / 2
    color: Theme.withAlpha(tint, 0.15)
    Accessible.ignored: true

    SymbolIcon {
        anchors.centerIn: parent
        symbol: badge.symbol
        size: Theme.title3.pixelSize + 3
        color: badge.tint
    }
}
