import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvery.Ui

// Asks before anything that cannot be undone, naming what will go. The safe
// choice has the focus, so Return or Escape never destroys anything; the action
// runs only on `accepted`. Where a screen's design makes the confirming button the
// default (an action the Trash can undo), `confirmIsDefault` gives it the focus and
// Return; Escape still cancels.
//
//     ConfirmSheet {
//         id: confirmDelete
//         title: qsTr("Delete “%1” now?").arg(name)
//         message: qsTr("It will be deleted immediately, not moved to the Trash.")
//         confirmText: qsTr("Delete")
//         onAccepted: service.delete(id)
//     }
Sheet {
    id: confirm
    objectName: "confirmSheet"

    property string message
    property string confirmText: qsTr("Continue")
    property string cancelText: qsTr("Cancel")
    // Draws the confirming button in the warning colour.
    property bool destructive: true
    // The confirming button, not Cancel, is the default: it has the focus on opening.
    property bool confirmIsDefault: false

    implicitWidth: 440

    // The default button has the focus, drawn with its focus ring.
    onOpened: (confirmIsDefault ? acceptButton : cancelButton).forceActiveFocus(Qt.TabFocusReason)

    ColumnLayout {
        width: confirm.availableWidth
        spacing: 16
        UiText {
            objectName: "confirmTitle"
            Layout.fillWidth: true
            text: Format.inlineText(confirm.title)
            font: Theme.headline
            wrapMode: Text.Wrap
        }
        UiText {
            objectName: "confirmMessage"
            Layout.fillWidth: true
            visible: text !== ""
            // Our own line breaks stay; a name's own cannot start a line.
            text: Format.inlineLines(confirm.message)
            color: Theme.secondary
            wrapMode: Text.Wrap
        }
        RowLayout {
            Layout.alignment: Qt.AlignRight
            spacing: 8
            Button {
                id: cancelButton
                objectName: "confirmCancel"
                text: confirm.cancelText
                Accessible.name: text
                onClicked: confirm.reject()
                Keys.onReturnPressed: confirm.reject()
                Keys.onEnterPressed: confirm.reject()
                FocusRing { shown: cancelButton.visualFocus }
            }
            Button {
                id: acceptButton
                objectName: "confirmAccept"
                text: confirm.confirmText
                palette.buttonText: confirm.destructive ? Colors.rose : Theme.primary
                Accessible.name: text
                onClicked: confirm.accept()
                Keys.onReturnPressed: confirm.accept()
                Keys.onEnterPressed: confirm.accept()
                FocusRing { shown: acceptButton.visualFocus }
            }
        }
    }
}
