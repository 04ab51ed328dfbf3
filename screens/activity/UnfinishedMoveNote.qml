import QtQuick
import QtQuick.Layouts
import Halvery.Ui
import Halvery.Activity

// A move or bring-back left unfinished, as the Moves tab tells it for as long as it
// lasts: a warning that says where the original and the copy are and what to do, and
// "Dismiss" for a note that nothing will act on.
//
//     UnfinishedMoveNote { key: …; message: …; dismissable: …; onDismissRequested: … }
RowLayout {
    id: note

    required property string key
    required property string message
    required property bool dismissable

    signal dismissRequested()

    objectName: "unfinishedMove:" + key
    spacing: 12

    OutcomeLine {
        objectName: "unfinishedMessage"
        Layout.fillWidth: true
        Layout.alignment: Qt.AlignTop
        success: false
        // It says where the original and the copy are: read it.
        textColor: ActivityStyle.warningText
        message: note.message
    }
    SymbolButton {
        objectName: "dismissUnfinished"
        Layout.alignment: Qt.AlignTop
        visible: note.dismissable
        symbol: "xmark.circle"
        text: qsTr("Dismiss")
        onClicked: note.dismissRequested()
    }
}
