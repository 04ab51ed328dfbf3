import QtQuick
import Halvery.Ui

// The ring drawn around the control that has keyboard focus. Put it inside the
// control (it fills its parent) and bind `shown` to the control's visual focus.
//
//     FocusRing { shown: control.visualFocus; radius: 6 }
Rectangle {
    property bool shown: false
    anchors.fill: parent
    anchors.margins: -2
    radius: 6
    color: "transparent"
    border.width: 2
    border.color: Colors.indigo
    visible: shown
    Accessible.ignored: true
}
