import QtQuick

// A rounded shape filled with one colour or a left-to-right gradient, with an
// optional rim, casting a soft shadow. It fills its parent; the shadow spills
// outside it.
//
//     ShadowShape { radius: height / 2; fill: "white"; shadowColor: Qt.rgba(0, 0, 0, 0.15); shadowBlur: 12; shadowOffsetY: 4 }
Item {
    id: shape

    property real radius: 0
    property color fill: "transparent"
    // Two colours draw a gradient from the leading to the trailing edge instead.
    property color gradientFrom: "transparent"
    property color gradientTo: "transparent"
    readonly property bool gradient: gradientFrom.a > 0 || gradientTo.a > 0
    property color rimColor: "transparent"
    property color shadowColor: Qt.rgba(0, 0, 0, 0.15)
    property real shadowBlur: 12
    property real shadowOffsetY: 4

    anchors.fill: parent

    Canvas {
        id: canvas
        readonly property real margin: shape.shadowBlur + Math.abs(shape.shadowOffsetY)
        x: -margin
        y: -margin
        width: shape.width + 2 * margin
        height: shape.height + 2 * margin
        antialiasing: true

        onPaint: {
            const ctx = getContext("2d")
            ctx.reset()
            const m = margin, w = shape.width, h = shape.height
            if (w <= 0 || h <= 0)
                return
            const r = Math.max(0, Math.min(shape.radius, w / 2, h / 2))
            const path = () => {
                ctx.beginPath()
                ctx.moveTo(m + r, m)
                ctx.arcTo(m + w, m, m + w, m + h, r)
                ctx.arcTo(m + w, m + h, m, m + h, r)
                ctx.arcTo(m, m + h, m, m, r)
                ctx.arcTo(m, m, m + w, m, r)
                ctx.closePath()
            }
            if (shape.gradient) {
                const g = ctx.createLinearGradient(m, 0, m + w, 0)
                g.addColorStop(0, shape.gradientFrom)
                g.addColorStop(1, shape.gradientTo)
                ctx.fillStyle = g
            } else {
                ctx.fillStyle = shape.fill
            }
            ctx.shadowColor = shape.shadowColor
            ctx.shadowBlur = shape.shadowBlur
            ctx.shadowOffsetY = shape.shadowOffsetY
            path()
            ctx.fill()
            if (shape.rimColor.a > 0) {
                ctx.shadowColor = "transparent"
                ctx.strokeStyle = shape.rimColor
                ctx.lineWidth = 1
                ctx.beginPath()
                const i = 0.5, rr = Math.max(0, r - 0.5)
                ctx.moveTo(m + i + rr, m + i)
                ctx.arcTo(m + w - i, m + i, m + w - i, m + h - i, rr)
                ctx.arcTo(m + w - i, m + h - i, m + i, m + h - i, rr)
                ctx.arcTo(m + i, m + h - i, m + i, m + i, rr)
                ctx.arcTo(m + i, m + i, m + w - i, m + i, rr)
                ctx.closePath()
                ctx.stroke()
            }
        }
        onWidthChanged: requestPaint()
        onHeightChanged: requestPaint()
    }

    onFillChanged: canvas.requestPaint()
    onGradientFromChanged: canvas.requestPaint()
    onGradientToChanged: canvas.requestPaint()
    onRimColorChanged: canvas.requestPaint()
    onShadowColorChanged: canvas.requestPaint()
    onRadiusChanged: canvas.requestPaint()
}
