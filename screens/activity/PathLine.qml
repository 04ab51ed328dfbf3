import QtQuick
import QtQuick.Layouts
import Halvery.Ui
import Halvery.Activity

// "Original: ~/Movies/Old" — a label and a path as the user knows it, on one line,
// shortened in the middle.
RowLayout {
    id: line

    property string label
    property string path

    spacing: 4
    Accessible.role: Accessible.StaticText
    Accessible.name: label + ": " + pathText.text

    UiText {
        text: line.label + ":"
        font.pixelSize: Theme.caption.pixelSize
        font.family: ActivityStyle.monospace
        color: Theme.tertiary
        Accessible.ignored: true
    }
    UiText {
        id: pathText
        objectName: "pathText"
        Layout.fillWidth: true
        text: Format.displayPath(line.path)
        font.pixelSize: Theme.caption.pixelSize
        font.family: ActivityStyle.monospace
        color: Theme.secondary
        elide: Text.ElideMiddle
        Accessible.ignored: true
    }
}
