import QtQuick
import Halvery.Ui

// A line along the inside edge of a rounded rectangle, in a linear gradient from
// `startColor` to `endColor`: top to bottom, or from the top leading corner to the
// bottom trailing one when `diagonal` is set (the top trailing and bottom leading
// corners then take the colour halfway). Glass surfaces draw their fading rim
// with it, the chosen drive card its brand rim. Put it inside the shape; it fills
// its parent.
//
//     GradientRim { radius: 10; lineWidth: 2; diagonal: true; startColor: Colors.indigo; endColor: Colors.violet }
Canvas {
    property real radius: 0
    property real lineWidth: 1
    property bool diagonal: false
    property color startColor: Theme.primary
    property color endColor: Theme.primary

    anchors.fill: parent
    antialiasing: true
    Accessible.ignored: true

    onPaint: {
        const ctx = getContext("2d")
        ctx.reset()
        const w = width, h = height
        // Corner to corner as on a unit square stretched to the frame: the colour
        // halfway lies along the other diagonal, as wide as the frame may be.
        const d = w * w + h * h
        const g = diagonal && d > 0 ? ctx.createLinearGradient(0, 0, 2 * w * h * h / d, 2 * w * w * h / d)
                                    : ctx.createLinearGradient(0, 0, 0, h)
        g.addColorStop(0, startColor)
        g.addColorStop(1, endColor)
        ctx.strokeStyle = g
        ctx.lineWidth = lineWidth
        // Inset by half the line width so the stroke stays inside the frame.
        const inset = lineWidth / 2
        const x0 = inset, y0 = inset, x1 = w - inset, y1 = h - inset
        const r = Math.max(0, Math.min(radius, w / 2, h / 2) - inset)
        ctx.beginPath()
        ctx.moveTo(x0 + r, y0)
        ctx.lineTo(x1 - r, y0)
        ctx.arcTo(x1, y0, x1, y0 + r, r)
        ctx.lineTo(x1, y1 - r)
        ctx.arcTo(x1, y1, x1 - r, y1, r)
        ctx.lineTo(x0 + r, y1)
        ctx.arcTo(x0, y1, x0, y1 - r, r)
        ctx.lineTo(x0, y0 + r)
        ctx.arcTo(x0, y0, x0 + r, y0, r)
        ctx.closePath()
        ctx.stroke()
    }
    onWidthChanged: requestPaint()
    onHeightChanged: requestPaint()
    onRadiusChanged: requestPaint()
    onLineWidthChanged: requestPaint()
    onDiagonalChanged: requestPaint()
    onStartColorChanged: requestPaint()
    onEndColorChanged: requestPaint()
}
