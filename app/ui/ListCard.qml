import QtQuick
import Halvery.Ui

// The inline card that list rows sit on: a rounded panel of the thin material with
// a faint inner border. Its one child is laid out inside `padding`.
//
//     ListCard { radius: 12; padding: 14; RowLayout { … } }
Item {
    id: card

    property real radius: 12
    property real padding: 14
    default property Item content

    implicitWidth: (content ? content.implicitWidth : 0) + 2 * padding
    implicitHeight: (content ? content.implicitHeight : 0) + 2 * padding

    Rectangle {
        anchors.fill: parent
        radius: card.radius
        color: Theme.material
        border.width: 1
        border.color: Theme.withAlpha(Theme.primary, 0.06)
    }

    function adopt() {
        if (!content)
            return
        content.parent = card
        content.x = Qt.binding(() => card.padding)
        content.y = Qt.binding(() => card.padding)
        content.width = Qt.binding(() => card.width - 2 * card.padding)
    }
    onContentChanged: adopt()
    Component.onCompleted: adopt()
}
