import QtQuick
import QtQuick.Controls
import Halvery.Ui

// A link in the About card: its text in the accent colour, underlined under the
// pointer; a click, Space or Return opens `url` with the desktop's handler.
//
//     SettingsLink { text: AboutInfo.supportAddress; url: AboutInfo.supportLink }
AbstractButton {
    id: link

    required property url url

    padding: 2
    hoverEnabled: true
    Accessible.role: Accessible.Link
    Accessible.name: text
    onClicked: Qt.openUrlExternally(url)
    Keys.onReturnPressed: clicked()
    Keys.onEnterPressed: clicked()

    contentItem: UiText {
        text: link.text
        color: Colors.indigo
        font.underline: link.hovered
        Accessible.ignored: true
    }
    background: Item {
        FocusRing { shown: link.visualFocus; radius: 4 }
    }
}
