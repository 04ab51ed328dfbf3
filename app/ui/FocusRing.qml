import QtQuick
import Halvery.Ui

// The ring drawn around the control that has keyboard focus. Put it inside the
// control (it surrounds its parent) and bind `shown` to the control's focus; it
// shows only while the user works from the keyboard (KeyboardNavigation), never
// after a click. Two tones: a band of the page's own colour next to the control,
// then a line in the label colour, so it stands out on an indigo button as well as
// on the page, light or dark.
//
//     FocusRing { shown: control.visualFocus; radius: 6 }
Item {
    id: ring
    objectName: "focusRing"

    property bool shown: false
    // The corner radius of the band next to the control; the outer line follows it.
    property real radius: 6
    readonly property color lineColor: Theme.primary
    readonly property color bandColor: Theme.windowBackground

    anchors.fill: parent
    anchors.margins: -4
    visible: shown && KeyboardNavigation.active
    Accessible.ignored: true

    Rectangle {
        anchors.fill: parent
        radius: ring.radius + 2
        color: "transparent"
        border.width: 2
        border.color: ring.lineColor
    }
    Rectangle {
        anchors.fill: parent
        anchors.margins: 2
        radius: ring.radius
        color: "transparent"
        border.width: 2
        border.color: ring.bandColor
    }
}
