import QtQuick
import Halvery.Ui

// One large figure, already formatted, with an optional short unit after it on the
// same baseline. With `animated` on, a new figure rolls in from below.
//
//     DisplayNumber { value: "12.4"; unit: "GB"; size: 56; weight: Font.Bold; tint: Colors.indigo; animated: true }
Item {
    id: display

    property string value
    // An empty text means no unit.
    property string unit
    property real size: 34
    property int weight: Font.Bold
    property color tint: Theme.primary
    property bool animated: false

    readonly property real unitSize: 0.32 * size
    readonly property bool hasUnit: unit.length > 0
    property bool jumping: false

    implicitWidth: figure.implicitWidth + (hasUnit ? 8 + unitText.implicitWidth : 0)
    implicitHeight: figure.implicitHeight

    Text {
        id: figure
        objectName: "displayNumberValue"
        text: display.value
        color: display.tint
        font.pixelSize: display.size
        font.weight: display.weight
        // 0 = in place; a new value starts below and springs up.
        property real roll: 0
        transform: Translate { y: figure.roll * display.size * 0.35 }
        opacity: 1 - Math.min(1, Math.abs(roll))
        Behavior on roll {
            enabled: display.animated && !Motion.reduceMotion && !display.jumping
            Spring { response: 0.4; dampingFraction: 0.85 }
        }
    }

    Text {
        id: unitText
        objectName: "displayNumberUnit"
        visible: display.hasUnit
        text: display.unit
        color: Theme.secondary
        font.pixelSize: display.unitSize
        font.weight: Font.Medium
        anchors.left: figure.right
        anchors.leftMargin: 8
        anchors.baseline: figure.baseline
    }

    onValueChanged: {
        if (!animated || Motion.reduceMotion)
            return
        // Jump below without animation, then spring back into place.
        jumping = true
        figure.roll = 0.6
        jumping = false
        figure.roll = 0
    }
}
