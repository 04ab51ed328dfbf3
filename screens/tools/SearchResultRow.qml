import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvery.Ui
import Halvery.Tools

// One file found by the Search tab: its name, where it lies, its size, its last
// change and a button that reveals it.
Item {
    id: row

    required property string name
    required property string url
    // The path as the file system's bytes, for the reveal.
    required property var rawPath
    required property var bytes
    required property var modifiedAt
    required property var columns
    signal revealClicked

    implicitHeight: cells.implicitHeight + 10
    Accessible.role: Accessible.ListItem
    Accessible.name: Format.inlineText(name)

    HoverHandler { id: hover }
    Rectangle {
        anchors.fill: parent
        radius: 6
        color: hover.hovered ? Theme.withAlpha(Theme.primary, 0.04) : "transparent"
    }

    RowLayout {
        id: cells
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        anchors.leftMargin: 8
        anchors.rightMargin: 8
        spacing: row.columns.spacing

        UiText {
            objectName: "resultName"
            Layout.fillWidth: true
            Layout.preferredWidth: 1
            text: Format.inlineText(row.name)
            elide: Text.ElideRight
            Accessible.ignored: true
        }
        UiText {
            objectName: "resultPath"
            Layout.fillWidth: true
            Layout.preferredWidth: 1
            text: Format.displayPath(row.url)
            elide: Text.ElideMiddle
            color: Theme.secondary
            HoverHandler { id: pathHover }
            PlainToolTip { visible: pathHover.hovered; text: Format.inlineText(row.url) }
        }
        UiText {
            objectName: "resultSize"
            Layout.preferredWidth: row.columns.size
            text: Format.bytes(row.bytes)
        }
        UiText {
            objectName: "resultModified"
            Layout.preferredWidth: row.columns.modified
            text: Format.relativeDateAt(row.modifiedAt, RelativeClock.now, Format.Abbreviated) || "—"
            color: Theme.secondary
            elide: Text.ElideRight
        }
        Item {
            Layout.preferredWidth: row.columns.actions
            implicitHeight: reveal.implicitHeight
            ExploreIconButton {
                id: reveal
                objectName: "revealResult"
                symbol: "arrow.up.right.square"
                help: qsTr("Reveal in %1").arg(Words.fileManager)
                onClicked: row.revealClicked()
            }
        }
    }
}
