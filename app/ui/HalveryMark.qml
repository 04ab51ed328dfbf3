import QtQuick
import Halvery.Ui

// The application's mark, drawn at any size: a rounded tile in the brand gradient
// with three white arcs open toward the upper left and a dot at the start of the
// innermost arc. While `isScanning` turns true the arcs turn at their own speeds.
//
//     HalveryMark { width: 26; height: 26; isScanning: App.scanner.isScanning }
Item {
    id: mark

    property bool isScanning: false
    // Rotation progress in degrees; drawn only while scanning.
    property real phase: 0
    readonly property bool moving: turning.running

    // The largest square that fits the space offered.
    readonly property real side: Math.max(0, Math.min(width, height))
    readonly property real cornerRadius: 0.22 * side
    readonly property real drawnPhase: isScanning ? phase : 0
    // Per arc: radius, start and end (degrees, counter-clockwise from 3 o'clock as
    // seen on screen), stroke width, opacity and turning speed (sign = direction).
    readonly property var arcs: [
        { radius: 0.34 * side, start: 200, end: 60, width: 0.07 * side, opacity: 1.0, speed: 1 },
        { radius: 0.24 * side, start: 215, end: 45, width: 0.07 * side, opacity: 0.75, speed: -1.4 },
        { radius: 0.14 * side, start: 235, end: 25, width: 0.07 * side, opacity: 0.45, speed: 1.8 }
    ]
    readonly property real dotDiameter: 2 * 0.55 * 0.075 * side
    readonly property real dotAngle: 235 + 1.8 * drawnPhase
    // The dot's centre relative to the centre of the mark (y downward).
    readonly property point dotOffset: Qt.point(0.14 * side * Math.cos(dotAngle * Math.PI / 180),
                                                -0.14 * side * Math.sin(dotAngle * Math.PI / 180))

    implicitWidth: 26
    implicitHeight: 26

    Canvas {
        id: canvas
        width: mark.side
        height: mark.side
        anchors.centerIn: parent
        antialiasing: true

        onPaint: {
            const ctx = getContext("2d")
            ctx.reset()
            const s = mark.side
            if (s <= 0)
                return
            // Tile.
            const r = mark.cornerRadius
            const g = ctx.createLinearGradient(0, 0, s, s)
            g.addColorStop(0, Colors.indigo)
            g.addColorStop(1, Colors.violet)
            ctx.fillStyle = g
            ctx.beginPath()
            ctx.moveTo(r, 0)
            ctx.arcTo(s, 0, s, s, r)
            ctx.arcTo(s, s, 0, s, r)
            ctx.arcTo(0, s, 0, 0, r)
            ctx.arcTo(0, 0, s, 0, r)
            ctx.closePath()
            ctx.fill()

            // Arcs, outermost first. On the canvas angles run clockwise, so an
            // on-screen counter-clockwise angle a is drawn at −a.
            const c = s / 2
            const phi = mark.drawnPhase
            ctx.lineCap = "round"
            ctx.lineJoin = "miter"
            ctx.miterLimit = 10
            for (const arc of mark.arcs) {
                const from = (arc.start + phi * arc.speed) * Math.PI / 180
                const to = (arc.end + phi * arc.speed) * Math.PI / 180
                ctx.strokeStyle = Qt.rgba(1, 1, 1, arc.opacity)
                ctx.lineWidth = arc.width
                ctx.beginPath()
                ctx.arc(c, c, arc.radius, -from, -to, true)
                ctx.stroke()
            }

            // Dot.
            ctx.fillStyle = "white"
            ctx.beginPath()
            ctx.arc(c + mark.dotOffset.x, c + mark.dotOffset.y, mark.dotDiameter / 2, 0, 2 * Math.PI, false)
            ctx.fill()
        }
    }

    onSideChanged: canvas.requestPaint()
    onDrawnPhaseChanged: canvas.requestPaint()

    NumberAnimation {
        id: turning
        target: mark
        property: "phase"
        running: false
        from: 0
        to: 360
        duration: 6000
        loops: Animation.Infinite
    }
    NumberAnimation {
        id: settling
        target: mark
        property: "phase"
        running: false
        to: 0
        duration: 400
        easing.type: Easing.OutQuad
    }

    // Only a change of the flag starts or stops the motion; the value the mark is
    // made with starts nothing.
    property bool shown: false
    Component.onCompleted: shown = true
    onIsScanningChanged: {
        if (!shown)
            return
        if (isScanning && !Motion.reduceMotion) {
            settling.stop()
            turning.restart()
        } else {
            turning.stop()
            settling.restart()
        }
    }
}
