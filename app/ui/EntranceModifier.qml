import QtQuick
import Halvery.Ui
import QtQuick.Templates as T

// Fades its one child in and lets it rise 16 points into place when it is first
// shown, after `delay` seconds, so that the cards of a screen arrive one after
// another. With reduce-motion on the child is in place from the first frame.
//
//     EntranceModifier { delay: 0.08; Card { … } }
T.Control {
    id: entrance

    property real delay: 0
    default property Item content

    // Set once, never cleared: the entrance plays once per instance.
    property bool appeared: false
    readonly property bool settled: appeared || Motion.reduceMotion

    // 0 before the entrance, 1 in place; follows `settled` on a spring.
    property real progress: settled ? 1 : 0
    Behavior on progress {
        enabled: !Motion.reduceMotion
        Spring { response: 0.55; dampingFraction: 0.85 }
    }

    padding: 0
    implicitWidth: implicitContentWidth
    implicitHeight: implicitContentHeight
    contentItem: Item {
        implicitWidth: entrance.content ? entrance.content.implicitWidth : 0
        implicitHeight: entrance.content ? entrance.content.implicitHeight : 0
        opacity: Math.max(0, Math.min(1, entrance.progress))
        transform: Translate { y: 16 * (1 - entrance.progress) }
    }

    function adopt() {
        if (content) {
            content.parent = contentItem
            content.anchors.fill = contentItem
        }
    }
    onContentChanged: adopt()

    Timer {
        id: start
        interval: Math.max(0, entrance.delay * 1000)
        onTriggered: entrance.appeared = true
    }

    Component.onCompleted: {
        adopt()
        if (Motion.reduceMotion)
            appeared = true
        else
            start.start()
    }
}
