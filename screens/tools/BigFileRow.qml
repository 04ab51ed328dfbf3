import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvery.Ui
import Halvery.Tools

// One row of the Big Files table: the file's type symbol and name, where it lies,
// its size, its last change and its actions; a failed move to the Trash says why
// underneath. The table's columns come from `columns` (widths of the fixed ones).
Item {
    id: row

    required property string key
    required property string name
    required property string url
    required property var bytes
    required property var modifiedAt
    required property bool hasResult
    required property string resultMessage
    required property bool resultSuccess
    required property bool selected
    required property var columns
    // Offers the move to an external drive (when the move sheet is there).

    signal clicked
    signal revealClicked
    signal moveClicked
    signal trashClicked

    // Gives the focus to the row's Trash button.
    function focusAction(reason) {
        trashButton.forceActiveFocus(reason)
        return trashButton.activeFocus
    }

    implicitHeight: content.implicitHeight + 12
    Accessible.role: Accessible.ListItem
    Accessible.name: Format.inlineText(name)
    Accessible.selectable: true
    Accessible.selected: selected

    Rectangle {
        anchors.fill: parent
        radius: 6
        color: row.selected ? Theme.withAlpha(Colors.indigo, 0.14) : hover.hovered ? Theme.withAlpha(Theme.primary, 0.04) : "transparent"
    }
    HoverHandler { id: hover }
    TapHandler { onTapped: row.clicked() }

    ColumnLayout {
        id: content
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        anchors.leftMargin: 8
        anchors.rightMargin: 8
        spacing: 4

        RowLayout {
            Layout.fillWidth: true
            spacing: row.columns.spacing
            RowLayout {
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                spacing: 6
                SymbolIcon {
                    objectName: "typeSymbol"
                    readonly property string typeSymbol: FileTypeSymbols.symbolFor(row.name)
                    symbol: typeSymbol
                    size: 15
                    color: Colors.indigo
                }
                UiText {
                    objectName: "fileName"
                    Layout.fillWidth: true
                    text: Format.inlineText(row.name)
                    elide: Text.ElideRight
                }
            }
            UiText {
                objectName: "filePath"
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                text: Format.displayPath(row.url)
                elide: Text.ElideMiddle
                color: Theme.secondary
                HoverHandler { id: pathHover }
                PlainToolTip { visible: pathHover.hovered; text: Format.inlineText(row.url) }
            }
            UiText {
                objectName: "fileSize"
                Layout.preferredWidth: row.columns.size
                text: Format.bytes(row.bytes)
                elide: Text.ElideRight
            }
            UiText {
                objectName: "fileModified"
                Layout.preferredWidth: row.columns.modified
                text: Format.relativeDateAt(row.modifiedAt, RelativeClock.now, Format.Abbreviated) || "—"
                color: Theme.secondary
                elide: Text.ElideRight
            }
            Row {
                Layout.preferredWidth: row.columns.actions
                spacing: 8
                ExploreIconButton {
                    objectName: "revealButton"
                    symbol: "arrow.up.right.square"
                    help: qsTr("Reveal in %1").arg(Words.fileManager)
                    onClicked: row.revealClicked()
                }
                ExploreIconButton {
                    objectName: "moveButton"
                    symbol: "externaldrive.badge.plus"
                    tint: Colors.indigo
                    help: qsTr("Move to external drive (creates a symlink at the original location)")
                    onClicked: row.moveClicked()
                }
                ExploreIconButton {
                    id: trashButton
                    objectName: "trashButton"
                    symbol: "trash"
                    tint: Colors.rose
                    help: qsTr("Move to Trash")
                    onClicked: row.trashClicked()
                }
            }
        }
        OutcomeLine {
            objectName: "trashOutcome"
            Layout.fillWidth: true
            visible: row.hasResult
            success: row.resultSuccess
            message: row.resultMessage
        }
    }
}
