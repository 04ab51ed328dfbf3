import QtQuick
import Halvery.Ui

// A small turning arc that says work is under way. With reduce-motion on it stands
// still, and still says so.
//
//     WorkSpinner { size: 14; color: "white"; visible: busy }
Item {
    id: spinner

    property real size: 16
    property color color: Theme.secondary

    implicitWidth: size
    implicitHeight: size
    Accessible.role: Accessible.ProgressBar
    Accessible.name: qsTr("Working")

    Canvas {
        id: arc
        anchors.fill: parent
        antialiasing: true
        onPaint: {
            const ctx = getContext("2d")
            ctx.reset()
            const line = Math.max(1.5, width / 8)
            ctx.strokeStyle = spinner.color
            ctx.lineWidth = line
            ctx.lineCap = "round"
            ctx.beginPath()
            ctx.arc(width / 2, height / 2, width / 2 - line, 0, 1.5 * Math.PI)
            ctx.stroke()
        }
        NumberAnimation on rotation {
            from: 0
            to: 360
            duration: 900
            loops: Animation.Infinite
            running: spinner.visible && !Motion.reduceMotion
        }
    }
    onColorChanged: arc.requestPaint()
    onWidthChanged: arc.requestPaint()
}
