import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvery.Ui

// One connected drive in the settings screen, with the folder moved files go to on
// it: its name, where that folder is (or that none is set), and the buttons to
// forget it and to pick one.
//
//     SettingsDestinationRow { key: …; name: …; status: …; folder: …; onClearClicked: …; onChooseClicked: … }
RowLayout {
    id: row

    required property string key
    required property string name
    // "none", "checking", "usable" or "unreachable" (see DestinationRows).
    required property string status
    required property string folder

    readonly property bool remembered: status !== "none"
    // The drive's name as drawn and read out.
    readonly property string shownName: Format.inlineText(name)
    readonly property string line: {
        switch (status) {
        case "usable":
            return Format.displayPath(folder)
        case "checking":
            return qsTr("Checking…")
        case "unreachable":
            return qsTr("The drive isn't answering right now — the folder stays remembered")
        default:
            return qsTr("Not configured — Halvery will ask when you first move something here")
        }
    }

    readonly property font pathFont: Qt.font({ family: "monospace", pixelSize: Theme.caption.pixelSize })

    signal clearClicked()
    signal chooseClicked()

    objectName: "destinationRow:" + key
    spacing: 10
    Layout.topMargin: 4
    Layout.bottomMargin: 4
    Accessible.role: Accessible.ListItem
    Accessible.name: shownName

    SymbolIcon {
        Layout.preferredWidth: 22
        Layout.alignment: Qt.AlignVCenter
        symbol: "externaldrive.fill"
        color: Colors.indigo
        size: 16
    }
    ColumnLayout {
        Layout.fillWidth: true
        Layout.alignment: Qt.AlignVCenter
        spacing: 2
        UiText {
            Layout.fillWidth: true
            text: row.shownName
            font.pixelSize: Theme.callout.pixelSize
            font.weight: Font.Medium
            elide: Text.ElideRight
        }
        UiText {
            objectName: "destinationLine:" + row.key
            Layout.fillWidth: true
            text: row.line
            font: row.status === "usable" ? row.pathFont : Theme.caption
            color: row.status === "usable" ? Theme.secondary : Theme.tertiary
            elide: row.status === "usable" ? Text.ElideMiddle : Text.ElideRight
            maximumLineCount: 1
            Accessible.name: row.status === "usable" ? qsTr("Moved files go to %1").arg(text) : text
        }
    }
    Button {
        id: clearButton
        objectName: "clearButton:" + row.key
        Layout.alignment: Qt.AlignVCenter
        visible: row.remembered
        flat: true
        text: qsTr("Clear")
        Accessible.name: qsTr("Clear the folder remembered on %1").arg(row.shownName)
        onClicked: row.clearClicked()
        Keys.onReturnPressed: clicked()
        Keys.onEnterPressed: clicked()
        FocusRing { shown: clearButton.visualFocus }
    }
    Button {
        id: chooseButton
        objectName: "chooseButton:" + row.key
        Layout.alignment: Qt.AlignVCenter
        text: row.remembered ? qsTr("Change…") : qsTr("Choose…")
        font.pixelSize: Theme.callout.pixelSize
        Accessible.name: row.remembered ? qsTr("Change the folder on %1").arg(row.shownName)
                                        : qsTr("Choose a folder on %1").arg(row.shownName)
        onClicked: row.chooseClicked()
        Keys.onReturnPressed: clicked()
        Keys.onEnterPressed: clicked()
        FocusRing { shown: chooseButton.visualFocus }
    }
}
