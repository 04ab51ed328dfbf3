import QtQuick
import QtQuick.Layouts
import Halvery.Ui

// One node_modules folder: its project (with the "Stale project" badge when the
// project has been left alone for 90 days or shows no activity at all), when the
// project was last touched, where the folder is, its size and "Delete", and under
// it the outcome of the last action on it.
ColumnLayout {
    id: row

    // The row's key (the folder's path) and the finding's fields, from the model.
    required property string key
    required property string url
    required property string projectName
    required property var bytes
    required property bool hasProjectLastUsed
    required property var projectLastUsed
    // The status roles.
    required property bool working
    required property bool hasResult
    required property string resultMessage
    required property bool resultSuccess
    // The moment the screen measures ages from.
    required property var now

    signal deleteClicked()

    // 90 days of 86,400 seconds; a project exactly that old is stale.
    readonly property real staleSeconds: 7776000
    readonly property bool stale: !hasProjectLastUsed || (now - projectLastUsed) / 1000 >= staleSeconds
    // The project's folder name, as drawn and read out.
    readonly property string shownName: Format.inlineText(projectName)

    objectName: "nodeModulesRow:" + projectName
    spacing: 6
    Accessible.role: Accessible.ListItem
    Accessible.name: shownName

    RowLayout {
        Layout.fillWidth: true
        Layout.topMargin: 4
        Layout.bottomMargin: row.hasResult ? 0 : 4
        spacing: 12

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            RowLayout {
                spacing: 8
                UiText {
                    objectName: "projectName"
                    text: row.shownName
                    font.pixelSize: Theme.callout.pixelSize
                    font.weight: Font.DemiBold
                }
                Rectangle {
                    objectName: "staleBadge"
                    visible: row.stale
                    implicitWidth: badgeText.implicitWidth + 12
                    implicitHeight: badgeText.implicitHeight + 4
                    radius: height / 2
                    color: Theme.withAlpha(row.orange, 0.14)
                    UiText {
                        id: badgeText
                        anchors.centerIn: parent
                        text: qsTr("Stale project")
                        font.pixelSize: Theme.caption2.pixelSize
                        font.weight: Font.DemiBold
                        color: row.orange
                    }
                }
            }
            UiText {
                objectName: "lastTouched"
                Layout.fillWidth: true
                text: row.hasProjectLastUsed
                      ? qsTr("project last touched %1").arg(Format.relativeDateAt(row.projectLastUsed, row.now, Format.Abbreviated))
                      : qsTr("no project activity found")
                font: Theme.caption
                color: Theme.secondary
                elide: Text.ElideRight
            }
            UiText {
                objectName: "folderPath"
                Layout.fillWidth: true
                text: Format.displayPath(row.url)
                font.family: "monospace"
                font.pixelSize: Theme.caption2.pixelSize
                color: Theme.tertiary
                elide: Text.ElideMiddle
            }
        }
        UiText {
            objectName: "folderSize"
            text: Format.bytes(row.bytes)
            font.pixelSize: Theme.callout.pixelSize
            font.bold: true
        }
        DevCleanButton {
            objectName: "deleteNodeModules"
            text: qsTr("Delete")
            accessibleName: qsTr("Delete node_modules of %1").arg(row.shownName)
            working: row.working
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

    // The desktop's standard orange, for warnings that are not failures.
    readonly property color orange: Qt.rgba(1, 0.584, 0, 1)
}
