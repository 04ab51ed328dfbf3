import QtQuick
import Halvery.Ui

// Stands in for a screen that is not built yet: the empty backdrop with the title.
Item {
    id: placeholder
    objectName: "placeholder"
    property string title

    AnimatedBackground {
        anchors.fill: parent
    }
    UiText {
        objectName: "placeholderTitle"
        anchors.centerIn: parent
        text: placeholder.title
        font: Theme.title
        color: Theme.tertiary
    }
}
