import QtQuick
import QtQuick.Layouts
import Halvery.Ui

// The head of a screen: the title (28 points, bold) over a subtitle, and the
// screen's main button, if any, at the trailing end (its one child).
//
//     ScreenHeader { title: qsTr("Dev Clean"); subtitle: qsTr("…"); Button { … } }
RowLayout {
    id: header

    property string title
    property string subtitle
    default property alias trailing: end.data

    spacing: 16

    ColumnLayout {
        Layout.fillWidth: true
        spacing: 4
        UiText {
            objectName: "screenTitle"
            Layout.fillWidth: true
            text: header.title
            font.pixelSize: 28
            font.bold: true
            elide: Text.ElideRight
            Accessible.role: Accessible.Heading
        }
        UiText {
            objectName: "screenSubtitle"
            Layout.fillWidth: true
            visible: text !== ""
            text: header.subtitle
            font: Theme.subheadline
            color: Theme.secondary
            wrapMode: Text.Wrap
        }
    }
    Row {
        id: end
        Layout.alignment: Qt.AlignVCenter
        spacing: 8
    }
}
