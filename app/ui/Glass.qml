import QtQuick
import Halvery.Ui
import QtQuick.Templates as T
import Qt5Compat.GraphicalEffects

// The glass surface that every card-like view shares: a translucent panel with
// rounded corners behind the content, a faint rim in front of it whose colour
// fades from top to bottom, and a soft drop shadow.
//
//     Glass { cornerRadius: 18; tint: Colors.indigo; ColumnLayout { … } }
//
// The one child is the content; the surface is exactly as large as the content
// plus `padding` (0 here; GlassCard sets its own).
T.Control {
    id: glass

    property real cornerRadius: 0
    // The rim colour; null draws the rim in the label colour of the appearance.
    property var tint: null
    default property Item content

    readonly property color rimColor: tint !== null && tint !== undefined ? tint : Theme.primary
    readonly property real rimTopOpacity: 0.18
    readonly property real rimBottomOpacity: 0.04
    readonly property real shadowOpacity: 0.06
    readonly property real shadowRadius: 14
    readonly property real shadowOffsetY: 6

    padding: 0
    contentItem: content
    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             implicitContentHeight + topPadding + bottomPadding)

    background: Item {
        RectangularGlow {
            objectName: "glassShadow"
            anchors.fill: parent
            anchors.topMargin: glass.shadowOffsetY
            anchors.bottomMargin: -glass.shadowOffsetY
            glowRadius: glass.shadowRadius / 2
            spread: 0
            cornerRadius: glass.cornerRadius + glowRadius
            color: Qt.rgba(0, 0, 0, glass.shadowOpacity)
        }
        Rectangle {
            objectName: "glassMaterial"
            anchors.fill: parent
            radius: glass.cornerRadius
            color: Theme.material
            antialiasing: true
        }
    }

    // The rim lies over the content, inside the frame.
    readonly property Item rim: GradientRim {
        objectName: "glassRim"
        parent: glass
        z: 100
        radius: glass.cornerRadius
        startColor: Theme.withAlpha(glass.rimColor, glass.rimTopOpacity)
        endColor: Theme.withAlpha(glass.rimColor, glass.rimBottomOpacity)
    }
}
