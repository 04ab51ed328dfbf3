import QtQuick
import Halvery.Ui

// A small turning arc that says work is under way. With reduce-motion on it
// stands still.
//
//     OverviewSpinner { size: 13; color: "white"; running: busy }
Item {
    id: spinner

    property real size: 13
    property color color: Theme.secondary
    property bool running: visible

    implicitWidth: size
    implicitHeight: size
    Accessible.role: Accessible.Indicator
    Accessible.name: qsTr("Working")

    Canvas {
        id: arc
        anchors.fill: parent
        antialiasing: true
        onPaint: {
            const ctx = getContext("2d")
            ctx.reset()
            const s = Math.min(width, height)
            if (s <= 0)
                return
            const w = Math.max(1.5, s / 7)
            ctx.strokeStyle = Qt.rgba(spinner.color.r, spinner.color.g, spinner.color.b, 0.25)
            ctx.lineWidth = w
            ctx.beginPath()
            ctx.arc(s / 2, s / 2, (s - w) / 2, 0, 2 * Math.PI, false)
            ctx.stroke()
            ctx.strokeStyle = spinner.color
            ctx.lineCap = "round"
            ctx.beginPath()
            ctx.arc(s / 2, s / 2, (s - w) / 2, -Math.PI / 2, Math.PI / 3, false)
            ctx.stroke()
        }
        onWidthChanged: requestPaint()
        RotationAnimator on rotation {
            from: 0
            to: 360
            duration: 900
            loops: Animation.Infinite
            running: spinner.running && !Motion.reduceMotion
        }
    }
    onColorChanged: arc.requestPaint()
}
