import QtQuick
import Halvery.Ui

// The backdrop behind whole screens: the window colour with two large, soft circles
// of the brand colours that drift slowly on a 24-second cycle. With reduce-motion on
// the circles rest at fixed points and nothing is animated.
//
//     AnimatedBackground { anchors.fill: parent }
Item {
    id: backdrop

    property real phase: 0
    readonly property bool still: Motion.reduceMotion
    readonly property bool drifting: drift.running

    // Resting points (from the centre) and the drift around them.
    readonly property point circleAOffset: Qt.point(
        (still ? 0 : 30 * Math.sin(phase)) - 0.2 * width,
        (still ? 0 : 20 * Math.cos(phase)) - 0.1 * height)
    readonly property point circleBOffset: Qt.point(
        0.3 * width + (still ? 0 : 25 * Math.cos(0.8 * phase)),
        0.2 * height + (still ? 0 : 25 * Math.sin(0.8 * phase)))
    readonly property real circleADiameter: Math.min(0.7 * width, height)
    readonly property real circleBDiameter: Math.min(0.6 * width, height)

    clip: true

    Rectangle {
        anchors.fill: parent
        color: Theme.windowBackground
    }

    SoftCircle {
        objectName: "circleA"
        diameter: backdrop.circleADiameter
        blur: 80
        color: Colors.indigo
        strength: 0.045
        x: (backdrop.width - width) / 2 + backdrop.circleAOffset.x
        y: (backdrop.height - height) / 2 + backdrop.circleAOffset.y
    }
    SoftCircle {
        objectName: "circleB"
        diameter: backdrop.circleBDiameter
        blur: 90
        color: Colors.violet
        strength: 0.04
        x: (backdrop.width - width) / 2 + backdrop.circleBOffset.x
        y: (backdrop.height - height) / 2 + backdrop.circleBOffset.y
    }

    SequentialAnimation {
        id: drift
        running: false
        loops: Animation.Infinite
        NumberAnimation { target: backdrop; property: "phase"; from: 0; to: 2 * Math.PI; duration: 24000 }
        NumberAnimation { target: backdrop; property: "phase"; from: 2 * Math.PI; to: 0; duration: 24000 }
    }

    // Decided once, when the backdrop is first shown.
    Component.onCompleted: if (!still) drift.start()
}
