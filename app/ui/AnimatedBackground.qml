import QtQuick
import Halvery.Ui

// The backdrop behind whole screens: the window colour with two large, soft circles
// of the brand colours that drift slowly, sweeping there and back on a 24-second
// cycle. With reduce-motion on the circles rest at fixed points and nothing is
// animated.
//
// The drift costs nothing while nobody watches it: it stops while the window is
// hidden, minimised or in the background, rests once the user has been away for a
// while (UserActivity), and otherwise moves the circles a few times a second: a
// heavily blurred shape moving a few points a second cannot be told from a smooth
// animation.
//
//     AnimatedBackground { anchors.fill: parent }
Item {
    id: backdrop

    // Seconds per sweep, and the clock's tick: with at most 8 points a second of
    // travel, 5 ticks a second move the circles under two points each, which the
    // blur hides.
    readonly property real sweepSeconds: 24
    readonly property int tickMs: 200

    // 0 → 2π → 0 over two sweeps, linearly.
    property real phase: {
        const t = clock.seconds % (2 * sweepSeconds)
        return 2 * Math.PI * (t <= sweepSeconds ? t : 2 * sweepSeconds - t) / sweepSeconds
    }
    readonly property bool still: Motion.reduceMotion
    // Decided once, when the backdrop is first shown.
    property bool motionAllowed: false
    readonly property bool watched: visible && Window.active
                                    && Window.window !== null
                                    && Window.window.visibility !== Window.Hidden
                                    && Window.window.visibility !== Window.Minimized
    readonly property bool drifting: motionAllowed && !still && watched && UserActivity.recent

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
        // Whole points: a step too small to see draws no frame.
        x: Math.round((backdrop.width - width) / 2 + backdrop.circleAOffset.x)
        y: Math.round((backdrop.height - height) / 2 + backdrop.circleAOffset.y)
    }
    SoftCircle {
        objectName: "circleB"
        diameter: backdrop.circleBDiameter
        blur: 90
        color: Colors.violet
        strength: 0.04
        x: Math.round((backdrop.width - width) / 2 + backdrop.circleBOffset.x)
        y: Math.round((backdrop.height - height) / 2 + backdrop.circleBOffset.y)
    }

    DriftClock {
        id: clock
        objectName: "driftClock"
        interval: backdrop.tickMs
        running: backdrop.drifting
    }

    Component.onCompleted: motionAllowed = !still
}
