import QtQuick

// A filled circle seen through a heavy blur: drawn once as a radial gradient whose
// edge falls off smoothly across the blur radius (cheaper than blurring, and the
// same look). The gradient is drawn at full strength and faded by the item's
// opacity, so its steps stay fine.
Canvas {
    id: circle

    property real diameter: 100
    property real blur: 80
    property color color: "black"
    property real strength: 0.05

    width: diameter + 2 * blur
    height: width
    opacity: strength

    onPaint: {
        const ctx = getContext("2d")
        ctx.reset()
        const c = width / 2
        const r = diameter / 2
        const outer = r + blur
        if (outer <= 0)
            return
        const g = ctx.createRadialGradient(c, c, 0, c, c, outer)
        const inner = Math.max(0, r - blur)
        g.addColorStop(0, Qt.rgba(circle.color.r, circle.color.g, circle.color.b, 1))
        // A blurred disc's edge: flat inside, then an S-shaped fall to nothing.
        const steps = 24
        for (let i = 0; i <= steps; ++i) {
            const t = i / steps
            const at = inner + t * (outer - inner)
            const alpha = 1 - t * t * (3 - 2 * t)
            g.addColorStop(at / outer, Qt.rgba(circle.color.r, circle.color.g, circle.color.b, alpha))
        }
        ctx.fillStyle = g
        ctx.fillRect(0, 0, width, height)
    }
    onWidthChanged: requestPaint()
    onColorChanged: requestPaint()
}
