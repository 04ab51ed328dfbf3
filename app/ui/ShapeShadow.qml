import QtQuick
import Qt5Compat.GraphicalEffects

// A soft coloured shadow under a rounded shape. Lay it behind the shape over the
// same area: it is drawn `offsetY` lower and blurred over `blur` points.
//
//     ShapeShadow { anchors.fill: tile; cornerRadius: 22; color: Theme.withAlpha(accent, 0.18); blur: 20; offsetY: 6 }
Item {
    id: shadow

    property color color: Qt.rgba(0, 0, 0, 0.2)
    property real cornerRadius: 0
    property real blur: 20
    property real offsetY: 0

    Accessible.ignored: true

    RectangularGlow {
        anchors.fill: parent
        anchors.topMargin: shadow.offsetY
        anchors.bottomMargin: -shadow.offsetY
        glowRadius: shadow.blur / 2
        spread: 0
        cornerRadius: shadow.cornerRadius + glowRadius
        color: shadow.color
    }
}
