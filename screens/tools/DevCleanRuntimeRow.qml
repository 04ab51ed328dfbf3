import QtQuick
import QtQuick.Layouts
import Halvery.Ui

// One installed simulator runtime: its name, when it was last used, its size and
// "Delete" (disabled when the simulator tool says it may not be deleted), and
// under it the outcome of the last action on it.
ColumnLayout {
    id: row

    // The row's key (the runtime's identifier) and its fields, from the model.
    required property string key
    required property string name
    required property var bytes
    required property bool hasLastUsedAt
    required property var lastUsedAt
    required property bool deletable
    // The status roles.
    required property bool working
    required property bool hasResult
    required property string resultMessage
    required property bool resultSuccess
    // The moment the screen tells dates from.
    required property var now

    signal deleteClicked()

    objectName: "runtimeRow:" + name
    spacing: 6
    Accessible.role: Accessible.ListItem
    Accessible.name: Format.inlineText(name)

    RowLayout {
        Layout.fillWidth: true
        Layout.topMargin: 4
        Layout.bottomMargin: row.hasResult ? 0 : 4
        spacing: 12

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            UiText {
                objectName: "runtimeName"
                Layout.fillWidth: true
                text: Format.inlineText(row.name)
                font.pixelSize: Theme.callout.pixelSize
                font.weight: Font.DemiBold
                elide: Text.ElideRight
            }
            UiText {
                objectName: "lastUsed"
                Layout.fillWidth: true
                text: row.hasLastUsedAt
                      ? qsTr("last used %1").arg(Format.relativeDateAt(row.lastUsedAt, row.now, Format.Abbreviated))
                      : qsTr("never used")
                font: Theme.caption
                color: Theme.secondary
                elide: Text.ElideRight
            }
        }
        UiText {
            objectName: "runtimeSize"
            text: Format.bytes(row.bytes)
            font.pixelSize: Theme.callout.pixelSize
            font.bold: true
        }
        DevCleanButton {
            objectName: "deleteRuntime"
            text: qsTr("Delete")
            accessibleName: qsTr("Delete %1").arg(Format.inlineText(row.name))
            working: row.working
            enabled: !row.working && row.deletable
            onClicked: row.deleteClicked()
        }
    }
    OutcomeLine {
        objectName: "rowOutcome"
        Layout.fillWidth: true
        Layout.bottomMargin: 4
        visible: row.hasResult
        success: row.resultSuccess
        message: row.resultMessage
    }
}
