import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvery.Ui

// Tells the user something went wrong (or needs their attention), with one button
// that closes it. Return, Space and Escape close it.
//
//     AlertSheet { id: failed; title: qsTr("Couldn't move to Trash"); message: error }
Sheet {
    id: alert
    objectName: "alertSheet"

    property string message
    property string buttonText: qsTr("OK")

    implicitWidth: 420

    onOpened: okButton.forceActiveFocus(Qt.TabFocusReason) // drawn with its focus ring

    ColumnLayout {
        width: alert.availableWidth
        spacing: 16
        UiText {
            objectName: "alertTitle"
            Layout.fillWidth: true
            text: Format.inlineText(alert.title)
            font: Theme.headline
            wrapMode: Text.Wrap
        }
        UiText {
            objectName: "alertMessage"
            Layout.fillWidth: true
            visible: text !== ""
            // Our own line breaks stay; a name's own cannot start a line.
            text: Format.inlineLines(alert.message)
            color: Theme.secondary
            wrapMode: Text.Wrap
        }
        Button {
            id: okButton
            objectName: "alertButton"
            Layout.alignment: Qt.AlignRight
            text: alert.buttonText
            Accessible.name: text
            onClicked: alert.accept()
            Keys.onReturnPressed: alert.accept()
            Keys.onEnterPressed: alert.accept()
            FocusRing { shown: okButton.visualFocus }
        }
    }
}
