import QtQuick
import Halvery.Ui
import QtQuick.Templates as T
import Qt5Compat.GraphicalEffects

// The glass surface that every card-like view shares: a translucent panel with
// rounded corners behind the content, a faint rim in front of it whose colour
// fades from top to bottom, and a soft drop shadow.
//
//     Glass { cornerRadius: 18; tint: Colors.indigo; ColumnLayout { … } }
//
// The one child is the content; the surface is exactly as large as the content
// plus `padding` (0 here; GlassCard sets its own).
T.Control {
    id: glass

    property real cornerRadius: 0
    // The rim colour; null draws the rim in the label colour of the appearance.
    property var tint: null
    default property Item content

    readonly property color rimColor: tint !== null && tint !== undefined ? tint : Theme.primary
    readonly property real rimTopOpacity: 0.18
    readonly property real rimBottomOpacity: 0.04
    readonly property real shadowOpacity: 0.06
    readonly property real shadowRadius: 14
    readonly property real shadowOffsetY: 6

    padding: 0
    contentItem: content
    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             implicitContentHeight + topPadding + bottomPadding)

    background: Item {
        RectangularGlow {
            objectName: "glassShadow"
            anchors.fill: parent
            anchors.topMargin: glass.shadowOffsetY
            anchors.bottomMargin: -glass.shadowOffsetY
            glowRadius: glass.shadowRadius / 2
            spread: 0
            cornerRadius: glass.cornerRadius + glowRadius
            color: Qt.rgba(0, 0, 0, glass.shadowOpacity)
        }
        Rectangle {
            objectName: "glassMaterial"
            anchors.fill: parent
            radius: glass.cornerRadius
            color: Theme.material
            antialiasing: true
        }
    }

    // The rim lies over the content, inside the frame.
    readonly property Item rim: Canvas {
        id: rim
        objectName: "glassRim"
        parent: glass
        anchors.fill: parent
        z: 100
        antialiasing: true
        onPaint: {
            const ctx = getContext("2d")
            ctx.reset()
            const w = width, h = height
            const r = Math.max(0, Math.min(glass.cornerRadius, w / 2, h / 2))
            const c = glass.rimColor
            const g = ctx.createLinearGradient(0, 0, 0, h)
            g.addColorStop(0, Qt.rgba(c.r, c.g, c.b, glass.rimTopOpacity))
            g.addColorStop(1, Qt.rgba(c.r, c.g, c.b, glass.rimBottomOpacity))
            ctx.strokeStyle = g
            ctx.lineWidth = 1
            // Inset by half the line width so the stroke stays inside the frame.
            const x0 = 0.5, y0 = 0.5, x1 = w - 0.5, y1 = h - 0.5
            const rr = Math.max(0, r - 0.5)
            ctx.beginPath()
            ctx.moveTo(x0 + rr, y0)
            ctx.lineTo(x1 - rr, y0)
            ctx.arcTo(x1, y0, x1, y0 + rr, rr)
            ctx.lineTo(x1, y1 - rr)
            ctx.arcTo(x1, y1, x1 - rr, y1, rr)
            ctx.lineTo(x0 + rr, y1)
            ctx.arcTo(x0, y1, x0, y1 - rr, rr)
            ctx.lineTo(x0, y0 + rr)
            ctx.arcTo(x0, y0, x0 + rr, y0, rr)
            ctx.closePath()
            ctx.stroke()
        }
        onWidthChanged: requestPaint()
        onHeightChanged: requestPaint()
        Connections {
            target: glass
            function onRimColorChanged() { rim.requestPaint() }
            function onCornerRadiusChanged() { rim.requestPaint() }
        }
    }
}
