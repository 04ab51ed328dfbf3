import QtQuick
import Halvery.Ui
import QtQuick.Templates as T
import Qt5Compat.GraphicalEffects

// Lifts its one child by `liftBy` and deepens its shadow while the pointer is over
// it. With reduce-motion on nothing moves and the shadow stays at rest.
//
//     HoverLift { liftBy: 3; Card { … } }
T.Control {
    id: lift

    property real liftBy: 0
    default property Item content

    readonly property bool hovering: hovered
    readonly property bool raised: hovering && !Motion.reduceMotion
    readonly property real offsetY: raised ? -liftBy : 0
    readonly property real shadowOpacity: raised ? 0.10 : 0.04
    readonly property real shadowRadius: raised ? 12 : 4
    readonly property real shadowOffsetY: raised ? 6 : 2
    // Follows a card's rounded corners when the child has them.
    readonly property real cornerRadius: radiusOf(content)
    function radiusOf(item) {
        const key = "cornerRadius" // any child: not every item has one
        return item && typeof item[key] === "number" ? item[key] : 0
    }

    // The values drawn, which follow the targets above on a spring.
    property real drawnOffset: offsetY
    property real drawnShadowOpacity: shadowOpacity
    property real drawnShadowRadius: shadowRadius
    property real drawnShadowOffset: shadowOffsetY
    Behavior on drawnOffset { Spring { response: 0.35; dampingFraction: 0.7 } }
    Behavior on drawnShadowOpacity { Spring { response: 0.35; dampingFraction: 0.7; epsilon: 0.0005 } }
    Behavior on drawnShadowRadius { Spring { response: 0.35; dampingFraction: 0.7 } }
    Behavior on drawnShadowOffset { Spring { response: 0.35; dampingFraction: 0.7 } }

    padding: 0
    hoverEnabled: true
    implicitWidth: implicitContentWidth
    implicitHeight: implicitContentHeight
    contentItem: Item {
        implicitWidth: lift.content ? lift.content.implicitWidth : 0
        implicitHeight: lift.content ? lift.content.implicitHeight : 0
        transform: Translate { y: lift.drawnOffset }
    }

    function adopt() {
        if (content) {
            content.parent = contentItem
            content.anchors.fill = contentItem
        }
    }
    onContentChanged: adopt()
    Component.onCompleted: adopt()

    background: Item {
        transform: Translate { y: lift.drawnOffset }
        RectangularGlow {
            anchors.fill: parent
            anchors.topMargin: lift.drawnShadowOffset
            anchors.bottomMargin: -lift.drawnShadowOffset
            glowRadius: lift.drawnShadowRadius / 2
            cornerRadius: lift.cornerRadius + glowRadius
            color: Qt.rgba(0, 0, 0, Math.max(0, lift.drawnShadowOpacity))
        }
    }
}
