import QtQuick
import Halvery
import Halvery.Ui

// Stands in for a screen that is not built yet: the empty backdrop with the title.
Item {
    id: placeholder
    objectName: "placeholder"
    property string title
    property bool backdrop: true

    AnimatedBackground {
        anchors.fill: parent
        visible: placeholder.backdrop
    }
    Text {
        objectName: "placeholderTitle"
        anchors.centerIn: parent
        text: placeholder.title
        font: Theme.title
        color: Theme.tertiary
    }
}
